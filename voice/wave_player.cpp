// Wave-table playback with band-limited steps and table crossfades, in integer arithmetic.
//
// A render goes through chunks of at most 32 samples in two passes:
//  1. prepare (voice/player_prepare.h), four samples at a time: increments, phases, table
//     indexes, the step fraction of every sample, the value held after it and its change;
//  2. step (voice/player_steps.h), four samples at a time: each change becomes a band-limited
//     step (a row of the step table times the change), added into a window of the next 20
//     outputs held in registers; the four oldest outputs of the window are emitted per group.
//     At low pitches, where no group has more than one or two changes, only those are added.
// Both compute exactly the integers of the sample-by-sample algorithm (a ring of 16 slots, one
// integer division and one 16-tap step per index change): a sample without an index change
// adds a step of 0, and only the order of the integer additions differs, which their sums do
// not depend on. The SSE2 paths (x86-64, and i686 built with -msse2), the AVX2 step passes and
// the portable paths compute the same integers. What the passes share is in voice/player_pass.h;
// this unit runs them over a segment and keeps the player's state between segments.
#include "voice/wave_player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "voice/avx2_copy.h"
#include "voice/player_pass.h"
#include "voice/player_prepare.h"
#include "voice/player_steps.h"
#include "voice/step_table.h"
#include "voice/synth_settings.h"
#include "wavegen/truncate.h"

namespace vorn {

namespace {

using namespace playback;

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

  const std::uint32_t pos = (p.accumulatorPos + static_cast<std::uint32_t>(count)) & (ringSize - 1);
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
