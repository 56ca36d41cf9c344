// The filter step keeps its states doubled and its saturation regrouped for a shorter chain; it
// must give exactly the doubles of the step written out plainly, alone and in both SSE2 lanes,
// including the states at and beyond the limits, zeros of either sign and the highest gains.
#include "voice/filter_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vorn {
namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The step in its plain form: 2 (g + k), the saturation bp + 8 g (q + 2 q bp) with
// q = -bp^2 / 16, and a limit that halves |v + 10| - |v - 10|.
struct PlainStep {
  double lp, bp, hp, band, low;
  bool beyond;  // the saturation landed beyond a limit
};

double plainLimit(double v) { return (std::fabs(v + 10.0) - std::fabs(v - 10.0)) * 0.5; }

PlainStep plainStep(double x, double g, double k, double prev, double bd, double lw) {
  const double a = 1.0 / (1.0 + g * (g + k));
  const double ga = g * a, twoGk = 2.0 * (g + k), eightG = 8.0 * g;
  PlainStep s{};
  s.bp = bd + ga * (x + prev - twoGk * bd - 2.0 * lw);
  s.lp = lw + g * (bd + s.bp);
  s.hp = x - k * s.bp - s.lp;
  const double q = -(s.bp * s.bp) / 16.0;
  const double saturated = s.bp + eightG * (q + 2.0 * q * s.bp);
  s.beyond = std::fabs(saturated) > 10.0;
  s.band = plainLimit(s.beyond ? s.bp : saturated);
  s.low = plainLimit(s.lp);
  return s;
}

struct StepCase {
  double x, g, k, prev, bd, lw;
};

FilterTerms<double> termsOf(double g, double k) {
  const double a = 1.0 / (1.0 + g * (g + k));
  return {g, k, g * a, g + k, 0.5 * g};
}

// Fixed corners, then random states over the whole range the filter reaches.
std::vector<StepCase> stepCases() {
  std::vector<StepCase> cases = {
      {0.0, 0.1, 1.414, 0.0, 0.0, 0.0},        // all zero
      {-0.0, 0.1, 1.414, -0.0, -0.0, -0.0},    // negative zeros
      {0.0, 0.1, 1.414, 0.0, -0.0, 0.0},       // bp of -0
      {1.0, 3.0, 1.414, 1.0, -10.0, 10.0},     // high gain, band at the negative limit
      {-1.0, 2.9, -0.045, -1.0, 10.0, -10.0},  // overshoot past the opposite limit
      {1.0, 0.5, -0.045, 1.0, 10.0, 10.0},     // saturation beyond +10
      {5e-6, 1e-4, 2.0, 5e-6, 5e-6, 5e-6},     // the denormal guard's floor, lowest cutoff
      {2.0, 1.5, 0.0, -2.0, 9.999999, -9.999999},
  };
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> input(-2.0, 2.0), state(-10.0, 10.0), gain(0.0003, 3.1),
      damping(-0.05, 2.0);
  for (int i = 0; i < 200000; ++i) {
    cases.push_back({input(random), gain(random), damping(random), input(random), state(random),
                     state(random)});
  }
  return cases;
}

void expectSame(double got, double want, const char* what, std::size_t i) {
  ASSERT_EQ(bitsOf(got), bitsOf(want))
      << what << " differs in case " << i << ": " << got << " for " << want;
}

TEST(FilterStepTest, DoubledStatesGiveThePlainStepsDoubles) {
  const std::vector<StepCase> cases = stepCases();
  int beyond = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const StepCase& c = cases[i];
    const PlainStep want = plainStep(c.x, c.g, c.k, c.prev, c.bd, c.lw);
    beyond += want.beyond ? 1 : 0;
    double prev = c.prev, band2 = 2.0 * c.bd, low2 = 2.0 * c.lw, lp, bp, hp;
    filterStep(c.x, termsOf(c.g, c.k), prev, band2, low2, lp, bp, hp);
    expectSame(lp, want.lp, "lowpass", i);
    expectSame(bp, want.bp, "bandpass", i);
    expectSame(hp, want.hp, "highpass", i);
    // The plain limit's halving erases the sign of a zero; the doubled state keeps +0 as well.
    expectSame(band2 * 0.5, want.band, "band state", i);
    expectSame(low2 * 0.5, want.low, "low state", i);
    expectSame(prev, c.x, "previous input", i);
  }
  EXPECT_GT(beyond, 1000) << "the cases must reach the saturation's other branch";
}

#if defined(__SSE2__)
TEST(FilterStepTest, EachLaneOfAPairGivesThePlainStepsDoubles) {
  const std::vector<StepCase> cases = stepCases();
  // Neighbouring cases share a register, so a lane beyond the limits meets one within them.
  for (std::size_t i = 0; i + 1 < cases.size(); i += 2) {
    const StepCase& a = cases[i];
    const StepCase& b = cases[i + 1];
    const FilterTerms<double> ta = termsOf(a.g, a.k), tb = termsOf(b.g, b.k);
    const FilterTerms<DoublePair> terms = {
        {ta.g, tb.g}, {ta.k, tb.k}, {ta.ga, tb.ga}, {ta.gk, tb.gk}, {ta.halfG, tb.halfG}};
    DoublePair prev(a.prev, b.prev), band2(2.0 * a.bd, 2.0 * b.bd), low2(2.0 * a.lw, 2.0 * b.lw);
    DoublePair lp, bp, hp;
    filterStep(DoublePair(a.x, b.x), terms, prev, band2, low2, lp, bp, hp);
    for (int lane = 0; lane < 2; ++lane) {
      const StepCase& c = lane == 0 ? a : b;
      const PlainStep want = plainStep(c.x, c.g, c.k, c.prev, c.bd, c.lw);
      auto at = [lane](DoublePair v) { return lane == 0 ? v.lane0() : v.lane1(); };
      expectSame(at(lp), want.lp, "lowpass", i + lane);
      expectSame(at(bp), want.bp, "bandpass", i + lane);
      expectSame(at(hp), want.hp, "highpass", i + lane);
      expectSame(at(band2) * 0.5, want.band, "band state", i + lane);
      expectSame(at(low2) * 0.5, want.low, "low state", i + lane);
    }
  }
}
#endif

}  // namespace
}  // namespace vorn
