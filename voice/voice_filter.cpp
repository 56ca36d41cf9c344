// The voice filter: coefficients once per block, the state-variable recurrence per sample in
// 64-bit floats.
//
// The recurrence is the trapezoidal (bilinear) form of the two integrators of the classic
// state-variable filter, with hp = x - k bp - lp:
//   bp[n] = bp[n-1] + g (hp[n] + hp[n-1]),  lp[n] = lp[n-1] + g (bp[n] + bp[n-1]),
// solved for bp[n]; band and low hold bp[n-1] and lp[n-1], previousInput holds x[n-1].
#include "voice/voice_filter.h"

#include <cmath>

#include "wavegen/absolute.h"

namespace vorn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double referenceFrequency = 440.0;  // Hz: key tracking leaves this note unchanged
constexpr double inputScale = 1.0 / 32768.0;  // audio scale +-32768 -> +-1
constexpr double outputScale = 32768.0;
constexpr double stateLimit = 10.0;           // both integrator states stay in +-10
constexpr double denormalFloor = 5e-6;        // states smaller than this are set to +5e-6

// v limited to [-10, 10] without a branch.
double limit(double v) noexcept {
  return (absolute(v + stateLimit) - absolute(v - stateLimit)) * 0.5;
}

// Silence lets the states decay towards 0 and into denormals, which are slow on most FPUs;
// holding them at a small positive value costs nothing audible (5e-6 of full scale).
double guard(double v) noexcept { return absolute(v) < denormalFloor ? denormalFloor : v; }

// Advances the filter LFO over the whole block and reads it at the block's end: the exponent of
// 2 for the cutoff (depth 1 swings one octave each way). waveform gives 0 for an unknown wave.
float lfoOctaves(Lfo& lfo, int count) noexcept {
  lfo.phase += lfo.increment() * static_cast<std::uint32_t>(count);
  const float w = lfo.waveform(lfo.settings->wave, lfo.phase);
  return static_cast<float>(w * lfo.settings->depth.current.load());
}

const float* selectedOutput(const VoiceFilter& f, int mode) noexcept {
  switch (mode) {
    case 0: return f.lowpass;
    case 1: return f.bandpass;
    case 2: return f.highpass;
    default: return nullptr;
  }
}

}  // namespace

double blockCutoff(double baseCutoff, double noteFrequency, double keyTrack,
                   double envelopeExponent, float lfoOctaves, double ceiling) noexcept {
  // A zero exponent makes each factor exactly 1 (pow(x, 0) and exp(0) are 1 by definition), so
  // skipping the call then changes no bit; unmodulated settings are the common case.
  const double keyFactor =
      keyTrack == 0.0 ? 1.0 : std::pow(noteFrequency * (1.0 / referenceFrequency), keyTrack);
  const double envelopeFactor = envelopeExponent == 0.0 ? 1.0 : std::exp(envelopeExponent);
  const double lfoFactor =
      lfoOctaves == 0.0f ? 1.0 : std::pow(2.0, static_cast<double>(lfoOctaves));
  const double fc = keyFactor * envelopeFactor * lfoFactor * baseCutoff;
  if (fc < minimumCutoff) return minimumCutoff;
  return fc > ceiling ? ceiling : fc;
}

VoiceFilter::VoiceFilter(const FilterSettings& s) noexcept : settings(&s), lfo(s.lfo, 0) {}

void VoiceFilter::process(float* samples, int count, const float* envelope) noexcept {
  const FilterSettings& s = *settings;
  const float octaves = lfoOctaves(lfo, count);
  const double envelopeExponent =
      envelope != nullptr ? s.envelopeAmount.current.load() * envelope[0] : 0.0;
  const double fc = blockCutoff(s.cutoff.current.load(), noteFrequency, s.keyTrack.current.load(),
                                envelopeExponent, octaves, cutoffCeiling);

  // g is the integrators' gain at the pre-warped cutoff; a solves the implicit step for bp.
  // Without modulation the cutoff repeats block after block: the tangent is then reused.
  if (fc != lastCutoff) {
    lastCutoff = fc;
    lastGain = std::tan(pi * fc);
  }
  const double g = lastGain;
  const double k = s.damping.current.load();
  const double a = 1.0 / (1.0 + g * (g + k));
  const double ga = g * a;
  const double twoGk = 2.0 * (g + k);
  const double eightG = 8.0 * g;

  double prev = previousInput;
  double bd = band;
  double lw = low;
  for (int i = 0; i < count; ++i) {
    const double x = samples[i] * inputScale;
    const double bp = bd + ga * (x + prev - twoGk * bd - 2.0 * lw);
    const double lp = lw + g * (bd + bp);
    const double hp = x - k * bp - lp;
    lowpass[i] = static_cast<float>(outputScale * lp);
    bandpass[i] = static_cast<float>(outputScale * bp);
    highpass[i] = static_cast<float>(outputScale * hp);
    // Soft saturation of the stored band state only, bp - g (bp^2 / 2 + bp^3): the outputs above
    // stay clean, the resonance is tamed as the band level grows.
    const double q = -(bp * bp) / 16.0;
    bd = limit(bp + eightG * (q + 2.0 * q * bp));
    lw = limit(lp);
    prev = x;
  }

  if (const float* out = selectedOutput(*this, s.mode)) {
    for (int i = 0; i < count; ++i) samples[i] = out[i];
  }
  previousInput = guard(prev);
  band = guard(bd);
  low = guard(lw);
}

}  // namespace vorn
