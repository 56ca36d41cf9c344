// truncateToInt64 against the plain 64-bit conversion, around both ends of the 32-bit range.
#include "wavegen/truncate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares truncateToInt64 with static_cast on values that straddle the points where a truncated
// result stops fitting 32 bits. The two ends differ: 2^31 - 0.5 still truncates to 2147483647,
// while -2^31 - 0.5 truncates to -2147483648 and only -2^31 - 1 leaves the range. The largest
// magnitudes, 9.0e15, stay within 64 bits, so the reference cast is defined for every value.
TEST(TruncateToInt64, EqualsThePlainConversionAcrossThe32BitEnds) {
  const double two31 = 2147483648.0;
  const double values[] = {0.0,
                           -0.0,
                           0.75,
                           -0.75,
                           12345.999,
                           -12345.999,
                           two31 - 1.0,
                           two31 - 0.5,
                           std::nextafter(two31, 0.0),
                           two31,
                           two31 + 0.5,
                           -two31,
                           -two31 - 0.5,
                           std::nextafter(-two31 - 1.0, 0.0),
                           -two31 - 1.0,
                           -two31 - 1.5,
                           4294967296.75,
                           -4294967296.75,
                           9.0e15,
                           -9.0e15};
  for (double v : values)
    EXPECT_EQ(vorn::truncateToInt64(v), static_cast<std::int64_t>(v)) << "value " << v;
}

}  // namespace
