// The wave player and the oscillator: rates, increments and levels; band-limited steps; table
// crossfades; the double player.
#include "voice/wave_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "voice/avx2_copy.h"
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

  // Random tables, pitches and chunks against referenceRender, bit for bit (defined below).
  void matchPlainArithmetic();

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

// A plain rendering of the playback arithmetic, kept here as the yardstick for the optimized
// player: the 16-slot ring with its moving position, one integer division and one 16-tap step
// per index change, and the crossfade ramp recomputed from its closed form. It works on a
// WavePlayer's own fields, so the two can be compared sample by sample and state by state.
void referenceRender(WavePlayer& p, float* out, int count, const std::uint32_t* factors) {
  if (count == 0) return;
  if (p.supply.currentTable == nullptr) {
    std::fill_n(out, count, 0.0f);
    return;
  }
  const double product = p.supply.frequency * phaseScale.load();
  const auto rate = static_cast<std::uint32_t>(static_cast<std::int64_t>(product));
  auto increment = [rate](std::uint32_t factor) {
    const std::uint64_t h = (std::uint64_t{factor} * rate) >> 32;
    return h > 0x074198ABu ? 0x74198AB0u : static_cast<std::uint32_t>(h * 16);
  };
  const std::uint32_t last = increment(factors[count - 1]);
  int m = -1;  // highest set bit
  for (int bit = 0; bit < 32; ++bit) {
    if ((last >> bit) & 1u) m = bit;
  }
  const int level = m < 23 ? 0 : m - 23;
  const int shift = 24 + level;
  const std::uint32_t mask = static_cast<std::uint32_t>((std::uint64_t{1} << shift) - 1);
  const std::int16_t* a = p.supply.currentTable->level(level);
  const std::int16_t* b = p.supply.nextTable->level(level);
  const std::int32_t* steps = stepTable();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t inc = increment(factors[i]);
    p.phase += inc;
    const std::uint32_t idx = p.phase >> shift;
    if (idx != p.lastIndex) {
      p.lastIndex = idx;
      const int f = p.supply.fadeStep;
      const std::int32_t ramp = f < 32 ? static_cast<std::int32_t>(std::floor(
                                             (1.0 - std::cos(f * std::numbers::pi / 32)) * 512))
                                       : 1024;
      const std::int32_t s = a[idx] + (((b[idx] - a[idx]) * ramp) >> 10);
      if (f < crossfadeRampSize) ++p.supply.fadeStep;
      const std::int32_t d = (s - p.held) >> 3;
      const std::uint32_t q = (p.phase & mask) / std::max<std::uint32_t>(1, inc >> 6);
      const std::uint32_t frac = q & 63;
      for (std::uint32_t k = 0; k < 16; ++k) {
        p.accumulator[(p.accumulatorPos + k) & 15] += (steps[64 * k + frac] * d) >> 4;
      }
      p.held = s;
    }
    out[i] = static_cast<float>(p.accumulator[p.accumulatorPos] >> 8);
    p.accumulator[p.accumulatorPos] = p.held * 256;
    p.accumulatorPos = (p.accumulatorPos + 1) & 15;
  }
}

// Deterministic on every platform, unlike the standard distributions.
struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }
};

// Tables of several kinds: full-range noise (extreme steps), saws, constants, sparse jumps.
std::vector<WaveTable> randomTables(Rng& rng, int n) {
  std::vector<WaveTable> tables(n);
  for (int t = 0; t < n; ++t) {
    const std::uint32_t kind = static_cast<std::uint32_t>(t) % 4;
    for (int j = 0; j < WaveTable::levels * WaveTable::levelSize; ++j) {
      std::int32_t v = 0;
      switch (kind) {
        case 0:
          v = static_cast<std::int32_t>(rng.next() >> 16) - 32768;
          break;
        case 1:
          v = -30000 + (j % 256) * 235 + static_cast<std::int32_t>(rng.below(50));
          break;
        case 2:
          v = (rng.below(8) == 0) ? 32767 : -32768;
          break;
        default:
          v = (j % 256) < 100 ? 8000 : -12345;
          break;
      }
      tables[t].samples[j] = static_cast<std::int16_t>(v);
    }
  }
  return tables;
}

