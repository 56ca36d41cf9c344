// Aligned allocation and the node pool's lock-free stack: layout, LIFO order, clean failure and
// ABA resistance under several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "support/sanitizer.h"
#include "wavegen/aligned_alloc.h"
#include "wavegen/node_pool.h"

namespace vorn {
namespace {

constexpr int stressRounds = test::stressCount(200000);

// ---- aligned allocation ----------------------------------------------------------------------

struct AlignCase {
  std::size_t size;
  std::size_t alignment;
};

class AlignedAllocLayout : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignedAllocLayout, ResultIsAlignedInsideItsBlockWithTheBlockStoredBefore) {
  const auto [size, alignment] = GetParam();
  const std::int64_t live = alignedAllocLiveCount();
  void* p = alignedAlloc(size, alignment);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(alignedAllocLiveCount(), live + 1);
  const auto result = reinterpret_cast<std::uintptr_t>(p);
  void* rawBlock = nullptr;
  std::memcpy(&rawBlock, static_cast<char*>(p) - sizeof(void*), sizeof rawBlock);
  const auto block = reinterpret_cast<std::uintptr_t>(rawBlock);
  const std::size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
  EXPECT_EQ(result % alignment, 0u);
  // The highest multiple of a not above block + a + pointer size - 1.
  EXPECT_EQ(result, (block + a + sizeof(void*) - 1) / a * a);
  EXPECT_GE(result, block + sizeof(void*));
  EXPECT_LE(result + size, block + size + 2 * a);
  std::memset(p, 0x5A, size);  // the whole range is usable (the sanitizer builds check it)
  alignedFree(p);
  EXPECT_EQ(alignedAllocLiveCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlignedAllocLayout,
                         ::testing::Values(AlignCase{1, 1}, AlignCase{3, 2}, AlignCase{24, 4},
                                           AlignCase{24, 8}, AlignCase{40, 16}, AlignCase{4096, 64},
                                           AlignCase{0, 8}));

TEST(AlignedAlloc, RejectsAlignmentsThatAreNotPowersOfTwo) {
  const std::int64_t live = alignedAllocLiveCount();
  for (std::size_t alignment : {0u, 3u, 12u, 24u}) EXPECT_EQ(alignedAlloc(16, alignment), nullptr);
  EXPECT_EQ(alignedAlloc(SIZE_MAX - 8, 8), nullptr);  // size + 2a would overflow
  EXPECT_EQ(alignedAllocLiveCount(), live);
  alignedFree(nullptr);
}

TEST(AlignedAlloc, FailureCountdownFailsExactlyTheChosenCall) {
  const std::int64_t live = alignedAllocLiveCount();
  setAlignedAllocFailureCountdown(3);
  void* first = alignedAlloc(8, 8);
  void* second = alignedAlloc(8, 8);
  void* third = alignedAlloc(8, 8);
  void* fourth = alignedAlloc(8, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  EXPECT_EQ(alignedAllocLiveCount(), live + 3);
  for (void* p : {first, second, fourth}) alignedFree(p);
  EXPECT_EQ(alignedAllocLiveCount(), live);
}

// ---- node pool -------------------------------------------------------------------------------

// Payload of the test pools: records the construct argument and which thread holds the slot.
struct Tag {
  std::uint32_t argument;
  std::atomic<int> holder{0};
};

std::atomic<int> constructCalls{0};
std::atomic<int> constructFailsAt{0};  // 1-based call that returns 0; 0 = never

int makeTag(void*& payload, std::uint32_t argument) noexcept {
  if (constructCalls.fetch_add(1) + 1 == constructFailsAt.load()) return 0;
  void* memory = alignedAlloc(sizeof(Tag), alignof(Tag));
  if (memory == nullptr) return 0;
  payload = new (memory) Tag{argument};
  return 1;
}

void releaseTag(void* payload) noexcept {
  static_cast<Tag*>(payload)->~Tag();
  alignedFree(payload);
}

NodePool* makeTagPool(std::uint32_t n, std::uint32_t argument = 7) {
  constructCalls = 0;
  constructFailsAt = 0;
  return NodePool::createPool(n, makeTag, releaseTag, argument);
}

class NodePoolSizes : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(NodePoolSizes, HoldsEverySlotOnceAndReleasesEverything) {
  const std::uint32_t n = GetParam();
  const std::int64_t live = alignedAllocLiveCount();
  NodePool* pool = makeTagPool(n, 1234);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->slotCount(), n);
  EXPECT_EQ(pool->freeSlots(), n);
  std::set<PoolSlot*> slots;
  for (std::uint32_t i = 0; i < n; ++i) {
    PoolSlot* slot = pool->pop();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(pool->slotAt(slot->ref), slot);
    EXPECT_EQ(static_cast<Tag*>(slot->payload)->argument, 1234u);
    slots.insert(slot);
  }
  EXPECT_EQ(slots.size(), n);
  EXPECT_EQ(pool->pop(), nullptr);
  EXPECT_EQ(pool->freeSlots(), 0u);
  // Destroying finds the slots through the pool even while they are off the stack.
  NodePool::destroyPool(pool);
  EXPECT_EQ(alignedAllocLiveCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Counts, NodePoolSizes, ::testing::Values(1u, 2u, 16u, 257u));

TEST(NodePool, PopsInReversePushOrder) {
  NodePool* pool = makeTagPool(3);
  ASSERT_NE(pool, nullptr);
  PoolSlot* a = pool->pop();
  PoolSlot* b = pool->pop();
  PoolSlot* c = pool->pop();
  pool->push(b);
  pool->push(c);
  pool->push(a);
  EXPECT_EQ(pool->pop(), a);
  EXPECT_EQ(pool->pop(), c);
  pool->push(a);
  EXPECT_EQ(pool->pop(), a);
  EXPECT_EQ(pool->pop(), b);
  EXPECT_EQ(pool->pop(), nullptr);
  NodePool::destroyPool(pool);
}

TEST(NodePool, WithoutConstructPayloadsStayNull) {
  NodePool* pool = NodePool::createPool(4, nullptr, nullptr, 0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->slotCount(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool->pop()->payload, nullptr);
  NodePool::destroyPool(pool);
  NodePool::destroyPool(nullptr);
}

TEST(NodePool, CreateOutOfMemoryAtAnyPointLeavesNothing) {
  const std::int64_t live = alignedAllocLiveCount();
  NodePool* pool = makeTagPool(5);
  ASSERT_NE(pool, nullptr);
  // Everything a pool allocates stays live until it is destroyed.
  const std::int64_t allocations = alignedAllocLiveCount() - live;
  NodePool::destroyPool(pool);
  ASSERT_GE(allocations, 12);  // at least the table, the record, 5 slots and 5 payloads
  for (int failAt = 1; failAt <= allocations; ++failAt) {
    setAlignedAllocFailureCountdown(failAt);
    EXPECT_EQ(makeTagPool(5), nullptr) << "failure at call " << failAt;
    EXPECT_EQ(alignedAllocLiveCount(), live) << "failure at call " << failAt;
  }
  setAlignedAllocFailureCountdown(0);
}

TEST(NodePool, ConstructFailureReleasesTheSlotsMadeSoFar) {
  const std::int64_t live = alignedAllocLiveCount();
  for (int failAt : {1, 2, 5}) {
    constructCalls = 0;
    constructFailsAt = failAt;
    EXPECT_EQ(NodePool::createPool(5, makeTag, releaseTag, 0), nullptr) << failAt;
    EXPECT_EQ(constructCalls.load(), failAt);
    EXPECT_EQ(alignedAllocLiveCount(), live) << failAt;
  }
  constructFailsAt = 0;
}

TEST(NodePool, RejectsMoreSlotsThanRefsCanName) {
  EXPECT_EQ(NodePool::createPool(NodePool::maxSlots + 1, nullptr, nullptr, 0), nullptr);
}

// Each thread holds two slots at once and gives them back in the opposite order, the classic
// ABA pattern for a stack: a stale pop that read {A, count} with A.next = B must fail once A has
// come back with C below it. A slot popped twice shows up as a second holder.
TEST(NodePool, TwoSlotsHeldPerThreadNeverGiveOneSlotToTwoThreads) {
  constexpr int threads = 4;
  constexpr std::uint32_t slots = 6;  // fewer than threads * 2: pops also meet an empty stack
  NodePool* pool = makeTagPool(slots);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> doubleHolds{0};
  std::atomic<int> rounds{0};
  auto take = [&](int id) {
    PoolSlot* slot = pool->pop();
    if (slot != nullptr && static_cast<Tag*>(slot->payload)->holder.exchange(id) != 0)
      ++doubleHolds;
    return slot;
  };
  auto give = [&](PoolSlot* slot, int id) {
    if (slot == nullptr) return;
    if (static_cast<Tag*>(slot->payload)->holder.exchange(0) != id) ++doubleHolds;
    pool->push(slot);
  };
  std::vector<std::thread> workers;
  for (int id = 1; id <= threads; ++id) {
    workers.emplace_back([&, id] {
      for (int i = 0; i < stressRounds; ++i) {
        PoolSlot* a = take(id);
        PoolSlot* b = take(id);
        give(a, id);
        give(b, id);
        if (a != nullptr && b != nullptr) ++rounds;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(doubleHolds.load(), 0);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(pool->freeSlots(), slots);
  std::set<PoolSlot*> seen;
  for (PoolSlot* s = pool->pop(); s != nullptr; s = pool->pop()) seen.insert(s);
  EXPECT_EQ(seen.size(), slots);
  NodePool::destroyPool(pool);
}

}  // namespace
}  // namespace vorn
