// The lane types the voice filter runs on: one double (a voice alone), a pair of doubles in an
// SSE2 register and a quad of doubles in an AVX register (voices side by side), with the few
// operations the filter's step and its block loop need, each the same IEEE double operation per
// lane as on a double. A voice filtered in any lane therefore gives the bits it gives alone.
#pragma once

#include <cstdint>

#include "voice/instruction_sets.h"
#include "wavegen/absolute.h"

#if VORN_SSE2
#include <emmintrin.h>
#endif

namespace vorn {

// Scalar forms of the lane operations, so that code written once over the lane type also runs
// on a plain double. A mask of one lane is a bool.
inline bool greaterThan(double a, double b) noexcept { return a > b; }
inline bool lessThan(double a, double b) noexcept { return a < b; }
inline bool anyLane(bool m) noexcept { return m; }
inline double select(bool m, double ifSet, double otherwise) noexcept {
  return m ? ifSet : otherwise;
}

template <class V>
inline constexpr int lanesOf = sizeof(V) / sizeof(double);

#if VORN_SSE2
// Two doubles, lane 0 and lane 1.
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
inline __m128d greaterThan(DoublePair a, DoublePair b) noexcept { return _mm_cmpgt_pd(a.v, b.v); }
inline __m128d lessThan(DoublePair a, DoublePair b) noexcept { return _mm_cmplt_pd(a.v, b.v); }
inline bool anyLane(__m128d m) noexcept { return _mm_movemask_pd(m) != 0; }
inline DoublePair select(__m128d m, DoublePair ifSet, DoublePair otherwise) noexcept {
  return DoublePair(_mm_or_pd(_mm_and_pd(m, ifSet.v), _mm_andnot_pd(m, otherwise.v)));
}

// The lanes from or into consecutive doubles, element by element: on a small local array the
// compiler then keeps the elements in registers (a vector load of lanes just stored one by one
// would wait for the stores). Code that took a lane's address would keep the whole register in
// memory, on the filter's chain.
inline DoublePair loadLanes(const double* from, DoublePair*) noexcept {
  return DoublePair(from[0], from[1]);
}
inline void storeLanes(DoublePair v, double* to) noexcept {
  to[0] = v.lane0();
  to[1] = v.lane1();
}
// The lanes rounded to float32 into out[0] and out[1].
inline void storeFloats(DoublePair v, float* const* out, int i) noexcept {
  const __m128 f = _mm_cvtpd_ps(v.v);
  _mm_store_ss(out[0] + i, f);
  _mm_store_ss(out[1] + i, _mm_shuffle_ps(f, f, 1));
}
inline DoublePair loadFloats(float* const* in, int i, DoublePair*) noexcept {
  return DoublePair(static_cast<double>(in[0][i]), static_cast<double>(in[1][i]));
}

// Four doubles, the lanes of one AVX register. Written with the compiler's vector extension, so
// that the same code compiles in every copy: in the AVX2 copies (voice/avx2_copy.h) each
// operation is one ymm instruction, elsewhere two SSE2 ones. Passes on quads run only with the
// AVX2 copies.
struct alignas(32) DoubleQuad {
  using Vector = double __attribute__((vector_size(32)));
  using Bits = std::int64_t __attribute__((vector_size(32)));
  Vector v;
  DoubleQuad() noexcept : v(Vector{0.0, 0.0, 0.0, 0.0}) {}
  explicit DoubleQuad(const Vector& lanes) noexcept : v(lanes) {}     // by reference: see QuadMask
  DoubleQuad(double all) noexcept : v(Vector{all, all, all, all}) {}  // NOLINT: broadcasts
};

inline DoubleQuad operator+(DoubleQuad a, DoubleQuad b) noexcept { return DoubleQuad(a.v + b.v); }
inline DoubleQuad operator-(DoubleQuad a, DoubleQuad b) noexcept { return DoubleQuad(a.v - b.v); }
inline DoubleQuad operator*(DoubleQuad a, DoubleQuad b) noexcept { return DoubleQuad(a.v * b.v); }
inline DoubleQuad operator/(DoubleQuad a, DoubleQuad b) noexcept { return DoubleQuad(a.v / b.v); }
inline DoubleQuad operator-(DoubleQuad a) noexcept { return DoubleQuad(-a.v); }
// A vector cast keeps the bits.
inline DoubleQuad absolute(DoubleQuad a) noexcept {
  constexpr std::int64_t magnitude = 0x7fffffffffffffffLL;
  return DoubleQuad((DoubleQuad::Vector)((DoubleQuad::Bits)a.v & magnitude));
}
// All ones in the lanes where a comparison holds, kept in a struct: a bare 32-byte vector as a
// result would change the calling convention between the copies.
struct QuadMask {
  DoubleQuad::Bits m;
};
inline QuadMask greaterThan(DoubleQuad a, DoubleQuad b) noexcept { return {a.v > b.v}; }
inline QuadMask lessThan(DoubleQuad a, DoubleQuad b) noexcept { return {a.v < b.v}; }
// The sign bits of both halves folded into one pair: a vextractf128, an OR and a vmovmskpd
// in the AVX2 copies.
inline bool anyLane(QuadMask m) noexcept {
  const __m128i low = _mm_set_epi64x(m.m[1], m.m[0]);
  const __m128i high = _mm_set_epi64x(m.m[3], m.m[2]);
  return _mm_movemask_pd(_mm_castsi128_pd(_mm_or_si128(low, high))) != 0;
}
inline DoubleQuad select(QuadMask m, DoubleQuad ifSet, DoubleQuad otherwise) noexcept {
  return DoubleQuad(m.m != 0 ? ifSet.v : otherwise.v);
}

inline DoubleQuad loadLanes(const double* from, DoubleQuad*) noexcept {
  return DoubleQuad(DoubleQuad::Vector{from[0], from[1], from[2], from[3]});
}
inline void storeLanes(DoubleQuad v, double* to) noexcept {
  for (int l = 0; l < 4; ++l) to[l] = v.v[l];
}
inline void storeFloats(DoubleQuad v, float* const* out, int i) noexcept {
  using Floats = float __attribute__((vector_size(16)));
  const Floats f = __builtin_convertvector(v.v, Floats);
  for (int l = 0; l < 4; ++l) out[l][i] = f[l];
}
inline DoubleQuad loadFloats(float* const* in, int i, DoubleQuad*) noexcept {
  using Floats = float __attribute__((vector_size(16)));
  const Floats f{in[0][i], in[1][i], in[2][i], in[3][i]};
  return DoubleQuad(__builtin_convertvector(f, DoubleQuad::Vector));
}
#endif

inline double loadLanes(const double* from, double*) noexcept { return from[0]; }
inline void storeLanes(double v, double* to) noexcept { to[0] = v; }
inline void storeFloats(double v, float* const* out, int i) noexcept {
  out[0][i] = static_cast<float>(v);
}
inline double loadFloats(float* const* in, int i, double*) noexcept {
  return static_cast<double>(in[0][i]);
}

// v with every lane whose magnitude is below floor set to +floor. Rare while a voice sounds (it
// keeps the filter's states off the denormal range in silence), so a branch the processor
// predicts away, off the states' chain.
template <class V>
[[gnu::always_inline]] inline void raiseTiny(V& v, double floor) noexcept {
  const auto tiny = lessThan(absolute(v), V(floor));
  if (anyLane(tiny)) [[unlikely]]
    v = select(tiny, V(floor), v);
}

}  // namespace vorn
