// The node pool: a fixed set of slots, made at creation, kept on a lock-free stack (a Treiber
// stack with a counted top). The lock-free queue draws its nodes from one.
//
// Who uses it: any number of threads push and pop at once. In this machine each queue's pool is
// popped by that queue's producer (enqueue takes a node) and pushed by its consumer (dequeue
// gives the old dummy node back), so two threads at most. The creating thread alone makes and
// destroys a pool, while no other thread can reach it.
//
// Counted references. Every link that a compare-and-exchange swaps is one 64-bit word
// {ref, count}: the low 32 bits name a record, the high 32 bits are a counter. Where pointers
// have 32 bits, ref is the record's address; where they are wider (a 64-bit pointer and a counter
// would need a 16-byte exchange, which is not lock-free with every compiler), ref is the slot's
// index in the pool's slot table plus one. 0 is null either way. slotAt() and PoolSlot::ref are
// the only places that know which; the algorithms are written once on refs.
//
// Why the counter of `top` defeats ABA: every push takes a fresh value from pushCounter, so a
// top word {slot, c} names one particular push. Pops only restore the words of earlier pushes
// still on the stack, in stack order, so while top holds {slot, c} everything below slot is what
// lay below it when that push happened. A popper that read top = {S, c} and S.next = N therefore
// finds top still {S, c} only if S is still on top with N below it; once S has been popped and
// pushed again its word carries a new count and the stale exchange fails. (The counter would have
// to wrap all 2^32 values while one thread stalls between its read and its exchange.)
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

// One counted reference in a single word, so that one 8-byte compare-and-exchange swaps it.
using CountedRef = std::uint64_t;

constexpr CountedRef countedRef(std::uint32_t ref, std::uint32_t count) noexcept {
  return (static_cast<CountedRef>(count) << 32) | ref;
}
constexpr std::uint32_t refOf(CountedRef word) noexcept { return static_cast<std::uint32_t>(word); }
constexpr std::uint32_t countOf(CountedRef word) noexcept {
  return static_cast<std::uint32_t>(word >> 32);
}

// True where a ref is the record's address (32-bit pointers), false where it is a slot index.
inline constexpr bool refsAreAddresses = sizeof(void*) <= sizeof(std::uint32_t);

// Ref of a record by address; only meaningful where refsAreAddresses.
inline std::uint32_t addressRef(const void* record) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record));
}

static_assert(std::atomic<CountedRef>::is_always_lock_free, "counted references must be lock-free");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "counters must be lock-free");

struct PoolSlot {
  // The value of `top` when this slot was last pushed. Written by the pusher before its exchange
  // publishes the slot; read by poppers before their exchange validates it, hence atomic.
  std::atomic<CountedRef> next{0};
  // Made by the pool's construct function (for queue pools, the address of one QueueNode);
  // fixed from creation on.
  void* payload = nullptr;
  // How counted references name this slot: its address or its table index + 1. Fixed.
  std::uint32_t ref;

  explicit PoolSlot(std::uint32_t r) noexcept : ref(r) {}
};

class NodePool {
 public:
  // Makes the payload of a new slot; returns 1 on success, 0 on failure.
  using ConstructPayload = int (*)(void*& payload, std::uint32_t argument) noexcept;
  // Undoes ConstructPayload for a payload that it made.
  using ReleasePayload = void (*)(void* payload) noexcept;

  // The largest slot count: refs 1 .. maxSlots must fit 32 bits with 0 left for null.
  static constexpr std::uint32_t maxSlots = 0xFFFFFFFEu;

  // Makes a pool of n slots, all on the stack. Each slot's payload comes from construct(payload,
  // argument); without construct it stays null. Returns null, with everything made so far
  // released (payloads through release), when n > maxSlots or memory or construct fails.
  static NodePool* createPool(std::uint32_t n, ConstructPayload construct, ReleasePayload release,
                              std::uint32_t argument) noexcept;
  // Releases every payload (through release), every slot, the table and the pool; whether the
  // slots are on the stack or not. Null is allowed. No other thread may use the pool.
  static void destroyPool(NodePool* pool) noexcept;

  // Puts a slot of this pool on the stack. Lock-free, any thread.
  void push(PoolSlot* slot) noexcept;
  // Takes the top slot off the stack; null when empty. Lock-free, any thread.
  PoolSlot* pop() noexcept;

  // The slot a non-null ref names.
  PoolSlot* slotAt(std::uint32_t ref) const noexcept {
    if constexpr (refsAreAddresses) {
      return reinterpret_cast<PoolSlot*>(static_cast<std::uintptr_t>(ref));
    } else {
      return slotTable_[ref];
    }
  }

  // Slots made at creation.
  std::uint32_t slotCount() const noexcept { return slotCount_.load(std::memory_order_relaxed); }
  // Slots on the stack now; exact only while no other thread pushes or pops (tests, diagnostics).
  std::uint32_t freeSlots() const noexcept;

  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

 private:
  NodePool(ConstructPayload construct, ReleasePayload release, std::uint32_t argument,
           PoolSlot** table) noexcept;
  ~NodePool() = default;

  // Makes slot number index (1-based) with its payload; null on failure, nothing left behind.
  PoolSlot* makeSlot(std::uint32_t index) noexcept;

  std::atomic<CountedRef> top_{0};  // the stack's top; ref 0 when empty
  ConstructPayload construct_;
  std::uint32_t constructArgument_;
  std::atomic<std::uint32_t> pushCounter_{0};  // source of the counts of top_
  std::atomic<std::uint32_t> slotCount_{0};    // slots made successfully
  ReleasePayload release_;
  // Entry 0 is null, entry i the slot with index ref i: a ref is an index into it where refs
  // are not addresses, and destroyPool finds every slot through it on every target.
  PoolSlot** slotTable_;
};

}  // namespace vorn
