// The lock-free queue: room, FIFO order, node reuse, clean creation failure, and producers and
// consumers on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/sanitizer.h"
#include "wavegen/aligned_alloc.h"
#include "wavegen/lock_free_queue.h"

namespace vorn {
namespace {

// Exercises the lock-free queue from one thread, then with several producers and consumers at
// once. The single-threaded tests fill and empty queues of several capacities, checking that
// values leave in the order they entered and that freeNodes returns to the capacity once the queue
// is empty. The creation tests compare the aligned allocator's live count before and after, so
// nothing else may allocate through it meanwhile. The stress test passes pointers to messages
// between threads and judges order, content and exactly-once delivery after joining them.
constexpr int stressValues = test::stressCount(200000);

// Distinct non-null values 1, 2, 3, ...
void* token(std::uintptr_t i) { return reinterpret_cast<void*>(i + 1); }

// Owns a queue for one test.
struct QueueHolder {
  LockFreeQueue* queue = nullptr;
  // The result of create is not kept here; a failure shows as a null queue, so each test asserts
  // on the pointer before using it.
  explicit QueueHolder(std::uint32_t capacity) { LockFreeQueue::create(queue, capacity); }
  ~QueueHolder() { LockFreeQueue::destroy(queue); }
};

class LockFreeQueueRoom : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LockFreeQueueRoom, TakesExactlyItsRoomAndOneMoreAfterADequeue) {
  const std::uint32_t room = GetParam();
  QueueHolder q(room);
  ASSERT_NE(q.queue, nullptr);
  // One node beyond the room serves as the list's dummy and is not counted as free, which is why
  // even a queue with room 0 has a node.
  EXPECT_EQ(q.queue->freeNodes(), room);
  for (std::uint32_t i = 0; i < room; ++i) ASSERT_TRUE(q.queue->enqueue(token(i))) << i;
  EXPECT_EQ(q.queue->freeNodes(), 0u);
  EXPECT_FALSE(q.queue->enqueue(token(room)));
  EXPECT_FALSE(q.queue->enqueue(token(room)));  // still full: the failure changed nothing
  void* v = nullptr;
  if (room > 0) {
    ASSERT_TRUE(q.queue->dequeue(v));
    EXPECT_EQ(v, token(0));
    EXPECT_TRUE(q.queue->enqueue(token(room)));
    EXPECT_FALSE(q.queue->enqueue(token(room + 1)));
  }
  // Everything comes out in order, the failed enqueues nowhere among it.
  const std::uint32_t first = room > 0 ? 1 : 0;
  // With room 15, token 0 has left and token 15 took its place, so tokens 1 to 15 remain. With
  // room 0 the range is empty and the loop does not run.
  for (std::uint32_t i = first; i < first + room; ++i) {
    ASSERT_TRUE(q.queue->dequeue(v)) << i;
    EXPECT_EQ(v, token(i));
  }
  EXPECT_FALSE(q.queue->dequeue(v));
  EXPECT_EQ(q.queue->freeNodes(), room);
}

INSTANTIATE_TEST_SUITE_P(Capacities, LockFreeQueueRoom, ::testing::Values(0u, 1u, 15u, 256u));

TEST(LockFreeQueue, DequeueOnAFreshQueueGivesFalseAndNull) {
  QueueHolder q(15);
  ASSERT_NE(q.queue, nullptr);
  // Starts non-null so that the null seen afterwards must have been written by the failing
  // dequeue.
  void* v = token(99);
  EXPECT_FALSE(q.queue->dequeue(v));
  EXPECT_EQ(v, nullptr);
}

TEST(LockFreeQueue, KeepsOrderAndReturnsEveryNodeWhileNodesAreReused) {
  constexpr std::uint32_t room = 15;
  QueueHolder q(room);
  ASSERT_NE(q.queue, nullptr);
  // Fill levels 1..room, several times over, so that every node is the dummy, a value node and
  // a pool entry many times, at every position of the list.
  std::uintptr_t next = 0;
  std::uintptr_t expected = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (std::uint32_t k = 1; k <= room; ++k) {
      for (std::uint32_t i = 0; i < k; ++i) ASSERT_TRUE(q.queue->enqueue(token(next++)));
      EXPECT_EQ(q.queue->freeNodes(), room - k);
      for (std::uint32_t i = 0; i < k; ++i) {
        void* v = nullptr;
        ASSERT_TRUE(q.queue->dequeue(v));
        ASSERT_EQ(v, token(expected++));
      }
      EXPECT_EQ(q.queue->freeNodes(), room) << "after " << k << " in and out";
    }
  }
  // Null is a value like any other.
  void* v = token(5);
  ASSERT_TRUE(q.queue->enqueue(nullptr));
  // Only the return value tells a stored null from an empty queue, since v ends up null in both
  // cases.
  EXPECT_TRUE(q.queue->dequeue(v));
  EXPECT_EQ(v, nullptr);
}

class LockFreeQueueCreateFailure : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LockFreeQueueCreateFailure, RunningOutOfMemoryAtAnyPointLeavesNullAndNothing) {
  const std::uint32_t room = GetParam();
  const std::int64_t live = alignedAllocLiveCount();
  LockFreeQueue* queue = nullptr;
  ASSERT_TRUE(LockFreeQueue::create(queue, room));
  // Everything a queue allocates stays live until it is destroyed.
  const std::int64_t allocations = alignedAllocLiveCount() - live;
  LockFreeQueue::destroy(queue);
  EXPECT_EQ(alignedAllocLiveCount(), live);
  ASSERT_GE(allocations, 2 * (std::int64_t{room} + 1));  // a slot and a node per pool entry
  // Fails each allocation of a successful create in turn, so every partly built state has to be
  // undone. Room 15 gives at least 32 such points.
  for (int failAt = 1; failAt <= allocations; ++failAt) {
    setAlignedAllocFailureCountdown(failAt);
    // A non-null marker that is never dereferenced; it proves that create itself clears the
    // pointer on failure.
    queue = reinterpret_cast<LockFreeQueue*>(token(1));
    EXPECT_FALSE(LockFreeQueue::create(queue, room)) << "failure at call " << failAt;
    EXPECT_EQ(queue, nullptr) << "failure at call " << failAt;
    EXPECT_EQ(alignedAllocLiveCount(), live) << "failure at call " << failAt;
  }
  setAlignedAllocFailureCountdown(0);
}

