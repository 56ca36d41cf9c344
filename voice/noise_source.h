// A voice's noise generator: the shared 47-bit shift register, stepped once per sample.
#pragma once

#include <cstdint>

#include "wavegen/shift_register.h"

namespace vorn {

struct NoiseSource {
  static constexpr int maxBlock = 32;  // samples per render call at most

  std::int32_t raw[maxBlock] = {};          // register outputs of the last block, 0..8388607
  std::uint64_t state = shiftRegisterSeed;  // 47 bits; every new voice starts from the seed

  // Writes count (0..32) samples of (raw - 2^23) / 256: -32768 .. -0.00390625, mean near -16384
  // (the noise is deliberately one-sided; the filter and the mix see it that way). Audio thread.
  void render(float* out, int count) noexcept;
};

}  // namespace vorn
