// Noise: register steps into raw (a serial chain), then a separate conversion loop.
#include "voice/noise_source.h"

namespace vorn {

namespace {

constexpr std::int32_t rawMiddle = 8388608;  // 2^23: raw values lie below it
constexpr float rawToSample = 0.00390625f;   // 1/256: 23 bits onto the +-32768 audio scale

}  // namespace

void NoiseSource::render(float* out, int count) noexcept {
  std::uint64_t s = state;
  for (int i = 0; i < count; ++i) {
    s = advanceShiftRegister(s);
    raw[i] = shiftRegisterOutput(s);
  }
  state = s;
  // raw - 2^23 is an integer below 2^23 in magnitude, so the float conversion and scaling are exact.
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(raw[i] - rawMiddle) * rawToSample;
}

}  // namespace vorn
