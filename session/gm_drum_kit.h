// The General MIDI drum kit: what each key of channel 10 plays, a drum patch at a fixed pitch.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorn {

struct GmDrum {
  int key;                 // the General MIDI key (35 Acoustic Bass Drum .. 81 Open Triangle)
  std::string_view name;   // its General MIDI name
  std::string_view patch;  // the factory drum patch that plays it
  int pitchKey;            // the MIDI key the patch is played at, whatever key was struck
};

inline constexpr int gmFirstDrumKey = 35;
inline constexpr int gmLastDrumKey = 81;

// Keys 35..81 in order.
std::span<const GmDrum> gmDrumKit() noexcept;

// The drum for a key 0..127: its own entry, or the nearest key of the kit below 35 and above 81.
const GmDrum& gmDrum(int key) noexcept;

// The pitch key of the first kit entry played by this patch (its designed pitch); empty for
// patches the kit does not use.
std::optional<int> gmDrumPitchKey(std::string_view patch) noexcept;

// Hi-hats close each other: a closed or pedal hat (42, 44) silences a ringing open hat (46).
// True when key is a hat that chokes the open hat.
bool gmChokesOpenHat(int key) noexcept;
inline constexpr int gmOpenHatKey = 46;

}  // namespace vorn
