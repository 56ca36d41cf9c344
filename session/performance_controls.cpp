// Pitch bend and mod wheel onto the patch's raw values.
#include "session/performance_controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/pitch_curve.h"

namespace vorn {
namespace {

// The inverse of the pitch curve: a factor 2^o (o in -1..1 octaves) comes from the setting
// v = 0.5 + sign(o) asin(sqrt|o|) / pi, because the curve is 2^(sign(v-0.5) sin^2(pi (v-0.5))).
double settingOf(double octaves) noexcept {
  const double o = std::clamp(octaves, -1.0, 1.0);
  const double d = std::asin(std::sqrt(std::fabs(o))) / std::numbers::pi;
  return 0.5 + (o < 0 ? -d : d);
}

}  // namespace

double PerformanceControls::bendSemitones(int value14, double rangeSemitones) noexcept {
  const int centred = std::clamp(value14, 0, 16383) - 8192;
  // 8192 steps down, 8191 up: both ends reach the full range.
  return rangeSemitones * centred / (centred < 0 ? 8192.0 : 8191.0);
}

float PerformanceControls::velocityGain(int velocity, double sensitivity) noexcept {
  const double s = std::clamp(sensitivity, 0.0, 1.0);
  const int v = std::clamp(velocity, 1, 127);
  if (s == 0.0 || v == 127) return 1.0f;
  return static_cast<float>(std::pow(v / 127.0, 2.0 * s));
}

int PerformanceControls::bentPitch(int patch, int maxValue, double semitones) noexcept {
  if (semitones == 0.0 || maxValue <= 0) return patch;
  const double own = std::log2(pitchFactor(static_cast<double>(patch) / maxValue));
  const double v = settingOf(own + semitones / 12.0);
  return std::clamp(static_cast<int>(std::lround(v * maxValue)), 0, maxValue);
}

int PerformanceControls::vibratoDepth(int patchDepth, int maxValue, int wheel) noexcept {
  const int added = (std::clamp(wheel, 0, 127) * vibratoDepthUnits + 63) / 127;
  return std::min(patchDepth + added, maxValue);
}

int PerformanceControls::vibratoRate(int patchSpeed, int wheel) noexcept {
  return patchSpeed == 0 && wheel > 0 ? vibratoSpeed : patchSpeed;
}

}  // namespace vorn
