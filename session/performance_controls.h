// What a keyboard player's wheels do to a patch: pitch bend moves both oscillators' pitch
// settings, the mod wheel adds vibrato through the pitch LFO. Pure functions from the patch's
// own raw value and the wheel's position to the raw value the machine is given instead.
#pragma once

namespace vorn {

struct PerformanceControls {
  // Pitch bend reaches two semitones either way at the ends of the wheel, as on most keyboards,
  // until a MIDI bend-range message (registered parameter 0) says otherwise.
  static constexpr double bendRangeSemitones = 2.0;
  // The mod wheel adds up to this much pitch-LFO depth (raw units of PitchDepth; one unit swings
  // the pitch by about +-0.19 semitones, so the full wheel gives a +-0.75 semitone vibrato).
  static constexpr int vibratoDepthUnits = 4;
  // While the wheel is up and the patch's own pitch LFO is at its slowest setting, the LFO runs
  // at this raw PitchSpeed instead: 0.01 x 1500^(110/127) = 5.6 Hz, a singer's vibrato.
  static constexpr int vibratoSpeed = 110;

  // Semitones of a 14-bit pitch-bend value (0..16383, centre 8192), clamped to the range, for
  // a wheel whose ends reach rangeSemitones.
  static double bendSemitones(int value14, double rangeSemitones = bendRangeSemitones) noexcept;
  // The gain of a note of velocity 1..127 when the player's touch counts for sensitivity
  // (0..1): (velocity / 127)^(2 sensitivity), the square law of General MIDI players at full
  // sensitivity (-12 dB at 64, -36 dB at 16). Exactly 1 at sensitivity 0 and at velocity 127.
  static float velocityGain(int velocity, double sensitivity) noexcept;
  // The raw pitch setting (0..maxValue, maxValue/2 = unison, the ends one octave down and up)
  // that sounds raw setting `patch` transposed by `semitones`, clamped to the octave either way.
  static int bentPitch(int patch, int maxValue, double semitones) noexcept;
  // Pitch-LFO depth and speed with the mod wheel at wheel (0..127), clamped to maxValue.
  static int vibratoDepth(int patchDepth, int maxValue, int wheel) noexcept;
  static int vibratoRate(int patchSpeed, int wheel) noexcept;
};

}  // namespace vorn