// Pitch factors of several kinds: steady, LFO-like drifts, per-sample jumps anywhere in the
// 32-bit range (level changes inside a segment, the increment cap), zero, and a pitch that is
// steady for 32 samples at a time but jumps between them (a long render whose level, taken
// from its last sample, does not suit its first 32 samples).
void randomFactors(Rng& rng, std::uint32_t* f, int n) {
  const std::uint32_t kind = rng.below(7);
  const std::uint32_t base = static_cast<std::uint32_t>(unity * rng.uniform(0.25, 4.0));
  const std::uint32_t other = static_cast<std::uint32_t>(unity * rng.uniform(0.01, 8.0));
  const auto slope = static_cast<std::int32_t>(rng.next() >> 18) - 8192;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        f[i] = base;
        break;
      case 1:
        f[i] = base + static_cast<std::uint32_t>(slope * i);
        break;
      case 2:
        f[i] = rng.next();
        break;
      case 3:
        f[i] = base + (rng.next() >> 20);
        break;
      case 4:
        f[i] = rng.below(4) == 0 ? 0u : unity * (1u + rng.below(8));
        break;
      case 5:
        f[i] = (rng.next() >> rng.below(32));
        break;
      default:
        f[i] = (i / 32) % 2 == 0 ? other : base;
        break;
    }
  }
}

double randomFrequency(Rng& rng) {
  switch (rng.below(8)) {
    case 0:
      return rng.uniform(0.0, 0.002);  // increments below 64: divisor 1
    case 1:
      return rng.uniform(-3000.0, 0.0);  // two's complement rates
    case 2:
      return rng.uniform(5000.0, 30000.0);  // high levels and the cap
    case 3:
      return 0.0;
    default:
      return std::exp(rng.uniform(std::log(8.0), std::log(5000.0)));
  }
}

bool sameBits(const float* x, const float* y, int n) {  // also tells -0 from +0
  return std::memcmp(x, y, sizeof(float) * static_cast<std::size_t>(n)) == 0;
}

void expectSameState(const WavePlayer& got, const WavePlayer& want, int step) {
  ASSERT_EQ(got.phase, want.phase) << step;
  ASSERT_EQ(got.lastIndex, want.lastIndex) << step;
  ASSERT_EQ(got.held, want.held) << step;
  ASSERT_EQ(got.accumulatorPos, want.accumulatorPos) << step;
  ASSERT_EQ(got.supply.fadeStep, want.supply.fadeStep) << step;
  for (int k = 0; k < 16; ++k) ASSERT_EQ(got.accumulator[k], want.accumulator[k]) << step;
}

// A block's worth of what the supply and the voice may change between two renders: a new
// frequency, a new table to fade into, and the length of the render (mostly 32, the voice's
// segment; sometimes shorter, as at a note start; sometimes longer than one segment).
struct Session {
  Rng& rng;
  std::vector<WaveTable>& tables;
  int current = 0, next = 0;
  double frequency = 0.0;

  int block(std::initializer_list<WavePlayer*> players, std::uint32_t* factors) {
    if (rng.below(6) == 0) frequency = randomFrequency(rng);
    const bool fade = rng.below(5) == 0;
    if (fade) {
      current = next;
      next = static_cast<int>(rng.below(static_cast<std::uint32_t>(tables.size())));
    }
    for (WavePlayer* p : players) {
      if (fade) p->supply.fadeStep = 0;
      p->supply.currentTable = &tables[current];
      p->supply.nextTable = &tables[next];
      p->supply.frequency = frequency;
    }
    const std::uint32_t pick = rng.below(10);
    const int n = pick == 0 ? static_cast<int>(rng.below(200))
                            : (pick < 4 ? static_cast<int>(rng.below(33)) : 32);
    randomFactors(rng, factors, n);
    return n;
  }
};

// With each step pass the processor can run (the AVX2 one where it has AVX2, and the SSE2 one).
TEST_F(PlayerTest, MatchesThePlainArithmeticSampleForSample) {
  const bool wide = avx2Copies.load();
  for (const bool pass : {wide, false}) {
    SCOPED_TRACE(pass ? "AVX2 step pass" : "SSE2 step pass");
    avx2Copies = pass;
    matchPlainArithmetic();
  }
  avx2Copies = wide;
}

