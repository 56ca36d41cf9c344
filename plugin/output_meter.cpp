// The output meter's measuring side.
#include "output_meter.h"

#include <algorithm>
#include <cmath>

namespace vorn {

void OutputMeter::measure(const float* samples, unsigned count) noexcept {
  float peak = 0.0f;
  for (unsigned i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  // A take between the load and the store loses at most this block's part of one look.
  if (peak > peak_.load(std::memory_order_relaxed)) peak_.store(peak, std::memory_order_relaxed);
}

}  // namespace vorn
