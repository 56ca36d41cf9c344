// Note events, glide and the per-segment render pipeline of one voice.
#include "voice/voice.h"

#include <algorithm>
#include <cmath>

#include "voice/avx2_copy.h"
#include "voice/pitch_curve.h"

namespace vorn {

namespace {

// 2^(8p/3) = e^(p * (8/3) ln 2): a pitch sum p in units of 32 semitones as a frequency factor
// with 28 fraction bits, saturating at 2^31 (a factor of 8, 36 semitones up).
constexpr double pitchExponent = 1.84839248149;
constexpr double unity = 268435456.0;  // 2^28
constexpr double factorLimit = 2147483648.0;

std::uint32_t frequencyFactor(float pitch) noexcept {
  const double f = std::floor(std::exp(pitchExponent * pitch) * unity + 0.5);
  return f >= factorLimit ? 0x80000000u : static_cast<std::uint32_t>(f);
}

void fillZeros(float* out, int count) noexcept { std::fill(out, out + count, 0.0f); }

// The block loops of the stages. They run inside the copies of stagesBeforeFilter and
// amplitudeStage (voice/avx2_copy.h): the same float and double operations per sample in
// either copy, four doubles per instruction in the AVX2 one.

// The pitch sum of each sample: the pitch envelope times its amount, then the LFO's deviation,
// then the glide offset (offsets, or +0 once the glide is at rest), rounded to a float after
// each addition.
template <bool Gliding>
void sumPitch(float* __restrict pitch, const float* __restrict lfo,
              const double* __restrict offsets, double amount, double lfoScale,
              int count) noexcept {
  for (int i = 0; i < count; ++i) {
    float p = static_cast<float>(amount * pitch[i]);
    p = static_cast<float>(p + lfoScale * lfo[i]);
    pitch[i] = static_cast<float>(p + (Gliding ? offsets[i] : 0.0));
  }
}

// The first source into out, in place: times its envelope, then times its mix.
void scaleSource(float* __restrict out, const float* __restrict levels, double mix,
                 int count) noexcept {
  for (int i = 0; i < count; ++i) {
    const float enveloped = out[i] * levels[i];
    out[i] = static_cast<float>(enveloped * mix);
  }
}

// A further source onto out: times its envelope, then times its mix, added.
void addSource(float* __restrict out, const float* __restrict source,
               const float* __restrict levels, double mix, int count) noexcept {
  for (int i = 0; i < count; ++i) {
    const float enveloped = source[i] * levels[i];
    out[i] = static_cast<float>(out[i] + mix * enveloped);
  }
}

// The amplitude envelope, then the tremolo's gain around base.
void applyAmplitude(float* __restrict out, const float* __restrict levels,
                    const float* __restrict lfo, double base, int count) noexcept {
  for (int i = 0; i < count; ++i) {
    const float enveloped = out[i] * levels[i];
    out[i] = static_cast<float>(enveloped * (base + lfo[i]));
  }
}

}  // namespace

Voice::Voice(SynthSettings& s, JobContext& jobs) noexcept
    : settings(&s),
      osc1(s.osc1, jobs),
      osc2(s.osc2, jobs),
      filter(s.filter),
      ampEnv(s.ampEnv),
      osc1Env(s.osc1Env),
      osc2Env(s.osc2Env),
      noiseEnv(s.noiseEnv),
      filterEnv(s.filterEnv),
      pitchEnv(s.pitchEnv),
      ampLfo(s.ampLfo),
      pitchLfo(s.pitchLfo),
      glideCoefficient(&s.glide) {}

void Voice::noteEvent(int noteByte, int velocity, int delay, int samplesPerTick,
                      int rate) noexcept {
  (void)velocity;  // no stage of the voice depends on velocity
  triggerDelay = 0;
  note = noteByte;
  noteNumber = (noteByte & 15) + 12 * (noteByte >> 4) - 1;
  if (delay != 255) {
    const std::int64_t samples = static_cast<std::int64_t>(delay) * samplesPerTick / 128;
    triggerDelay =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(samples, INT32_MIN, INT32_MAX));
  }
  sampleRate = rate;
}

void Voice::updateOscillator(Oscillator& osc, std::int32_t touchIncrement,
                             std::uint32_t n) noexcept {
  const OscSettings& s = *osc.settings;
  const double pitchCurve = osc.pitchCurve(s.pitch.current);
  const double pitch = pitchCurve * osc.baseFrequency;
  osc.touchIncrement = touchIncrement;
  osc.mainPlayer.supply.frequency = pitch;
  osc.dblPlayer.supply.frequency =
      pitchCurve * osc.dblPitchCurve(s.dblPitch.current) * osc.baseFrequency +
      s.dblPitchLin.current;
  osc.mainPlayer.supply.touchIncrement = touchIncrement;
  osc.dblPlayer.supply.touchIncrement = touchIncrement;
  updatePlayer(osc.mainPlayer.supply, n);
  updatePlayer(osc.dblPlayer.supply, n);
}

