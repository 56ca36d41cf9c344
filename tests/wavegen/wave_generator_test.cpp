// The wave generator: the figures of the construction-default wave, and each step's effect
// (roll-off and scatter, self-lookup, even weight, shift, levels, gain, hand-off) on waves whose
// spectra are known in closed form.
#include "wavegen/wave_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wavegen/lock_free_queue.h"

namespace {

using namespace vorn;
constexpr double pi = 3.141592653589793;

struct Settings {
  int mode = 0, shape = 0, strength = 0, width = 32767, shift = 0;
  float lookupOffset = 0.0f;
};

double rampAt(int n) { return -8192.0 + 64.0 * n; }

// A generator with its machine parts, and one table pre-filled with a marker so that unwritten
// entries show.
struct GeneratorTest : ::testing::Test {
  static constexpr std::int16_t marker = 0x5A5A;
  RealFft fft;
  WaveGenerator generator{fft};
  WaveTable table{};

  void load(const Settings& s, WaveTable& target) {
    generator.mode = s.mode;
    generator.shape = s.shape;
    generator.strength = s.strength;
    generator.width = s.width;
    generator.shift = s.shift;
    generator.lookupOffset = s.lookupOffset;
    for (std::int16_t& v : target.samples) v = marker;
    generator.table = &target;
    generator.busy = true;
  }
  const WaveTable& run(const Settings& s) {
    load(s, table);
    generator.synthesize();
    return table;
  }
  // The spectrum (half-complex, unscaled) of the 256 samples of level 0 or of any 256 floats.
  std::vector<float> spectrum(const float* x) {
    std::vector<float> F(256);
    fft.forward(x, F.data());
    return F;
  }
  std::vector<float> levelZeroSpectrum(const WaveTable& t) {
    float x[256];
    for (int n = 0; n < 256; ++n) x[n] = t.samples[n];
    return spectrum(x);
  }
};

double magnitude(const std::vector<float>& F, int k) { return std::hypot(F[k], F[128 + k]); }

TEST_F(GeneratorTest, ConstructionFillsTheRandomTableAndLeavesTheGeneratorIdle) {
  EXPECT_EQ(generator.randomTable[0], 6197696);
  EXPECT_EQ(generator.randomTable[1], 3098848);
  EXPECT_EQ(generator.randomTable[2], 5743728);
  EXPECT_EQ(generator.randomTable[3], 7066168);
  for (std::int32_t v : generator.randomTable) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1 << 23);
  }
  EXPECT_FALSE(generator.busy);
  EXPECT_EQ(generator.destination, nullptr);
}

// Width 32767, shape 0, strength 0, offset 0: the shaped and looked-up waves are the ramp, so
// level 0 is the ramp times G = sqrt(2^23 / 11185152), truncated toward zero.
TEST_F(GeneratorTest, DefaultSettingsGiveTheScaledRamp) {
  const WaveTable& t = run({});
  const std::int16_t* level0 = t.level(0);
  EXPECT_EQ(level0[0], -7094);
  EXPECT_EQ(level0[1], -7038);
  EXPECT_EQ(level0[2], -6983);
  EXPECT_EQ(level0[254], 6983);
  EXPECT_EQ(level0[255], 7038);
  for (int n = 0; n < 256; ++n) EXPECT_NEAR(level0[n], std::trunc(0.866012 * rampAt(n)), 1.0) << n;
  // Level 7 holds the constant term alone: -32 G.
  EXPECT_EQ(t.level(7)[0], -27);
  EXPECT_EQ(t.level(7)[1], -27);
}

// The ramp's spectrum on the scale of one sample: -32 cos and -32 cot(pi k / 256) sin parts;
// sum over k of 1024 csc^2(pi k / 256) plus the harmonic-128 term gives 1024 * 10923.
TEST_F(GeneratorTest, RampEnergyAtLevelZero) {
  float ramp[256];
  for (int n = 0; n < 256; ++n) ramp[n] = static_cast<float>(rampAt(n));
  std::vector<float> V = spectrum(ramp);
  RealFft::rescale(V.data());
  float level[256];
  const float energy = generator.levelSpectrum(level, V.data(), 128, 0.0, 1.0f);
  EXPECT_NEAR(energy, 11185152.0, 8.0);
  EXPECT_NEAR(std::sqrt(8388608.0 / energy), 0.866012, 1e-6);
}

