// General MIDI: the 128 programs mapped to factory patches, and which channels play drums.
#pragma once

#include <span>
#include <string_view>

#include "session/patch.h"

namespace vorn {

struct GmProgram {
  std::string_view name;   // the General MIDI instrument name ("Acoustic Grand Piano")
  std::string_view patch;  // the factory patch that plays it
};

// The 128 programs in program-number order (0-based: program 0 is "Acoustic Grand Piano").
std::span<const GmProgram> gmPrograms() noexcept;

// The patch for a program number 0..127 (clamped); program 0, the patch of a channel that never
// sends a program change, is the piano.
const Patch& gmProgramPatch(int program);

// Channel 10 (index 9) plays the drum kit; a bank select can change that as in General MIDI 2:
// bank MSB 120 makes any channel a drum channel, 121 makes channel 10 melodic. Other banks
// leave the channel as it is (vorn has one sound per program).
inline constexpr int gmDrumChannel = 9;  // 0-based
inline constexpr int gmRhythmBank = 120;
inline constexpr int gmMelodyBank = 121;
bool gmPlaysDrums(int channel, int bankMsb) noexcept;  // bankMsb -1: no bank select seen

}  // namespace vorn
