// LFO: increment, waveforms against their closed forms, control-rate grouping, depth.
#include "voice/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn {
namespace {

constexpr double pi = 3.141592653589793;
constexpr std::uint32_t quarter = 1u << 30;
constexpr std::uint32_t half = 1u << 31;
constexpr float untouched = 12345.0f;

LfoSettings settingsWith(double speed, double depth, int wave) {
  LfoSettings s;
  s.speed = SmoothedValue{speed, speed};
  s.depth = SmoothedValue{depth, depth};
  s.wave = wave;
  return s;
}

TEST(LfoTest, IncrementTruncatesSpeedTimesPhaseScale) {
  phaseScale = 4294967296.0 / 44100.0;
  const LfoSettings s = settingsWith(2.0, 0.5, 0);
  EXPECT_EQ(Lfo(s).increment(), 194783u);  // 2 * 2^32 / 44100 = 194783.39
}

TEST(LfoTest, SineTableMatchesClosedForm) {
  const LfoSettings s;
  const Lfo lfo(s);
  for (int i = 0; i < Lfo::sineTableSize; ++i) {
    EXPECT_NEAR(lfo.sineTable[i], std::sin(i * pi / 128.0), 1e-7) << "entry " << i;
  }
}

TEST(LfoTest, SineInterpolationFollowsTheSineOverAPeriod) {
  const LfoSettings s;
  const Lfo lfo(s);
  // Linear interpolation between steps of pi/128 is off by at most (pi/128)^2 / 8 = 7.5e-5.
  // About 22000 phases, odd steps so every table step and many fractions are met.
  for (std::uint64_t p = 12345; p <= 0xFFFFFFFFu; p += 0x30003u) {
    const double exact = std::sin(2.0 * pi * static_cast<double>(p) / 4294967296.0);
    ASSERT_NEAR(lfo.waveform(0, static_cast<std::uint32_t>(p)), exact, 7.6e-5) << "phase " << p;
  }
}

struct WaveCase {
  int wave;
  std::uint32_t phase;
  float expected;
};

TEST(LfoTest, WaveformsAtTellingPhases) {
  const LfoSettings s;
  const Lfo lfo(s);
  const WaveCase cases[] = {
      {0, 0, 0.0f},       {0, quarter, 1.0f},     {0, 3 * quarter, -1.0f}, {1, 0, 1.0f},
      {1, quarter, 0.5f}, {1, half, 0.0f},        {1, 3 * quarter, -0.5f}, {2, 0, -1.0f},
      {2, half, 0.0f},    {2, 3 * quarter, 0.5f}, {3, quarter, 0.0f},      {-1, quarter, 0.0f},
  };
  for (const WaveCase& c : cases) {
    EXPECT_NEAR(lfo.waveform(c.wave, c.phase), c.expected, 1e-6f)
        << "wave " << c.wave << " phase " << c.phase;
  }
  // The rising ramp ends just short of +1; the sine's half period is (nearly) 0.
  EXPECT_LT(lfo.waveform(2, 0xFFFFFF00u), 1.0f);
  EXPECT_NEAR(lfo.waveform(0, half), 0.0f, 1e-7f);
}

// Held value lengths per block size: groups of 4 while more than 4 samples remain.
struct GroupCase {
  int count;
  std::vector<int> groups;
};

TEST(LfoTest, RenderHoldsOneValuePerGroupTakenAtItsFirstSample) {
  phaseScale = 1.0;  // the increment is the speed itself
  const std::uint32_t inc = 0x01000000u;
  const double depth = 0.75;
  const GroupCase cases[] = {
      {1, {1}},    {3, {3}},       {4, {4}},           {5, {4, 1}},
      {8, {4, 4}}, {9, {4, 4, 1}}, {13, {4, 4, 4, 1}}, {32, {4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const GroupCase& c : cases) {
    const LfoSettings s = settingsWith(inc, depth, 2);
    const std::uint32_t start = 0xF0000000u;  // wraps within the larger blocks
    Lfo lfo(s, start);
    float out[33];
    for (float& v : out) v = untouched;
    lfo.render(out, c.count);

    int i = 0;
    std::uint32_t groupPhase = start;
    for (int length : c.groups) {
      const float expected = static_cast<float>(depth * lfo.waveform(2, groupPhase));
      for (int j = 0; j < length; ++j, ++i) {
        EXPECT_EQ(out[i], expected) << "count " << c.count << " sample " << i;
      }
      groupPhase += static_cast<std::uint32_t>(length) * inc;
    }
    EXPECT_EQ(i, c.count);
    EXPECT_EQ(out[c.count], untouched) << "count " << c.count;
    EXPECT_EQ(lfo.phase, start + static_cast<std::uint32_t>(c.count) * inc);
  }
}

TEST(LfoTest, ThirtyTwoSamplesHoldEightDistinctValues) {
  phaseScale = 4294967296.0 / 44100.0;
  const LfoSettings s = settingsWith(15.0, 0.5, 0);
  Lfo lfo(s, quarter / 2);
  float out[32];
  lfo.render(out, 32);
  int changes = 0;
  for (int i = 1; i < 32; ++i) changes += out[i] != out[i - 1];
  EXPECT_EQ(changes, 7);
  EXPECT_NEAR(out[0], 0.5 * std::sin(pi / 4.0), 1e-5);
}

TEST(LfoTest, BlockOfFiveTakesItsLastValueFourIncrementsOn) {
  phaseScale = 4294967296.0 / 44100.0;
  const LfoSettings s = settingsWith(2.0, 0.5, 1);
  Lfo lfo(s, half);
  float out[5];
  lfo.render(out, 5);
  const std::uint32_t inc = 194783u;
  EXPECT_FLOAT_EQ(out[0], 0.0f);  // falling ramp at half a period
  EXPECT_FLOAT_EQ(out[3], 0.0f);
  EXPECT_FLOAT_EQ(out[4], static_cast<float>(-0.5 * 4.0 * inc / 2147483648.0));
  EXPECT_EQ(lfo.phase, half + 5 * inc);
}

TEST(LfoTest, ZeroDepthGivesZeroWhateverThePhase) {
  phaseScale = 4294967296.0 / 44100.0;
  for (int wave = 0; wave < 3; ++wave) {
    const LfoSettings s = settingsWith(7.0, 0.0, wave);
    Lfo lfo(s, 0x9E3779B9u);
    float out[32];
    lfo.render(out, 32);
    for (float v : out) EXPECT_EQ(v, 0.0f) << "wave " << wave;
  }
}

TEST(LfoTest, UnknownWaveWritesNothingAndCountZeroChangesNothing) {
  phaseScale = 4294967296.0 / 44100.0;
  LfoSettings s = settingsWith(2.0, 0.5, 3);
  Lfo lfo(s, 777u);
  float out[8];
  for (float& v : out) v = untouched;
  lfo.render(out, 8);
  for (float v : out) EXPECT_EQ(v, untouched);

  s.wave = 0;
  lfo.render(out, 0);
  EXPECT_EQ(out[0], untouched);
  EXPECT_EQ(lfo.phase, 777u);
}

TEST(LfoTest, ExplicitWaveOverridesTheSettingsWave) {
  phaseScale = 1.0;
  const LfoSettings s = settingsWith(0.0, 1.0, 2);
  Lfo lfo(s, 0);
  float out[4];
  lfo.render(out, 4, 1);  // falling ramp at phase 0: +1
  EXPECT_EQ(out[0], 1.0f);
  lfo.render(out, 4);  // the settings' rising ramp: -1
  EXPECT_EQ(out[0], -1.0f);
}

// The value written is d * w rounded once: w in 64-bit from the closed forms (the sine
// interpolates between two float table entries with a 64-bit fraction). A waveform rounded to
// float before the multiplication, or a sine interpolated in float, puts about a quarter of these
// values one float step off. Phases are spread over the whole period by a large odd step.
TEST(LfoTest, EachValueIsDepthTimesTheWaveRoundedOnce) {
  phaseScale = 4294967296.0 / 44100.0;
  for (int wave = 0; wave < 3; ++wave) {
    for (double depth : {0.0627, 0.3779527559055118, 0.7, 1.0}) {
      const LfoSettings s = settingsWith(0.0, depth, wave);
      Lfo lfo(s);
      int differing = 0;
      for (std::uint32_t k = 0; k < 4000; ++k) {
        const std::uint32_t p = k * 2654435761u;
        double w = 0.0;
        if (wave == 0) {
          const double y0 = static_cast<float>(std::sin((p >> 24) * pi / 128.0));
          const double y1 = static_cast<float>(std::sin(((p >> 24) + 1) * pi / 128.0));
          w = y0 + (y1 - y0) * ((p & 0xFFFFFFu) / 16777216.0);
        } else {
          w = wave == 1 ? 1.0 - p / 2147483648.0 : p / 2147483648.0 - 1.0;
        }
        float out[1];
        lfo.phase = p;
        lfo.render(out, 1, wave);
        differing += out[0] != static_cast<float>(depth * w);
      }
      EXPECT_EQ(differing, 0) << "wave " << wave << " depth " << depth;
    }
  }
}

}  // namespace
}  // namespace vorn
