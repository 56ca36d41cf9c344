// Wave-table playback with band-limited steps and table crossfades, in integer arithmetic.
//
// A render goes through chunks of at most 32 samples in two passes:
//  1. prepare, four samples at a time: increments, phases, table indexes, the step fraction of
//     every sample, the value held after it and the change of that value;
//  2. step, four samples at a time: each change becomes a band-limited step (a row of the step
//     table times the change), added into a window of the next 20 outputs held in registers;
//     the four oldest outputs of the window are emitted per group. At low pitches, where no
//     group has more than one or two changes, only those are added.
// Both compute exactly the integers of the sample-by-sample algorithm (a ring of 16 slots, one
// integer division and one 16-tap step per index change): a sample without an index change
// adds a step of 0, and only the order of the integer additions differs, which their sums do
// not depend on. The SSE2 paths (x86-64, and i686 built with -msse2), the AVX2 step passes and
// the portable paths compute the same integers.
#include "voice/wave_player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "voice/avx2_copy.h"
#include "voice/step_table.h"
#include "voice/synth_settings.h"
#include "wavegen/truncate.h"

#if !defined(VORN_PLAYER_PORTABLE) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define VORN_PLAYER_SSE2 1
#else
#define VORN_PLAYER_SSE2 0
#endif

// The step passes also in AVX2, run with the AVX2 copies (voice/avx2_copy.h).
#if VORN_PLAYER_SSE2 && VORN_AVX2_COPIES
#include <immintrin.h>
#define VORN_PLAYER_WIDE 1
#else
#define VORN_PLAYER_WIDE 0
#endif

// Keeps values in registers at a point of the code: stops the compiler from hoisting every load
// of a loop body ahead of it and spilling the accumulators.
#if VORN_PLAYER_SSE2 && defined(__GNUC__)
#define VORN_PLAYER_KEEP(a, b, c, d, e) __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d), "+x"(e))
#else
#define VORN_PLAYER_KEEP(a, b, c, d, e) \
  do {                                  \
  } while (false)
#endif

