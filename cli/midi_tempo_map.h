// Where a MIDI file's ticks fall in time: the tempo map as exact sums of ticks times
// microseconds per quarter note, so that every tick of every tempo change lands on the sample
// nearest to its true time, however many changes come before it.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/midi_file.h"

namespace vorn {

class MidiTempoMap {
 public:
  static constexpr std::uint32_t defaultMicrosPerBeat = 500000;  // 120 bpm until a change

  // The map of the file's tempo events (several at one tick: the last one holds).
  explicit MidiTempoMap(const MidiFile& file);

  // The sample nearest to the start of tick at sampleRate (halves round up).
  std::int64_t sampleAt(std::uint64_t tick, int sampleRate) const noexcept;

 private:
  struct Change {
    std::uint64_t tick = 0;
    // Microseconds from the start to this change, times the ticks per quarter note: an integer.
    unsigned __int128 scaledMicros = 0;
    std::uint32_t microsPerBeat = defaultMicrosPerBeat;
  };
  const Change& changeAt(std::uint64_t tick) const noexcept;

  std::uint64_t ticksPerQuarter_;
  std::vector<Change> changes_;  // by tick, the first at tick 0
};

}  // namespace vorn
