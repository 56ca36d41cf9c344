// Conversion of the global value block into SynthSettings. Runs once per tick on the host
// thread; every power and exponential here is per tick and per changed value, never per sample.
#include "host/global_decoder.h"

#include <cmath>

#include "voice/envelope.h"

namespace vorn {

namespace {

constexpr double perWord = 0.00003051850947599719;   // 1 / 32767
constexpr double perByte127 = 0.007874015748031496;  // 1 / 127
constexpr double perHalfWord = 0.00006103515625;     // 1 / 16384

// Runs set(v) only when the value is not the no-value sentinel.
template <class Set>
void ifSet(const Word& w, Set set) {
  if (w.value() != noWord) set(static_cast<int>(w.value()));
}
template <class Set>
void ifSet(std::uint8_t b, Set set) {
  if (b != noByte) set(static_cast<int>(b));
}

double centred(int v) noexcept { return (v - 16384) * perHalfWord; }  // -1..1

void decodeOscillator(const OscShapeValues& v, OscSettings& osc) noexcept {
  ifSet(v.mode, [&](int x) { osc.mode.target = x; });
  ifSet(v.shape, [&](int x) { osc.shape.target = static_cast<std::int16_t>(x); });
  ifSet(v.shapeFast, [&](int x) { osc.shapeFast.target = centred(x); });
  ifSet(v.shapeSlow, [&](int x) { osc.shapeSlow.target = centred(x); });
  ifSet(v.strength, [&](int x) { osc.strength.target = x; });
  ifSet(v.strengthFast, [&](int x) { osc.strengthFast.target = centred(x); });
  ifSet(v.strengthSlow, [&](int x) { osc.strengthSlow.target = centred(x); });
  ifSet(v.width, [&](int x) { osc.width.target = x; });
  ifSet(v.shift, [&](int x) { osc.shift.target = x; });
}

// depthScale: 0.5 for the pitch and amplitude LFOs, 1.0 for the filter LFO.
void decodeLfo(const LfoBytes& v, double depthScale, LfoSettings& lfo) noexcept {
  ifSet(v.depth, [&](int x) { lfo.depth.target = x * depthScale * perByte127; });
  ifSet(v.speed, [&](int x) { lfo.speed.target = std::pow(1500.0, x * perByte127) * 0.01; });
  ifSet(v.wave, [&](int x) { lfo.wave = x; });
}

void decodeFilter(const GlobalValues& v, double rate, FilterSettings& f) noexcept {
  ifSet(v.filter1Cut, [&](int x) { f.cutoff.target = cutoffFraction(x, rate); });
  ifSet(v.filter1Emph, [&](int x) { f.damping.target = dampingOf(x); });
  ifSet(v.filter1Envelope, [&](int x) { f.envelopeAmount.target = (x - 16384) * 0.000244140625; });
  ifSet(v.filter1KeyTrack, [&](int x) { f.keyTrack.target = (x - 16384) * 0.0001220703125; });
  decodeLfo(v.filter1Lfo, 1.0, f.lfo);
  ifSet(v.filter1Mode, [&](int x) { f.mode = x; });
}

void decodeEnvelope(const EnvelopeBytes& b, double rate, EnvelopeSettings& e) noexcept {
  e.update(b.attack, b.decay, b.sustain, b.release, rate);
}

}  // namespace

// 30 Hz * (1700/3)^(v/32767) as a fraction of the rate: 30/r at 0, 17000/r at 32767.
double cutoffFraction(int v, double sampleRate) noexcept {
  return std::pow(566.6666666666666, v * perWord) / sampleRate * 30.0;
}

// 1.41421 at 0, 0.125 at nine tenths of the range, then linearly on to -0.045 at the top; the
// negative values above about 0.9735 are kept (the filter's limits bound it).
double dampingOf(int v) noexcept {
  const double x = v * perWord;
  if (x < 0.9) return 1.0 / std::pow(2.0, x * x * 4.320987654320987 - 0.5);
  return 0.125 - (x - 0.9) * 1.7;
}

// 1.0 (no glide) at 0; otherwise the offset falls to a quarter in the envelope time of v.
double glideCoefficientOf(int v, double sampleRate) noexcept {
  if (v == 0) return 1.0;
  const double samples = 0.1 * std::pow(100000.0, v * perByte127 * 1.08) * sampleRate * 0.001;
  return 1.0 - std::pow(4.0, -1.0 / samples);
}

void applyGlobalValues(const GlobalValues& v, double r, SynthSettings& s) noexcept {
  decodeOscillator(v.osc1, s.osc1);
  decodeOscillator(v.osc2, s.osc2);
  decodeFilter(v, r, s.filter);
  decodeEnvelope(v.ampEnv, r, s.ampEnv);
  decodeEnvelope(v.osc1Env, r, s.osc1Env);
  decodeEnvelope(v.osc2Env, r, s.osc2Env);
  decodeEnvelope(v.noiseEnv, r, s.noiseEnv);
  decodeEnvelope(v.filterEnv, r, s.filterEnv);
  decodeEnvelope(v.pitchEnv, r, s.pitchEnv);
  decodeLfo(v.pitchLfo, 0.5, s.pitchLfo);
  decodeLfo(v.ampLfo, 0.5, s.ampLfo);
  constexpr double perFull = 0.000030517578125;  // 1 / 32768
  ifSet(v.touch, [&](int x) { s.touch.target = centred(x); });
  ifSet(v.osc1Pitch, [&](int x) { s.osc1.pitch.target = x * perFull; });
  ifSet(v.osc1Mix, [&](int x) { s.osc1.mix.target = x * perFull; });
  ifSet(v.osc2Pitch, [&](int x) { s.osc2.pitch.target = x * perFull; });
  ifSet(v.osc2Double, [&](int x) { s.osc2.dbl.target = x * perFull; });
  ifSet(v.osc2DblPitch, [&](int x) { s.osc2.dblPitch.target = x * perFull; });
  ifSet(v.osc2DblPitchLin,
        [&](int x) { s.osc2.dblPitchLin.target = (x - 16384) * 0.001220703125; });
  ifSet(v.osc2Mix, [&](int x) { s.osc2.mix.target = x * perFull; });
  ifSet(v.noiseMix, [&](int x) { s.noiseLevel.target = std::pow(x * perFull, 4.0); });
  ifSet(v.pitchEnvAmount, [&](int x) { s.pitchEnvAmount.target = (x - 64) * 0.015625; });
  ifSet(v.pitchGlide, [&](int x) { s.glide.target = glideCoefficientOf(x, r); });
  // The LFO1 bytes (96..98) are declared for the host and read by nothing.
}

}  // namespace vorn
