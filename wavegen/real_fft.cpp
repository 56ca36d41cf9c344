// The staged 256-point real FFT. Every stage is its own pass over whole buffers and performs
// the operations of the plain algorithm one for one in float32; only the loop shapes are chosen
// for speed, so that g++ runs the long butterfly runs four at a time with SSE2 (the baseline,
// no -march) even at -O2:
// - each stage is a separate function with restrict buffers and a compile-time size, so the
//   compiler knows source and destination never overlap and can unroll the small stages;
// - the twiddles come from stageCos / stageSin, contiguous per stage;
// - within a block, butterflies 1..3 run scalar and 4..n/2-1 form a run whose length is a
//   multiple of four, which the cheap vectoriser of -O2 accepts without a remainder loop;
// - that run stays a loop ("unroll 1") so that -O3 does not unroll it away and vectorise
//   across blocks instead, which would gather every operand from a stride of 2n.
#include "wavegen/real_fft.h"

#include <cmath>

namespace vorn {

namespace {

constexpr float h2 = 0.70710678118654752f;  // sqrt(2) / 2, the one twiddle of the third stage

// Butterfly i (1 <= i < n/2) of a forward stage of size n.
template <int n>
inline void forwardButterfly(const float* __restrict s, float* __restrict d,
                             const float* __restrict c, const float* __restrict sn,
                             int i) noexcept {
  constexpr int half = n / 2;
  float v = s[n + i] * c[i] - s[n + half + i] * sn[i];
  d[i] = s[i] + v;
  d[n - i] = s[i] - v;
  v = s[n + i] * sn[i] + s[n + half + i] * c[i];
  d[n + i] = v + s[half + i];
  d[2 * n - i] = v - s[half + i];
}

// One block of a general forward stage of size n: combines the two half-complex spectra of
// size n at s and s + n into one of size 2n at d.
template <int n>
inline void forwardBlock(const float* __restrict s, float* __restrict d, const float* __restrict c,
                         const float* __restrict sn) noexcept {
  constexpr int half = n / 2;
  d[0] = s[0] + s[n];
  d[n] = s[0] - s[n];
  d[half] = s[half];
  d[n + half] = s[n + half];
  for (int i = 1; i < 4 && i < half; ++i) forwardButterfly<n>(s, d, c, sn, i);
#pragma GCC ivdep
#pragma GCC unroll 1
  for (int i = 4; i < half; ++i) forwardButterfly<n>(s, d, c, sn, i);
}

// A whole forward stage: the blocks at b = 0, 2n, 4n, ... below 256. c and sn point at the
// stage's twiddles, so that c[i] = cos(i pi / n) and sn[i] = sin(i pi / n).
template <int n>
[[gnu::noinline]] void forwardStage(const float* __restrict S, float* __restrict D,
                                    const float* __restrict c,
                                    const float* __restrict sn) noexcept {
  for (int b = 0; b < 256; b += 2 * n) forwardBlock<n>(S + b, D + b, c, sn);
}

// Butterfly i (1 <= i < n/2) of an inverse stage of size n.
template <int n>
inline void inverseButterfly(const float* __restrict s, float* __restrict d,
                             const float* __restrict c, const float* __restrict sn,
                             int i) noexcept {
  constexpr int half = n / 2;
  d[i] = s[i] + s[n - i];
  d[half + i] = s[n + i] - s[2 * n - i];
  const float vr = s[i] - s[n - i];
  const float vi = s[n + i] + s[2 * n - i];
  d[n + i] = vr * c[i] + vi * sn[i];
  d[n + half + i] = vi * c[i] - vr * sn[i];
}

// One block of a general inverse stage of size n: splits a half-complex spectrum of size 2n at s
// into the two of size n at d and d + n (each doubled, as the inverse carries no scaling).
template <int n>
inline void inverseBlock(const float* __restrict s, float* __restrict d, const float* __restrict c,
                         const float* __restrict sn) noexcept {
  constexpr int half = n / 2;
  d[0] = s[0] + s[n];
  d[n] = s[0] - s[n];
  d[half] = 2 * s[half];
  d[n + half] = 2 * s[n + half];
  for (int i = 1; i < 4 && i < half; ++i) inverseButterfly<n>(s, d, c, sn, i);
#pragma GCC ivdep
#pragma GCC unroll 1
  for (int i = 4; i < half; ++i) inverseButterfly<n>(s, d, c, sn, i);
}

template <int n>
[[gnu::noinline]] void inverseStage(const float* __restrict S, float* __restrict D,
                                    const float* __restrict c,
                                    const float* __restrict sn) noexcept {
  for (int b = 0; b < 256; b += 2 * n) inverseBlock<n>(S + b, D + b, c, sn);
}

// The first two radix-2 stages as one radix-4 stage reading x in bit-reversed order.
inline void forwardRadix4(const std::int32_t* __restrict bitReverse, const float* __restrict x,
                          float* __restrict F) noexcept {
  for (int q = 0; q < 64; ++q) {
    const int r = bitReverse[q];
    const float s0 = x[r] + x[r + 128];
    const float s2 = x[r + 64] + x[r + 192];
    F[4 * q] = s0 + s2;
    F[4 * q + 1] = x[r] - x[r + 128];
    F[4 * q + 2] = s0 - s2;
    F[4 * q + 3] = x[r + 64] - x[r + 192];
  }
}

// The third stage (size 4 into 8), whose only twiddle besides 0 and 1 is sqrt(2) / 2.
inline void forwardThird(const float* __restrict F, float* __restrict T) noexcept {
  for (int b = 0; b < 256; b += 8) {
    T[b] = F[b] + F[b + 4];
    T[b + 4] = F[b] - F[b + 4];
    T[b + 2] = F[b + 2];
    T[b + 6] = F[b + 6];
    float v = (F[b + 5] - F[b + 7]) * h2;
    T[b + 1] = F[b + 1] + v;
    T[b + 3] = F[b + 1] - v;
    v = (F[b + 5] + F[b + 7]) * h2;
    T[b + 5] = v + F[b + 3];
    T[b + 7] = v - F[b + 3];
  }
}

inline void inverseThird(const float* __restrict x, float* __restrict T) noexcept {
  for (int b = 0; b < 256; b += 8) {
    T[b] = x[b] + x[b + 4];
    T[b + 4] = x[b] - x[b + 4];
    T[b + 2] = 2 * x[b + 2];
    T[b + 6] = 2 * x[b + 6];
    T[b + 1] = x[b + 1] + x[b + 3];
    T[b + 3] = x[b + 5] - x[b + 7];
    const float vr = x[b + 1] - x[b + 3];
    const float vi = x[b + 5] + x[b + 7];
    T[b + 5] = (vr + vi) * h2;
    T[b + 7] = (vi - vr) * h2;
  }
}

// The radix-4 stage backwards, writing x in bit-reversed order.
inline void inverseRadix4(const std::int32_t* __restrict bitReverse, const float* __restrict T,
                          float* __restrict x) noexcept {
  for (int q = 0; q < 64; ++q) {
    const int r = bitReverse[q];
    const float b0 = T[4 * q] + T[4 * q + 2];
    const float b2 = T[4 * q] - T[4 * q + 2];
    const float b1 = 2 * T[4 * q + 1];
    const float b3 = 2 * T[4 * q + 3];
    x[r] = b0 + b1;
    x[r + 128] = b0 - b1;
    x[r + 64] = b2 + b3;
    x[r + 192] = b2 - b3;
  }
}

}  // namespace

RealFft::RealFft() noexcept : bitReverse{}, cosTable{}, scratch{}, stageCos{}, stageSin{} {
  for (int i = 0; i < 64; ++i) {
    const int v = 4 * i;
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1) << (7 - bit);
    bitReverse[i] = r;
    cosTable[i] = static_cast<float>(std::cos(i * 0.02454369260617026));  // 2 pi i / 256
  }
  for (int n = 8; n <= 128; n *= 2) {
    const int half = n / 2, stride = 128 / n;
    for (int i = 1; i < half; ++i) {
      stageCos[half + i] = cosTable[i * stride];
      stageSin[half + i] = cosTable[(half - i) * stride];
    }
  }
}