// Harmonic k of the ramp (magnitude 8192 csc(pi k / 256)) is scaled by r^(k-1), r = w 0.7^(w-1)
// (0.3267, 0.5976, 0.8199 at a quarter, half, three quarters), and turned by
// 4.868591367801107e-07 * randomTable[k] * shape / 32767.
TEST_F(GeneratorTest, RollOffAndScatterOfTheRampSpectrum) {
  struct Case {
    int width, shape;
    double r;  // to four places
  };
  const Case cases[] = {{0, 0, 0.0},       {0, 16384, 0.0},    {0, 32767, 0.0},
                        {8192, 0, 0.3267}, {16384, 0, 0.5976}, {24575, 20000, 0.8199},
                        {32767, 0, 1.0}};
  for (const Case& c : cases) {
    generator.width = c.width;
    generator.shape = c.shape;
    generator.shapeWave();
    const std::vector<float> F = spectrum(generator.waveBuffer);
    EXPECT_NEAR(F[0], -8192.0, 0.5) << c.width;
    EXPECT_NEAR(F[128], -8192.0, 0.5) << c.width;
    const float w = static_cast<float>(c.width * (1.0 / 32767));
    const double r = w * std::pow(0.7, w - 1.0);
    EXPECT_NEAR(r, c.r, 1e-4) << c.width;
    for (int k = 1; k < 8; ++k) {
      const double expected = std::pow(r, k - 1) * 8192.0 / std::sin(pi * k / 256);
      EXPECT_NEAR(magnitude(F, k), expected, 2e-4 * expected + 1.0) << c.width << " harmonic " << k;
    }
    // The phase of harmonic 1 relative to the ramp's: its shift by the scatter angle.
    const double theta = 4.868591367801107e-07 * generator.randomTable[1] * c.shape / 32767;
    const double R = -8192.0, I = -8192.0 / std::tan(pi / 256);
    EXPECT_NEAR(F[1], R * std::cos(theta) + I * std::sin(theta), 2.0) << c.shape;
    EXPECT_NEAR(F[129], I * std::cos(theta) - R * std::sin(theta), 2.0) << c.shape;
  }
}

TEST_F(GeneratorTest, FullWidthWithoutScatterKeepsTheRamp) {
  generator.width = 32767;
  generator.shapeWave();
  for (int n = 0; n < 256; ++n) EXPECT_NEAR(generator.waveBuffer[n], rampAt(n), 2e-3) << n;
}

// Offset 64 reads the ramp a quarter period on: level 0 is the default one rotated by 64.
TEST_F(GeneratorTest, LookupOffsetRotatesTheWave) {
  const WaveTable plain = run({});
  const WaveTable& rotated = run({.lookupOffset = 64.0f});
  EXPECT_EQ(rotated.samples[0], -3547);
  EXPECT_EQ(rotated.samples[1], -3491);
  EXPECT_EQ(rotated.samples[192], -7094);
  for (int n = 0; n < 256; ++n)
    EXPECT_NEAR(rotated.samples[n], plain.samples[(n + 64) % 256], 1) << n;
}

// At strength 32767 (g = 1/16) the ramp's first samples read from about -384: positions below 0
// must wrap to the end of the period, which is what an offset of two periods (512) reads
// without wrapping. Only the float rounding of the position may differ.
TEST_F(GeneratorTest, NegativeLookupPositionsWrap) {
  const WaveTable wrapped = run({.strength = 32767});
  const WaveTable& shifted = run({.strength = 32767, .lookupOffset = 512.0f});
  for (int L = 0; L < WaveTable::levels; ++L)
    for (int j = 0; j < (256 >> L); ++j)
      EXPECT_NEAR(wrapped.level(L)[j], shifted.level(L)[j], 1) << "level " << L << " entry " << j;
}

// The self-lookup fraction f = u - j rounds u to float but keeps f in 64-bit. These settings put
// a read position u in (-0.5, 0), where a fraction rounded to float becomes 1.0 and the entry
// moves by one; about 1 table in 2700 has such a position.
TEST_F(GeneratorTest, TheLookupFractionKeepsSixtyFourBits) {
  const WaveTable& t =
      run({.mode = 64, .shape = 1822, .strength = 29925, .width = 16015, .shift = 28947});
  EXPECT_EQ(t.level(0)[131], -3025);
}

