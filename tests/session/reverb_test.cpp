// The reverb: its impulse response decays in the time it is set to at any size and rate, the
// two sides are decorrelated, highs die sooner than lows, it stays finite whatever it is fed,
// it falls to exact silence after its tail, and it repeats its bits however the blocks are cut.
#include "session/reverb.h"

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

// The reverb's output for input, processed in blocks of block samples.
Stereo run(Reverb& reverb, const std::vector<float>& input, int block = 256) {
  Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
  for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - at));
    reverb.process(input.data() + at, n, out.left.data() + at, out.right.data() + at);
  }
  return out;
}

std::vector<float> impulse(std::size_t length) {
  std::vector<float> x(length, 0.0f);
  x[0] = 1.0f;
  return x;
}

// RT60 from the Schroeder curve (the backward-integrated energy) of both sides: the time from
// -5 dB to -35 dB, doubled.
double rt60(const Stereo& response, int rate) {
  const std::size_t n = response.left.size();
  std::vector<double> remaining(n + 1, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    const double l = response.left[i], r = response.right[i];
    remaining[i] = remaining[i + 1] + l * l + r * r;
  }
  const auto timeAt = [&](double db) {
    const double level = remaining[0] * std::pow(10.0, db / 10.0);
    std::size_t i = 0;
    while (i < n && remaining[i] > level) ++i;
    return static_cast<double>(i) / rate;
  };
  return 2.0 * (timeAt(-35.0) - timeAt(-5.0));
}

TEST(Reverb, DecaysInTheTimeItIsSetToAtAnySizeAndRate) {
  struct Case {
    int rate;
    double decay;
    double size;
  };
  const Case cases[] = {
      {8000, 1.0, 1.0},  {44100, 0.5, 0.5}, {44100, 1.8, 1.0},
      {48000, 3.0, 2.0}, {96000, 1.8, 1.0}, {192000, 1.2, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.decay << " s, size " << c.size);
    Reverb::Settings settings;
    settings.decaySeconds = c.decay;
    settings.size = c.size;
    settings.highDecayRatio = 1.0;  // the same decay at every frequency: the broadband RT60
    Reverb reverb(c.rate, settings);
    const auto length = static_cast<std::size_t>(c.rate * c.decay * 1.5);
    const double measured = rt60(run(reverb, impulse(length)), c.rate);
    EXPECT_NEAR(measured, c.decay, 0.1 * c.decay);
  }
}

TEST(Reverb, HighsDecaySoonerThanLows) {
  constexpr int rate = 48000;
  Reverb reverb(rate, Reverb::Settings{});  // highs at half the decay time
  const Stereo out = run(reverb, impulse(rate * 2));
  // The energy of the first difference (the highs) and of a running mean (the lows), early
  // (100..300 ms) against late (900..1100 ms): the highs lose clearly more.
  const auto bands = [&](std::size_t from, std::size_t to, double& low, double& high) {
    low = high = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      const double d = out.left[i] - out.left[i - 1];
      const double m = (out.left[i] + out.left[i - 1] + out.left[i - 2] + out.left[i - 3]) / 4.0;
      high += d * d;
      low += m * m;
    }
  };
  double lowEarly, highEarly, lowLate, highLate;
  bands(rate / 10, rate * 3 / 10, lowEarly, highEarly);
  bands(rate * 9 / 10, rate * 11 / 10, lowLate, highLate);
  const double lowLoss = 10.0 * std::log10(lowEarly / lowLate);
  const double highLoss = 10.0 * std::log10(highEarly / highLate);
  EXPECT_GT(highLoss, lowLoss + 10.0);
}

TEST(Reverb, TheTwoSidesAreDecorrelated) {
  for (const int rate : {22050, 48000, 96000}) {
    SCOPED_TRACE(rate);
    Reverb reverb(rate, Reverb::Settings{});
    const Stereo out = run(reverb, impulse(static_cast<std::size_t>(rate)));
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = static_cast<std::size_t>(rate / 20); i < out.left.size(); ++i) {
      lr += out.left[i] * out.right[i];
      ll += out.left[i] * out.left[i];
      rr += out.right[i] * out.right[i];
    }
    ASSERT_GT(ll, 0.0);
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.2);
  }
}

