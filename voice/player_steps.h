// The wave player's step pass: every change of the held value noted by the prepare pass
// becomes a band-limited step (a row of the step table times the change) added into a window of
// the next 20 outputs; the four oldest outputs of the window are emitted per group of four
// samples. In SSE2, in AVX2 where the AVX2 copies run, and in plain C++; all give the same
// integers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "voice/avx2_copy.h"
#include "voice/player_pass.h"

namespace vorn::playback {

// The 16 slots after a step pass's n outputs: the steps still to come (tail, from output
// 4 (groups - 1)) onto their bases.
inline void finishRing(const Notes& notes, const std::int32_t* tail, int n, int groups,
                       std::int32_t* next16) noexcept {
  const int skip = n - (group * groups - group);  // tail[skip] is output n
#if VORN_PLAYER_SSE2
  for (int k = 0; k < ringSize; k += group) {
    const __m128i steps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + skip + k));
    const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(notes.base + n + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(next16 + k), _mm_add_epi32(steps, base));
  }
#else
  for (int k = 0; k < ringSize; ++k) next16[k] = tail[skip + k] + notes.base[n + k];
#endif
}

#if VORN_PLAYER_SSE2
// The outputs of the group at sample i (up to n): out = (slot >> 8) as float, where the ring's
// slot of output j holds the steps that reached it onto its base from sample j - 16.
[[gnu::always_inline]] inline void emitGroup(__m128i steps, const Notes& notes, int i, int n,
                                             float* out) noexcept {
  const __m128i slot =
      _mm_add_epi32(steps, _mm_load_si128(reinterpret_cast<const __m128i*>(notes.base + i)));
  const __m128 y = _mm_cvtepi32_ps(_mm_srai_epi32(slot, 8));
  if (i + group <= n) {
    _mm_storeu_ps(out + i, y);
  } else {
    alignas(16) float last[group];
    _mm_store_ps(last, y);
    std::copy_n(last, n - i, out + i);
  }
}
#endif

// The step pass over n prepared samples: writes the n outputs, and the 16 slots that follow
// them (base included) into next16.
// Sparse (1 or 2): no group has more steps than that, and only the positions with a step are
// added (a cheaper pass for low pitches, whose index moves on less than once per sample).
template <int Sparse>
void stepPass(const Notes& notes, const StepLine& line, float* out, int n,
              std::int32_t* next16) noexcept {
  const int groups = (n + group - 1) / group;
  alignas(16) std::int32_t tail[group + ringSize];  // outputs 4G - 4 .. 4G + 15, steps only
#if VORN_PLAYER_SSE2
  const __m128i zero = _mm_setzero_si128();
  // w0..w4: the steps that reach outputs 4g .. 4g + 19, g being the current group.
  __m128i w0 = zero, w1 = zero, w2 = zero, w3 = zero, w4 = zero, emitted = zero;
  const std::int16_t* halves = line.halves;
  for (int g = 0; g < groups; ++g) {
    const int i = group * g;
    const std::int32_t* rows = notes.row + i;
    if constexpr (Sparse > 0) {
      const int slots = slotsOf[notes.steps[g]];
      for (int s = 0; s < Sparse; ++s) {
        const int r = (slots >> (2 * s)) & 3;
        const __m128i dd = _mm_shuffle_epi32(_mm_cvtsi32_si128(notes.pair[i + r]), 0);
        const std::int16_t* lanes = halves + rows[r];
        auto add = [lanes, dd](__m128i& w, int m) {
          const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 8 * m));
          w = _mm_add_epi32(w, _mm_srai_epi32(_mm_madd_epi16(t, dd), 4));
        };
        add(w0, 0);
        add(w1, 1);
        add(w2, 2);
        add(w3, 3);
        add(w4, 4);
      }
    } else {
      const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(notes.pair + i));
      // w += (taps * d) >> 4 for four lanes of the row of the sample at position r.
      auto add = [halves, rows](__m128i& w, int r, int m, __m128i dd) {
        const __m128i t =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + rows[r] + 8 * m));
        w = _mm_add_epi32(w, _mm_srai_epi32(_mm_madd_epi16(t, dd), 4));
      };
      const __m128i d0 = _mm_shuffle_epi32(pairs, 0x00);
      add(w0, 0, 0, d0);  // position 0 reaches outputs 0 .. 15 only
      add(w1, 0, 1, d0);
      add(w2, 0, 2, d0);
      add(w3, 0, 3, d0);
      VORN_PLAYER_KEEP(w0, w1, w2, w3, w4);
      const __m128i d1 = _mm_shuffle_epi32(pairs, 0x55);
      add(w0, 1, 0, d1);
      add(w1, 1, 1, d1);
      add(w2, 1, 2, d1);
      add(w3, 1, 3, d1);
      add(w4, 1, 4, d1);
      VORN_PLAYER_KEEP(w0, w1, w2, w3, w4);
      const __m128i d2 = _mm_shuffle_epi32(pairs, 0xAA);
      add(w0, 2, 0, d2);
      add(w1, 2, 1, d2);
      add(w2, 2, 2, d2);
      add(w3, 2, 3, d2);
      add(w4, 2, 4, d2);
      VORN_PLAYER_KEEP(w0, w1, w2, w3, w4);
      const __m128i d3 = _mm_shuffle_epi32(pairs, 0xFF);
      add(w0, 3, 0, d3);
      add(w1, 3, 1, d3);
      add(w2, 3, 2, d3);
      add(w3, 3, 3, d3);
      add(w4, 3, 4, d3);
      VORN_PLAYER_KEEP(w0, w1, w2, w3, w4);
    }

    emitGroup(w0, notes, i, n, out);
    emitted = w0;
    w0 = w1;
    w1 = w2;
    w2 = w3;
    w3 = w4;
    w4 = zero;
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), emitted);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 4), w0);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 8), w1);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 12), w2);
  _mm_store_si128(reinterpret_cast<__m128i*>(tail + 16), w3);