namespace vorn {

namespace {

constexpr int rampLast = crossfadeRampSize - 1;
constexpr int fadeSteps = WaveSupply::fadeLength;  // index changes of one crossfade
constexpr int ringSize = 16;                       // the output ring
constexpr int chunk = 32;                          // samples per pass over the local notes
constexpr int group = 4;                           // samples per step of the passes
constexpr int baseShift = 24;                      // level 0: 256 entries of 2^24 phase each

struct Ramp {
  std::int32_t values[crossfadeRampSize];
};

Ramp makeRamp() noexcept {
  Ramp ramp{};
  for (int i = 0; i < crossfadeRampSize; ++i) {
    // Raised cosine from 0 to 1024 over the fade; the computed cos(pi/2) is slightly above 0,
    // so the middle entry is 511.
    const double x = (1.0 - std::cos(i * std::numbers::pi / fadeSteps)) * 512.0;
    ramp.values[i] = i < fadeSteps ? static_cast<std::int32_t>(std::floor(x)) : 1024;
  }
  return ramp;
}

// a blended towards b by ramp / 1024 (arithmetic shift); ramp 1024 gives b exactly.
inline std::int32_t crossfade(std::int32_t a, std::int32_t b, std::int32_t ramp) noexcept {
  return a + (((b - a) * ramp) >> 10);
}

// The step table laid out for the step pass: a line of lanes, 4 zero lanes first, then for each
// fraction f the 16 taps steps[64k + f] (k = 0..15) followed by 4 zero lanes. The 20 lanes from
// lane rowLane(f) - r hold the row moved on by r lanes, zeros around it: the step of the sample
// at position r of a group, in the group's window of 20 outputs.
constexpr int rowStride = stepTaps + group;  // 20 lanes per fraction
constexpr int lineLanes = group + stepPhases * rowStride;
constexpr int rowLane(int f) noexcept { return group + f * rowStride; }

struct StepLine {
  // Each lane as the two 16-bit halves (t >> 1, t - (t >> 1)) of its tap t: the taps
  // (-2373 .. 35140) do not fit 16 bits, their halves do, and a multiply-add of the halves with
  // the pair (d, d) gives t * d exactly in 32 bits (|t * d| <= 35140 * 8192 < 2^29).
  alignas(16) std::int16_t halves[2 * lineLanes];
  std::int32_t taps[lineLanes];  // the whole taps, for the portable step pass
};

StepLine makeLine(const std::int32_t* steps) noexcept {
  StepLine line{};
  for (int f = 0; f < stepPhases; ++f) {
    for (int k = 0; k < stepTaps; ++k) {
      const std::int32_t t = steps[stepPhases * k + f];
      const int lane = rowLane(f) + k;
      line.taps[lane] = t;
      line.halves[2 * lane] = static_cast<std::int16_t>(t >> 1);
      line.halves[2 * lane + 1] = static_cast<std::int16_t>(t - (t >> 1));
    }
  }
  return line;
}

struct StepLinePair {
  StepLine low = makeLine(stepTableLowRate);
  StepLine high = makeLine(stepTableHighRate);
};

const StepLine& lineOf(const std::int32_t* steps) noexcept {
  static const StepLinePair pair;
  return steps == stepTableHighRate ? pair.high : pair.low;
}

// What the prepare pass leaves for the step pass. Entries past the chunk's last sample, up to
// the end of its last group, continue it with pitch factor 0: no index change, no step.
struct Notes {
  // The lane of sample i's step row in the StepLine, times 2: an offset into its halves.
  alignas(16) std::int32_t row[chunk + group];
  // The change of the held value at sample i, divided by 8 (0 without an index change), as the
  // 16-bit pair (d, d). d fits 16 bits: the table values and the held value are 16-bit, so
  // |d| <= 65535 / 8.
  alignas(16) std::int32_t pair[chunk + group];
  // base[j]: output j's slot before the chunk's steps are added; 0..15 carry over from the
  // ring, 16 + i is the value held after sample i, times 256.
  alignas(16) std::int32_t base[ringSize + chunk + group];
  // Per group, the positions (bits 0..3) whose step is not 0, and the most such positions
  // in any group of the chunk.
  std::uint8_t steps[chunk / group];
  int busiest;
};

// For each set of positions with a step (4 bits, at most 2 of them set), two positions that
// cover them: the steps in order, then positions without a step (whose step of 0 adds nothing).
constexpr std::uint8_t stepSlots(int positions) noexcept {
  int first = -1, second = -1;
  for (int r = 0; r < group; ++r) {
    if ((positions >> r) & 1) (first < 0 ? first : second) = r;
  }
  if (first < 0) first = 0;
  for (int r = 0; second < 0 && r < group; ++r) {
    if (r != first && !((positions >> r) & 1)) second = r;
  }
  return static_cast<std::uint8_t>(first | (second << 2));
}
constexpr std::uint8_t slotsOf[16] = {stepSlots(0),  stepSlots(1),  stepSlots(2),  stepSlots(3),
                                      stepSlots(4),  stepSlots(5),  stepSlots(6),  stepSlots(7),
                                      stepSlots(8),  stepSlots(9),  stepSlots(10), stepSlots(11),
                                      stepSlots(12), stepSlots(13), stepSlots(14), stepSlots(15)};
constexpr std::uint8_t stepCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
static_assert(slotsOf[0] == (0 | 1 << 2) && slotsOf[4] == (2 | 0 << 2) &&
              slotsOf[10] == (1 | 3 << 2));

// The player's state during a render, and the constants of its segment.
struct Run {
  std::uint32_t rate;
  int shift;                // 24 + level
  std::uint32_t mask;       // 2^shift - 1
  const std::int16_t* a;    // the level of the table faded out of
  const std::int16_t* b;    // the level of the table faded into
  std::uint32_t phase;      // after the samples so far
  std::uint32_t lastIndex;  // table index of the last sample so far
  std::int32_t held;        // value held after the last sample so far
  std::int32_t fade;        // crossfade position
};

// The value held after a sample with table index idx, from the value before: the crossfade of
// the two tables at the current ramp position when the index changed.
inline std::int32_t nextValue(Run& run, std::uint32_t idx, std::int32_t value,
                              const std::int32_t* ramp) noexcept {
  if (idx == run.lastIndex) return value;
  run.lastIndex = idx;
  const std::int32_t s = crossfade(run.a[idx], run.b[idx], ramp[std::min(run.fade, rampLast)]);
  run.fade += run.fade <= rampLast ? 1 : 0;
  return s;
}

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

// The 16 slots after a step pass's n outputs: the steps still to come (tail, from output
// 4 (groups - 1)) onto their bases.
void finishRing(const Notes& notes, const std::int32_t* tail, int n, int groups,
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
                                                                 int r, bool lastLanes,
                                                                 __m256i& low, __m256i& high,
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
void stepPassOf(const Notes& notes, const StepLine& line, float* out, int n,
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

// Whether the n factors (a multiple of 4) are all the same.
bool allEqual(const std::uint32_t* factors, int n) noexcept {
#if VORN_PLAYER_SSE2
  const __m128i first = _mm_set1_epi32(static_cast<std::int32_t>(factors[0]));
  __m128i same = _mm_set1_epi32(-1);
  for (int i = 0; i < n; i += group) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + i));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(f, first));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  return std::all_of(factors, factors + n, [&](std::uint32_t f) { return f == factors[0]; });
#endif
}

}  // namespace

const std::int32_t* crossfadeRampTable() noexcept {
  static const Ramp ramp = makeRamp();
  return ramp.values;
}

std::int32_t crossfadeRamp(int i) noexcept {
  return crossfadeRampTable()[std::clamp(i, 0, rampLast)];
}

std::uint32_t playerRate(double frequency) noexcept {
  const double rate = frequency * phaseScale.load();
  // Converted through 64 bits so that a negative rate wraps to its two's complement. Products
  // beyond +-2^62 (or NaN) cannot come from a frequency in the audio range; they give rate 0.
  // Two comparisons rather than fabs, and the 32-bit conversion where it suffices: the 32-bit
  // build would otherwise go through the x87 unit twice per render.
  constexpr double limit = 4611686018427387904.0;  // 2^62
  if (!(rate > -limit && rate < limit)) return 0;
  return static_cast<std::uint32_t>(truncateToInt64(rate));
}

