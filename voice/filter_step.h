// One sample of the voice filter's recurrence, written once for a double and for a pair of
// doubles in one SSE2 register (two voices side by side). Each lane of a pair performs exactly
// the operations of the scalar step in exactly its order, each rounded as one IEEE double
// operation, so a voice filtered in a pair gives the same bits as a voice filtered alone.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wavegen/absolute.h"

namespace vorn {

inline constexpr double filterInputScale = 1.0 / 32768.0;  // audio scale +-32768 -> +-1
inline constexpr double filterOutputScale = 32768.0;
inline constexpr double filterStateLimit = 10.0;           // both integrator states stay in +-10

// The coefficients of one block, as scalars or lanes: g the integrators' gain at the
// pre-warped cutoff (tan pi fc), k the damping, ga = g / (1 + g (g + k)) which solves the
// implicit step for the band state, twoGk = 2 (g + k), eightG = 8 g.
template <class V>
struct FilterTerms {
  V g, k, ga, twoGk, eightG;
};

// v limited to [-10, 10] without a branch.
template <class V>
[[gnu::always_inline]] inline V filterLimit(V v) noexcept {
  return (absolute(v + V(filterStateLimit)) - absolute(v - V(filterStateLimit))) * V(0.5);
}

// saturated where it stays within the limits, else fallback (the same choice for NaN: keep
// saturated).
[[gnu::always_inline]] inline double withinLimitsOr(double saturated, double fallback) noexcept {
  return absolute(saturated) > filterStateLimit ? fallback : saturated;
}

// One step from the states prev (x[n-1]), bd (bp[n-1]) and lw (lp[n-1]) with the scaled input
// x; gives the three outputs, scaled to +-1, and leaves the next states. Always inlined: as a
// call its states would travel through memory, on the very chain that sets the filter's speed.
template <class V>
[[gnu::always_inline]] inline void filterStep(V x, const FilterTerms<V>& c, V& prev, V& bd, V& lw, V& lp, V& bp,
                V& hp) noexcept {
  bp = bd + c.ga * (x + prev - c.twoGk * bd - V(2.0) * lw);
  lp = lw + c.g * (bd + bp);
  hp = x - c.k * bp - lp;
  // Soft saturation of the stored band state only, bp - g (bp^2 / 2 + bp^3): the outputs stay
  // clean, the resonance is tamed as the band level grows.
  const V q = -(bp * bp) / V(16.0);
  const V saturated = bp + c.eightG * (q + V(2.0) * q * bp);
  // The step is explicit: at a high cutoff (g near 3) a loud band overshoots past the opposite
  // limit, and band -10 then yields bp near +10, which saturates back to -10: a state that
  // holds a constant 10x full scale even at ordinary damping, until the cutoff drops. Where
  // the step would land beyond a limit the band keeps its own (limited) value instead.
  bd = filterLimit(withinLimitsOr(saturated, bp));
  lw = filterLimit(lp);
  prev = x;
}

#if defined(__SSE2__)
// Two doubles, lane 0 and lane 1, with the arithmetic filterStep uses.
struct DoublePair {
  __m128d v;
  DoublePair() noexcept : v(_mm_setzero_pd()) {}
  explicit DoublePair(__m128d lanes) noexcept : v(lanes) {}
  DoublePair(double both) noexcept : v(_mm_set1_pd(both)) {}  // NOLINT: broadcasts constants
  DoublePair(double lane0, double lane1) noexcept : v(_mm_set_pd(lane1, lane0)) {}
  double lane0() const noexcept { return _mm_cvtsd_f64(v); }
  double lane1() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline DoublePair operator+(DoublePair a, DoublePair b) noexcept {
  return DoublePair(_mm_add_pd(a.v, b.v));
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept {
  return DoublePair(_mm_sub_pd(a.v, b.v));
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept {
  return DoublePair(_mm_mul_pd(a.v, b.v));
}
inline DoublePair operator/(DoublePair a, DoublePair b) noexcept {
  return DoublePair(_mm_div_pd(a.v, b.v));
}
// Negation flips the sign bit, as the scalar negation does.
inline DoublePair operator-(DoublePair a) noexcept {
  return DoublePair(_mm_xor_pd(a.v, _mm_set1_pd(-0.0)));
}
inline DoublePair absolute(DoublePair a) noexcept {
  return DoublePair(_mm_andnot_pd(_mm_set1_pd(-0.0), a.v));
}
// Per lane as the scalar form: the comparison is false for NaN, which keeps saturated.
[[gnu::always_inline]] inline DoublePair withinLimitsOr(DoublePair saturated,
                                                        DoublePair fallback) noexcept {
  const __m128d beyond = _mm_cmpgt_pd(absolute(saturated).v, _mm_set1_pd(filterStateLimit));
  return DoublePair(_mm_or_pd(_mm_and_pd(beyond, fallback.v), _mm_andnot_pd(beyond, saturated.v)));
}
#endif

}  // namespace vorn