#else
  std::int32_t steps[chunk + group + ringSize] = {};
  for (int i = 0; i < groups * group; ++i) {
    const std::int32_t d = static_cast<std::int16_t>(notes.pair[i] & 0xFFFF);
    const std::int32_t* taps = line.taps + notes.row[i] / 2 + i % group;  // the unmoved row
    for (int k = 0; k < stepTaps; ++k) steps[i + k] += (taps[k] * d) >> 4;
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<float>((steps[i] + notes.base[i]) >> 8);
  std::copy_n(steps + group * groups - group, group + ringSize, tail);
#endif
  finishRing(notes, tail, n, groups, next16);
}

#if VORN_PLAYER_WIDE
// The step passes in AVX2, the same integers as stepPass<Sparse>: each row's 20 lanes as two
// rows of 8 and one of 4, added into a window of 20 outputs held as (0..7), (8..15) and
// (16..19): three registers where the SSE2 passes need five, so that i686 keeps the window in
// its 8. After each group the window moves on by 4 outputs: two exchanges of 128-bit halves.
// w += (taps * d) >> 4 for the 8 lanes from `at`; dd holds the pair (d, d) in every lane.
[[gnu::target("avx2"), gnu::always_inline]] inline void addRow(__m256i& w, const std::int16_t* at,
                                                               __m256i dd) noexcept {
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  w = _mm256_add_epi32(w, _mm256_srai_epi32(_mm256_madd_epi16(t, dd), 4));
}

// The step of the sample at position r of the group at sample i into the window. Position 0
// reaches outputs 0 .. 15 only: its lanes 16 .. 19 are zeros, skipped where the position is
// known.
[[gnu::target("avx2"), gnu::always_inline]] inline void addStep(const Notes& notes,
                                                                const std::int16_t* halves, int i,
                                                                int r, bool lastLanes, __m256i& low,
                                                                __m256i& high,
                                                                __m128i& last) noexcept {
  const std::int16_t* lanes = halves + notes.row[i + r];
  const __m256i dd = _mm256_set1_epi32(notes.pair[i + r]);
  addRow(low, lanes, dd);
  addRow(high, lanes + 16, dd);
  if (lastLanes) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 32));
    last = _mm_add_epi32(last, _mm_srai_epi32(_mm_madd_epi16(t, _mm256_castsi256_si128(dd)), 4));
  }
  // Each step into the window before the next is loaded: otherwise the compiler sums the
  // steps first, and with the 8 registers of i686 the window then goes through the stack on
  // its chain from group to group (7 % of the 32-bit player's time).
  __asm__("" : "+x"(low), "+x"(high), "+x"(last));
}

template <int Sparse>
[[gnu::target("avx2")]] void stepPassWide(const Notes& notes, const StepLine& line, float* out,
                                          int n, std::int32_t* next16) noexcept {
  const int groups = (n + group - 1) / group;
  alignas(32) std::int32_t tail[group + ringSize];  // outputs 4G - 4 .. 4G + 15, steps only
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  __m128i last = _mm_setzero_si128(), emitted = _mm_setzero_si128();
  const std::int16_t* halves = line.halves;
  for (int g = 0; g < groups; ++g) {
    const int i = group * g;
    if constexpr (Sparse > 0) {
      const int slots = slotsOf[notes.steps[g]];
      for (int s = 0; s < Sparse; ++s) {
        addStep(notes, halves, i, (slots >> (2 * s)) & 3, true, low, high, last);
      }
    } else {
      for (int r = 0; r < group; ++r) addStep(notes, halves, i, r, r > 0, low, high, last);
    }
    const __m128i first = _mm256_castsi256_si128(low);
    emitGroup(first, notes, i, n, out);
    emitted = first;
    low = _mm256_permute2x128_si256(low, high, 0x21);
    high = _mm256_permute2x128_si256(high, _mm256_castsi128_si256(last), 0x21);
    last = _mm_setzero_si128();
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), emitted);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail + 4), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail + 12), high);
  finishRing(notes, tail, n, groups, next16);
}
#endif

// The step pass for the chunk's busiest group: the sparse passes where no group has more than
// one or two steps, in AVX2 where the processor runs the AVX2 copies.
inline void stepPassOf(const Notes& notes, const StepLine& line, float* out, int n,
                       std::int32_t* next16) noexcept {
#if VORN_PLAYER_WIDE
  if (avx2Copies.load(std::memory_order_relaxed)) {
    if (notes.busiest <= 1) return stepPassWide<1>(notes, line, out, n, next16);
    if (notes.busiest == 2) return stepPassWide<2>(notes, line, out, n, next16);
    return stepPassWide<0>(notes, line, out, n, next16);
  }
#endif
  if (notes.busiest <= 1) return stepPass<1>(notes, line, out, n, next16);
  if (notes.busiest == 2) return stepPass<2>(notes, line, out, n, next16);
  stepPass<0>(notes, line, out, n, next16);
}

}  // namespace vorn::playback
