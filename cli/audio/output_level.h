// The last stage before the file: the output gain (--gain, --normalize, the MIDI peak level), the
// clipping of formats that stop at full scale, counted, and the peak and RMS of what is written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorn {

struct LevelReport {
  float peak = 0.0f;            // largest magnitude written, full scale 1.0
  float peakBeforeClip = 0.0f;  // the same before clipping
  double rms = 0.0;             // over every sample written
  std::int64_t clipped = 0;     // samples beyond full scale, set to full scale
  std::int64_t samples = 0;
};

// Where a MIDI file's render puts its peak unless --gain or --normalize says otherwise: close
// to full scale, as General MIDI players' renders sit, and never clipped.
inline constexpr double midiPeakDbfs = -1.0;

// A gain in decibels as a factor; 0 dB is exactly 1 (so that a default render keeps its bits).
float gainFactor(double decibels) noexcept;

// The factor that brings peak to targetDbfs, never overshooting it by a rounding; 1 for silence.
float normalizingFactor(float peak, double targetDbfs) noexcept;

class OutputLevel {
 public:
  OutputLevel(float gain, bool clip) : gain_(gain), clip_(clip) {}

  // The samples scaled (and clipped), in a buffer of this stage valid until the next call. It
  // grows to the largest block once; no allocation after that.
  std::span<const float> apply(std::span<const float> samples);
  LevelReport report() const noexcept;

 private:
  float gain_;
  bool clip_;
  std::vector<float> out_;
  float peak_ = 0.0f;
  float peakBeforeClip_ = 0.0f;
  double sumSquares_ = 0.0;
  std::int64_t clipped_ = 0;
  std::int64_t samples_ = 0;
};

}  // namespace vorn
