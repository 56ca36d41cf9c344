// The wave player's prepare pass: for each sample of a chunk of at most 32, four at a time, the
// phase increment and the phase, the table index, the step's fraction within the sample, the
// value held after it and that value's change, left in Notes for the step pass.
#pragma once

#include <algorithm>
#include <cstdint>

#include "voice/player_pass.h"

namespace vorn::playback {

// The prepare pass over n samples.
//
// Fading: the crossfade may be under way, or the value held before the chunk may differ from
// table b's at the first sample's index; the values come from nextValue. Otherwise the ramp is
// 1024 throughout, so every index change takes table b's value, and the value held is table b's
// at the current index from the first sample on.
//
// Steady: all n samples (a multiple of 4) have the same increment, below 2^shift. The phases
// then advance by a constant, the fraction's divisor max(1, inc >> 6) is constant and its
// division becomes the multiplication by an inverse (StepDivisor), and every sample crosses at
// most one index boundary. Otherwise each fraction takes one correctly rounded double division
// (stepQuotient: exact for the operands, both below 2^31).
//
// sparse: also note which positions of each group have a step, for the sparse step pass.
template <bool Fading, bool Steady>
void prepare(Run& run, const std::uint32_t* factors, int n, Notes& notes,
             const StepDivisor& inverse, bool sparse) noexcept {
  const int groups = (n + group - 1) / group;
  const std::int32_t* ramp = crossfadeRampTable();
#if VORN_PLAYER_SSE2
  const std::uint32_t phaseBefore = run.phase;
  const std::uint32_t inc = Steady ? sampleIncrement(factors[0], run.rate) : 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i shift = _mm_cvtsi32_si128(run.shift);
  const __m128i mask = _mm_set1_epi32(static_cast<std::int32_t>(run.mask));
  // Steady: the phase advances after 1, 2, 3 and 4 samples, and the divisor's inverse.
  const __m128i advances =
      _mm_setr_epi32(static_cast<std::int32_t>(inc), static_cast<std::int32_t>(2 * inc),
                     static_cast<std::int32_t>(3 * inc), static_cast<std::int32_t>(4 * inc));
  const __m128i multiplier = _mm_set1_epi32(static_cast<std::int32_t>(inverse.multiplier));
  const __m128i quotientShift = _mm_cvtsi32_si128(inverse.shift);
  __m128i ph = _mm_set1_epi32(static_cast<std::int32_t>(run.phase));  // lane 3: the last phase
  __m128i last = _mm_set1_epi32(static_cast<std::int32_t>(run.lastIndex));  // lane 3 likewise
  __m128i held = _mm_set1_epi32(run.held);                                  // lane 3 likewise
  __m128i same = zero;  // minus the count of samples that keep the index of the one before
  Run fader = run;      // the crossfade's scalar state, apart from the notes written
  int busiest = 0;      // the most steps in one group
  const std::int16_t* b = run.b;

  for (int g = 0; g < groups; ++g) {
    const int i = group * g;
    __m128i q;  // the fraction's quotient, per sample
    if constexpr (Steady) {
      ph = _mm_add_epi32(_mm_shuffle_epi32(ph, 0xFF), advances);
      // (x * multiplier) >> shift, on the 64-bit products of the even and of the odd lanes.
      const __m128i x = _mm_and_si128(ph, mask);
      const __m128i even = _mm_srl_epi64(_mm_mul_epu32(x, multiplier), quotientShift);
      const __m128i odd =
          _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), multiplier), quotientShift);
      q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    } else {
      __m128i p;
      if (i + group <= n) {
        p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + i));
      } else {
        alignas(16) std::uint32_t rest[group] = {};
        std::copy_n(factors + i, n - i, rest);
        p = _mm_load_si128(reinterpret_cast<const __m128i*>(rest));
      }
      // h = the upper 32 bits of p * rate; the increment h * 16, or the cap when h > cap / 16
      // (an unsigned comparison, made signed by flipping the top bits).
      const __m128i rate = _mm_set1_epi32(static_cast<std::int32_t>(run.rate));
      const __m128i evenHigh = _mm_srli_epi64(_mm_mul_epu32(p, rate), 32);
      const __m128i oddHigh =
          _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(p, 32), rate), _mm_set_epi32(-1, 0, -1, 0));
      const __m128i h = _mm_or_si128(evenHigh, oddHigh);
      const __m128i capped = _mm_cmpgt_epi32(
          _mm_xor_si128(h, _mm_set1_epi32(INT32_MIN)),
          _mm_set1_epi32(static_cast<std::int32_t>((maxIncrement >> 4) ^ 0x80000000u)));
      const __m128i incs = _mm_or_si128(
          _mm_and_si128(capped, _mm_set1_epi32(static_cast<std::int32_t>(maxIncrement))),
          _mm_andnot_si128(capped, _mm_slli_epi32(h, 4)));
      // The running sum of the increments, onto the phase before the group.
      __m128i sum = _mm_add_epi32(incs, _mm_slli_si128(incs, 4));
      sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
      ph = _mm_add_epi32(sum, _mm_shuffle_epi32(ph, 0xFF));
      // q = (phase AND mask) / max(1, inc >> 6), both below 2^31 and exact as doubles.
      const __m128i x = _mm_and_si128(ph, mask);
      __m128i y = _mm_srli_epi32(incs, 6);
      y = _mm_sub_epi32(y, _mm_cmpeq_epi32(y, zero));
      const __m128d qLow = _mm_div_pd(_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(y));
      const __m128d qHigh = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)),
                                       _mm_cvtepi32_pd(_mm_shuffle_epi32(y, 0xEE)));
      q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(qLow), _mm_cvttpd_epi32(qHigh));
    }
    const __m128i idx = _mm_srl_epi32(ph, shift);
    if constexpr (!Fading && !Steady) {
      const __m128i before = _mm_or_si128(_mm_slli_si128(idx, 4), _mm_srli_si128(last, 12));
      same = _mm_add_epi32(same, _mm_cmpeq_epi32(idx, before));
      last = idx;
    }
    // 2 (rowLane(f) - r) = 40 f + 8 - 2 r with f = q AND 63; 40 f fits the low 16 bits of a
    // lane, whose high 16 bits are 0.
    const __m128i f = _mm_and_si128(q, _mm_set1_epi32(stepPhases - 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(notes.row + i),
                    _mm_add_epi32(_mm_mullo_epi16(f, _mm_set1_epi32(2 * rowStride)),
                                  _mm_setr_epi32(8, 6, 4, 2)));

    // The values held after the four samples, and their changes.
    alignas(16) std::uint32_t at[group];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), idx);
    std::int32_t v0, v1, v2, v3;
    if constexpr (Fading) {
      v0 = nextValue(fader, at[0], fader.held, ramp);
      v1 = nextValue(fader, at[1], v0, ramp);
      v2 = nextValue(fader, at[2], v1, ramp);
      v3 = nextValue(fader, at[3], v2, ramp);
      fader.held = v3;
    } else {
      // The indexes straight from the register (each below 2^8): no trip through memory.
      v0 = b[_mm_extract_epi16(idx, 0)];
      v1 = b[_mm_extract_epi16(idx, 2)];
      v2 = b[_mm_extract_epi16(idx, 4)];
      v3 = b[_mm_extract_epi16(idx, 6)];
    }
    const __m128i values =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(v0), _mm_cvtsi32_si128(v1)),
                           _mm_unpacklo_epi32(_mm_cvtsi32_si128(v2), _mm_cvtsi32_si128(v3)));
    const __m128i before = _mm_or_si128(_mm_slli_si128(values, 4), _mm_srli_si128(held, 12));
    held = values;
    const __m128i d = _mm_srai_epi32(_mm_sub_epi32(values, before), 3);
    _mm_store_si128(reinterpret_cast<__m128i*>(notes.pair + i),
                    _mm_or_si128(_mm_and_si128(d, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(d, 16)));
    _mm_store_si128(reinterpret_cast<__m128i*>(notes.base + ringSize + i),
                    _mm_slli_epi32(values, 8));
    if (sparse) {
      const int positions = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(d, zero))) ^ 15;
      notes.steps[g] = static_cast<std::uint8_t>(positions);
      busiest = std::max<int>(busiest, stepCount[positions]);
    }
  }
  notes.busiest = sparse ? busiest : group;

  if constexpr (Fading) run = fader;
  run.phase = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(ph, 0xFF)));
  if constexpr (!Fading) {
    int changes;
    if constexpr (Steady) {
      // The first sample changes the index when it differs from the one held; after it, each
      // index boundary the phase crosses is one change (one boundary per sample at most).
      const std::uint32_t first = phaseBefore + inc;
      const std::uint64_t reach = std::uint64_t{first & run.mask} + std::uint64_t{inc} * (n - 1);
      changes =
          ((first >> run.shift) != run.lastIndex ? 1 : 0) + static_cast<int>(reach >> run.shift);
      run.lastIndex = run.phase >> run.shift;
    } else {
      alignas(16) std::int32_t counts[group];
      _mm_store_si128(reinterpret_cast<__m128i*>(counts), same);
      changes = group * groups + counts[0] + counts[1] + counts[2] + counts[3];
      run.lastIndex = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(last, 0xFF)));
    }
    if (run.fade <= rampLast) run.fade = std::min(run.fade + changes, rampLast + 1);
    run.held = _mm_cvtsi128_si32(_mm_shuffle_epi32(held, 0xFF));
  }
#else
  std::int32_t value = run.held;
  for (int i = 0; i < group * groups; ++i) {
    const std::uint32_t inc = i < n ? sampleIncrement(factors[i], run.rate) : 0;
    run.phase += inc;
    const std::uint32_t x = run.phase & run.mask;
    const std::uint32_t q = Steady ? inverse.quotient(x) : stepQuotient(x, std::max(1u, inc >> 6));
    notes.row[i] = 2 * (rowLane(static_cast<int>(q & (stepPhases - 1))) - i % group);
    // Without Fading the ramp is 1024, and the crossfade gives b[idx]: one computation serves.
    const std::int32_t now = nextValue(run, run.phase >> run.shift, value, ramp);
    const std::int32_t d = (now - value) >> 3;
    notes.pair[i] = static_cast<std::int32_t>(static_cast<std::uint16_t>(d) * 0x10001u);
    notes.base[ringSize + i] = now * 256;
    value = now;
  }
  run.held = value;
  notes.busiest = group;  // the portable step pass takes every sample
  (void)sparse;
#endif
}

}  // namespace vorn::playback
