// The pitch curve of the oscillator pitch settings: a setting v in 0..1 maps to a frequency
// factor 2^(sign(v - 0.5) * sin^2(pi * (v - 0.5))): 0.5 at 0, 1 at 0.5, 2 at 1, flat in the middle.
#pragma once

#include <bit>
#include <cstdint>

namespace vorn {

double pitchFactor(double v) noexcept;

// pitchFactor with the last setting and its factor kept. A pitch setting rests most of the time,
// and every voice asks for the factor of every oscillator once per block; the cosine and the
// power (slow in some C libraries) then run only when the setting has moved. The setting is
// compared bit for bit, so the factor is always the one pitchFactor gives.
class PitchCurve {
 public:
  double operator()(double v) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    if (!known_ || bits != lastBits_) {
      factor_ = pitchFactor(v);
      lastBits_ = bits;
      known_ = true;
    }
    return factor_;
  }

 private:
  std::uint64_t lastBits_ = 0;
  double factor_ = 1.0;
  bool known_ = false;
};

}  // namespace vorn
