// Ticks to samples through the tempo map, in integers.
#include "cli/midi/midi_tempo_map.h"

#include <algorithm>

namespace vorn {

MidiTempoMap::MidiTempoMap(const MidiFile& file)
    : ticksPerQuarter_(static_cast<std::uint64_t>(std::max(1, file.ticksPerQuarter))) {
  changes_.push_back(Change{});
  for (const MidiEvent& event : file.events) {
    if (event.kind != MidiEventKind::tempo || event.microsPerBeat == 0) continue;
    Change& last = changes_.back();
    if (event.tick == last.tick) {
      last.microsPerBeat = event.microsPerBeat;
      continue;
    }
    const unsigned __int128 span = event.tick - last.tick;
    changes_.push_back(
        Change{event.tick, last.scaledMicros + span * last.microsPerBeat, event.microsPerBeat});
  }
}

const MidiTempoMap::Change& MidiTempoMap::changeAt(std::uint64_t tick) const noexcept {
  // The last change at or before tick; the first one sits at tick 0.
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                      [](std::uint64_t t, const Change& c) { return t < c.tick; });
  return *(after - 1);
}

std::int64_t MidiTempoMap::sampleAt(std::uint64_t tick, int sampleRate) const noexcept {
  const Change& change = changeAt(tick);
  const unsigned __int128 scaled =
      change.scaledMicros +
      static_cast<unsigned __int128>(tick - change.tick) * change.microsPerBeat;
  // seconds = scaled / (ticksPerQuarter x 10^6); the nearest sample is
  // floor((2 scaled rate + divisor) / (2 divisor)).
  const unsigned __int128 divisor = static_cast<unsigned __int128>(ticksPerQuarter_) * 1000000u;
  const unsigned __int128 rate = static_cast<unsigned __int128>(std::max(1, sampleRate));
  return static_cast<std::int64_t>((2 * scaled * rate + divisor) / (2 * divisor));
}

}  // namespace vorn
