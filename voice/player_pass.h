// What the wave player's two passes share: the segment's running state (Run), the notes the
// prepare pass leaves for the step pass (Notes), the step table laid out as one line of lanes
// for the step pass (StepLine), and the player's constants. For voice/wave_player.cpp and its
// passes only (player_prepare.h, player_steps.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "voice/instruction_sets.h"
#include "voice/step_table.h"
#include "voice/wave_player.h"

// Which vector code the player's passes use: SSE2 wherever the engine has it (voice/
// instruction_sets.h), unless VORN_PLAYER_PORTABLE asks for the plain C++ of every pass (built
// and checked against the reference renderer by the test vorn_player_portable_tests, so that a
// processor without SSE2 gets the same integers).
#if VORN_SSE2 && !defined(VORN_PLAYER_PORTABLE)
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

namespace vorn::playback {

inline constexpr int rampLast = crossfadeRampSize - 1;
inline constexpr int fadeSteps = WaveSupply::fadeLength;  // index changes of one crossfade
inline constexpr int ringSize = 16;                       // the output ring
inline constexpr int chunk = 32;                          // samples per pass over the local notes
inline constexpr int group = 4;                           // samples per step of the passes
inline constexpr int baseShift = 24;                      // level 0: 256 entries of 2^24 phase each

// a blended towards b by ramp / 1024 (arithmetic shift); ramp 1024 gives b exactly.
inline std::int32_t crossfade(std::int32_t a, std::int32_t b, std::int32_t ramp) noexcept {
  return a + (((b - a) * ramp) >> 10);
}

// The step table laid out for the step pass: a line of lanes, 4 zero lanes first, then for each
// fraction f the 16 taps steps[64k + f] (k = 0..15) followed by 4 zero lanes. The 20 lanes from
// lane rowLane(f) - r hold the row moved on by r lanes, zeros around it: the step of the sample
// at position r of a group, in the group's window of 20 outputs.
inline constexpr int rowStride = stepTaps + group;  // 20 lanes per fraction
inline constexpr int lineLanes = group + stepPhases * rowStride;
inline constexpr int rowLane(int f) noexcept { return group + f * rowStride; }

struct StepLine {
  // Each lane as the two 16-bit halves (t >> 1, t - (t >> 1)) of its tap t: the taps
  // (-2373 .. 35140) do not fit 16 bits, their halves do, and a multiply-add of the halves with
  // the pair (d, d) gives t * d exactly in 32 bits (|t * d| <= 35140 * 8192 < 2^29).
  alignas(16) std::int16_t halves[2 * lineLanes];
  std::int32_t taps[lineLanes];  // the whole taps, for the portable step pass
};

inline StepLine makeLine(const std::int32_t* steps) noexcept {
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

inline const StepLine& lineOf(const std::int32_t* steps) noexcept {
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
inline constexpr std::uint8_t stepSlots(int positions) noexcept {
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
inline constexpr std::uint8_t slotsOf[16] = {
    stepSlots(0),  stepSlots(1),  stepSlots(2),  stepSlots(3), stepSlots(4),  stepSlots(5),
    stepSlots(6),  stepSlots(7),  stepSlots(8),  stepSlots(9), stepSlots(10), stepSlots(11),
    stepSlots(12), stepSlots(13), stepSlots(14), stepSlots(15)};
inline constexpr std::uint8_t stepCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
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

}  // namespace vorn::playback
