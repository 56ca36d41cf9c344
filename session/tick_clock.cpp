// The exact tick clock.
#include "session/tick_clock.h"

#include <cmath>
#include <numeric>

namespace vorn {
namespace {

using Wide = unsigned __int128;

// Bounds the shared denominator so that it fits a signed 64-bit value; a common multiple above
// this sends next() to the rounding branch.
constexpr std::int64_t unitLimit = std::int64_t{1} << 62;
constexpr std::int64_t fallbackUnit = std::int64_t{1} << 40;

// Lowest terms make equal lengths compare equal under the memberwise ==. The two arguments must
// not both be zero, since the gcd would then be a zero divisor.
TickDuration reduced(std::int64_t numerator, std::int64_t denominator) noexcept {
  const std::int64_t common = std::gcd(numerator, denominator);
  return {numerator / common, denominator / common};
}

}  // namespace

TickDuration TickDuration::fromTempo(std::int64_t bpmNumerator, std::int64_t bpmDenominator,
                                     int ticksPerBeat) noexcept {
  // 120 beats per minute at 4 ticks per beat gives 60 / 480, stored as 1/8 of a second.
  return reduced(60 * bpmDenominator, bpmNumerator * ticksPerBeat);
}

TickDuration TickDuration::fromMicrosPerBeat(std::int64_t micros, int ticksPerBeat) noexcept {
  return reduced(micros, std::int64_t{1000000} * ticksPerBeat);
}

int TickDuration::beatsPerMinute(int ticksPerBeat) const noexcept {
  // Rounds to the nearest whole tempo, so a fractional tempo is not recoverable from the result.
  return static_cast<int>(std::lround(60.0 / (seconds() * ticksPerBeat)));
}

bool TickClock::fits(int sampleRate, const TickDuration& duration) noexcept {
  // Rejecting non-positive values first keeps the unsigned casts below from wrapping and the
  // division from meeting zero.
  if (sampleRate <= 0 || duration.numerator <= 0 || duration.denominator <= 0) return false;
  // The longest tick is ceil(rate x seconds); the shortest floor(rate x seconds).
  const Wide exact =
      Wide(static_cast<std::uint64_t>(sampleRate)) * static_cast<std::uint64_t>(duration.numerator);
  const Wide den = static_cast<std::uint64_t>(duration.denominator);
  // A carry below one sample can lengthen a tick by at most one, and only if its length has a
  // fraction: 5512.5 yields 5512 or 5513.
  const Wide longest = (exact + den - 1) / den;
  return exact / den >= 1 && longest <= static_cast<Wide>(maxSamplesPerTick);
}

int TickClock::next(const TickDuration& duration) noexcept {
  // This tick in samples: rate x numerator / denominator, reduced to a / b.
  const std::int64_t common = std::gcd(rate_ * duration.numerator, duration.denominator);
  const std::int64_t a = rate_ * duration.numerator / common;
  const std::int64_t b = duration.denominator / common;
  const std::int64_t start = whole_;
  // The carry moves to a unit that both fractions share: lcm(unit, b).
  const std::int64_t g = std::gcd(unit_, b);
  // Dividing by the gcd first and multiplying in 128 bits lets the limit test see the true
  // multiple instead of an overflowed one.
  const Wide lcm = Wide(static_cast<std::uint64_t>(unit_ / g)) * static_cast<std::uint64_t>(b);
  if (lcm <= static_cast<Wide>(unitLimit)) {
    const auto unit = static_cast<std::int64_t>(lcm);
    // At 44100 Hz a tick of 1/8 s is 11025/2 samples. From a zero carry the first tick returns
    // 5512 and leaves 1/2; the second makes 2/2, returns 5513 and leaves 0.
    Wide carry =
        Wide(static_cast<std::uint64_t>(carry_)) * static_cast<std::uint64_t>(unit / unit_) +
        Wide(static_cast<std::uint64_t>(a % b)) * static_cast<std::uint64_t>(unit / b);
    whole_ += a / b + static_cast<std::int64_t>(carry / static_cast<std::uint64_t>(unit));
    carry_ = static_cast<std::int64_t>(carry % static_cast<std::uint64_t>(unit));
    unit_ = unit;
  } else {
    // Round both fractions onto 2^-40 of a sample (the documented error bound).
    const Wide mine =
        (Wide(static_cast<std::uint64_t>(carry_)) << 40) / static_cast<std::uint64_t>(unit_);
    const Wide theirs =
        (Wide(static_cast<std::uint64_t>(a % b)) << 40) / static_cast<std::uint64_t>(b);
    // Both terms are below 2^40, so the sum carries at most one whole sample.
    const Wide carry = mine + theirs;
    whole_ += a / b + static_cast<std::int64_t>(carry >> 40);
    carry_ = static_cast<std::int64_t>(carry & static_cast<Wide>(fallbackUnit - 1));
    unit_ = fallbackUnit;
  }
  // Without this reduction the unit would keep old factors and reach the limit sooner.
  const std::int64_t reduce = std::gcd(carry_, unit_);  // gcd(0, u) = u: the carry becomes 0/1
  carry_ /= reduce;
  unit_ /= reduce;
  return static_cast<int>(whole_ - start);
}

TickTiming TickClock::nextTiming(const TickDuration& duration, int ticksPerBeat) noexcept {
  TickTiming timing;
  timing.beatsPerMinute = duration.beatsPerMinute(ticksPerBeat);
  timing.ticksPerBeat = ticksPerBeat;
  // Advances the clock, so calling next() as well for the same tick would count it twice. The rate
  // below comes from the exact duration and does not vary with the carry.
  timing.samplesPerTick = next(duration);
  timing.ticksPerSecond = static_cast<float>(1.0 / duration.seconds());
  return timing;
}

}  // namespace vorn
