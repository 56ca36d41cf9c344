// Noise: a block of register outputs at once, then a separate conversion loop.
#include "voice/noise_source.h"

namespace vorn {

namespace {

constexpr std::int32_t rawMiddle = 8388608;  // 2^23: raw values lie below it
constexpr float rawToSample = 0.00390625f;   // 1/256: 23 bits onto the +-32768 audio scale
constexpr std::uint64_t registerMask = (std::uint64_t{1} << 47) - 1;
constexpr std::uint32_t outputMask = 0x7FFFFF;  // the 23 output bits

}  // namespace

void NoiseSource::render(float* out, int count) noexcept {
  // The register is a window on one bit stream b with b[n + 47] = b[n] ^ b[n + 5]: bit k of the
  // state is b[k], each advance moves the window on by one bit, and the output after it is the
  // window's bits 24..46. For up to 42 advances every new bit comes from bits already in the
  // window, so the block's new bits are all of (s ^ s >> 5) at once, and the outputs are windows
  // on the stream from b[25] on, independent of each other: the serial chain of one step per
  // sample disappears (advanceShiftRegister gives the same states one by one).
  const std::uint64_t s = state;
  const std::uint64_t fresh = (s ^ (s >> 5)) & ((std::uint64_t{1} << count) - 1);  // b[47]...
  const std::uint64_t stream = (s >> 25) | (fresh << 22);  // b[25] .. b[46 + count]
  // Windows base + j for j < 8 lie in the low 32 bits of stream >> base (bits j .. j + 22 <= 29):
  // one 64-bit shift per eight outputs, then single-register shifts, which the 32-bit build
  // does without register pairs.
  for (int base = 0; base < count; base += 8) {
    const auto word = static_cast<std::uint32_t>(stream >> base);
    const int n = count - base < 8 ? count - base : 8;
    for (int j = 0; j < n; ++j) raw[base + j] = static_cast<std::int32_t>((word >> j) & outputMask);
  }
  state = ((s >> count) | (fresh << (47 - count))) & registerMask;
  // raw - 2^23 is an integer below 2^23 in magnitude, so the float conversion and scaling are
  // exact.
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(raw[i] - rawMiddle) * rawToSample;
}

}  // namespace vorn
