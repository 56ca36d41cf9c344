// The machine's wave tables, each made once per distinct setting and shared by every player that
// asks for it, with reference counts and a fixed bound on what is kept for reuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wavegen/wave_table.h"

namespace vorn {

struct WaveGenerator;

// Everything a table's content depends on. synthesize reads mode, shape, strength, width, shift
// and lookupOffset; the sweeps and the touch phase reach it only through shape, strength and
// lookupOffset, which the job runner computes before the key is taken. The random table and the
// transform tables are fixed at construction, and the work buffers carry nothing from one job to
// the next, so equal keys give identical tables. The offset is keyed by its bits: equal bits are
// the one equality that guarantees an equal table.
struct WaveKey {
  std::int32_t mode = 0;
  std::int32_t shape = 0;
  std::int32_t strength = 0;
  std::int32_t width = 0;
  std::int32_t shift = 0;
  std::uint32_t offsetBits = 0;

  bool operator==(const WaveKey&) const noexcept = default;
};

// The key of the job the generator holds now.
WaveKey keyOf(const WaveGenerator& generator) noexcept;

// Design. One per machine, and touched only by the thread that runs the job runner: Init's
// passes on the host thread before the worker starts, then the worker, or Work itself when
// there is none; destruction after the worker has stopped. The players never touch it: tables
// reach them through their ready queues and come back through the retire queue, and the job
// runner counts them out and in. So the counts are plain integers and nothing here locks or
// waits; the lock-free queues already order each table's contents before its pointer.
//
// A table is held while any player's ready queue, nextTable or currentTable has it (refs > 0;
// one player may hold it twice, as current and next). It is then never changed or freed, so a
// player can never read a table that was reused. A table that no player holds is idle: it stays
// findable for its key, in least-recently-released order, and only idle tables are reused or
// freed. At most idleRoom tables are idle (1 MB, beside a 32 kB index); the held tables are
// bounded by what 80 players can hold (80 x 17 = 1360, a few per player in practice, and
// players with equal settings share theirs), and tableRoom bounds everything: at most 2048
// tables (8.5 MB) however the retire queue fares. Played songs stay far below: in General MIDI
// renders an instance made at most 89 distinct tables over the whole song (0.4 MB), so the idle
// bound evicted nothing there; and a cache shared by all instances would have saved only 12-182 of
// the 513-1036 syntheses of a render, too little to be worth sharing tables between threads.
//
// Each table lives in a record that starts with it, so the pointer a player gives back leads to
// its record without a search. Records are found by key in an open-addressed index (linear
// probing, at most half full, deletion by shifting back, so no tombstones accumulate).
class WaveCache {
 public:
  static constexpr std::uint32_t idleRoom = 256;
  static constexpr std::uint32_t tableRoom = 2048;
  static constexpr std::uint32_t slotCount = 2 * tableRoom;  // a power of two

  WaveCache() noexcept = default;
  ~WaveCache();  // frees every table, held or not
  WaveCache(const WaveCache&) = delete;
  WaveCache& operator=(const WaveCache&) = delete;

  // The table made for key, or null. Job-runner thread only, as is everything below.
  WaveTable* find(const WaveKey& key) noexcept;
  // Room for a new table of key, to be filled by the caller before anyone holds it: a fresh
  // allocation (the one allocation of the running machine: 4 kB and a little) while fewer than
  // idleRoom tables are idle and fewer than tableRoom exist, else the least recently released
  // idle table, reused. Null when neither can be had. The table is idle until held; key must
  // not be present.
  WaveTable* make(const WaveKey& key) noexcept;
  // One more holder of table (handed to a player's ready queue), and one fewer (given back).
  // A table given back by its last holder becomes idle, the most recent.
  void hold(WaveTable* table) noexcept;
  void release(WaveTable* table) noexcept;

  std::uint32_t tableCount() const noexcept { return tables_; }
  std::uint32_t idleCount() const noexcept { return idle_; }
  std::uint32_t holders(const WaveTable* table) const noexcept;
  std::uint64_t madeCount() const noexcept { return made_; }  // tables filled by synthesis
  // Bytes of the one allocation make may do: a table and its record.
  static constexpr std::size_t allocationSize() noexcept { return sizeof(Record); }

 private:
  struct Record {
    WaveTable table;  // first: a table's address is its record's
    WaveKey key;
    std::uint32_t refs = 0;
    Record* older = nullptr;  // idle order, while refs == 0
    Record* newer = nullptr;
  };

  static Record* recordOf(WaveTable* table) noexcept;
  static const Record* recordOf(const WaveTable* table) noexcept;
  static std::uint32_t slotOf(const WaveKey& key) noexcept;
  std::uint32_t findSlot(const WaveKey& key) const noexcept;  // its slot, or an empty one
  void insert(Record* record) noexcept;
  void erase(const Record* record) noexcept;
  void appendIdle(Record* record) noexcept;
  void unlinkIdle(Record* record) noexcept;

  Record* slots_[slotCount] = {};
  Record* oldestIdle_ = nullptr;
  Record* newestIdle_ = nullptr;
  std::uint32_t tables_ = 0;
  std::uint32_t idle_ = 0;
  std::uint64_t made_ = 0;
};

}  // namespace vorn
