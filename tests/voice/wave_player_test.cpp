// The wave player and the oscillator: rates, increments and levels; band-limited steps; table
// crossfades; the double player.
#include "voice/wave_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/oscillator.h"
#include "voice/step_table.h"
#include "voice/synth_settings.h"

namespace vorn {
namespace {

constexpr std::uint32_t unity = 1u << 28;  // pitch factor 1.0
constexpr double rate44100 = 4294967296.0 / 44100.0;

// phaseScale is process-wide: every test sets its own and puts the old one back.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedScale = phaseScale.load();
    phaseScale = rate44100;
  }
  void TearDown() override { phaseScale = savedScale; }

  // A table whose level L holds the constant perLevel[L] in every entry.
  static WaveTable levelConstants(const std::int16_t (&perLevel)[WaveTable::levels]) {
    WaveTable t{};
    for (int l = 0; l < WaveTable::levels; ++l) std::fill_n(t.level(l), 256, perLevel[l]);
    return t;
  }
  static WaveTable constant(std::int16_t v) { return levelConstants({v, v, v, v, v, v, v, v}); }
  static void give(WavePlayer& p, WaveTable& from, WaveTable& to, double frequency) {
    p.supply.currentTable = &from;
    p.supply.nextTable = &to;
    p.supply.frequency = frequency;
  }
  std::vector<float> render(WavePlayer& p, int n, std::uint32_t factor = unity) {
    std::vector<float> out(n, -1.0f);
    const std::vector<std::uint32_t> factors(n, factor);
    for (int done = 0; done < n; done += 32) {
      p.render(out.data() + done, std::min(32, n - done), factors.data() + done);
    }
    return out;
  }

  double savedScale = 0.0;
  OscSettings settings;
  JobContext jobs;  // rendering never touches its queues
};

TEST_F(PlayerTest, RateIncrementAndLevel) {
  const struct {
    double hz;
    std::uint32_t factor;
    std::uint32_t rate;  // 0: not checked
    std::uint32_t inc;   // 0: not checked
    int level;
  } cases[] = {
      {440.0, unity, 42852281u, 42852272u, 2},  // shift 26: 64 entries per period
      {100.0, unity, 0, 0, 0},
      {200.0, unity, 0, 0, 1},
      {11025.0, unity, 1073741824u, 1073741824u, 7},  // a quarter of the rate: constant only
      {5000.0, 8u << 28, 0, maxIncrement, 7},         // factor 8 runs into the cap
      {-440.0, unity, 4252115015u, maxIncrement, 7},  // two's complement rate, capped
  };
  for (const auto& c : cases) {
    const std::uint32_t r = playerRate(c.hz);
    const std::uint32_t inc = sampleIncrement(c.factor, r);
    if (c.rate != 0) {
      EXPECT_EQ(r, c.rate) << c.hz << " Hz";
    }
    if (c.inc != 0) {
      EXPECT_EQ(inc, c.inc) << c.hz << " Hz";
    }
    EXPECT_EQ(levelOf(inc), c.level) << c.hz << " Hz";
  }
  // The cap lies between h = 0x074198AB (kept, times 16) and 0x074198AC (held at the cap).
  EXPECT_EQ(sampleIncrement(unity, 0x74198AB0u), 0x74198AB0u);
  EXPECT_EQ(sampleIncrement(unity, 0x74198AC0u), maxIncrement);
  EXPECT_EQ(sampleIncrement(unity, 0xFFFFFFFFu), maxIncrement);
  EXPECT_EQ(maxIncrement, 1947830960u);
  // Level edges: 2^24 - 1 is the last increment of level 0, 2^24 the first of level 1.
  EXPECT_EQ(levelOf(0), 0);
  EXPECT_EQ(levelOf((1u << 24) - 1), 0);
  EXPECT_EQ(levelOf(1u << 24), 1);
  EXPECT_EQ(levelOf(maxIncrement), 7);
}

TEST_F(PlayerTest, ConstantTableSettlesAtTheLevelOfThePitch) {
  // Each level holds its own constant, so the settled output names the level that was read.
  WaveTable t = levelConstants({100, 200, 300, 400, 500, 600, 700, 800});
  const struct {
    double hz;
    std::int16_t settled;
  } cases[] = {{100.0, 100}, {200.0, 200}, {440.0, 300}, {11025.0, 800}, {20000.0, 800}};
  for (const auto& c : cases) {
    WavePlayer p(settings, jobs);
    ASSERT_TRUE(p.ok());
    give(p, t, t, c.hz);
    const std::vector<float> out = render(p, 96);
    // The first sample loads the table value as a step from 0: at most half done during its
    // first 8 samples, complete 16 samples later.
    for (int i = 0; i < 8; ++i) EXPECT_LE(out[i], c.settled * 0.5f) << c.hz << " Hz, " << i;
    for (int i = 16; i < 96; ++i) EXPECT_EQ(out[i], c.settled) << c.hz << " Hz, " << i;
    EXPECT_EQ(p.phase, 96u * sampleIncrement(unity, playerRate(c.hz)));
  }
}

