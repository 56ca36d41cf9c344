// The description record and parameter table the host reads through GetInfo. Order, types,
// ranges, no-values and flags are part of the interface with the host: the host lays out the
// value blocks by this table.
#include "host/parameter_table.h"

#include <array>

namespace vorn {

namespace {

// Builds, at compile time, the constant tables that describe the machine to its host. word and
// byte each fill in one descriptor, the descriptor array fixes the order, makePointers collects
// the addresses because the record takes an array of pointers, and info joins them with the
// counts. A parameter's position is its index, so inserting or moving an entry also changes the
// value blocks the host lays out.
constexpr CMachineParameter word(const char* name, int max, int def) {
  // The name doubles as the description. The no-value 65535 lies above the largest word maximum,
  // 32768, so no setting in range can be taken for it.
  return {pt_word, name, name, 0, max, 65535, MPF_STATE, def};
}
constexpr CMachineParameter byte(const char* name, int max, int def) {
  // Here 255 lies above the largest byte maximum, 128. The track parameters are written out in
  // full because they carry no MPF_STATE flag, and Note and Delay use 0 as their no-value.
  return {pt_byte, name, name, 0, max, 255, MPF_STATE, def};
}

// Five words end at 32768 (Touch and the pitch words); all other words at 32767. Mode,
// envelope, PitchEnv, PitchGlide and Velocity bytes end at 128; LFO depth and speed bytes and
// Delay at 127; wave bytes and Filter1Mode at 2.
constexpr CMachineParameter descriptors[parameterCount] = {
    word("Touch", 32768, 16384),
    byte("Osc1Mode", 128, 0),
    word("Osc1Shape", 32767, 0),
    word("Osc1ShapeFast", 32767, 16384),
    word("Osc1ShapeSlow", 32767, 16384),
    word("Osc1Strength", 32767, 0),
    word("Osc1StrengthFast", 32767, 16384),
    word("Osc1StrengthSlow", 32767, 16384),
    word("Osc1Width", 32767, 32767),
    word("Osc1Shift", 32767, 0),
    word("Osc1Pitch", 32768, 16384),
    byte("Osc1Attack", 128, 0),
    byte("Osc1Decay", 128, 0),
    byte("Osc1Sustain", 128, 128),
    byte("Osc1Release", 128, 128),
    word("Osc1Mix", 32767, 32767),
    byte("Osc2Mode", 128, 0),
    word("Osc2Shape", 32767, 0),
    word("Osc2ShapeFast", 32767, 16384),
    word("Osc2ShapeSlow", 32767, 16384),
    word("Osc2Strength", 32767, 0),
    word("Osc2StrengthFast", 32767, 16384),
    word("Osc2StrengthSlow", 32767, 16384),
    word("Osc2Width", 32767, 32767),
    word("Osc2Shift", 32767, 0),
    word("Osc2Pitch", 32768, 16384),
    word("Osc2Double", 32767, 0),
    word("Osc2DblPitch", 32768, 16384),
    word("Osc2DblPitchLin", 32768, 16384),
    byte("Osc2Attack", 128, 0),
    byte("Osc2Decay", 128, 0),
    byte("Osc2Sustain", 128, 128),
    byte("Osc2Release", 128, 128),
    word("Osc2Mix", 32767, 0),
    word("NoiseMix", 32767, 0),
    byte("NoiseAttack", 128, 0),
    byte("NoiseDecay", 128, 0),
    byte("NoiseSustain", 128, 128),
    byte("NoiseRelease", 128, 128),
    word("Filter1Cut", 32767, 32767),
    word("Filter1Emph", 32767, 0),
    word("Filter1Envelope", 32767, 16384),
    word("Filter1KeyTrack", 32767, 16384),
    byte("Filter1Depth", 127, 0),
    byte("Filter1Speed", 127, 0),
    byte("Filter1LfoWave", 2, 0),
    byte("Filter1Mode", 2, 0),
    byte("FilterAttack", 128, 6),
    byte("FilterDecay", 128, 30),
    byte("FilterSustain", 128, 50),
    byte("FilterRelease", 128, 20),
    byte("PitchAttack", 128, 6),
    byte("PitchDecay", 128, 30),
    byte("PitchSustain", 128, 50),
    byte("PitchRelease", 128, 20),
    byte("PitchEnv", 128, 64),
    byte("PitchDepth", 127, 0),
    byte("PitchSpeed", 127, 0),
    byte("PitchWave", 2, 0),
    byte("PitchGlide", 128, 0),
    byte("Attack", 128, 6),
    byte("Decay", 128, 30),
    byte("Sustain", 128, 50),
    byte("Release", 128, 20),
    byte("AmpDepth", 127, 0),
    byte("AmpSpeed", 127, 0),
    byte("AmpWave", 2, 0),
    byte("LFO1Depth", 127, 0),
    byte("LFO1Speed", 127, 0),
    byte("LFO1Wave", 2, 0),
    {pt_note, "Note", "Note", 1, 156, 0, 0, 0},
    {pt_byte, "Velocity", "Note velocity", 0, 128, 255, 0, 128},
    {pt_byte, "Delay", "Trigger delay", 0, 127, 0, 0, 0},
};

constexpr std::array<const CMachineParameter*, parameterCount> makePointers() {
  std::array<const CMachineParameter*, parameterCount> pointers{};
  // The descriptor array has a fixed size, so a forgotten entry would not stop the build: the last
  // descriptor would be zeroed, with a null name.
  for (int i = 0; i < parameterCount; ++i) pointers[i] = &descriptors[i];
  return pointers;
}

constexpr auto pointers = makePointers();

// Filled by position, in the field order of CMachineInfo. Globals and track parameters share one
// pointer list, which the two counts split after entry 69. The attribute list is null because its
// count is 0.
constexpr CMachineInfo info = {
    MT_GENERATOR,        MI_VERSION,         0,       1,       maxTracks, globalParameterCount,
    trackParameterCount, pointers.data(),    0,       nullptr, "zk vorn", "vorn",
    "Kelvarosk",         "About zk vorn...", nullptr,
};

}  // namespace

// The record has static storage, so the address GetInfo passes on outlives the call.
const CMachineInfo& machineInfo() noexcept { return info; }
// No bounds check: 70 gives Note, and 73 would read past the array.
const CMachineParameter& parameter(int index) noexcept { return descriptors[index]; }

}  // namespace vorn