void RealFft::forward(const float* x, float* F) noexcept {
  float* T = scratch;
  forwardRadix4(bitReverse, x, F);
  forwardThird(F, T);
  forwardStage<8>(T, F, stageCos + 4, stageSin + 4);
  forwardStage<16>(F, T, stageCos + 8, stageSin + 8);
  forwardStage<32>(T, F, stageCos + 16, stageSin + 16);
  forwardStage<64>(F, T, stageCos + 32, stageSin + 32);
  forwardStage<128>(T, F, stageCos + 64, stageSin + 64);
}

void RealFft::inverse(const float* F, float* x) noexcept {
  float* T = scratch;
  inverseStage<128>(F, x, stageCos + 64, stageSin + 64);
  inverseStage<64>(x, T, stageCos + 32, stageSin + 32);
  inverseStage<32>(T, x, stageCos + 16, stageSin + 16);
  inverseStage<16>(x, T, stageCos + 8, stageSin + 8);
  inverseStage<8>(T, x, stageCos + 4, stageSin + 4);
  inverseThird(x, T);
  inverseRadix4(bitReverse, T, x);
}

void RealFft::rescale(float* buffer) noexcept {
  for (int i = 0; i < 256; ++i) buffer[i] *= 0.00390625f;
}

}  // namespace vorn