// Even harmonics of the unshifted level-0 wave, against those of mode 0 at the same odd level.
TEST_F(GeneratorTest, ModeWeightsEvenHarmonics) {
  const std::vector<float> reference = levelZeroSpectrum(run({}));
  struct Case {
    int mode;
    double weight;
  };
  const Case cases[] = {{1, 0.9921875}, {64, 0.5}, {126, 0.015625}, {127, 0.0}, {128, 0.0}};
  for (const Case& c : cases) {
    const std::vector<float> F = levelZeroSpectrum(run({.mode = c.mode}));
    const double scale = magnitude(F, 1) / magnitude(reference, 1);  // the gain changes with E
    for (int k = 2; k <= 12; ++k) {
      const double expected = (k % 2 == 0 ? c.weight : 1.0) * magnitude(reference, k) * scale;
      EXPECT_NEAR(magnitude(F, k), expected, 2e-3 * magnitude(reference, k)) << c.mode << " " << k;
    }
  }
}

// A spectrum with distinct entries everywhere, to see where each lands.
std::vector<float> numberedSpectrum() {
  std::vector<float> V(256);
  for (int k = 0; k < 256; ++k) V[k] = static_cast<float>(k < 128 ? 1 + k : -(k - 127) * 0.5);
  return V;
}

// x = 15 (shift 32767, phi 0): source harmonic i lands whole at i + 15; 113 contributes its
// cosine part at 128; below 16 and the levels with c <= 16 hold nothing but the constant term.
TEST_F(GeneratorTest, WholeShiftMovesHarmonicsUp) {
  const std::vector<float> V = numberedSpectrum();
  float B[256];
  const float energy = generator.levelSpectrum(B, V.data(), 128, 15.0, 1.0f);
  double expectedEnergy = 0.0;
  EXPECT_EQ(B[0], V[0]);
  for (int k = 1; k < 16; ++k) {
    EXPECT_EQ(B[k], 0.0f) << k;
    EXPECT_EQ(B[128 + k], 0.0f) << k;
  }
  for (int k = 16; k < 128; ++k) {
    EXPECT_EQ(B[k], V[k - 15]) << k;
    EXPECT_EQ(B[128 + k], V[128 + k - 15]) << k;
    expectedEnergy += double(V[k - 15]) * V[k - 15] + double(V[128 + k - 15]) * V[128 + k - 15];
  }
  EXPECT_EQ(B[128], V[113]);
  expectedEnergy += double(V[113]) * V[113];
  EXPECT_FLOAT_EQ(energy, static_cast<float>(expectedEnergy));
  for (int c : {16, 8, 4, 2, 1}) {
    EXPECT_EQ(generator.levelSpectrum(B, V.data(), c, 15.0, 1.0f), 0.0f) << c;
    EXPECT_EQ(B[0], V[0]);
    for (int k = 1; k < 256; ++k) EXPECT_EQ(B[k], 0.0f) << c << " " << k;
  }
}

// phi = 0.5: every harmonic is split equally between its position and the next; the sine share
// that would land on position c is dropped, and so are the even harmonics at a = 0.
TEST_F(GeneratorTest, FractionalShiftSplitsHarmonics) {
  const std::vector<float> V = numberedSpectrum();
  float B[256];
  for (float a : {1.0f, 0.0f}) {
    generator.levelSpectrum(B, V.data(), 32, 0.5, a);
    auto source = [&](int i) { return (i % 2 == 0 ? a : 1.0f) * V[i]; };
    auto sine = [&](int i) { return (i % 2 == 0 ? a : 1.0f) * V[128 + i]; };
    for (int k = 1; k < 32; ++k) {
      EXPECT_FLOAT_EQ(B[k], 0.5f * (k > 1 ? source(k - 1) : 0.0f) + 0.5f * source(k)) << k;
      EXPECT_FLOAT_EQ(B[128 + k], 0.5f * (k > 1 ? sine(k - 1) : 0.0f) + 0.5f * sine(k)) << k;
    }
    EXPECT_FLOAT_EQ(B[32], 0.5f * source(31) + 0.5f * source(32));  // no sine part at c
    EXPECT_EQ(B[128 + 32], 0.0f);
    for (int k = 33; k < 128; ++k) EXPECT_EQ(B[k], 0.0f) << k;
  }
}

// Shift 32767 through the whole job: nothing below harmonic 16 in level 0, and levels 3..7
// (c <= 16) are constant.
TEST_F(GeneratorTest, FullShiftLeavesHighLevelsConstant) {
  const WaveTable& t = run({.shift = 32767});
  const std::vector<float> F = levelZeroSpectrum(t);
  const double strongest = magnitude(F, 16);
  EXPECT_GT(strongest, 1e5);
  for (int k = 1; k < 16; ++k) EXPECT_LT(magnitude(F, k), 1e-4 * strongest) << k;
  for (int L = 3; L < WaveTable::levels; ++L)
    for (int j = 1; j < (256 >> L); ++j) EXPECT_EQ(t.level(L)[j], t.level(L)[0]) << L << " " << j;
}

