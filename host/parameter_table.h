// The machine's description record and its 73 parameter descriptors, in host order:
// 70 globals (indices 0..69) then the three track parameters Note, Velocity, Delay (70..72).
#pragma once

#include "host/machine_interface.h"

namespace vorn {

inline constexpr int globalParameterCount = 70;
inline constexpr int trackParameterCount = 3;
inline constexpr int parameterCount = globalParameterCount + trackParameterCount;
inline constexpr int maxTracks = 20;

// Note byte values: octave in the high nibble, semitone 1..12 (1 = C) in the low nibble.
inline constexpr int noNote = 0;
inline constexpr int noteOff = 255;

const CMachineInfo& machineInfo() noexcept;
const CMachineParameter& parameter(int index) noexcept;  // 0 <= index < parameterCount

}  // namespace vorn
