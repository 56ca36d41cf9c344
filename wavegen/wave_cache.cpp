// The table cache: an open-addressed index of table records, their holder counts and the idle
// order in which unheld tables are reused.
#include "wavegen/wave_cache.h"

#include <bit>
#include <cstddef>
#include <new>
#include <type_traits>

#include "wavegen/wave_generator.h"

namespace vorn {

WaveKey keyOf(const WaveGenerator& generator) noexcept {
  return {generator.mode,  generator.shape, generator.strength,
          generator.width, generator.shift, std::bit_cast<std::uint32_t>(generator.lookupOffset)};
}

WaveCache::~WaveCache() {
  for (Record* r : slots_) delete r;
}

WaveCache::Record* WaveCache::recordOf(WaveTable* table) noexcept {
  static_assert(std::is_standard_layout_v<Record> && offsetof(Record, table) == 0);
  return reinterpret_cast<Record*>(table);
}

const WaveCache::Record* WaveCache::recordOf(const WaveTable* table) noexcept {
  return reinterpret_cast<const Record*>(table);
}

// A 64-bit multiply-xorshift mix of the six fields; the top bits pick the slot.
std::uint32_t WaveCache::slotOf(const WaveKey& key) noexcept {
  const std::uint32_t words[] = {
      static_cast<std::uint32_t>(key.mode),     static_cast<std::uint32_t>(key.shape),
      static_cast<std::uint32_t>(key.strength), static_cast<std::uint32_t>(key.width),
      static_cast<std::uint32_t>(key.shift),    key.offsetBits};
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  for (const std::uint32_t w : words) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
  }
  constexpr int slotBits = std::countr_zero(slotCount);
  return static_cast<std::uint32_t>(h >> (64 - slotBits));
}

std::uint32_t WaveCache::findSlot(const WaveKey& key) const noexcept {
  std::uint32_t s = slotOf(key);
  while (slots_[s] != nullptr && !(slots_[s]->key == key)) s = (s + 1) & (slotCount - 1);
  return s;
}

void WaveCache::insert(Record* record) noexcept { slots_[findSlot(record->key)] = record; }

// Linear-probing deletion without tombstones: every later record of the cluster whose home slot
// does not lie cyclically between the hole and itself moves back into the hole.
void WaveCache::erase(const Record* record) noexcept {
  constexpr std::uint32_t mask = slotCount - 1;
  std::uint32_t hole = findSlot(record->key);
  for (std::uint32_t s = (hole + 1) & mask; slots_[s] != nullptr; s = (s + 1) & mask) {
    const std::uint32_t home = slotOf(slots_[s]->key);
    if (((s - home) & mask) >= ((s - hole) & mask)) {
      slots_[hole] = slots_[s];
      hole = s;
    }
  }
  slots_[hole] = nullptr;
}

void WaveCache::appendIdle(Record* record) noexcept {
  record->older = newestIdle_;
  record->newer = nullptr;
  (newestIdle_ != nullptr ? newestIdle_->newer : oldestIdle_) = record;
  newestIdle_ = record;
  ++idle_;
}

void WaveCache::unlinkIdle(Record* record) noexcept {
  (record->older != nullptr ? record->older->newer : oldestIdle_) = record->newer;
  (record->newer != nullptr ? record->newer->older : newestIdle_) = record->older;
  record->older = record->newer = nullptr;
  --idle_;
}

WaveTable* WaveCache::find(const WaveKey& key) noexcept {
  Record* r = slots_[findSlot(key)];
  return r != nullptr ? &r->table : nullptr;
}

WaveTable* WaveCache::make(const WaveKey& key) noexcept {
  Record* r = nullptr;
  if (idle_ < idleRoom && tables_ < tableRoom) {
    r = new (std::nothrow) Record;
    if (r != nullptr) ++tables_;
  }
  if (r == nullptr) {  // no room or no memory: reuse the idle table released longest ago
    r = oldestIdle_;
    if (r == nullptr) return nullptr;
    unlinkIdle(r);
    erase(r);
  }
  r->key = key;
  r->refs = 0;
  insert(r);
  appendIdle(r);
  ++made_;
  return &r->table;
}

void WaveCache::hold(WaveTable* table) noexcept {
  Record* r = recordOf(table);
  if (r->refs++ == 0) unlinkIdle(r);
}

void WaveCache::release(WaveTable* table) noexcept {
  Record* r = recordOf(table);
  if (r->refs == 0) return;  // not held: a stray give-back changes nothing
  if (--r->refs != 0) return;
  appendIdle(r);
  if (idle_ <= idleRoom) return;
  // Over the bound (many players let go at once): the table idle longest goes.
  Record* oldest = oldestIdle_;
  unlinkIdle(oldest);
  erase(oldest);
  delete oldest;
  --tables_;
}

std::uint32_t WaveCache::holders(const WaveTable* table) const noexcept {
  return recordOf(table)->refs;
}

}  // namespace vorn