INSTANTIATE_TEST_SUITE_P(Capacities, LockFreeQueueCreateFailure, ::testing::Values(0u, 15u));

TEST(LockFreeQueue, RefusesARoomTheNodeRefsCannotName) {
  const std::int64_t live = alignedAllocLiveCount();
  // The largest value matters because adding one to it in 32 bits wraps to 0, which would look
  // like a tiny pool.
  for (std::uint32_t room : {LockFreeQueue::maxCapacity + 1, 0xFFFFFFFFu}) {
    LockFreeQueue* queue = reinterpret_cast<LockFreeQueue*>(token(1));
    EXPECT_FALSE(LockFreeQueue::create(queue, room));
    EXPECT_EQ(queue, nullptr);
  }
  EXPECT_EQ(alignedAllocLiveCount(), live);
  // Destroying null must be harmless, because QueueHolder destroys whatever create left behind.
  LockFreeQueue::destroy(nullptr);
}

// ---- several threads -------------------------------------------------------------------------

// What a producer hands over: the consumer checks that the producer's plain writes made before
// the enqueue are visible, which is what the queue's ordering promises for wave tables.
struct Message {
  std::uint32_t producer = 0;
  std::uint32_t sequence = 0;
  std::uint64_t check = 0;  // written by the producer just before the enqueue
  std::atomic<int> received{0};
};

// The multiplier is odd, so two sequences of one producer never share a check value. Producer 1,
// sequence 0 gives 1 << 40.
std::uint64_t checkOf(std::uint32_t producer, std::uint32_t sequence) {
  return (std::uint64_t{producer} << 40) ^ (std::uint64_t{sequence} * 0x9E3779B97F4A7C15u);
}

struct StressCase {
  int producers;
  int consumers;
  std::uint32_t room;
};

class LockFreeQueueStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(LockFreeQueueStress, EveryValueArrivesOnceInEachProducersOrder) {
  const int producers = GetParam().producers;
  const int consumers = GetParam().consumers;
  const std::uint32_t room = GetParam().room;
  const int perProducer = stressValues / producers;
  // Recomputed from the rounded share, because consumers wait for exactly this many: 10 values
  // among 4 producers would be 2 each, 8 in total.
  const int total = perProducer * producers;
  QueueHolder q(room);
  ASSERT_NE(q.queue, nullptr);
  // Sized once and never grown, since the queue carries pointers into it and the atomic member
  // makes a Message impossible to move.
  std::vector<Message> messages(static_cast<std::size_t>(total));
  std::atomic<int> received{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<int> badContent{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    // p is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, p] {
      for (int s = 0; s < perProducer; ++s) {
        Message& m = messages[static_cast<std::size_t>(p * perProducer + s)];
        m.producer = static_cast<std::uint32_t>(p);
        m.sequence = static_cast<std::uint32_t>(s);
        m.check = checkOf(m.producer, m.sequence);
        while (!q.queue->enqueue(&m)) std::this_thread::yield();
      }
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&] {
      // Order is judged per consumer and per producer, as two consumers may handle their values in
      // either order. Starting at -1 lets sequence 0 pass, and the 64-bit signed type keeps that
      // comparison signed.
      std::vector<std::int64_t> last(static_cast<std::size_t>(producers), -1);
      // An empty queue does not mean the end while producers still run, so the shared count
      // decides. Relaxed order is enough: the final checks read after the joins.
      while (received.load(std::memory_order_relaxed) < total) {
        void* v = nullptr;
        if (!q.queue->dequeue(v)) {
          std::this_thread::yield();
          continue;
        }
        auto* m = static_cast<Message*>(v);
        if (m->check != checkOf(m->producer, m->sequence)) ++badContent;
        std::int64_t& previous = last[m->producer];
        if (m->sequence <= previous) ++outOfOrder;
        previous = m->sequence;
        m->received.fetch_add(1, std::memory_order_relaxed);
        received.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(received.load(), total);
  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(badContent.load(), 0);
  // The total alone could hide one value lost and another delivered twice; here that pair counts
  // as 2.
  int missingOrTwice = 0;
  for (const Message& m : messages) missingOrTwice += m.received.load() != 1;
  EXPECT_EQ(missingOrTwice, 0);
  void* v = token(0);
  EXPECT_FALSE(q.queue->dequeue(v));
  EXPECT_EQ(q.queue->freeNodes(), room);
}

INSTANTIATE_TEST_SUITE_P(Threads, LockFreeQueueStress,
                         ::testing::Values(StressCase{1, 1, 15}, StressCase{2, 2, 15},
                                           StressCase{4, 4, 15}, StressCase{1, 1, 256},
                                           StressCase{2, 2, 256}, StressCase{4, 4, 256}),
                         [](const auto& info) {
                           // Gives names such as 2x2_room15, using only the letters, digits and
                           // underscores that test names allow.
                           return std::to_string(info.param.producers) + "x" +
                                  std::to_string(info.param.consumers) + "_room" +
                                  std::to_string(info.param.room);
                         });

}  // namespace
}  // namespace vorn
