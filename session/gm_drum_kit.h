// The General MIDI drum kit: what each key of channel 10 plays, a drum patch at a fixed pitch.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorn {

struct GmDrum {
  int key;                 // the drum key (27 High Q .. 87 Open Surdo)
  std::string_view name;   // its name in the General MIDI kit (35..81) and its extensions
  std::string_view patch;  // the factory drum patch that plays it
  int pitchKey;            // the MIDI key the patch is played at, whatever key was struck
};

// 35..81 are General MIDI's kit; 27..34 and 82..87 the keys later GS and General MIDI 2 kits
// added around it (clicks, scratches, metronome, shaker, castanets, surdo).
inline constexpr int gmFirstDrumKey = 27;
inline constexpr int gmLastDrumKey = 87;

// Keys 27..87 in order.
std::span<const GmDrum> gmDrumKit() noexcept;

// The drum for a key 0..127: its own entry, or the nearest key of the kit below 27 and above 87.
const GmDrum& gmDrum(int key) noexcept;

// The pitch key of the first kit entry played by this patch (its designed pitch); empty for
// patches the kit does not use.
std::optional<int> gmDrumPitchKey(std::string_view patch) noexcept;

// Hi-hats close each other: a closed or pedal hat (42, 44) silences a ringing open hat (46).
// True when key is a hat that chokes the open hat.
bool gmChokesOpenHat(int key) noexcept;
inline constexpr int gmOpenHatKey = 46;

// The kit's level under its channel's volume and expression, as a linear gain (-3.8 dB). Each
// drum's level is set against the kick and each program's against the others; this sets the
// whole kit against the band: rendered beside a General MIDI player, the kit stood 3.8 dB
// (median of ten real files, -0.4 to +6.2) further out of the whole mix than the player's.
inline constexpr double gmKitLevel = 0.645654229;  // 10^(-3.8 / 20)

}  // namespace vorn