TEST(Reverb, StaysFiniteAndBoundedWhateverItIsFed) {
  constexpr int rate = 44100;
  Reverb::Settings settings;
  settings.decaySeconds = 60.0;  // the longest it allows: nearly lossless
  settings.highDecayRatio = 1.0;
  Reverb reverb(rate, settings);
  std::vector<float> input(rate * 4);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < input.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    input[i] = static_cast<float>(static_cast<std::int32_t>(noise)) * 1.0e-3f;  // up to 2e6
  }
  input[100] = std::numeric_limits<float>::quiet_NaN();
  input[200] = std::numeric_limits<float>::infinity();
  input[300] = -std::numeric_limits<float>::infinity();
  input[400] = std::numeric_limits<float>::max();
  const Stereo out = run(reverb, input);
  // The input is bounded to maxInput; the network loses energy on every pass, so its level is
  // that of a sum of a few decay times of the input.
  const float bound = Reverb::maxInput * 200.0f;
  for (std::size_t i = 0; i < input.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    ASSERT_LT(std::max(std::fabs(out.left[i]), std::fabs(out.right[i])), bound) << i;
  }
}

TEST(Reverb, FallsToExactSilenceAfterItsTail) {
  constexpr int rate = 32000;
  Reverb::Settings settings;
  settings.decaySeconds = 0.5;
  Reverb reverb(rate, settings);
  std::vector<float> silence(rate / 2, 0.0f);
  const Stereo before = run(reverb, silence);
  EXPECT_FALSE(reverb.sounding());
  EXPECT_TRUE(std::all_of(before.left.begin(), before.left.end(), [](float x) { return x == 0; }));

  // A tone into the room, then silence: the tail sounds, then ends within the time the decay
  // takes from full scale to the quiet level (144 dB at 60 dB per 0.5 s), plus a pass.
  std::vector<float> tone(rate * 4, 0.0f);
  for (int i = 0; i < rate / 4; ++i) tone[static_cast<std::size_t>(i)] = std::sin(0.1f * i);
  const Stereo out = run(reverb, tone);
  EXPECT_FALSE(reverb.sounding());
  std::size_t last = 0;
  for (std::size_t i = 0; i < out.left.size(); ++i)
    if (out.left[i] != 0.0f || out.right[i] != 0.0f) last = i;
  const double tail = static_cast<double>(last) / rate - 0.25;
  EXPECT_GT(tail, 0.5);
  EXPECT_LT(tail, 144.0 / 60.0 * 0.5 + 0.3);

  // And it wakes again for the next sound.
  std::vector<float> again(rate / 10, 0.0f);
  again[50] = 0.5f;
  const Stereo next = run(reverb, again);
  EXPECT_TRUE(reverb.sounding());
  EXPECT_TRUE(std::any_of(next.left.begin(), next.left.end(), [](float x) { return x != 0; }));
}

TEST(Reverb, RepeatsItsBitsHoweverTheBlocksAreCut) {
  constexpr int rate = 44100;
  std::vector<float> input(rate * 3, 0.0f);
  for (int i = 0; i < rate / 2; ++i) input[static_cast<std::size_t>(i)] = std::sin(0.03f * i);
  input[static_cast<std::size_t>(rate * 2)] = 1.0f;  // a hit after the room has emptied
  Reverb::Settings settings;
  settings.decaySeconds = 0.4;
  Reverb first(rate, settings);
  const Stereo reference = run(first, input, 256);
  for (const int block : {1, 7, 256, 4096}) {
    SCOPED_TRACE(block);
    Reverb again(rate, settings);
    const Stereo out = run(again, input, block);
    EXPECT_EQ(out.left, reference.left);
    EXPECT_EQ(out.right, reference.right);
  }
}

}  // namespace
}  // namespace vorn