void PlayerTest::matchPlainArithmetic() {
  const std::int32_t* savedSteps = stepTable();
  Rng rng{12345};
  std::vector<WaveTable> tables = randomTables(rng, 8);
  const double rates[] = {44100.0, 48000.0, 96000.0};
  std::uint64_t checksum = 0;
  for (int run = 0; run < 60; ++run) {
    // Either step table (they hold the same values), as Init chooses it by the rate.
    const double sampleRate = rates[run % 3];
    phaseScale = 4294967296.0 / sampleRate;
    selectStepTable(static_cast<int>(sampleRate));
    WavePlayer fast(settings, jobs);
    WavePlayer slow(settings, jobs);
    fast.phase = slow.phase = rng.next();
    Session session{rng, tables, static_cast<int>(rng.below(8)), static_cast<int>(rng.below(8)),
                    randomFrequency(rng)};
    std::uint32_t factors[200];
    float got[200], want[200];
    for (int step = 0; step < 500; ++step) {
      const int n = session.block({&fast, &slow}, factors);
      std::fill_n(got, 200, -1.0f);
      std::fill_n(want, 200, -1.0f);
      fast.render(got, n, factors);
      referenceRender(slow, want, n, factors);
      ASSERT_TRUE(sameBits(got, want, 200)) << "run " << run << ", step " << step;
      ASSERT_NO_FATAL_FAILURE(expectSameState(fast, slow, step)) << "run " << run;
      for (int i = 0; i < n; ++i) {
        checksum = checksum * 31 + static_cast<std::uint32_t>(static_cast<std::int32_t>(want[i]));
      }
    }
  }
  selectStepTable(savedSteps == stepTableHighRate ? 96000 : 44100);
  // The reference's own output, recorded once: a change to the reference shows here.
  EXPECT_EQ(checksum, 17454365747785677947u);
}

// Single samples whose index boundary lies exactly a multiple of the divisor behind them (and
// one off either side), where a quotient computed inexactly would most likely be one off.
TEST_F(PlayerTest, StepFractionsAtExactMultiplesMatchThePlainArithmetic) {
  phaseScale = 1.0;  // the rate is the frequency itself
  Rng rng{99};
  WaveTable t{};
  for (int l = 0; l < WaveTable::levels; ++l) {
    for (int j = 0; j < 256 >> l; ++j) t.level(l)[j] = static_cast<std::int16_t>(j * 997 % 30011);
  }
  for (int trial = 0; trial < 2000; ++trial) {
    // Increments from 16 up to the cap, spread over all levels.
    const std::uint32_t inc =
        std::max<std::uint32_t>(16, ((rng.next() >> rng.below(28)) % maxIncrement) & ~15u);
    const std::uint32_t y = std::max<std::uint32_t>(1, inc >> 6);
    const int shift = 24 + levelOf(inc);
    const std::uint32_t index = 1 + rng.below((256u >> (shift - 24)) - 1);
    WavePlayer fast(settings, jobs);
    WavePlayer slow(settings, jobs);
    for (WavePlayer* p : {&fast, &slow}) give(*p, t, t, static_cast<double>(inc));
    for (std::uint32_t k = 0; k * y < inc; ++k) {
      for (std::uint32_t x : {k * y, k * y + 1, k * y - 1}) {
        if (x >= inc || x > k * y + 1) continue;  // the boundary must be crossed by this sample
        for (WavePlayer* p : {&fast, &slow}) {
          p->phase = (index << shift) + x - inc;
          p->lastIndex = index - 1;
          p->held = 0;
          std::fill_n(p->accumulator, 16, 0);
        }
        // The sample comes after 0..3 samples of pitch factor 0 (no advance, no index change),
        // so that it takes each lane of a group of four.
        const int n = 1 + static_cast<int>(rng.below(4));
        const std::uint32_t factors[4] = {0, 0, 0, 0};
        std::uint32_t f[4];
        std::copy_n(factors, 4, f);
        f[n - 1] = unity;
        float got[4], want[4];
        fast.render(got, n, f);
        referenceRender(slow, want, n, f);
        ASSERT_TRUE(sameBits(got, want, n)) << inc << ", " << x;
        ASSERT_NO_FATAL_FAILURE(expectSameState(fast, slow, trial)) << inc << ", " << x;
      }
    }
  }
}