TEST_F(GeneratorTest, WriteLevelTruncatesTowardZeroAndKeepsLow16Bits) {
  struct Case {
    float gain, z;
    std::int16_t expected;
  };
  const Case cases[] = {
      {1.0f, 1.75f, 1},         {1.0f, -1.75f, -1},       {0.5f, 3.0f, 1},
      {1.0f, 32767.9f, 32767},  {1.0f, 32768.0f, -32768}, {1.0f, 40000.0f, -25536},
      {1.0f, -40000.0f, 25536}, {2.0f, 65537.0f, 2},      {1.0f, 5e9f, -3584},
      {1.0f, -3e10f, 20480},    {1.0f, 1e20f, 0},         {1.0f, INFINITY, 0}};
  table = {};
  generator.table = &table;
  for (const Case& c : cases) {
    float z[256] = {};
    z[0] = c.z;
    generator.writeLevel(0, z, c.gain);
    EXPECT_EQ(table.samples[0], c.expected) << c.gain << " * " << c.z;
  }
  // Level 2 takes every fourth sample, 64 of them, and leaves the rest of its slot alone.
  float z[256];
  for (int n = 0; n < 256; ++n) z[n] = static_cast<float>(n);
  for (std::int16_t& v : table.samples) v = marker;
  generator.writeLevel(2, z, 1.0f);
  for (int j = 0; j < 64; ++j) EXPECT_EQ(table.level(2)[j], 4 * j) << j;
  for (int j = 64; j < 256; ++j) EXPECT_EQ(table.level(2)[j], marker) << j;
}

// A wave with no energy at level 0 (only a constant term) has no gain: every level is zeros.
TEST_F(GeneratorTest, ZeroEnergyGivesASilentTable) {
  for (std::int16_t& v : table.samples) v = marker;
  generator.table = &table;
  std::fill(std::begin(generator.spectrumBuffer), std::end(generator.spectrumBuffer), 0.0f);
  generator.spectrumBuffer[0] = 100.0f;
  generator.writeLevels();
  for (int L = 0; L < WaveTable::levels; ++L)
    for (int j = 0; j < (256 >> L); ++j) EXPECT_EQ(table.level(L)[j], 0) << L << " " << j;
}

// Equal inputs give the same bytes in every written entry, whatever the table held and whatever
// job ran before; entries past each level's period are never written.
TEST_F(GeneratorTest, EqualJobsGiveIdenticalTables) {
  const Settings s{.mode = 37,
                   .shape = 20000,
                   .strength = 12000,
                   .width = 20000,
                   .shift = 9000,
                   .lookupOffset = 1234.5f};
  WaveTable first{}, second{};
  load(s, first);
  generator.synthesize();
  run({.strength = 30000, .width = 100});
  load(s, second);
  for (std::int16_t& v : second.samples) v = 0x0101;
  generator.synthesize();
  for (int L = 0; L < WaveTable::levels; ++L) {
    const int written = 256 >> L;
    EXPECT_EQ(std::memcmp(first.level(L), second.level(L), written * sizeof(std::int16_t)), 0) << L;
    for (int j = written; j < 256; ++j) {
      EXPECT_EQ(first.level(L)[j], marker) << L << " " << j;
      EXPECT_EQ(second.level(L)[j], 0x0101) << L << " " << j;
    }
  }
}

TEST_F(GeneratorTest, HandOffEnqueuesTheTableAndEndsTheJob) {
  LockFreeQueue* queue = nullptr;
  ASSERT_TRUE(LockFreeQueue::create(queue, 4));
  load({}, table);
  generator.destination = queue;
  generator.synthesize();
  EXPECT_FALSE(generator.busy);
  EXPECT_EQ(generator.destination, nullptr);
  void* delivered = nullptr;
  EXPECT_TRUE(queue->dequeue(delivered));
  EXPECT_EQ(delivered, &table);
  EXPECT_EQ(table.samples[0], -7094);

  // Not busy: nothing is computed and nothing is sent.
  for (std::int16_t& v : table.samples) v = marker;
  generator.destination = queue;
  generator.synthesize();
  EXPECT_EQ(generator.destination, queue);
  EXPECT_EQ(table.samples[0], marker);
  EXPECT_FALSE(queue->dequeue(delivered));
  LockFreeQueue::destroy(queue);
}

}  // namespace