void Voice::blockUpdate(std::uint32_t n) noexcept {
  // touch in -1..1: at the extremes the touch phase turns 2^27 per second.
  std::int32_t k = static_cast<std::int32_t>(settings->touch.current * 134217728.0);
  k = sampleRate > 0 ? k / sampleRate : 0;
  updateOscillator(osc1, k, n);
  updateOscillator(osc2, k, n);
}

void Voice::startNote() noexcept {
  if (note == 0) return;
  Envelope* envelopes[] = {&ampEnv, &osc1Env, &osc2Env, &noiseEnv, &filterEnv, &pitchEnv};
  if (note == 255) {
    for (Envelope* e : envelopes) e->release();
    return;
  }
  const double f = 8.1758 * std::pow(2.0, noteNumber * (1.0 / 12.0));
  osc1.baseFrequency = f;
  osc2.baseFrequency = f;
  filter.noteFrequency = f;
  filter.cutoffCeiling = std::min(19000.0 / sampleRate, 0.45);
  // The interval from the previous note joins what remains of the glide, so the pitch is
  // continuous across the note start.
  glideOffset += (lastNote - noteNumber) * 0.03125;
  lastNote = noteNumber;
  for (WavePlayer* p : {&osc1.mainPlayer, &osc1.dblPlayer, &osc2.mainPlayer, &osc2.dblPlayer})
    p->supply.restartSweeps();
  for (Envelope* e : envelopes) e->start();
  atRest = false;
}

bool Voice::render(float* out, int count) noexcept {
  if (triggerDelay < 0) return renderSegment(out, count);
  const int d = triggerDelay;
  triggerDelay = d - count;
  // A trigger at or beyond the chunk's end fires in a later chunk (at its sample 0 at the latest).
  if (d - count >= 0) return renderSegment(out, count);
  const bool before = renderSegment(out, d);
  startNote();
  const bool after = renderSegment(out + d, count - d);
  if (before && !after) fillZeros(out + d, count - d);
  if (after && !before) fillZeros(out, d);
  return before || after;
}

bool Voice::renderSegment(float* out, int count) noexcept {
  if (!beginSegment(out, count)) return false;
  renderFilter(out, count);
  renderAmplitude(out, count);
  return true;
}

bool Voice::beginChunk(float* out, int count, EnvelopeSkips& skips) noexcept {
  if (triggerDelay >= 0) triggerDelay -= count;  // the pending event fires in a later chunk
  if (atRest || sleeping) return false;
  return withAvx2Copy<&Voice::stagesBeforeFilter>(this, out, count, &skips);
}

void Voice::finishChunk(float* out, int count) noexcept { renderAmplitude(out, count); }

bool Voice::beginSegment(float* out, int count) noexcept {
  if (atRest || sleeping) return false;
  EnvelopeSkips skips;
  const bool sounds = withAvx2Copy<&Voice::stagesBeforeFilter>(this, out, count, &skips);
  skips.run(count);
  return sounds;
}

// The stages before the filter, flattened into each copy: the envelopes, pitch and sources with
// their loops, and where the engine is linked with link-time optimisation (the DLL, and the
// native products with VORN_LTO) also the LFOs, envelopes and noise of the other units. The
// players stay calls of their own.
bool Voice::stagesBeforeFilter(Voice* v, float* out, int count, EnvelopeSkips* skips) noexcept {
  EnvelopeRun runs[Envelope::maxGroup];
  if (!v->ampEnv.beginAdvance(v->ampLevels, count, runs[0])) {
    // Silent: only the envelopes count down; everything else stays frozen.
    for (Envelope* e : {&v->osc1Env, &v->osc2Env, &v->noiseEnv, &v->filterEnv, &v->pitchEnv})
      skips->add(*e, count);
    v->atRest = v->skipsRest && v->envelopesAtRest();
    return false;
  }
  v->renderEnvelopes(count, runs);
  v->renderPitch(count);
  v->renderSources(out, count);
  return true;
}

bool Voice::sleepThrough(std::uint32_t n, EnvelopeSkips& skips) noexcept {
  if (!skipsRest || atRest || n == 0) return false;
  if (triggerDelay >= 0 && static_cast<std::uint32_t>(triggerDelay) < n) return false;
  if (ampEnv.state == EnvelopeState::Attacking || !(ampEnv.level < Envelope::silenceThreshold))
    return false;
  Envelope* const others[] = {&osc1Env, &osc2Env, &noiseEnv, &filterEnv, &pitchEnv};
  for (const Envelope* e : others)
    if (e->state == EnvelopeState::Attacking) return false;
  if (!skips.hasRoom(5)) return false;
  ampEnv.level = 0.0f;  // what the block's first silence test leaves, and every later one
  for (Envelope* e : others) skips.addBlock(*e);
  sleeping = true;
  return true;
}

