// The bounded lock-free FIFO of pointer-sized values that carries all traffic between the audio
// thread and the wave worker: a Michael-Scott queue with counted references whose nodes come
// from a node pool made at creation.
//
// Who produces, who consumes: any number of threads may enqueue and dequeue at once. In this
// machine each queue has one producer and one consumer: the request and retire queues are filled
// on the audio thread and emptied by the job runner; each wave player's ready queue is filled by
// the job runner and emptied on the audio thread. The creating thread alone creates and destroys
// a queue, while no other thread can reach it.
//
// Which thread writes what: `tail` moves by an enqueuer's link step or by whichever thread finds
// it lagging; `head` moves only by a successful dequeue; a node's `next` is linked by exactly
// one enqueuer (the one whose exchange wins) and reset by the thread that takes the node from the
// pool; a node's `value` and `slot` are written by that taker before the link publishes them.
//
// Memory: all room + 1 nodes are made at creation. A node that leaves the list goes back to the
// pool, never to the heap, so a thread still reading a stale node reads valid memory and only its
// compare-and-exchange can tell that the node moved on.
//
// Why the counters defeat ABA: `head`, `tail` and every node's `next` are counted references
// (see node_pool.h) whose count grows by counterStep on each successful swap, so one location
// never shows the same word twice until 2^28 swaps have passed (the count wraps at 2^32). A node
// taken from the pool gets a `next` of {null, fresh count from tagCounter}: an enqueuer that read
// {null, xc} from the node's previous life cannot link onto its new life, because no earlier
// value of that node's `next` ever had the fresh count. A dequeuer that read head = {h, hc}
// before h was recycled and reinserted fails because head's count has moved on.
#pragma once

#include <atomic>
#include <cstdint>

#include "wavegen/node_pool.h"

namespace vorn {

// One element of a queue's list, owned by one pool slot for the pool's whole life.
struct QueueNode {
  // The following node, ref 0 at the end. Read by enqueuers and dequeuers before their exchange
  // validates it, hence atomic.
  std::atomic<CountedRef> next{0};
  PoolSlot* slot = nullptr;  // the slot that owns this node; set when taken from the pool
  // The value carried. A stale dequeuer may read it while the node's new taker writes it, so it
  // is atomic; ordering comes from the exchanges on `next` and `head`.
  std::atomic<void*> value{nullptr};
};

static_assert(std::atomic<void*>::is_always_lock_free, "queue values must be lock-free");

class LockFreeQueue {
 public:
  // Each successful swap of a counted reference of the queue advances its count by this much.
  static constexpr std::uint32_t counterStep = 16;
  // The largest room: room + 1 nodes must fit the pool.
  static constexpr std::uint32_t maxCapacity = NodePool::maxSlots - 1;

  // Room for `capacity` values (a pool of capacity + 1 nodes, one of them the dummy). On failure
  // (memory, or capacity above maxCapacity) returns false, `queue` is null and everything made
  // so far is released. Allocates; never on the audio path.
  static bool create(LockFreeQueue*& queue, std::uint32_t capacity) noexcept;
  // Releases every node, slot, the pool and the record; values still queued are not touched.
  // Null is allowed. No other thread may use the queue.
  static void destroy(LockFreeQueue* queue) noexcept;

  // Appends value; false when the queue already holds `capacity` values, and then nothing
  // changes. Lock-free, allocation-free, any thread.
  bool enqueue(void* value) noexcept;
  // Takes the oldest value; false when empty, with value = nullptr. Lock-free, allocation-free,
  // any thread. Whatever the producer wrote before its enqueue is visible after the dequeue.
  bool dequeue(void*& value) noexcept;
  // Nodes in the pool now: capacity minus the values queued, while no other thread is using the
  // queue (tests, diagnostics).
  std::uint32_t freeNodes() const noexcept;

  LockFreeQueue(const LockFreeQueue&) = delete;
  LockFreeQueue& operator=(const LockFreeQueue&) = delete;

 private:
  explicit LockFreeQueue(NodePool* pool) noexcept : pool_(pool) {}
  ~LockFreeQueue() = default;

  // Takes a node from the pool and fills it with value; returns {node, fresh count}, or ref 0
  // when the pool is empty.
  CountedRef allocateNode(void* value) noexcept;
  QueueNode* nodeAt(std::uint32_t ref) const noexcept;
  std::uint32_t refOfNode(const QueueNode* node) const noexcept;

  std::atomic<CountedRef> tail_{0};           // last node; may lag one node behind
  std::atomic<CountedRef> head_{0};           // the dummy node before the first value
  std::atomic<std::uint32_t> tagCounter_{0};  // source of fresh counts for new nodes
  NodePool* pool_;
};

}  // namespace vorn
