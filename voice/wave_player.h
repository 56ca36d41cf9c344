// One wave player: plays the tables its supply record holds at a per-sample pitch, reading the
// octave level that suits the increment, holding each table value until the index moves on and
// turning every change into a band-limited step spread over the next 16 output samples.
#pragma once

#include <bit>
#include <cstdint>

#include "wavegen/job_context.h"
#include "wavegen/osc_settings.h"
#include "wavegen/wave_supply.h"

namespace vorn {

// The crossfade ramp over table-index changes, scaled so that 1024 is the new table alone:
// floor((1 - cos(i * pi / 32)) * 512) for i = 0..31, then 1024. Its 288 entries cover the 32
// steps of a fade plus up to 256 further index changes within one block.
inline constexpr int crossfadeRampSize = 288;
const std::int32_t* crossfadeRampTable() noexcept;  // made on first use (the first player)
std::int32_t crossfadeRamp(int i) noexcept;         // entry i, i clamped to 0..287

// The increment cap: 0x74198AB0 of 2^32, about 0.4535 of the sample rate (20000 Hz at 44100 Hz).
inline constexpr std::uint32_t maxIncrement = 0x74198AB0u;

// The per-sample phase rate of a frequency in Hz at the process's phaseScale: truncated toward
// zero and taken as unsigned 32-bit, so a negative frequency gives its two's complement.
std::uint32_t playerRate(double frequency) noexcept;

// The phase increment of one sample: rate times a pitch factor with 28 fraction bits, its low
// 4 bits cleared, capped at maxIncrement.
constexpr std::uint32_t sampleIncrement(std::uint32_t factor, std::uint32_t rate) noexcept {
  const auto high = static_cast<std::uint32_t>((std::uint64_t{factor} * rate) >> 32);
  return high > (maxIncrement >> 4) ? maxIncrement : high << 4;
}

// floor(x / y) for x < 2^31 and 1 <= y < 2^31, as the step position needs it, through one
// correctly rounded double division: if x / y is an integer k, the division gives k exactly;
// otherwise k < x / y <= k + 1 - 1/y, and 1/y exceeds half the spacing of doubles below k + 1
// (at most (k + 1) * 2^-53, as y * (k + 1) <= x + y < 2^53), so the rounded quotient stays below
// k + 1 and truncates to k.
inline std::uint32_t stepQuotient(std::uint32_t x, std::uint32_t y) noexcept {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(static_cast<double>(x) / static_cast<double>(y)));
}

// floor(x / divisor) for every x < 2^31 as one multiplication, for a divisor 1 .. 2^31 - 1
// (Granlund and Montgomery): with l = ceil(log2 divisor) and m = ceil(2^(31 + l) / divisor),
// m * divisor lies in [2^(31 + l), 2^(31 + l) + 2^l], which makes floor(x * m / 2^(31 + l))
// the quotient for all 31-bit x; m < 2^32 because divisor > 2^(l - 1).
struct StepDivisor {
  std::uint32_t multiplier;
  int shift;  // 31 + l
  explicit StepDivisor(std::uint32_t divisor) noexcept {
    const int l = static_cast<int>(std::bit_width(divisor - 1));
    const std::uint64_t top = std::uint64_t{1} << (31 + l);
    multiplier = static_cast<std::uint32_t>((top + divisor - 1) / divisor);
    shift = 31 + l;
  }
  std::uint32_t quotient(std::uint32_t x) const noexcept {
    return static_cast<std::uint32_t>((std::uint64_t{x} * multiplier) >> shift);
  }
};

// The table level (0..7) for an increment: level L serves increments below 2^(24 + L), so its
// highest harmonic stays below half the sample rate. An increment of 0 plays level 0.
int levelOf(std::uint32_t increment) noexcept;

struct WavePlayer {
  WaveSupply supply;        // tables and requests, shared with the job runner's side
  std::uint32_t phase = 0;  // position in the period; 2^32 is one period
  // Table index of the previous sample. It starts at a value no level's index can take (indexes
  // are below 256), so the first rendered sample counts as an index change and loads the table
  // value at once instead of holding 0 until the index first moves.
  std::uint32_t lastIndex = ~std::uint32_t{0};
  std::int32_t held = 0;              // the table value held, before band-limiting
  std::int32_t accumulator[16] = {};  // ring of the next 16 output samples, scaled by 256
  std::uint32_t accumulatorPos = 0;   // slot of the next output sample, 0..15
  // The inverse of the step position's divisor in the last steady chunk, kept while the
  // divisor stays the same (a cache, not playback state).
  std::uint32_t inverseOf = 1;
  StepDivisor inverse{1};

  // Creates the supply record (with its ready queue) and, for the first player, the crossfade
  // ramp. Construction time only; ok() tells whether the queue was made.
  WavePlayer(OscSettings& settings, JobContext& jobs) noexcept;
  bool ok() const noexcept { return supply.ok(); }

  // Audio thread. Writes count samples (full scale +-32768) into out, one pitch factor per sample
  // (28 fraction bits, 2^28 = the player's frequency). Without a current table: count zeros,
  // nothing advances. count 0 reads nothing and changes nothing. Never inlined: the voice's
  // flattened copies (voice/avx2_copy.h) would otherwise take in the whole player, both of its
  // copies for each of the four players, wherever the engine is optimised at link time.
  [[gnu::noinline]] void render(float* out, int count, const std::uint32_t* pitchFactors) noexcept;
};

}  // namespace vorn
