// One track's sound generator: note events with sample-exact triggers, glide, and the segment
// pipeline of envelopes, pitch, oscillators, noise, filter and amplitude.
#pragma once

#include <cstdint>

#include "voice/envelope.h"
#include "voice/filter_group.h"
#include "voice/lfo.h"
#include "voice/noise_source.h"
#include "voice/oscillator.h"
#include "voice/synth_settings.h"
#include "voice/voice_filter.h"
#include "wavegen/job_context.h"

namespace vorn {

struct Voice {
  static constexpr int maxSegment = 32;  // samples per render call and per work buffer

  SynthSettings* settings;
  std::int32_t sampleRate = 44100;  // the host's rate as of the latest note event
  std::int32_t note = 0;            // latest note byte: 0 none, 255 off, else octave/semitone
  std::int32_t noteNumber = 0;      // octave * 12 + semitone - 1
  std::int32_t triggerDelay = -1;   // samples until the pending event fires; < 0: none pending
  Oscillator osc1;
  Oscillator osc2;
  NoiseSource noise;
  VoiceFilter filter;
  Envelope ampEnv;
  Envelope osc1Env;
  Envelope osc2Env;
  Envelope noiseEnv;
  Envelope filterEnv;
  Envelope pitchEnv;
  Lfo ampLfo;
  Lfo pitchLfo;
  const SmoothedValue* glideCoefficient;  // fraction of glideOffset removed per sample
  std::int32_t lastNote = 49;             // noteNumber of the latest note start
  // Distance of the sounding pitch from the note's, in units of 32 semitones. A fresh voice
  // starts as if its previous note had been 49, still 32 semitones above: its first note starts
  // from note number 81.
  double glideOffset = 1.0;

  // Work buffers of one segment, each of them on whole cache lines (128 bytes apiece), so that
  // no vector load or store of a stage splits a line.
  alignas(64) float ampLevels[maxSegment] = {};
  float osc1Levels[maxSegment] = {};
  float osc2Levels[maxSegment] = {};
  float noiseLevels[maxSegment] = {};
  float filterLevels[maxSegment] = {};
  float ampLfoValues[maxSegment] = {};
  float pitchValues[maxSegment] = {};
  float pitchLfoValues[maxSegment] = {};
  float sourceBuffer[maxSegment] = {};
  std::uint32_t pitchFactors[maxSegment] = {};

  Voice(SynthSettings& s, JobContext& jobs) noexcept;
  bool ok() const noexcept { return osc1.ok() && osc2.ok(); }

  // Records a track event; it takes effect when render reaches its trigger sample. A new event
  // replaces a pending one. delay is the Delay byte (a fraction delay/128 of a tick).
  void noteEvent(int noteByte, int velocity, int delay, int samplesPerTick, int rate) noexcept;
  // Once per block before rendering: oscillator frequencies, touch rate, table supply.
  void blockUpdate(std::uint32_t n) noexcept;
  // Makes the recorded event take effect (note on, note off, or nothing for note 0).
  void startNote() noexcept;

  // Renders count (1..32) samples into out, firing a pending event at its sample. True when out
  // holds count samples of this voice; false when the voice was silent and out is untouched.
  bool render(float* out, int count) noexcept;
  // One segment of 0..32 samples; false (out untouched) when the amplitude envelope is silent.
  bool renderSegment(float* out, int count) noexcept;

  // A silent voice skips its chunks: at rest (every envelope past its attack at level 0) until
  // its next note, as they would change nothing; and silent through a block with no event in
  // it, its envelopes then stepped for the whole block at once. False steps it chunk by chunk,
  // which must give the same bits (tests compare the two).
  bool skipsRest = true;
  bool resting() const noexcept { return atRest; }
  // Before a block of n samples: true when the voice stays silent through it (its amplitude
  // envelope silent past its attack, no event inside the block, no envelope attacking); its
  // five other envelopes then join skips for the block (EnvelopeSkips::runBlock) and its chunks
  // are skipped until wake.
  bool sleepThrough(std::uint32_t n, EnvelopeSkips& skips) noexcept;
  void wake() noexcept;

  // render in three steps, so that a machine can filter several voices side by side
  // (filter_group.h). Only for a chunk with no event inside it (eventWithin false): beginChunk
  // renders everything before the filter and says whether the voice sounds; if it does, the
  // caller filters out with filterTask and then calls finishChunk for the amplitude stage.
  bool eventWithin(int count) const noexcept { return triggerDelay >= 0 && triggerDelay < count; }
  // A silent voice leaves its envelope steps in skips, which the caller runs (with those of the
  // other voices) before the next chunk.
  bool beginChunk(float* out, int count, EnvelopeSkips& skips) noexcept;
  FilterTask filterTask(float* out) noexcept { return {&filter, out, filterLevels}; }
  void finishChunk(float* out, int count) noexcept;

 private:
  void updateOscillator(Oscillator& osc, std::int32_t touchIncrement, std::uint32_t n) noexcept;
  bool beginSegment(float* out, int count) noexcept;
  // The bodies of beginSegment and renderAmplitude, each run through the copy the processor
  // can run (voice/avx2_copy.h).
  static bool stagesBeforeFilter(Voice* v, float* out, int count, EnvelopeSkips* skips) noexcept;
  static void amplitudeStage(Voice* v, float* out, int count) noexcept;
  void renderEnvelopes(int count, EnvelopeRun* runs) noexcept;
  void renderPitch(int count) noexcept;
  void renderSources(float* out, int count) noexcept;
  void renderFilter(float* out, int count) noexcept;
  void renderAmplitude(float* out, int count) noexcept;

  // Every envelope is past its attack at level 0, where a step leaves it so (and returns
  // silence): until the next note starts the voice's chunks change nothing and are not run.
  bool atRest = false;
  bool sleeping = false;  // silent through the current block (sleepThrough)
  bool envelopesAtRest() const noexcept;

  // The last pitch sum and its frequency factor: the pitch is mostly steady, and the
  // exponential is then computed once instead of per sample.
  float lastPitch = 0.0f;
  std::uint32_t lastFactor = 1u << 28;
};

}  // namespace vorn
