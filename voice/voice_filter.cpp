// The voice filter: coefficients once per block, the state-variable recurrence per sample in
// 64-bit floats.
//
// The recurrence is the trapezoidal (bilinear) form of the two integrators of the classic
// state-variable filter, with hp = x - k bp - lp:
//   bp[n] = bp[n-1] + g (hp[n] + hp[n-1]),  lp[n] = lp[n-1] + g (bp[n] + bp[n-1]),
// solved for bp[n]; band and low hold bp[n-1] and lp[n-1], previousInput holds x[n-1].
#include "voice/voice_filter.h"

#include <algorithm>
#include <cmath>

#include "voice/avx2_copy.h"
#include "voice/filter_run.h"

namespace vorn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double referenceFrequency = 440.0;  // Hz: key tracking leaves this note unchanged

// A state raised off the denormal range (VoiceFilter::stateFloor).
double guard(double v) noexcept {
  raiseTiny(v, VoiceFilter::stateFloor);
  return v;
}

// Advances the filter LFO over the whole block and reads it at the block's end: the exponent of
// 2 for the cutoff (depth 1 swings one octave each way). waveform gives 0 for an unknown wave.
// At depth 0 the product is a zero of either sign, and blockCutoff treats both zeros alike, so
// the waveform is not read then (in the 32-bit build its double comes back through the x87
// stack, a store-forwarding stall every block); the phase still runs on.
float lfoOctaves(Lfo& lfo, int count) noexcept {
  lfo.phase += lfo.increment() * static_cast<std::uint32_t>(count);
  const double depth = lfo.settings->depth.current.load();
  if (depth == 0.0) return 0.0f;
  const double w = lfo.waveform(lfo.settings->wave, lfo.phase);
  return static_cast<float>(w * depth);
}

// The output array of mode, or null for the unfiltered mode.
const float* selectedArray(const VoiceFilter& f, FilterMode mode) noexcept {
  const float* arrays[] = {f.lowpass, f.bandpass, f.highpass, nullptr};
  return arrays[static_cast<int>(mode)];
}

}  // namespace

double blockCutoff(double baseCutoff, double noteFrequency, double keyTrack,
                   double envelopeExponent, float lfoOctaves, double ceiling) noexcept {
  CutoffFactors factors;
  return factors.cutoff(baseCutoff, noteFrequency, keyTrack, envelopeExponent, lfoOctaves, ceiling);
}

double CutoffFactors::cutoff(double baseCutoff, double noteFrequency, double keyTrack,
                             double envelopeExponent, float lfoOctaves, double ceiling) noexcept {
  // A zero exponent makes each factor exactly 1 (pow(x, 0) and exp(0) are 1 by definition), so
  // skipping the call then changes no bit; unmodulated settings are the common case. Otherwise
  // a factor is computed again only when its input changed: the same input gives the same bits.
  if (keyTrack == 0.0) {
    keyFactor = 1.0;
    keyTrackOf = 0.0;
  } else if (keyTrack != keyTrackOf || noteFrequency != noteOf) {
    keyTrackOf = keyTrack;
    noteOf = noteFrequency;
    keyFactor = std::pow(noteFrequency * (1.0 / referenceFrequency), keyTrack);
  }
  if (envelopeExponent == 0.0) {
    envelopeFactor = 1.0;
    envelopeOf = 0.0;
  } else if (envelopeExponent != envelopeOf) {
    envelopeOf = envelopeExponent;
    envelopeFactor = std::exp(envelopeExponent);
  }
  if (lfoOctaves == 0.0f) {
    lfoFactor = 1.0;
    octavesOf = 0.0f;
  } else if (lfoOctaves != octavesOf) {
    octavesOf = lfoOctaves;
    lfoFactor = std::pow(2.0, static_cast<double>(lfoOctaves));
  }
  const double fc = keyFactor * envelopeFactor * lfoFactor * baseCutoff;
  if (fc < minimumCutoff) return minimumCutoff;
  return fc > ceiling ? ceiling : fc;
}

VoiceFilter::VoiceFilter(const FilterSettings& s) noexcept : settings(&s), lfo(s.lfo, 0) {}

FilterTerms<double> VoiceFilter::beginBlock(int count, const float* envelope) noexcept {
  const FilterSettings& s = *settings;
  const float octaves = lfoOctaves(lfo, count);
  const double envelopeExponent =
      envelope != nullptr ? s.envelopeAmount.current.load() * envelope[0] : 0.0;
  const double fc =
      factors.cutoff(s.cutoff.current.load(), noteFrequency, s.keyTrack.current.load(),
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
  return {g, k, g * a, g + k, 0.5 * g};
}

void VoiceFilter::storeStates(double prev, double band2, double low2) noexcept {
  previousInput = guard(prev);
  band = guard(band2 * 0.5);
  low = guard(low2 * 0.5);
}

void VoiceFilter::process(float* samples, int count, const float* envelope) noexcept {
  const FilterTerms<double> terms = beginBlock(count, envelope);
  double prev = previousInput;
  double band2 = 2.0 * band;
  double low2 = 2.0 * low;
  for (int i = 0; i < count; ++i) {
    double lp, bp, hp;
    filterStep(samples[i] * filterInputScale, terms, prev, band2, low2, lp, bp, hp);
    lowpass[i] = static_cast<float>(filterOutputScale * lp);
    bandpass[i] = static_cast<float>(filterOutputScale * bp);
    highpass[i] = static_cast<float>(filterOutputScale * hp);
  }
  if (const float* out = selectedArray(*this, filterModeOf(settings->mode))) {
    for (int i = 0; i < count; ++i) samples[i] = out[i];
  }
  storeStates(prev, band2, low2);
}

namespace {

// A voice alone: one lane.
template <FilterMode Mode>
using AlonePass = LanePass<double, 1, Mode>;

void chunkAlone(VoiceFilter* f, float* samples, int count, const float* envelope) noexcept {
  const FilterTask task{f, samples, envelope};
  runInMode<AlonePass>(filterModeOf(f->settings->mode), &task, count);
}

}  // namespace

void VoiceFilter::processChunk(float* samples, int count, const float* envelope) noexcept {
  withAvx2Copy<chunkAlone>(this, samples, count, envelope);
}

}  // namespace vorn