int levelOf(std::uint32_t increment) noexcept {
  // Highest set bit m: level m - 23, so level L covers 2^(23 + L) .. 2^(24 + L) - 1.
  const int level = static_cast<int>(std::bit_width(increment)) - baseShift;
  return std::clamp(level, 0, WaveTable::levels - 1);
}

WavePlayer::WavePlayer(OscSettings& settings, JobContext& jobs) noexcept : supply(settings, jobs) {
  crossfadeRampTable();
  lineOf(stepTable());
}

namespace {

void renderSegment(WavePlayer* player, float* out, int count,
                   const std::uint32_t* pitchFactors) noexcept {
  WavePlayer& p = *player;
  if (count <= 0) return;
  const WaveTable* from = p.supply.currentTable;
  if (from == nullptr) {
    std::fill_n(out, count, 0.0f);
    return;
  }
  // The supply sets currentTable only by taking a second table, so nextTable is set as well.
  const WaveTable* to = p.supply.nextTable != nullptr ? p.supply.nextTable : from;

  const std::uint32_t rate = playerRate(p.supply.frequency);
  // The segment's level comes from its last sample's increment: known before the loop, so both
  // tables are read at one level with one shift and mask for the whole segment, and a rising
  // pitch already has the fewer harmonics its end needs. With a steady pitch every sample of
  // the segment gives the same level.
  const int level = levelOf(sampleIncrement(pitchFactors[count - 1], rate));
  Run run{rate,    baseShift + level, 0,      from->level(level), to->level(level),
          p.phase, p.lastIndex,       p.held, p.supply.fadeStep};
  run.mask = (std::uint32_t{1} << run.shift) - 1;
  const StepLine& line = lineOf(stepTable());

  // The ring in output order: slot (accumulatorPos + k) AND 15 holds the k-th upcoming output.
  Notes notes;
  if (p.accumulatorPos == 0) {
    std::memcpy(notes.base, p.accumulator, sizeof p.accumulator);
  } else {
    std::int32_t twice[2 * ringSize];  // the ring twice over: any 16 slots in a row
    std::memcpy(twice, p.accumulator, sizeof p.accumulator);
    std::memcpy(twice + ringSize, p.accumulator, sizeof p.accumulator);
    std::memcpy(notes.base, twice + p.accumulatorPos, sizeof p.accumulator);
  }

  for (int start = 0; start < count; start += chunk) {
    const int n = std::min(chunk, count - start);
    const std::uint32_t* factors = pitchFactors + start;
    const std::uint32_t inc = sampleIncrement(factors[0], run.rate);
    // Below half an index per sample (judged by the chunk's last sample) the groups are worth
    // checking for at most 1 or 2 steps.
    const bool sparse = sampleIncrement(factors[n - 1], run.rate) >> (run.shift - 1) == 0;
    // Table b alone serves from the first sample on when the fade is complete and the first
    // sample either changes the index or finds table b's value held.
    const std::uint32_t first = (run.phase + inc) >> run.shift;
    const bool fading =
        run.fade < fadeSteps || (first == run.lastIndex && run.b[first] != run.held);
    if (n % group == 0 && (inc >> run.shift) == 0 && allEqual(factors, n)) {
      const std::uint32_t divisor = std::max(1u, inc >> 6);
      if (divisor != p.inverseOf) {
        p.inverse = StepDivisor(divisor);
        p.inverseOf = divisor;
      }
      if (fading) {
        prepare<true, true>(run, factors, n, notes, p.inverse, sparse);
      } else {
        prepare<false, true>(run, factors, n, notes, p.inverse, sparse);
      }
    } else if (fading) {
      prepare<true, false>(run, factors, n, notes, p.inverse, sparse);
    } else {
      prepare<false, false>(run, factors, n, notes, p.inverse, sparse);
    }
    std::int32_t next16[ringSize];
    stepPassOf(notes, line, out + start, n, next16);
    std::memcpy(notes.base, next16, sizeof next16);
  }

  const std::uint32_t pos =
      (p.accumulatorPos + static_cast<std::uint32_t>(count)) & (ringSize - 1);
  if (pos == 0) {
    std::memcpy(p.accumulator, notes.base, sizeof p.accumulator);
  } else {
    std::int32_t twice[2 * ringSize];
    std::memcpy(twice, notes.base, sizeof p.accumulator);
    std::memcpy(twice + ringSize, notes.base, sizeof p.accumulator);
    std::memcpy(p.accumulator, twice + (ringSize - pos), sizeof p.accumulator);
  }
  p.accumulatorPos = pos;
  p.phase = run.phase;
  p.lastIndex = run.lastIndex;
  p.held = run.held;
  p.supply.fadeStep = run.fade;
}

}  // namespace

void WavePlayer::render(float* out, int count, const std::uint32_t* pitchFactors) noexcept {
  withAvx2Copy<renderSegment>(this, out, count, pitchFactors);
}

}  // namespace vorn
