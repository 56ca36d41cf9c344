// The chorus: each side a copy of the send delayed by the LFO's sweep, the two sides a quarter
// cycle apart; finite for any input; exact silence once the send has been silent for the line's
// length; the same bits however the blocks are cut.
#include "session/chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vorn {
namespace {

struct Stereo {
  std::vector<float> left, right;
};

Stereo run(Chorus& chorus, const std::vector<float>& input, int block = 256) {
  Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
  for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - at));
    chorus.process(input.data() + at, n, out.left.data() + at, out.right.data() + at);
  }
  return out;
}

// Where the response to the click at `at` peaks, in samples after it.
int peakAfter(const std::vector<float>& out, std::size_t at, std::size_t window) {
  std::size_t best = at;
  for (std::size_t i = at; i < at + window; ++i)
    if (std::fabs(out[i]) > std::fabs(out[best])) best = i;
  return static_cast<int>(best - at);
}

TEST(Chorus, EachSideSweepsItsDelayAQuarterCycleApart) {
  for (const int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    Chorus::Settings settings;  // 12 +- 3 ms at 0.6 Hz
    Chorus chorus(rate, settings);
    // A click every 50 ms over two LFO cycles; each side's delay read from its echo's peak.
    const auto spacing = static_cast<std::size_t>(rate / 20);
    std::vector<float> input(static_cast<std::size_t>(rate * 10 / 3), 0.0f);
    for (std::size_t at = 0; at + spacing <= input.size(); at += spacing) input[at] = 1.0f;
    const Stereo out = run(chorus, input);
    std::vector<double> left, right;
    for (std::size_t at = 0; at + spacing <= input.size(); at += spacing) {
      left.push_back(peakAfter(out.left, at, spacing) / static_cast<double>(rate));
      right.push_back(peakAfter(out.right, at, spacing) / static_cast<double>(rate));
    }
    const double step = 1.0 / rate + 1e-9;  // one sample
    EXPECT_NEAR(*std::min_element(left.begin(), left.end()), 0.009, 2 * step);
    EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 0.015, 2 * step);
    // The LFO starts at its middle, rising: the right side, a quarter cycle on, starts at its
    // longest delay; a quarter cycle later (1 / 2.4 s, about 8 clicks) the left is there. (An
    // echo shows the delay of the moment it sounds, by then up to 0.25 ms on.)
    EXPECT_NEAR(left.front(), 0.012, 0.00025);
    EXPECT_NEAR(right.front(), 0.015, 0.00025);
    EXPECT_NEAR(left[8], 0.015, 0.00025);
  }
}

TEST(Chorus, EndsInExactSilenceAndStaysFinite) {
  constexpr int rate = 48000;
  Chorus chorus(rate, Chorus::Settings{});
  std::vector<float> input(rate, 0.0f);
  for (std::size_t i = 0; i < 2000; ++i) input[i] = std::sin(0.05f * static_cast<float>(i)) * 1e6f;
  input[10] = std::numeric_limits<float>::quiet_NaN();
  input[20] = std::numeric_limits<float>::infinity();
  const Stereo out = run(chorus, input);
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    // Cubic interpolation overshoots a little between samples; the input is bounded.
    ASSERT_LE(std::max(std::fabs(out.left[i]), std::fabs(out.right[i])), Chorus::maxInput * 1.5f);
  }
  // 2000 samples of sound, then at most 15 ms + 3 samples of echo.
  const std::size_t quiet = 2000 + static_cast<std::size_t>(rate * 0.015) + 3;
  for (std::size_t i = quiet; i < input.size(); ++i)
    ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << i;
  EXPECT_FALSE(chorus.sounding());
}

TEST(Chorus, RepeatsItsBitsHoweverTheBlocksAreCut) {
  constexpr int rate = 44100;
  std::vector<float> input(rate * 2, 0.0f);
  for (int i = 0; i < rate / 2; ++i) input[static_cast<std::size_t>(i)] = std::sin(0.02f * i);
  input[static_cast<std::size_t>(rate)] = 1.0f;  // after the line has rested
  Chorus first(rate, Chorus::Settings{});
  const Stereo reference = run(first, input);
  for (const int block : {1, 13, 1024}) {
    SCOPED_TRACE(block);
    Chorus again(rate, Chorus::Settings{});
    const Stereo out = run(again, input, block);
    EXPECT_EQ(out.left, reference.left);
    EXPECT_EQ(out.right, reference.right);
  }
}

}  // namespace
}  // namespace vorn
