// The canary of the node pool's ABA gate. One harness (threads each hold two slots at once and
// give them back, every slot records who holds it, and afterwards the stack must hold every slot
// exactly once) runs against the real pool and against the same stack without its counters. The
// real pool must come through clean; the counterless stack must be caught, or the harness could
// not tell a broken pool from a sound one. On one processor the race needs a preemption inside a
// window of a few instructions and may not show for seconds, so the canary, like the gate,
// needs two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "wavegen/aligned_alloc.h"
#include "wavegen/node_pool.h"

namespace vorn {
namespace {

constexpr int threadCount = 4;
constexpr int slotCount = 6;  // fewer than threads * 2: pops also meet an empty stack
constexpr int batchRounds = 20000;
constexpr auto timeLimit = std::chrono::seconds(10);

// The record every slot carries: which thread holds it now (0 = on the stack).
struct Holder {
  std::atomic<int> id{0};
};

// Runs the two-slot pattern on every thread for `rounds` rounds. Returns the faults seen: each
// slot taken while another thread held it or given back by a thread that no longer held it, and
// one more when the stack does not end up holding every slot exactly once (a lost slot).
template <class Stack>
int faults(Stack& stack, int rounds) {
  std::atomic<int> found{0};
  auto take = [&](int id) {
    auto* slot = stack.pop();
    if (slot != nullptr && Stack::holder(slot).id.exchange(id) != 0) ++found;
    return slot;
  };
  auto give = [&](decltype(stack.pop()) slot, int id) {
    if (slot == nullptr) return;
    if (Stack::holder(slot).id.exchange(0) != id) ++found;
    stack.push(slot);
  };
  std::vector<std::thread> threads;
  for (int id = 1; id <= threadCount; ++id) {
    threads.emplace_back([&, id] {
      for (int i = 0; i < rounds && found.load(std::memory_order_relaxed) == 0; ++i) {
        auto* a = take(id);
        auto* b = take(id);
        give(a, id);
        give(b, id);
      }
    });
  }
  for (auto& t : threads) t.join();
  return found.load() + (stack.holdsEverySlotOnce() ? 0 : 1);
}

// The real pool, its slots' payloads being Holders.
struct RealPool {
  NodePool* pool = NodePool::createPool(slotCount, makeHolder, releaseHolder, 0);

  ~RealPool() { NodePool::destroyPool(pool); }
  PoolSlot* pop() { return pool->pop(); }
  void push(PoolSlot* slot) { pool->push(slot); }
  static Holder& holder(PoolSlot* slot) { return *static_cast<Holder*>(slot->payload); }

  bool holdsEverySlotOnce() {
    std::set<PoolSlot*> seen;
    std::vector<PoolSlot*> taken;
    for (PoolSlot* s = pool->pop(); s != nullptr && taken.size() <= slotCount; s = pool->pop()) {
      seen.insert(s);
      taken.push_back(s);
    }
    for (PoolSlot* s : taken) pool->push(s);
    return taken.size() == slotCount && seen.size() == slotCount;
  }

  static int makeHolder(void*& payload, std::uint32_t) noexcept {
    void* memory = alignedAlloc(sizeof(Holder), alignof(Holder));
    if (memory == nullptr) return 0;
    payload = new (memory) Holder;
    return 1;
  }
  static void releaseHolder(void* payload) noexcept {
    static_cast<Holder*>(payload)->~Holder();
    alignedFree(payload);
  }
};

// The broken variant: the pool's Treiber stack with a bare pointer for top. A popper that read
// top = A and A.next = B and is overtaken before its exchange still succeeds when A has been
// popped and pushed back meanwhile: it puts B on top although B is held elsewhere (two holders
// follow) or lies deeper (the slots above it are lost).
struct CounterlessStack {
  struct Node {
    std::atomic<Node*> next{nullptr};
    Holder holder;
  };
  Node nodes[slotCount];
  std::atomic<Node*> top{nullptr};

  CounterlessStack() {
    for (Node& n : nodes) push(&n);
  }
  Node* pop() {
    Node* seen = top.load();
    while (seen != nullptr) {
      Node* below = seen->next.load();
      if (top.compare_exchange_weak(seen, below)) return seen;
    }
    return nullptr;
  }
  void push(Node* node) {
    Node* seen = top.load();
    do {
      node->next.store(seen);
    } while (!top.compare_exchange_weak(seen, node));
  }
  static Holder& holder(Node* node) { return node->holder; }

  bool holdsEverySlotOnce() const {
    std::set<const Node*> seen;
    int steps = 0;
    for (const Node* n = top.load(); n != nullptr && steps <= slotCount;
         n = n->next.load(), ++steps)
      seen.insert(n);
    return steps == slotCount && seen.size() == slotCount;
  }
};

#if defined(__SANITIZE_THREAD__)
constexpr int poolRounds = 20000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int poolRounds = 20000;
#else
constexpr int poolRounds = 200000;
#endif
#else
constexpr int poolRounds = 200000;
#endif

TEST(PoolAbaCanary, TheRealPoolNeverGivesOneSlotToTwoThreadsNorLosesOne) {
  RealPool real;
  ASSERT_NE(real.pool, nullptr);
  EXPECT_EQ(faults(real, poolRounds), 0);
}

TEST(PoolAbaCanary, TheHarnessCatchesAStackWithoutCounters) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "the race needs two processors";
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  int batches = 0;
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    CounterlessStack broken;
    caught = faults(broken, batchRounds) > 0;
    ++batches;
  }
  EXPECT_TRUE(caught) << "no fault in " << batches << " batches of " << batchRounds
                      << " rounds: a pool that lost its counters would pass the harness too";
}

}  // namespace
}  // namespace vorn
