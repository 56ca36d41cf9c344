// A voice's multimode filter: a trapezoidal state-variable filter (lowpass, bandpass, highpass)
// with a soft nonlinearity and +-10 limits on its states, its cutoff moved by key tracking, the
// filter envelope and its own LFO once per block.
#pragma once

#include <cstdint>

#include "voice/filter_step.h"
#include "voice/lfo.h"
#include "voice/synth_settings.h"

namespace vorn {

// Lowest cutoff, fraction of the sample rate; keeps g = tan(pi fc) away from 0.
inline constexpr double minimumCutoff = 0.0001;

// The cutoff of one block as a fraction of the sample rate:
//   (noteFrequency / 440)^keyTrack * e^envelopeExponent * 2^lfoOctaves * baseCutoff,
// then raised to minimumCutoff or else lowered to ceiling. envelopeExponent is
// envelopeAmount * (first envelope value of the block), 0 without an envelope.
double blockCutoff(double baseCutoff, double noteFrequency, double keyTrack,
                   double envelopeExponent, float lfoOctaves, double ceiling) noexcept;

// blockCutoff with its three factors kept: each is computed again only when its input changes
// (a held envelope, a fixed note and key tracking, a resting LFO repeat theirs block after block).
struct CutoffFactors {
  double keyTrackOf = 0.0, noteOf = 0.0, keyFactor = 1.0;
  double envelopeOf = 0.0, envelopeFactor = 1.0;
  float octavesOf = 0.0f;
  double lfoFactor = 1.0;

  double cutoff(double baseCutoff, double noteFrequency, double keyTrack, double envelopeExponent,
                float lfoOctaves, double ceiling) noexcept;
};

struct VoiceFilter {
  static constexpr int maxBlock = 32;   // samples per process call at most
  static constexpr int voiceBlock = 8;  // a voice recomputes the coefficients every 8 samples
  // Silence lets the states decay towards 0 and into denormals, which are slow on most FPUs;
  // after each block a state smaller than this is set to +stateFloor instead, which costs
  // nothing audible (5e-6 of full scale).
  static constexpr double stateFloor = 5e-6;

  const FilterSettings* settings;  // shared; not owned
  Lfo lfo;                         // the filter LFO, bound to settings->lfo
  double noteFrequency = 440.0;    // Hz of the sounding note, set at each note start
  double cutoffCeiling = 0.45;     // min(19000 Hz / rate, 0.45), set at each note start
  double previousInput = 0.0;      // last input sample, scaled to +-1
  double band = 0.0;               // band state after the nonlinearity and the limit
  double low = 0.0;                // low state after the limit
  float lowpass[maxBlock] = {};    // outputs of the last block, full scale +-32768
  float highpass[maxBlock] = {};
  float bandpass[maxBlock] = {};
  CutoffFactors factors;     // the last block's cutoff factors
  double lastCutoff = -1.0;  // the cutoff of the last block and its tan(pi fc)
  double lastGain = 0.0;

  // The filter LFO starts at phase 0 in every voice, so a chord's filter sweeps move together
  // like one filter and a render does not depend on which voice a note lands in.
  explicit VoiceFilter(const FilterSettings& s) noexcept;

  // Filters count (1..32; the voice uses blocks of at most 8) samples in place, full scale
  // +-32768. envelope holds the filter envelope for these samples (only the first value is
  // used) or is null for no envelope modulation. Mode 0 lowpass, 1 bandpass, 2 highpass; any
  // other mode leaves the samples as they were but still runs the filter. Audio thread.
  void process(float* samples, int count, const float* envelope) noexcept;

  // process over a whole chunk of count (1..32) samples in blocks of voiceBlock, as blocks
  // through process would give them, for a voice filtered alone: each block's coefficients are
  // made while the block before it runs, and only the selected output is written. The lowpass,
  // bandpass and highpass arrays are left as they were. envelope as for process, but never null.
  void processChunk(float* samples, int count, const float* envelope) noexcept;

  // The parts of a block for running the recurrence of several filters side by side
  // (filter_run.h): beginBlock advances the LFO over count samples and gives the block's
  // coefficients; the caller runs the recurrence of every sample from the states
  // previousInput, 2 band and 2 low, and hands the final states (the last two doubled, as
  // filterStep keeps them) to storeStates after its last block.
  FilterTerms<double> beginBlock(int count, const float* envelope) noexcept;
  // Stores the states after a block from the doubled forms, each raised off the denormal range.
  void storeStates(double prev, double band2, double low2) noexcept;
};

// One voice's part of a chunk's filtering: its filter, its chunk of samples (filtered in place)
// and its filter envelope for those samples.
struct FilterTask {
  VoiceFilter* filter;
  float* samples;
  const float* envelope;
};

}  // namespace vorn
