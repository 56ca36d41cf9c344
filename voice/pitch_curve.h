// The pitch curve of the oscillator pitch settings: a setting v in 0..1 maps to a frequency
// factor 2^(sign(v - 0.5) * sin^2(pi * (v - 0.5))): 0.5 at 0, 1 at 0.5, 2 at 1, flat in the middle.
#pragma once

namespace vorn {

double pitchFactor(double v) noexcept;

}  // namespace vorn
