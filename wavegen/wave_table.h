// One generated wave: eight octave levels of one period each, 16-bit samples.
#pragma once

#include <cstdint>

namespace vorn {

// Level L (0..7) lies at entries L*256 .. L*256+255; only its first 256 >> L entries are written,
// one period band-limited to harmonic 128 >> L. All levels share one gain.
struct WaveTable {
  static constexpr int levels = 8;
  static constexpr int levelSize = 256;
  std::int16_t samples[levels * levelSize];

  std::int16_t* level(int l) noexcept { return samples + l * levelSize; }
  const std::int16_t* level(int l) const noexcept { return samples + l * levelSize; }
};
static_assert(sizeof(WaveTable) == 4096);

}  // namespace vorn
