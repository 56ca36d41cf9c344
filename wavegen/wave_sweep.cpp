/*
 * Blends two delayed exponential rises into one signed offset, computed from t alone.
 */
#include "wavegen/wave_sweep.h"

#include <cmath>

namespace vorn {

std::int32_t sweepAmount(double fast, double slow, std::uint32_t t) noexcept {
  if (t == 0) return 0;  // both exponentials are 0 at the note start
  // Keeps the sum within -1..1: 0.5 and 0.5 give g 0.25, tending to 0.75.
  const double g = ((fast > 0.0) == (slow > 0.0)) ? slow * (1.0 - std::fabs(fast))
                                                  : slow * (1.0 + std::fabs(fast));
  const double time = static_cast<double>(t);
  const double x = fast * std::exp(-5000.0 / time) + g * std::exp(-20000.0 / time);
  return static_cast<std::int32_t>(32767.0 * x);
}

}  // namespace vorn
