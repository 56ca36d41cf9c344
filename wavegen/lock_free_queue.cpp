// The Michael-Scott queue on counted references, with its nodes from a node pool.
#include "wavegen/lock_free_queue.h"

#include <new>

#include "platform/platform.h"
#include "wavegen/aligned_alloc.h"

namespace vorn {
namespace {

static_assert(alignof(QueueNode) <= sizeof(CountedRef) &&
              alignof(LockFreeQueue) <= sizeof(CountedRef));

// The pool's payload maker: one node per slot. The argument is unused.
int constructNode(void*& payload, std::uint32_t) noexcept {
  void* memory = alignedAlloc(sizeof(QueueNode), sizeof(CountedRef));
  if (memory == nullptr) return 0;
  payload = new (memory) QueueNode();
  return 1;
}

void releaseNode(void* payload) noexcept {
  auto* node = static_cast<QueueNode*>(payload);
  node->~QueueNode();
  alignedFree(node);
}

// The same reference with the next count of a successful swap.
constexpr CountedRef advanced(std::uint32_t ref, CountedRef old) noexcept {
  return countedRef(ref, countOf(old) + LockFreeQueue::counterStep);
}

}  // namespace

bool LockFreeQueue::create(LockFreeQueue*& queue, std::uint32_t capacity) noexcept {
  queue = nullptr;
  if (capacity > maxCapacity) return false;
  void* record = alignedAlloc(sizeof(LockFreeQueue), sizeof(CountedRef));
  if (record == nullptr) return false;
  NodePool* pool = NodePool::createPool(capacity + 1, constructNode, releaseNode, 0);
  if (pool == nullptr) {
    alignedFree(record);
    return false;
  }
  auto* made = new (record) LockFreeQueue(pool);
  // A fresh pool of capacity + 1 >= 1 slots always has a node for the dummy.
  const CountedRef dummy = made->allocateNode(nullptr);
  made->head_.store(dummy, std::memory_order_relaxed);
  made->tail_.store(dummy, std::memory_order_relaxed);
  queue = made;
  return true;
}

void LockFreeQueue::destroy(LockFreeQueue* queue) noexcept {
  if (queue == nullptr) return;
  NodePool::destroyPool(queue->pool_);
  queue->~LockFreeQueue();
  alignedFree(queue);
}

QueueNode* LockFreeQueue::nodeAt(std::uint32_t ref) const noexcept {
  if constexpr (refsAreAddresses) {
    return reinterpret_cast<QueueNode*>(static_cast<std::uintptr_t>(ref));
  } else {
    return static_cast<QueueNode*>(pool_->slotAt(ref)->payload);
  }
}

std::uint32_t LockFreeQueue::refOfNode(const QueueNode* node) const noexcept {
  return refsAreAddresses ? addressRef(node) : node->slot->ref;
}

CountedRef LockFreeQueue::allocateNode(void* value) noexcept {
  PoolSlot* slot = pool_->pop();
  if (slot == nullptr) return 0;
  auto* node = static_cast<QueueNode*>(slot->payload);
  const std::uint32_t c0 = platform::atomicIncrement(tagCounter_);
  const std::uint32_t c1 = platform::atomicIncrement(tagCounter_);
  node->next.store(countedRef(0, c1), std::memory_order_relaxed);
  node->slot = slot;
  node->value.store(value, std::memory_order_relaxed);
  return countedRef(refOfNode(node), c0);
}

// enqueue(value):
//   node = allocateNode(value), or fail when the pool is empty
//   loop:
//     t = tail; x = t.node.next
//     if tail != t: again                          -- t.node may already be recycled
//     if x is null:
//       if casPair(t.node.next, x, {node, x.count + 16}): break   -- linked: the value is in
//     else:
//       casPair(tail, t, {x.node, t.count + 16})   -- help a lagging tail, then again
//   casPair(tail, t, {node, t.count + 16})         -- may fail: someone already helped
// The link exchange releases the node's value and everything the producer wrote before.
bool LockFreeQueue::enqueue(void* value) noexcept {
  const std::uint32_t node = refOf(allocateNode(value));
  if (node == 0) return false;
  CountedRef t = 0;
  for (;;) {
    t = tail_.load(std::memory_order_acquire);
    QueueNode* last = nodeAt(refOf(t));
    CountedRef x = last->next.load(std::memory_order_acquire);
    if (tail_.load(std::memory_order_acquire) != t) continue;
    if (refOf(x) == 0) {
      if (platform::casPair(last->next, x, advanced(node, x))) break;
    } else {
      CountedRef seen = t;
      platform::casPair(tail_, seen, advanced(refOf(x), t));
    }
  }
  platform::casPair(tail_, t, advanced(node, t));
  return true;
}

// dequeue(value):
//   loop:
//     h = head; t = tail; x = h.node.next
//     if head != h: again                          -- h.node may already be recycled
//     if h.node == t.node:
//       if x is null: value = null; fail           -- empty
//       casPair(tail, t, {x.node, t.count + 16})   -- help a lagging tail, then again
//     else:
//       v = x.node.value                           -- before the exchange: after it a producer
//                                                  -- may already reuse x.node
//       if casPair(head, h, {x.node, h.count + 16}):
//         push h.node's slot to the pool; value = v; succeed   -- x.node is the new dummy
bool LockFreeQueue::dequeue(void*& value) noexcept {
  for (;;) {
    CountedRef h = head_.load(std::memory_order_acquire);
    CountedRef t = tail_.load(std::memory_order_acquire);
    QueueNode* first = nodeAt(refOf(h));
    const CountedRef x = first->next.load(std::memory_order_acquire);
    if (head_.load(std::memory_order_acquire) != h) continue;
    if (refOf(h) == refOf(t)) {
      if (refOf(x) == 0) {
        value = nullptr;
        return false;
      }
      platform::casPair(tail_, t, advanced(refOf(x), t));
      continue;
    }
    // Unreachable while head is unchanged (tail never falls behind head); checked so that a
    // null ref is never resolved.
    if (refOf(x) == 0) continue;
    void* v = nodeAt(refOf(x))->value.load(std::memory_order_relaxed);
    if (platform::casPair(head_, h, advanced(refOf(x), h))) {
      pool_->push(first->slot);
      value = v;
      return true;
    }
  }
}

std::uint32_t LockFreeQueue::freeNodes() const noexcept { return pool_->freeSlots(); }

}  // namespace vorn
