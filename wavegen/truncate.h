// trunc(v) as a 64-bit integer, fast on every build.
//
// On i686 there is no SSE2 conversion to 64 bits: the compiler goes through the x87 unit and
// changes its control word twice per conversion, some 40 cycles. Where the result fits in 32
// bits the 32-bit conversion (one instruction) gives the same integer; only larger values (and
// NaN, which has no defined result either way) take the 64-bit conversion.
#pragma once

#include <cstdint>

namespace vorn {

// Every build takes the same two paths (on x86-64 both are one instruction), so the tests of
// the native build check the path the DLL relies on.
inline std::int64_t truncateToInt64(double v) noexcept {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
  return static_cast<std::int64_t>(v);
}

}  // namespace vorn
