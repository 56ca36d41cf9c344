// The spectral wave synthesis: turns one wave request (mode, shape, strength, width, shift and a
// lookup offset) into one WaveTable of eight band-limited octave levels.
#pragma once

#include <cstdint>

#include "wavegen/real_fft.h"
#include "wavegen/wave_table.h"

namespace vorn {

class LockFreeQueue;

// Every table starts from the same 256-sample ramp. Its spectrum is tilted (width) and
// phase-scattered (shape); the wave is read through itself (strength, lookupOffset); the spectrum
// of that result is shifted up (shift), its even harmonics weighted (mode), and it is cut into
// eight octave levels that share one gain.
//
// One per machine, used only by the thread that runs the job runner. The job runner loads the
// inputs, an allocated table and the destination queue, sets busy and calls synthesize. The
// result depends on the inputs alone: randomTable is filled from a fixed seed.
struct WaveGenerator {
  static constexpr int size = RealFft::size;

  // Refers to the machine's transform; busy is false, no table, no destination.
  explicit WaveGenerator(RealFft& fft) noexcept;

  std::int32_t mode = 0;      // 0..128: even harmonics kept (0), weighted 1 - mode/128, gone (127)
  std::int32_t shape = 0;     // 0..32767: phase-scatter amount
  std::int32_t strength = 0;  // 0..32767: self-lookup depth
  std::int32_t width = 0;     // 0..32767: harmonic roll-off; 32767 keeps the ramp's spectrum
  std::int32_t shift = 0;     // 0..32767: upward shift of the spectrum by 0..15 harmonics
  float lookupOffset = 0.0f;  // 0 <= value < 16384: samples added to every self-lookup position
  bool busy = false;          // a job is loaded and not finished
  std::int32_t randomTable[size];  // 47-bit shift-register outputs, 0..8388607; 1..127 are used
  // Work buffers, each 256 floats; what they hold moves with the steps of synthesize.
  float waveBuffer[size];                // the ramp, the shaped wave, then each level's spectrum
  float spectrumBuffer[size];            // the ramp's spectrum, then the looked-up wave's
  float lookupBuffer[size];              // the looked-up wave, then each level's signal
  WaveTable* table = nullptr;            // being filled; owned by the machine's table cache
  LockFreeQueue* destination = nullptr;  // the requesting player's ready queue; null: keep table
  RealFft& fft;                          // the machine's transform (uses its scratch)

  // Runs the whole job: fills every written entry of table, enqueues table into destination
  // (when there is one), then clears destination and busy. Does nothing when busy is false.
  // Allocation-free; the job runner's thread only.
  void synthesize() noexcept;

  // The steps of synthesize in their order, each reading what the one before left in the work
  // buffers; public so that tests and tools can look at the intermediate waves.
  // The shaped wave y (ramp, tilt and scatter, back to the time domain) into waveBuffer.
  void shapeWave() noexcept;
  // y read through itself into lookupBuffer, and its spectrum V (scaled by 1/256) into
  // spectrumBuffer.
  void lookUpWave() noexcept;
  // The eight levels of table from V, all at the gain that gives level 0 an energy of 2^23.
  void writeLevels() noexcept;

  // Fills level (256 floats, half-complex) with the part of spectrum that a level holding
  // harmonics up to c (128 >> L) can carry, each source harmonic i moved to the fractional
  // position i + x (x = 0..15) and even source harmonics weighted by a. Returns the energy
  // (sum of squared cosine and sine parts) of what was placed, rounded to float32.
  float levelSpectrum(float* level, const float* spectrum, int c, double x, float a) noexcept;

  // Writes level L (0..7) of table: its first 256 >> L entries are G times every (2^L)-th
  // sample of z, truncated toward zero and stored as the low 16 bits (no saturation).
  void writeLevel(int L, const float* z, float G) noexcept;
};

}  // namespace vorn