void Voice::wake() noexcept {
  sleeping = false;
  atRest = envelopesAtRest();
}

// A level of exactly 0 outside the attack is below the silence threshold: the step sets it to 0
// again and delivers nothing. A level just above 0 is not at rest yet, as the next step zeroes it.
bool Voice::envelopesAtRest() const noexcept {
  for (const Envelope* e : {&ampEnv, &osc1Env, &osc2Env, &noiseEnv, &filterEnv, &pitchEnv})
    if (e->state == EnvelopeState::Attacking || e->level != 0.0f) return false;
  return true;
}

// The amplitude envelope has begun its step (runs[0]); the other five follow, and the rest of
// all six runs side by side. A silent envelope delivers zeros.
void Voice::renderEnvelopes(int count, EnvelopeRun* runs) noexcept {
  struct Stage {
    Envelope& envelope;
    float* levels;
  };
  const Stage stages[] = {{osc1Env, osc1Levels},
                          {osc2Env, osc2Levels},
                          {noiseEnv, noiseLevels},
                          {filterEnv, filterLevels},
                          {pitchEnv, pitchValues}};
  Envelope* active[Envelope::maxGroup] = {&ampEnv};
  int n = 1;
  for (const Stage& s : stages) {
    if (s.envelope.beginAdvance(s.levels, count, runs[n])) {
      active[n++] = &s.envelope;
    } else {
      fillZeros(s.levels, count);
    }
  }
  Envelope::advanceTogether(active, runs, n, count);
}

void Voice::renderPitch(int count) noexcept {
  pitchLfo.render(pitchLfoValues, count, settings->pitchLfo.wave);
  const double amount = settings->pitchEnvAmount.current;
  // The LFO output already carries the depth: its deviation is 1.5 * depth^2 * wave units.
  const double lfoScale = 1.5 * settings->pitchLfo.depth.current;
  // Once the glide has come to rest its offset is +0, and the recurrence keeps it there
  // (+0 - (+0) g is +0): the sums then leave out that serial step without changing a bit.
  double offset = glideOffset;
  if (offset == 0.0 && !std::signbit(offset)) {
    sumPitch<false>(pitchValues, pitchLfoValues, nullptr, amount, lfoScale, count);
  } else {
    const double glide = glideCoefficient->current;
    double offsets[maxSegment];
    for (int i = 0; i < count; ++i) {
      offsets[i] = offset;
      offset -= offset * glide;
    }
    glideOffset = offset;
    sumPitch<true>(pitchValues, pitchLfoValues, offsets, amount, lfoScale, count);
  }
  // The pitch mostly holds for several samples: the exponential only where it changes. Most
  // often it holds through the whole segment, which one pass of comparisons side by side finds.
  float last = lastPitch;
  std::uint32_t factor = lastFactor;
  int changes = 0;
  for (int i = 0; i < count; ++i) changes |= pitchValues[i] != last ? 1 : 0;
  if (changes == 0) {
    std::fill_n(pitchFactors, count, factor);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const float p = pitchValues[i];
    if (p != last) {
      last = p;
      factor = frequencyFactor(p);
    }
    pitchFactors[i] = factor;
  }
  lastPitch = last;
  lastFactor = factor;
}

void Voice::renderSources(float* out, int count) noexcept {
  const double mix1 = settings->osc1.mix.current;
  if (mix1 > 0.0) {
    osc1.render(out, count, pitchFactors);
    scaleSource(out, osc1Levels, mix1, count);
  } else {
    fillZeros(out, count);
  }
  const double mix2 = settings->osc2.mix.current;
  if (mix2 > 0.0) {
    osc2.render(sourceBuffer, count, pitchFactors);
    addSource(out, sourceBuffer, osc2Levels, mix2, count);
  }
  const double noiseMix = settings->noiseLevel.current;
  if (noiseMix > 0.0) {
    noise.render(sourceBuffer, count);
    addSource(out, sourceBuffer, noiseLevels, noiseMix, count);
  }
}

void Voice::renderFilter(float* out, int count) noexcept {
  filter.processChunk(out, count, filterLevels);  // alone: blocks of 8 and a shorter last one
}

void Voice::renderAmplitude(float* out, int count) noexcept {
  withAvx2Copy<&Voice::amplitudeStage>(this, out, count);
}

void Voice::amplitudeStage(Voice* v, float* out, int count) noexcept {
  v->ampLfo.render(v->ampLfoValues, count);
  // Gain swings between 1 - 1.5 depth and 1 + 0.5 depth around 1 - 0.5 depth.
  const double base = 1.0 - 0.5 * v->settings->ampLfo.depth.current;
  applyAmplitude(out, v->ampLevels, v->ampLfoValues, base, count);
}

}  // namespace vorn
