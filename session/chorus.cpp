// The modulated delay of the chorus send.
#include "session/chorus.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorn {
namespace {

constexpr double minDelay = 0.002;
constexpr double maxDelay = 0.040;
constexpr double minTapDelay = 0.001;  // the LFO never brings a tap nearer than this
// Each side at -3 dB, so that the two together carry the send's power.
constexpr float sideGain = 0.70710678f;

float bounded(float x) noexcept {
  if (x != x) return 0.0f;
  return std::clamp(x, -Chorus::maxInput, Chorus::maxInput);
}

}  // namespace

Chorus::Chorus(int sampleRate, const Settings& settings) {
  const int rate = std::clamp(sampleRate, 8000, 192000);
  const double delay = std::clamp(settings.delaySeconds, minDelay, maxDelay);
  const double depth = std::clamp(settings.depthSeconds, 0.0, delay - minTapDelay);
  delay_ = delay * rate;
  depth_ = depth * rate;
  step_ = std::clamp(settings.rateHz, 0.05, 10.0) / rate;
  // Two samples beyond the farthest reach for the cubic interpolation's points.
  longest_ = static_cast<int>(std::ceil(delay_ + depth_)) + 2;
  const auto length = std::bit_ceil(static_cast<std::uint32_t>(longest_) + 1u);
  buffer_.assign(length, 0.0f);
  mask_ = length - 1u;
  silentRun_ = longest_ + 1;
}

double Chorus::wave(double phase) noexcept {
  // 0..0.5: 16 p (0.5 - p) rises from 0 to 1 and back; the second half mirrors it below zero.
  if (phase < 0.5) return 16.0 * phase * (0.5 - phase);
  const double p = phase - 0.5;
  return -16.0 * p * (0.5 - p);
}

// The line read delaySamples behind the newest sample, by cubic (Hermite) interpolation between
// the four samples around it, which keeps the highs that a straight line between two would dull.
float Chorus::tap(double delaySamples) const noexcept {
  const double whole = std::floor(delaySamples);
  const auto behind = static_cast<std::uint32_t>(whole);
  const float t = static_cast<float>(delaySamples - whole);
  const std::uint32_t newest = at_ - 1u;
  const float y0 = buffer_[(newest - behind + 1u) & mask_];
  const float y1 = buffer_[(newest - behind) & mask_];
  const float y2 = buffer_[(newest - behind - 1u) & mask_];
  const float y3 = buffer_[(newest - behind - 2u) & mask_];
  const float c1 = 0.5f * (y2 - y0);
  const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
  return ((c3 * t + c2) * t + c1) * t + y1;
}

void Chorus::process(const float* in, int n, float* left, float* right) noexcept {
  for (int i = 0; i < n; ++i) {
    const float x = bounded(in[i]);
    silentRun_ = x != 0.0f ? 0 : std::min(silentRun_ + 1, longest_ + 1);
    if (sounding()) {
      buffer_[at_ & mask_] = x;
      ++at_;
      const double quarter = phase_ + 0.25 < 1.0 ? phase_ + 0.25 : phase_ - 0.75;
      left[i] = tap(delay_ + depth_ * wave(phase_)) * sideGain;
      right[i] = tap(delay_ + depth_ * wave(quarter)) * sideGain;
    } else {
      // Every sample the taps can reach is zero: the line rests (its LFO runs on, so that the
      // sweep keeps time with the music).
      left[i] = 0.0f;
      right[i] = 0.0f;
    }
    phase_ += step_;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}

}  // namespace vorn
