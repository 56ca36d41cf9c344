// Level and pan per instance, and the fixed-order sum.
#include "session/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn {

// Turns level and pan into per-channel gains, applies them to mono blocks and sums the results.
// Each setter clamps its value and calls retarget, which fixes a target gain and a per-sample
// step. process and skip both go through advance, which moves the stored gains by a whole block,
// so each block should reach exactly one of them. mixPlanes keeps no state and adds up planes such
// as process writes.
PanGains PanGains::of(double pan) noexcept {
  const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;
  // In the middle sqrt 2 cos(pi / 4) is 1 + 2^-52 in doubles: exactly 1.0f once rounded.
  return {static_cast<float>(std::numbers::sqrt2 * std::cos(angle)),
          static_cast<float>(std::numbers::sqrt2 * std::sin(angle))};
}

// The ramp length is held to at least one sample because retarget divides by it; at 48000 Hz it is
// 0.005 * 48000 = 240 samples.
MixerChannel::MixerChannel(int sampleRate, int channels, double level, double pan) noexcept
    : channels_(std::clamp(channels, 1, maxChannels)),
      rampSamples_(std::max(1.0, rampSeconds * sampleRate)),
      level_(std::clamp(level, 0.0, maxLevel)),
      pan_(std::clamp(pan, -1.0, 1.0)) {
  retarget();
  gain_ = target_;  // the first settings hold from the start
  // retarget measured its step from the zero-initialised gains, which no longer applies once they
  // sit on the target.
  step_ = {};
}

void MixerChannel::setLevel(double level) noexcept {
  level_ = std::clamp(level, 0.0, maxLevel);
  retarget();
}

void MixerChannel::setPan(double pan) noexcept {
  pan_ = std::clamp(pan, -1.0, 1.0);
  retarget();
}

void MixerChannel::retarget() noexcept {
  if (channels_ == 1) {
    // The unused second gain stays at 0, so its step is 0 and advance passes over it.
    target_ = {static_cast<float>(level_), 0.0};
  } else {
    const PanGains pan = PanGains::of(pan_);
    // The product in float, as the samples are: level 1 in the middle is exactly 1.
    target_ = {static_cast<float>(level_) * pan.left, static_cast<float>(level_) * pan.right};
  }
  // Measured from the present gain, so a change in mid-ramp bends the line without a jump and
  // takes a full ramp length again.
  for (int c = 0; c < maxChannels; ++c) step_[c] = (target_[c] - gain_[c]) / rampSamples_;
}

std::array<float, MixerChannel::maxChannels> MixerChannel::advance(int n) noexcept {
  for (int c = 0; c < maxChannels; ++c) {
    if (step_[c] == 0.0) continue;
    const double moved = gain_[c] + step_[c] * n;
    // The test follows the direction of travel, and landing on the target stops overshoot: from 0
    // to 1 in 240 samples, a block of 256 would reach about 1.067 and is set to 1.
    const bool arrived = step_[c] > 0.0 ? moved >= target_[c] : moved <= target_[c];
    gain_[c] = arrived ? target_[c] : moved;
    if (arrived) step_[c] = 0.0;
  }
  return {static_cast<float>(gain_[0]), static_cast<float>(gain_[1])};
}

void MixerChannel::process(const float* input, int n, std::span<float* const> out) noexcept {
  // Read before advance, which overwrites gain_.
  const std::array<float, maxChannels> start{static_cast<float>(gain_[0]),
                                             static_cast<float>(gain_[1])};
  const std::array<float, maxChannels> end = advance(n);
  for (int c = 0; c < channels_; ++c) {
    float* plane = out[static_cast<std::size_t>(c)];
    // This also catches n == 0, where the gains do not move, so the division by n below is not
    // reached.
    if (start[c] == end[c]) {
      const float gain = start[c];
      for (int i = 0; i < n; ++i) plane[i] = input[i] * gain;
      continue;
    }
    // A straight line from the block's first gain to its last, reaching `end` at the last sample.
    const float delta = (end[c] - start[c]) / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
      plane[i] = input[i] * (start[c] + delta * static_cast<float>(i + 1));
  }
}

void MixerChannel::skip(int n) noexcept { advance(n); }

void mixPlanes(std::span<const std::array<const float*, MixerChannel::maxChannels>> planes,
               std::span<const bool> sounding, int channels, int n, float scale,
               float* out) noexcept {
  const auto frames = static_cast<std::size_t>(n);
  const auto width = static_cast<std::size_t>(channels);
  std::fill_n(out, frames * width, 0.0f);
  for (std::size_t k = 0; k < planes.size(); ++k) {
    // A silent instance's plane pointers are never read, but sounding still needs an entry for
    // each plane set.
    if (!sounding[k]) continue;
    for (std::size_t c = 0; c < width; ++c) {
      const float* plane = planes[k][c];
      for (std::size_t i = 0; i < frames; ++i) out[i * width + c] += plane[i];
    }
  }
  for (std::size_t i = 0; i < frames * width; ++i) out[i] *= scale;
}

}  // namespace vorn
