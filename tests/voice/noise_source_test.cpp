// Noise: the first values of a new voice, the one-sided range, and block-split invariance.
#include "voice/noise_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn {
namespace {

TEST(NoiseSourceTest, NewSourceStartsWithTheKnownSequence) {
  NoiseSource noise;
  float out[4];
  noise.render(out, 4);
  const std::int32_t expectedRaw[] = {6197696, 3098848, 5743728, 7066168};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(noise.raw[i], expectedRaw[i]) << "sample " << i;
    EXPECT_EQ(out[i], (expectedRaw[i] - 8388608) / 256.0f) << "sample " << i;
  }
  EXPECT_EQ(out[0], -8558.25f);
}

TEST(NoiseSourceTest, SamplesAreNegativeWithAMeanNearHalfScale) {
  NoiseSource noise;
  float out[32];
  double sum = 0.0;
  constexpr int blocks = 1000;
  for (int b = 0; b < blocks; ++b) {
    noise.render(out, 32);
    for (float v : out) {
      ASSERT_GE(v, -32768.0f);
      ASSERT_LE(v, -0.00390625f);
      sum += v;
    }
  }
  EXPECT_NEAR(sum / (blocks * 32), -16384.0, 300.0);
}

TEST(NoiseSourceTest, SequenceDoesNotDependOnBlockSizes) {
  NoiseSource whole;
  std::vector<float> reference(96);
  for (int b = 0; b < 3; ++b) whole.render(reference.data() + 32 * b, 32);

  NoiseSource split;
  std::vector<float> pieces(96);
  const int sizes[] = {1, 0, 13, 32, 7, 8, 3, 32};
  int at = 0;
  for (int n : sizes) {
    split.render(pieces.data() + at, n);
    at += n;
  }
  ASSERT_EQ(at, 96);
  EXPECT_EQ(pieces, reference);
  EXPECT_EQ(split.state, whole.state);
}

// The block renders every output at once; stepping the register one advance at a time is the
// definition. Every block length from 0 to 32, from the seed and from states reached later.
TEST(NoiseSourceTest, BlocksMatchTheRegisterSteppedOneByOne) {
  for (int start = 0; start < 3; ++start) {
    for (int count = 0; count <= NoiseSource::maxBlock; ++count) {
      NoiseSource noise;
      std::uint64_t s = shiftRegisterSeed;
      for (int warm = 0; warm < start * 977; ++warm) s = advanceShiftRegister(s);
      noise.state = s;
      float out[NoiseSource::maxBlock];
      noise.render(out, count);
      for (int i = 0; i < count; ++i) {
        s = advanceShiftRegister(s);
        ASSERT_EQ(noise.raw[i], shiftRegisterOutput(s))
            << "start " << start << ", count " << count << ", sample " << i;
      }
      EXPECT_EQ(noise.state, s) << "start " << start << ", count " << count;
    }
  }
}

TEST(NoiseSourceTest, ZeroCountLeavesTheRegister) {
  NoiseSource noise;
  float out[1] = {1.0f};
  noise.render(out, 0);
  EXPECT_EQ(noise.state, shiftRegisterSeed);
  EXPECT_EQ(out[0], 1.0f);
}

}  // namespace
}  // namespace vorn
