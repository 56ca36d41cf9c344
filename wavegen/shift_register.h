// The 47-bit linear-feedback shift register shared by the wave generator's random table and the
// voices' noise: the new bit 46 is bit 0 XOR bit 5.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr std::uint64_t shiftRegisterSeed = (std::uint64_t{0x3D23} << 32) | 0x813D2381u;

constexpr std::uint64_t advanceShiftRegister(std::uint64_t s) noexcept {
  return (s >> 1) | (((s ^ (s >> 5)) & 1u) << 46);
}

// The 23-bit output read after each advance.
constexpr std::int32_t shiftRegisterOutput(std::uint64_t s) noexcept {
  return static_cast<std::int32_t>(s >> 24);
}

}  // namespace vorn
