// The host's mixer: each machine instance gets a level and a pan, reached smoothly, and the
// instances' outputs are summed in one fixed order, so that a render does not depend on which
// thread rendered which instance. The machine itself stays mono; the mix is mono or stereo.
#pragma once

#include <array>
#include <span>

namespace vorn {

// Equal-power pan, scaled so that the middle passes the signal unchanged: with the angle
// a = (pan + 1) pi / 4, left = sqrt 2 cos a, right = sqrt 2 sin a. Left + right power is the same
// at every pan (twice the mono power); hard left is +3 dB on the left and nothing on the right.
struct PanGains {
  float left = 1.0f;
  float right = 1.0f;
  // pan: -1 (left) .. 1 (right), clamped.
  static PanGains of(double pan) noexcept;
};

// One instance's strip. A new level or pan is reached over rampSeconds along a straight line,
// moved once per block and interpolated across it, so that a change never clicks. While
// nothing moves, every gain is constant, and a mono strip at level 1 copies its input exactly.
class MixerChannel {
 public:
  static constexpr int maxChannels = 2;
  static constexpr double rampSeconds = 0.005;
  static constexpr double maxLevel = 4.0;  // +12 dB

  // channels: 1 (mono: the pan is ignored) or 2. level: linear gain 0..maxLevel, clamped.
  MixerChannel(int sampleRate, int channels, double level = 1.0, double pan = 0.0) noexcept;

  void setLevel(double level) noexcept;
  void setPan(double pan) noexcept;
  int channels() const noexcept { return channels_; }

  // Writes n samples of input times the gains into each channel's plane (out[c], n floats),
  // then moves the gains one block on. Allocation-free.
  void process(const float* input, int n, std::span<float* const> out) noexcept;
  // Moves the gains on as process would, for a block the instance left silent.
  void skip(int n) noexcept;

 private:
  void retarget() noexcept;
  // The gains at the end of a block of n samples from now.
  std::array<float, maxChannels> advance(int n) noexcept;

  int channels_;
  double rampSamples_;
  double level_;
  double pan_;
  std::array<double, maxChannels> gain_{};  // now
  std::array<double, maxChannels> target_{};
  std::array<double, maxChannels> step_{};  // per sample, towards the target
};

// Sums the instances' planes in instance order into interleaved frames and scales by scale:
// out[i * channels + c] = (sum over k of planes[k][c][i]) * scale, skipping the instances whose
// sounding[k] is false. Allocation-free.
void mixPlanes(std::span<const std::array<const float*, MixerChannel::maxChannels>> planes,
               std::span<const bool> sounding, int channels, int n, float scale,
               float* out) noexcept;

}  // namespace vorn
