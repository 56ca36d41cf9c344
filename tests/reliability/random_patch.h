// Seeded random patches and notes for the machine-level reliability tests: every global value
// drawn within its declared range (the ends often, since faults live there), notes in every
// octave with note offs among them.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <span>

#include "host/machine_interface.h"
#include "host/parameter_table.h"
#include "support/machine_rig.h"

namespace vorn::test {

// A raw value of parameter index: its minimum or maximum a fifth of the time each, otherwise
// uniform over the declared range.
inline int randomValue(std::mt19937& random, int index) {
  const CMachineParameter& p = parameter(index);
  switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0:
    case 1:
      return p.minValue;
    case 2:
    case 3:
      return p.maxValue;
    default:
      return std::uniform_int_distribution<int>(p.minValue, p.maxValue)(random);
  }
}

// Writes a whole random patch into the rig's global block (sent with the next Tick). The amp
// envelope's sustain is kept audible and the oscillator mixes up, so that notes sound.
inline void writeRandomPatch(MachineRig& rig, std::mt19937& random) {
  for (int i = 0; i < globalParameterCount; ++i) rig.set(i, randomValue(random, i));
  constexpr int sustain = 62, osc1Mix = 15, osc2Mix = 33, attack = 60;
  rig.set(sustain, std::uniform_int_distribution<int>(40, 128)(random));
  rig.set(osc1Mix, std::uniform_int_distribution<int>(8000, 32767)(random));
  rig.set(osc2Mix, std::uniform_int_distribution<int>(0, 32767)(random));
  rig.set(attack, std::uniform_int_distribution<int>(0, 60)(random));
}

// A note byte: octave 0..9 in the high nibble, semitone 1..12 in the low one; a note off one
// time in eight.
inline std::uint8_t randomNote(std::mt19937& random) {
  if (std::uniform_int_distribution<int>(0, 7)(random) == 0) return 255;
  const int octave = std::uniform_int_distribution<int>(0, 9)(random);
  const int semitone = std::uniform_int_distribution<int>(1, 12)(random);
  return static_cast<std::uint8_t>(octave << 4 | semitone);
}

// Random cells for tracks 0..tracks-1: a note, a velocity or nothing, with a random delay.
inline void writeRandomTracks(MachineRig& rig, std::mt19937& random, int tracks) {
  for (int t = 0; t < tracks; ++t) {
    TrackValue& cell = rig.track(t);
    const int kind = std::uniform_int_distribution<int>(0, 3)(random);
    cell.note = kind == 0 ? 0 : randomNote(random);
    cell.velocity = static_cast<std::uint8_t>(
        kind == 1 ? 255 : std::uniform_int_distribution<int>(1, 128)(random));
    cell.delay = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 127)(random));
  }
}

// Samples the host may receive: finite, and either zero or normal (a subnormal sample costs a
// host's mixer dearly on many processors). Returns the index of the first bad one, or -1.
inline long firstBadSample(std::span<const float> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int kind = std::fpclassify(samples[i]);
    if (kind != FP_ZERO && kind != FP_NORMAL) return static_cast<long>(i);
  }
  return -1;
}

inline bool allZero(std::span<const float> samples) {
  for (float s : samples)
    if (s != 0.0f) return false;
  return true;
}

}  // namespace vorn::test