TEST_F(PlayerTest, JumpRisesAlongTheStep) {
  // Rate 65536 Hz and 128 Hz give an increment of 2^23: one table index per two samples at
  // level 0, and each start phase below puts the index boundary off/64 of a sample behind the
  // sample that crosses it.
  phaseScale = 4294967296.0 / 65536.0;
  WaveTable t{};
  std::fill_n(t.level(0) + 128, 128, std::int16_t{8000});
  double largest = 0.0;
  for (std::uint32_t off = 0; off < 64; ++off) {
    WavePlayer p(settings, jobs);
    give(p, t, t, 128.0);
    p.phase = (112u << 24) + off * (1u << 17);
    const std::vector<float> out = render(p, 96);
    const int jump = 31;  // index 128 is reached by the 32nd sample
    for (int i = 0; i < jump; ++i) ASSERT_EQ(out[i], 0.0f) << off;
    int crossing = -1;
    float peak = 0.0f;
    for (int k = 0; k < 16; ++k) {
      const float y = out[jump + k];
      // d = 8000 / 8 = 1000 in the ring's scale: the output follows the table up to rounding.
      EXPECT_NEAR(y, 8000.0 * stepTable()[64 * k + off] / 32768.0, 1.0) << off << ", " << k;
      if (crossing < 0 && y >= 4000.0f) crossing = k;
      peak = std::max(peak, y);
    }
    EXPECT_GE(crossing, 7) << off;
    EXPECT_LE(crossing, 8) << off;
    EXPECT_GT(peak, 8000.0f * 1.04f) << off;
    largest = std::max(largest, peak / 8000.0 - 1.0);
    for (int i = jump + 16; i < 96; ++i) ASSERT_EQ(out[i], 8000.0f) << off << ", " << i;
  }
  EXPECT_NEAR(largest, 0.072, 0.001);
}

TEST_F(PlayerTest, CrossfadeEndsOnTheNewTableAt32IndexChanges) {
  phaseScale = 4294967296.0 / 65536.0;  // increment 2^23 at 128 Hz: an index change per 2 samples
  WaveTable oldTable = constant(1000);
  WaveTable newTable = constant(5000);
  WavePlayer p(settings, jobs);
  give(p, oldTable, newTable, 128.0);
  p.supply.fadeStep = 0;  // as when the supply has just taken newTable
  const std::int32_t ramp[32] = {0,   2,   9,   22,  38,  60,  86,  116,  149,  187, 227,
                                 270, 316, 363, 412, 461, 511, 562, 611,  660,  707, 753,
                                 796, 836, 874, 907, 937, 963, 985, 1001, 1014, 1021};
  const std::uint32_t one = unity;
  float out = 0.0f;
  std::int32_t previous = 0;
  // Index changes 0..31 (counted from 0) mix the tables along the ramp; change 32 reads the
  // new table alone.
  while (p.supply.fadeStep <= 32) {
    const std::int32_t before = p.supply.fadeStep;
    p.render(&out, 1, &one);
    if (p.supply.fadeStep == before) continue;
    ASSERT_EQ(p.supply.fadeStep, before + 1);
    const std::int32_t expected = before < 32 ? 1000 + ((4000 * ramp[before]) >> 10) : 5000;
    EXPECT_EQ(p.held, expected) << "change " << before;
    EXPECT_GE(p.held, previous);
    previous = p.held;
  }
  EXPECT_LT(crossfadeRamp(31), 1024);
  EXPECT_EQ(crossfadeRamp(32), 1024);
  EXPECT_EQ(crossfadeRamp(287), 1024);
  // However long a render runs without a block update, it stays on the new table.
  const std::vector<float> rest = render(p, 4000, 4u << 28);
  EXPECT_EQ(rest.back(), 5000.0f);
  EXPECT_LE(p.supply.fadeStep, crossfadeRampSize);
}

TEST_F(PlayerTest, CrossfadeRampIsTheRaisedCosine) {
  for (int i = 0; i < crossfadeRampSize; ++i) {
    const double closed =
        i < 32 ? std::floor((1.0 - std::cos(i * 3.141592653589793 / 32)) * 512) : 1024.0;
    EXPECT_EQ(crossfadeRamp(i), closed) << i;
  }
  EXPECT_EQ(crossfadeRamp(16), 511);  // cos(pi/2) computes slightly above 0
  EXPECT_EQ(crossfadeRampTable()[5], 60);
}

