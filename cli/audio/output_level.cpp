// Gain, clipping and level figures.
#include "cli/audio/output_level.h"

#include <algorithm>
#include <cmath>

namespace vorn {

// Converts decibels to linear factors (20 dB is a factor of 10) and applies one fixed gain to a
// stream, block by block. Each apply() adds to running peaks, counts and a sum of squares, from
// which report() derives its figures without resetting them.
float gainFactor(double decibels) noexcept {
  return decibels == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
}

float normalizingFactor(float peak, double targetDbfs) noexcept {
  // Written as a negation so that a NaN peak also gives 1.
  if (!(peak > 0.0f)) return 1.0f;
  const float target = static_cast<float>(std::pow(10.0, targetDbfs / 20.0));
  float factor = static_cast<float>(static_cast<double>(target) / peak);
  // The float product may round above the target; step the factor down until it does not.
  while (peak * factor > target) factor = std::nextafter(factor, 0.0f);
  return factor;
}

std::span<const float> OutputLevel::apply(std::span<const float> samples) {
  if (out_.size() < samples.size()) out_.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float sample = samples[i] * gain_;
    const float magnitude = std::fabs(sample);
    peakBeforeClip_ = std::max(peakBeforeClip_, magnitude);
    // With gain 2, a sample of -0.75 becomes -1.5: the peak before clipping is at least 1.5, -1.0
    // is written and one clip is counted. Exactly 1.0 is not a clip.
    if (clip_ && magnitude > 1.0f) {
      sample = std::copysign(1.0f, sample);
      ++clipped_;
    }
    peak_ = std::max(peak_, std::fabs(sample));
    sumSquares_ += static_cast<double>(sample) * sample;
    out_[i] = sample;
  }
  samples_ += static_cast<std::int64_t>(samples.size());
  return {out_.data(), samples.size()};
}

LevelReport OutputLevel::report() const noexcept {
  LevelReport report;
  report.peak = peak_;
  report.peakBeforeClip = peakBeforeClip_;
  report.clipped = clipped_;
  report.samples = samples_;
  // The test avoids 0/0 when nothing was written.
  report.rms = samples_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(samples_)) : 0.0;
  return report;
}

}  // namespace vorn
