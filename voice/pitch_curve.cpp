// The pitch curve, evaluated through the cosine form: with theta = 2 pi (v - 0.5) and
// c = cos(theta), 2^((c - 1) / 2) below the middle and 2^((1 - c) / 2) from the middle up.
#include "voice/pitch_curve.h"

#include <cmath>

namespace vorn {

double pitchFactor(double v) noexcept {
  constexpr double twoPi = 6.283185307179586;
  const double theta = twoPi * (v - 0.5);
  const double c = std::cos(theta);
  return theta < 0.0 ? std::pow(2.0, (c - 1.0) * 0.5) : std::pow(2.0, (1.0 - c) * 0.5);
}

}  // namespace vorn
