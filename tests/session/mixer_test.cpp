// The mixer strip and the fixed-order sum: unity passes samples unchanged, the pan law keeps the
// power, a change ramps without a step and arrives in its ramp time, silent instances are left out.
#include "session/mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace vorn {
namespace {

constexpr int rate = 48000;
constexpr int rampSamples = 240;  // 5 ms at 48 kHz

std::vector<float> ramp(int n) {
  std::vector<float> samples(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = 1000.0f + 0.37f * i;
  return samples;
}

TEST(Mixer, PanLawKeepsThePowerAndPassesTheMiddleUnchanged) {
  struct Case {
    double pan;
    float left;
    float right;
  };
  const Case cases[] = {
      {0.0, 1.0f, 1.0f},
      {-1.0, static_cast<float>(std::sqrt(2.0)), 0.0f},
      {1.0, static_cast<float>(std::sqrt(2.0) * std::cos(M_PI / 2)),
       static_cast<float>(std::sqrt(2.0))},
      {0.5, static_cast<float>(std::sqrt(2.0) * std::cos(3 * M_PI / 8)),
       static_cast<float>(std::sqrt(2.0) * std::sin(3 * M_PI / 8))},
      {-7.0, static_cast<float>(std::sqrt(2.0)), 0.0f},  // clamped to hard left
  };
  for (const Case& c : cases) {
    const PanGains gains = PanGains::of(c.pan);
    EXPECT_EQ(gains.left, c.left) << c.pan;
    EXPECT_EQ(gains.right, c.right) << c.pan;
    EXPECT_NEAR(gains.left * gains.left + gains.right * gains.right, 2.0, 1e-6) << c.pan;
  }
}

TEST(Mixer, UnityCopiesTheInputAndLevelsScaleIt) {
  const std::vector<float> in = ramp(256);
  for (const int channels : {1, 2}) {
    MixerChannel strip(rate, channels);
    std::vector<float> left(256), right(256);
    const std::array<float*, 2> out{left.data(), right.data()};
    strip.process(in.data(), 256, out);
    for (int c = 0; c < channels; ++c)
      EXPECT_TRUE((c == 0 ? left : right) == in) << channels << " channels, channel " << c;
  }
  MixerChannel half(rate, 1, 0.5);
  std::vector<float> out(256);
  const std::array<float*, 2> planes{out.data(), nullptr};
  half.process(in.data(), 256, planes);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], 0.5f * in[i]) << i;
}

TEST(Mixer, ALevelChangeRampsInStraightStepsAndArrivesInItsRampTime) {
  // Blocks of several sizes: the gain moves once per block, along a line across it, and the
  // gain at each block's end lies on the one line from 1 to 0.25 over 240 samples. Blocks that
  // divide 240 follow that line at every sample; the others bend it only in the block where the
  // gain arrives.
  for (const int block : {1, 7, 16, 48, 64, 240, 256}) {
    const double tolerance = rampSamples % block == 0 ? 1e-6 : 0.75 * block / rampSamples;
    MixerChannel strip(rate, 1);
    strip.setLevel(0.25);
    const std::vector<float> ones(static_cast<std::size_t>(block), 1.0f);
    std::vector<float> gains;
    std::vector<float> out(static_cast<std::size_t>(block));
    const std::array<float*, 2> planes{out.data(), nullptr};
    for (int done = 0; done < 2 * rampSamples; done += block) {
      strip.process(ones.data(), block, planes);
      gains.insert(gains.end(), out.begin(), out.end());
    }
    for (std::size_t i = 0; i < gains.size(); ++i) {
      const double line = std::max(0.25, 1.0 - 0.75 * static_cast<double>(i + 1) / rampSamples);
      // Exact at block ends; inside a block the straight line between them.
      ASSERT_NEAR(gains[i], line, tolerance) << block << " at " << i;
      if (i > 0) {
        ASSERT_LE(gains[i], gains[i - 1]) << block << " at " << i;
      }
    }
    EXPECT_EQ(gains.back(), 0.25f) << block;
    // A strip that skipped silent blocks has moved on just the same.
    MixerChannel skipped(rate, 1);
    skipped.setLevel(0.25);
    for (int done = 0; done < rampSamples; done += block) skipped.skip(block);
    skipped.process(ones.data(), block, planes);
    EXPECT_EQ(out[0], 0.25f) << block;
  }
}

TEST(Mixer, SumsInstancesInOrderSkippingTheSilentOnes) {
  const std::vector<float> a{1.0f, 2.0f, 3.0f}, b{10.0f, 20.0f, 30.0f}, c{100.0f, 200.0f, 300.0f};
  const std::vector<float> bRight{-1.0f, -2.0f, -3.0f};
  const std::vector<std::array<const float*, 2>> planes{
      {a.data(), a.data()}, {b.data(), bRight.data()}, {c.data(), c.data()}};
  const bool sounding[] = {true, true, false};
  std::vector<float> out(6);
  mixPlanes(planes, sounding, 2, 3, 0.5f, out.data());
  EXPECT_EQ(out, (std::vector<float>{5.5f, 0.0f, 11.0f, 0.0f, 16.5f, 0.0f}));
  mixPlanes(planes, sounding, 1, 3, 1.0f, out.data());
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{11, 22, 33}));
}

}  // namespace
}  // namespace vorn