TEST_F(PlayerTest, UnevenChunksRenderTheSameAsWholeSegments) {
  WaveTable saw{};
  for (int l = 0; l < WaveTable::levels; ++l) {
    const int n = 256 >> l;
    for (int j = 0; j < n; ++j) saw.level(l)[j] = static_cast<std::int16_t>(l * 1000 + j * 64);
  }
  WavePlayer whole(settings, jobs);
  WavePlayer pieces(settings, jobs);
  give(whole, saw, saw, 440.0);
  give(pieces, saw, saw, 440.0);
  const std::vector<float> expected = render(whole, 96);
  std::vector<float> got(96, -1.0f);
  const std::vector<std::uint32_t> factors(96, unity);
  int at = 0;
  for (int n : {1, 7, 13, 0, 32, 11, 32}) {
    pieces.render(got.data() + at, n, factors.data() + at);
    at += n;
  }
  ASSERT_EQ(at, 96);
  EXPECT_EQ(got, expected);
}

TEST_F(PlayerTest, PlayerWithoutTableWritesZerosAndKeepsItsPhase) {
  WavePlayer p(settings, jobs);
  p.supply.frequency = 440.0;
  const std::vector<float> out = render(p, 40);
  for (float y : out) EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(p.phase, 0u);
}

class OscillatorTest : public PlayerTest {};

TEST_F(OscillatorTest, ZeroSamplesChangeNothing) {
  WaveTable a = constant(1000);
  WaveTable b = constant(3000);
  Oscillator osc(settings, jobs);
  ASSERT_TRUE(osc.ok());
  settings.dbl.current = 0.5;
  give(osc.mainPlayer, a, b, 440.0);
  give(osc.dblPlayer, b, a, 330.0);
  osc.mainPlayer.supply.fadeStep = 0;
  float out[32];
  const std::uint32_t factors[32] = {unity, unity, unity, unity, unity};
  osc.render(out, 5, factors);

  const WavePlayer* players[] = {&osc.mainPlayer, &osc.dblPlayer};
  struct Snapshot {
    std::uint32_t phase, lastIndex, pos;
    std::int32_t held, fade;
    std::vector<std::int32_t> ring;
  };
  auto snap = [](const WavePlayer& p) {
    return Snapshot{
        p.phase, p.lastIndex,       p.accumulatorPos,
        p.held,  p.supply.fadeStep, std::vector<std::int32_t>(p.accumulator, p.accumulator + 16)};
  };
  std::vector<Snapshot> before;
  for (const WavePlayer* p : players) before.push_back(snap(*p));
  std::fill_n(out, 32, -7.0f);
  osc.render(out, 0, nullptr);  // reads no pitch factor
  for (float y : out) EXPECT_EQ(y, -7.0f);
  for (int i = 0; i < 2; ++i) {
    const Snapshot now = snap(*players[i]);
    EXPECT_EQ(now.phase, before[i].phase);
    EXPECT_EQ(now.lastIndex, before[i].lastIndex);
    EXPECT_EQ(now.pos, before[i].pos);
    EXPECT_EQ(now.held, before[i].held);
    EXPECT_EQ(now.fade, before[i].fade);
    EXPECT_EQ(now.ring, before[i].ring);
  }
}

TEST_F(OscillatorTest, DoublePlayerAddsAtTheDblLevel) {
  WaveTable main = constant(1000);
  WaveTable dbl = constant(3000);
  const struct {
    bool mainHasTable;
    double level;
    float settled;
  } cases[] = {{true, 0.25, 1750.0f},
               {false, 0.25, 750.0f},
               {false, 0.5, 1500.0f},
               {true, 0.0, 1000.0f},
               {false, 0.0, 0.0f}};
  for (const auto& c : cases) {
    Oscillator osc(settings, jobs);
    settings.dbl.current = c.level;
    if (c.mainHasTable) give(osc.mainPlayer, main, main, 440.0);
    give(osc.dblPlayer, dbl, dbl, 445.0);
    std::vector<float> out(64, -1.0f);
    const std::vector<std::uint32_t> f(64, unity);
    for (int at = 0; at < 64; at += 32) osc.render(out.data() + at, 32, f.data() + at);
    for (int i = 16; i < 64; ++i) EXPECT_EQ(out[i], c.settled) << c.level << ", " << i;
    // With dbl 0 the double player is never rendered: its phase and ring stay untouched.
    EXPECT_EQ(osc.dblPlayer.phase == 0u, c.level == 0.0) << c.level;
    EXPECT_EQ(osc.mainPlayer.phase == 0u, !c.mainHasTable) << c.level;
  }
}

}  // namespace
}  // namespace vorn
