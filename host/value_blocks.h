// The two packed value blocks the host writes before every Tick, laid out byte for byte as the
// parameter table says: bytes take one byte, words two, little-endian, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn {

// A 16-bit value stored as two bytes, so that it is read little-endian whatever the alignment
// the host gave the block.
struct Word {
  std::uint8_t bytes[2];
  constexpr std::uint16_t value() const noexcept {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  constexpr void set(std::uint16_t v) noexcept {
    bytes[0] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(v >> 8);
  }
};

inline constexpr std::uint16_t noWord = 65535;
inline constexpr std::uint8_t noByte = 255;

// Attack, decay, sustain, release bytes of one envelope.
struct EnvelopeBytes {
  std::uint8_t attack, decay, sustain, release;
};

// Depth, speed, wave bytes of one LFO.
struct LfoBytes {
  std::uint8_t depth, speed, wave;
};

// Mode .. Shift of one oscillator: the values the oscillator decoder reads in one run.
struct OscShapeValues {
  std::uint8_t mode;
  Word shape, shapeFast, shapeSlow;
  Word strength, strengthFast, strengthSlow;
  Word width, shift;
};

struct GlobalValues {
  Word touch;                   // 0
  OscShapeValues osc1;          // 2..18
  Word osc1Pitch;               // 19
  EnvelopeBytes osc1Env;        // 21..24
  Word osc1Mix;                 // 25
  OscShapeValues osc2;          // 27..43
  Word osc2Pitch;               // 44
  Word osc2Double;              // 46
  Word osc2DblPitch;            // 48
  Word osc2DblPitchLin;         // 50
  EnvelopeBytes osc2Env;        // 52..55
  Word osc2Mix;                 // 56
  Word noiseMix;                // 58
  EnvelopeBytes noiseEnv;       // 60..63
  Word filter1Cut;              // 64
  Word filter1Emph;             // 66
  Word filter1Envelope;         // 68
  Word filter1KeyTrack;         // 70
  LfoBytes filter1Lfo;          // 72..74: Filter1Depth, Filter1Speed, Filter1LfoWave
  std::uint8_t filter1Mode;     // 75
  EnvelopeBytes filterEnv;      // 76..79
  EnvelopeBytes pitchEnv;       // 80..83
  std::uint8_t pitchEnvAmount;  // 84: PitchEnv
  LfoBytes pitchLfo;            // 85..87
  std::uint8_t pitchGlide;      // 88
  EnvelopeBytes ampEnv;         // 89..92: Attack, Decay, Sustain, Release
  LfoBytes ampLfo;              // 93..95
  LfoBytes lfo1;                // 96..98: declared for the host, read by nothing
};

struct TrackValue {
  std::uint8_t note;      // 0 no note, 255 note off, else octave << 4 | semitone
  std::uint8_t velocity;  // 255 = unchanged
  std::uint8_t delay;     // trigger delay, delay/128 of a tick; 0 = none
};

struct TrackValues {
  TrackValue tracks[20];
};

// Blocks that set nothing: what the machine holds until the host first writes its values, so
// that a Tick before then changes no setting and starts no note. Every global no-value is all
// ones (65535 for words, 255 for bytes); a track's is note 0, velocity 255 and delay 0.
inline GlobalValues unsetGlobalValues() noexcept {
  GlobalValues g;
  std::memset(&g, 0xFF, sizeof g);
  return g;
}

inline TrackValues unsetTrackValues() noexcept {
  TrackValues t;
  for (TrackValue& v : t.tracks) v = TrackValue{0, noByte, 0};
  return t;
}

static_assert(sizeof(GlobalValues) == 99 && alignof(GlobalValues) == 1);
static_assert(sizeof(TrackValues) == 60 && alignof(TrackValues) == 1);
static_assert(offsetof(GlobalValues, osc1) == 2 && offsetof(GlobalValues, osc1Pitch) == 19);
static_assert(offsetof(GlobalValues, osc1Env) == 21 && offsetof(GlobalValues, osc1Mix) == 25);
static_assert(offsetof(GlobalValues, osc2) == 27 && offsetof(GlobalValues, osc2Pitch) == 44);
static_assert(offsetof(GlobalValues, osc2DblPitchLin) == 50);
static_assert(offsetof(GlobalValues, osc2Env) == 52 && offsetof(GlobalValues, osc2Mix) == 56);
static_assert(offsetof(GlobalValues, noiseMix) == 58 && offsetof(GlobalValues, noiseEnv) == 60);
static_assert(offsetof(GlobalValues, filter1Cut) == 64 && offsetof(GlobalValues, filter1Lfo) == 72);
static_assert(offsetof(GlobalValues, filter1Mode) == 75 && offsetof(GlobalValues, filterEnv) == 76);
static_assert(offsetof(GlobalValues, pitchEnv) == 80 &&
              offsetof(GlobalValues, pitchEnvAmount) == 84);
static_assert(offsetof(GlobalValues, pitchLfo) == 85 && offsetof(GlobalValues, pitchGlide) == 88);
static_assert(offsetof(GlobalValues, ampEnv) == 89 && offsetof(GlobalValues, ampLfo) == 93);
static_assert(offsetof(GlobalValues, lfo1) == 96);

}  // namespace vorn
