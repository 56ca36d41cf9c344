// Wave-table playback with band-limited steps and table crossfades, in integer arithmetic.
#include "voice/wave_player.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "voice/step_table.h"
#include "voice/synth_settings.h"

namespace vorn {

namespace {

constexpr int rampLast = crossfadeRampSize - 1;
constexpr int fadeSteps = WaveSupply::fadeLength;  // index changes of one crossfade
constexpr int ringMask = 15;                       // the 16-slot output ring
constexpr int chunk = 32;                          // samples per pass over the local line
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

// The step table rearranged by fraction: row f holds the 16 taps steps[64k + f], k = 0..15, so
// a step insertion reads and writes contiguous memory. Made once per table, on first use.
struct StepRows {
  std::int32_t taps[stepPhases][stepTaps];
};

StepRows makeRows(const std::int32_t* steps) noexcept {
  StepRows rows{};
  for (int f = 0; f < stepPhases; ++f) {
    for (int k = 0; k < stepTaps; ++k) rows.taps[f][k] = steps[stepPhases * k + f];
  }
  return rows;
}

struct StepRowPair {
  StepRows low = makeRows(stepTableLowRate);
  StepRows high = makeRows(stepTableHighRate);
};

const StepRows& rowsOf(const std::int32_t* steps) noexcept {
  static const StepRowPair pair;
  return steps == stepTableHighRate ? pair.high : pair.low;
}

// Adds a change of the held value by 8 * d as a band-limited step to the next 16 output
// samples. The step table's 32768 against the output scale 256 and the shifts 3 and 4 give the
// step its full size: 32768 * d / 16 = 256 * 8d.
inline void insertStep(std::int32_t* next16, std::int32_t d, const std::int32_t* taps) noexcept {
  for (int k = 0; k < stepTaps; ++k) next16[k] += (taps[k] * d) >> 4;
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
  constexpr double limit = 4611686018427387904.0;  // 2^62
  if (!(std::fabs(rate) < limit)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(rate));
}

int levelOf(std::uint32_t increment) noexcept {
  // Highest set bit m: level m - 23, so level L covers 2^(23 + L) .. 2^(24 + L) - 1.
  const int level = static_cast<int>(std::bit_width(increment)) - baseShift;
  return std::clamp(level, 0, WaveTable::levels - 1);
}

WavePlayer::WavePlayer(OscSettings& settings, JobContext& jobs) noexcept : supply(settings, jobs) {
  crossfadeRampTable();
  rowsOf(stepTable());
}

void WavePlayer::render(float* out, int count, const std::uint32_t* pitchFactors) noexcept {
  if (count <= 0) return;
  const WaveTable* from = supply.currentTable;
  if (from == nullptr) {
    std::fill_n(out, count, 0.0f);
    return;
  }
  // The supply sets currentTable only by taking a second table, so nextTable is set as well.
  const WaveTable* to = supply.nextTable != nullptr ? supply.nextTable : from;

  const std::uint32_t rate = playerRate(supply.frequency);
  // The segment's level comes from its last sample's increment: known before the loop, so both
  // tables are read at one level with one shift and mask for the whole segment, and a rising
  // pitch already has the fewer harmonics its end needs. With a steady pitch every sample of
  // the segment gives the same level.
  const int level = levelOf(sampleIncrement(pitchFactors[count - 1], rate));
  const int shift = baseShift + level;
  const std::uint32_t mask = (std::uint32_t{1} << shift) - 1;
  const std::int16_t* a = from->level(level);
  const std::int16_t* b = to->level(level);
  const StepRows& rows = rowsOf(stepTable());
  const std::int32_t* ramp = crossfadeRampTable();

  // The ring unrolled into a line of upcoming outputs: line[i] is emitted at sample i of the
  // pass, and a step inserted at sample i lands on line[i .. i + 15] without wrapping.
  std::int32_t line[chunk + stepTaps];
  for (int k = 0; k < stepTaps; ++k) line[k] = accumulator[(accumulatorPos + k) & ringMask];
  std::uint32_t ph = phase;
  std::uint32_t last = lastIndex;
  std::int32_t value = held;
  std::int32_t fade = supply.fadeStep;

  for (int start = 0; start < count; start += chunk) {
    const int n = std::min(chunk, count - start);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t inc = sampleIncrement(pitchFactors[start + i], rate);
      ph += inc;
      const std::uint32_t idx = ph >> shift;
      if (idx != last) {
        last = idx;
        // The ramp holds 1024 from entry 32 on; a block cannot take fade past 288 (32 + 256
        // index changes), and the saturation keeps even a longer render inside the ramp.
        const std::int32_t s = crossfade(a[idx], b[idx], ramp[std::min(fade, rampLast)]);
        fade += fade <= rampLast ? 1 : 0;
        // How far the index boundary lies behind this sample, in 64ths of a sample.
        const std::uint32_t q = (ph & mask) / std::max<std::uint32_t>(1, inc >> 6);
        insertStep(line + i, (s - value) >> 3, rows.taps[q & (stepPhases - 1)]);
        value = s;
      }
      out[start + i] = static_cast<float>(line[i] >> 8);
      line[i + stepTaps] = value * 256;  // the slot comes round again 16 samples later
    }
    // The 16 outputs still to come move to the front for the next pass.
    std::copy_n(line + n, stepTaps, line);
  }

  const std::uint32_t pos = (accumulatorPos + static_cast<std::uint32_t>(count)) & ringMask;
  for (int k = 0; k < stepTaps; ++k) accumulator[(pos + k) & ringMask] = line[k];
  accumulatorPos = pos;
  phase = ph;
  lastIndex = last;
  held = value;
  supply.fadeStep = fade;
}

}  // namespace vorn