// The step position's quotient without an integer division: the double division for any
// operands below 2^31, the multiplicative inverse for every divisor the increment can give.
TEST_F(PlayerTest, StepQuotientsAreTheIntegerQuotients) {
  Rng rng{777};
  constexpr std::uint32_t top = 0x7FFFFFFFu;  // 2^31 - 1, the largest phase AND mask
  auto check = [](std::uint32_t x, std::uint32_t y) {
    ASSERT_EQ(stepQuotient(x, y), x / y) << x << " / " << y;
  };
  // Around every multiple of the divisor and at the ends, for small divisors, divisors near
  // powers of two, and random ones; the closest calls are the exact multiples.
  std::vector<std::uint32_t> divisors;
  for (std::uint32_t y = 1; y <= 4096; ++y) divisors.push_back(y);
  for (int e = 12; e < 31; ++e) {
    for (std::uint32_t y : {(1u << e) - 1, 1u << e, (1u << e) + 1}) divisors.push_back(y);
  }
  for (int i = 0; i < 20000; ++i) divisors.push_back(1 + (rng.next() >> rng.below(32)) % top);
  for (std::uint32_t y : divisors) {
    const std::uint32_t most = top / y;
    for (std::uint32_t k :
         {0u, 1u, 2u, 63u, 64u, 65u, most / 2, most - 1, most, rng.below(most + 1)}) {
      if (k > most) continue;
      const std::uint32_t x = k * y;
      ASSERT_NO_FATAL_FAILURE(check(x, y));
      if (x > 0) {
        ASSERT_NO_FATAL_FAILURE(check(x - 1, y));
      }
      if (x < top) {
        ASSERT_NO_FATAL_FAILURE(check(x + 1, y));
      }
    }
    ASSERT_NO_FATAL_FAILURE(check(top, y));
  }
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t x = (rng.next() >> 1) >> rng.below(31);
    const std::uint32_t y = 1 + ((rng.next() >> 1) >> rng.below(31)) % top;
    ASSERT_NO_FATAL_FAILURE(check(x, y));
  }

  // The inverse: for each divisor up to the cap's, m = multiplier and s = shift meet the
  // bound 2^s <= m * divisor <= 2^s + 2^(s - 31) that makes floor(x * m / 2^s) the quotient of
  // every x below 2^31 (Granlund and Montgomery), and a few quotients are checked as well.
  const std::uint32_t largest = maxIncrement >> 6;
  for (std::uint32_t y = 1; y <= largest; ++y) {
    const StepDivisor inverse(y);
    const std::uint64_t product = std::uint64_t{inverse.multiplier} * y;
    const std::uint64_t low = std::uint64_t{1} << inverse.shift;
    ASSERT_TRUE(inverse.shift >= 31 && inverse.shift <= 62) << y;
    ASSERT_TRUE(product >= low && product - low <= (std::uint64_t{1} << (inverse.shift - 31))) << y;
    if (y % 4099 == 1 || y < 70000) {
      const std::uint32_t most = top / y;
      for (std::uint32_t x : {0u, y - 1, y, most * y - 1, most * y, top, rng.next() >> 1}) {
        ASSERT_EQ(inverse.quotient(x), x / y) << x << " / " << y;
      }
    }
  }
}

class OscillatorTest : public PlayerTest {};

// The oscillator's mix of its two players, with both played by the reference: the main player
// over the whole call, the double player piece by piece through its 32-sample buffer.
TEST_F(OscillatorTest, MatchesThePlainArithmeticWithTheDoublePlayer) {
  Rng rng{4242};
  std::vector<WaveTable> tables = randomTables(rng, 6);
  for (int run = 0; run < 8; ++run) {
    settings.dbl.current = run % 4 == 0 ? 0.0 : rng.uniform(0.0, 1.0);
    const auto weight = static_cast<float>(settings.dbl.current.load());
    Oscillator osc(settings, jobs);
    WavePlayer slowMain(settings, jobs), slowDouble(settings, jobs);
    Session mainSession{rng, tables, 0, 1, randomFrequency(rng)};
    Session doubleSession{rng, tables, 2, 3, randomFrequency(rng)};
    std::uint32_t factors[200], unused[200];
    float got[200], want[200], doubled[32];
    for (int step = 0; step < 300; ++step) {
      const int n = mainSession.block({&osc.mainPlayer, &slowMain}, factors);
      doubleSession.block({&osc.dblPlayer, &slowDouble}, unused);  // same factors for both
      osc.render(got, n, factors);
      referenceRender(slowMain, want, n, factors);
      for (int at = 0; weight != 0.0f && at < n; at += 32) {
        const int piece = std::min(32, n - at);
        referenceRender(slowDouble, doubled, piece, factors + at);
        for (int i = 0; i < piece; ++i) want[at + i] += weight * doubled[i];
      }
      ASSERT_TRUE(sameBits(got, want, n)) << "run " << run << ", step " << step;
      ASSERT_NO_FATAL_FAILURE(expectSameState(osc.mainPlayer, slowMain, step));
      ASSERT_NO_FATAL_FAILURE(expectSameState(osc.dblPlayer, slowDouble, step));
    }
  }
}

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
