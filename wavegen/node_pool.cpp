// The node pool's lock-free stack and its creation and release.
#include "wavegen/node_pool.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"
#include "wavegen/aligned_alloc.h"

namespace vorn {

// Records are aligned to the size of a counted reference so that each one is swapped whole.
static_assert(alignof(PoolSlot) <= sizeof(CountedRef) && alignof(NodePool) <= sizeof(CountedRef));

NodePool::NodePool(ConstructPayload construct, ReleasePayload release, std::uint32_t argument,
                   PoolSlot** table) noexcept
    : construct_(construct), constructArgument_(argument), release_(release), slotTable_(table) {}

NodePool* NodePool::createPool(std::uint32_t n, ConstructPayload construct, ReleasePayload release,
                               std::uint32_t argument) noexcept {
  if (n > maxSlots || std::size_t{n} >= SIZE_MAX / sizeof(PoolSlot*)) return nullptr;
  const std::size_t tableEntries = std::size_t{n} + 1;
  void* table = alignedAlloc(tableEntries * sizeof(PoolSlot*), sizeof(CountedRef));
  void* record = alignedAlloc(sizeof(NodePool), sizeof(CountedRef));
  if (table == nullptr || record == nullptr) {
    alignedFree(table);
    alignedFree(record);
    return nullptr;
  }
  auto** slots = static_cast<PoolSlot**>(table);
  for (std::size_t i = 0; i < tableEntries; ++i) slots[i] = nullptr;
  auto* pool = new (record) NodePool(construct, release, argument, slots);
  // Slots are made in index order and the first failure ends the pool, so the made slots are
  // always table entries 1 .. slotCount, which is what destroyPool releases.
  for (std::uint32_t index = 1; index <= n; ++index) {
    PoolSlot* slot = pool->makeSlot(index);
    if (slot == nullptr) {
      destroyPool(pool);
      return nullptr;
    }
    slots[index] = slot;
    platform::atomicIncrement(pool->slotCount_);
    pool->push(slot);
  }
  return pool;
}

PoolSlot* NodePool::makeSlot(std::uint32_t index) noexcept {
  void* memory = alignedAlloc(sizeof(PoolSlot), sizeof(CountedRef));
  if (memory == nullptr) return nullptr;
  const std::uint32_t ref = refsAreAddresses ? addressRef(memory) : index;
  auto* slot = new (memory) PoolSlot(ref);
  if (construct_ != nullptr && construct_(slot->payload, constructArgument_) == 0) {
    slot->~PoolSlot();
    alignedFree(memory);
    return nullptr;
  }
  return slot;
}

void NodePool::destroyPool(NodePool* pool) noexcept {
  if (pool == nullptr) return;
  const std::uint32_t made = pool->slotCount();
  for (std::uint32_t index = 1; index <= made; ++index) {
    PoolSlot* slot = pool->slotTable_[index];
    if (pool->release_ != nullptr && slot->payload != nullptr) pool->release_(slot->payload);
    slot->~PoolSlot();
    alignedFree(slot);
  }
  alignedFree(pool->slotTable_);
  pool->~NodePool();
  alignedFree(pool);
}

// push(slot):
//   c = ++pushCounter                      -- this push's own count
//   seen = top
//   repeat: slot.next = seen               -- what lies below once the exchange succeeds
//   until casPair(top, seen, {slot, c})    -- a failure reloads seen
// The exchange releases slot.next (and whatever the pusher wrote into the payload) to the next
// popper of this slot.
void NodePool::push(PoolSlot* slot) noexcept {
  const CountedRef mine = countedRef(slot->ref, platform::atomicIncrement(pushCounter_));
  CountedRef seen = top_.load(std::memory_order_relaxed);
  do {
    slot->next.store(seen, std::memory_order_relaxed);
  } while (!platform::casPair(top_, seen, mine));
}

// pop():
//   seen = top
//   while seen is not null:
//     if casPair(top, seen, seen.slot.next): return seen.slot   -- a failure reloads seen
//   return null
// seen.slot.next may be read while another thread pops and pushes that slot again; the value is
// then stale, but so is seen, whose count no longer matches top, and the exchange fails.
PoolSlot* NodePool::pop() noexcept {
  CountedRef seen = top_.load(std::memory_order_acquire);
  while (refOf(seen) != 0) {
    PoolSlot* slot = slotAt(refOf(seen));
    if (platform::casPair(top_, seen, slot->next.load(std::memory_order_relaxed))) return slot;
  }
  return nullptr;
}

std::uint32_t NodePool::freeSlots() const noexcept {
  // Bounded by the slot count: a walk racing with pushes and pops may meet a stale cycle.
  const std::uint32_t made = slotCount();
  std::uint32_t count = 0;
  CountedRef word = top_.load(std::memory_order_acquire);
  while (refOf(word) != 0 && count < made) {
    ++count;
    word = slotAt(refOf(word))->next.load(std::memory_order_acquire);
  }
  return count;
}

}  // namespace vorn
