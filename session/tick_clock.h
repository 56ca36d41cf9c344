// Tick lengths as exact fractions of a second, and the clock that places tick starts on samples
// with an exact carry across any tempo map.
#pragma once

#include <cstdint>

namespace vorn {

// Length of one tick in seconds as an exact fraction, so that tick starts can be placed on
// samples without accumulated rounding (a long song keeps its tempo).
struct TickDuration {
  std::int64_t numerator = 1;    // seconds ...
  std::int64_t denominator = 8;  // ... per this many ticks

  // 60 / (beatsPerMinute * ticksPerBeat) for a tempo given as bpmNumerator / bpmDenominator.
  static TickDuration fromTempo(std::int64_t bpmNumerator, std::int64_t bpmDenominator,
                                int ticksPerBeat) noexcept;
  // A MIDI tempo: microseconds per quarter note, ticksPerBeat ticks per quarter.
  static TickDuration fromMicrosPerBeat(std::int64_t micros, int ticksPerBeat) noexcept;
  double seconds() const noexcept { return static_cast<double>(numerator) / denominator; }
  // Whole beats per minute of ticks this long, as CMasterInfo carries the tempo.
  int beatsPerMinute(int ticksPerBeat) const noexcept;
  bool operator==(const TickDuration&) const = default;
};

// Timing of one tick as CMasterInfo carries it.
struct TickTiming {
  int beatsPerMinute = 120;
  int ticksPerBeat = 4;
  int samplesPerTick = 5512;
  float ticksPerSecond = 8.0f;
};

// Places ticks on samples. The position is kept as whole samples plus an exact fraction
// carry / unit, where unit is the least common multiple of the reduced denominators of the tick
// lengths seen so far (reduced again after every tick). With a MIDI tempo map every tick length
// in samples has a denominator dividing 24,000,000 x ticksPerBeat / gcd with the rate, so the unit
// stays small and every tick start is floor(exact time x rate). Only a map whose denominators
// multiply past 2^62 (thousands of tempos with unrelated prime factors) makes the clock round the
// carry onto a unit of 2^40, an error below 2^-40 of a sample per such rounding.
class TickClock {
 public:
  static constexpr std::int64_t maxSamplesPerTick = 0x7FFFFFFF;  // CMasterInfo holds an int

  explicit TickClock(int sampleRate) noexcept : rate_(sampleRate) {}

  // True when every tick of this length fits the machine's samples-per-tick (at least one
  // sample and at most maxSamplesPerTick, whatever the carry adds).
  static bool fits(int sampleRate, const TickDuration& duration) noexcept;

  // Samples in the next tick of this length; advances the clock past it. The duration must fit.
  int next(const TickDuration& duration) noexcept;
  // The CMasterInfo timing of the next tick (advances the clock like next()).
  TickTiming nextTiming(const TickDuration& duration, int ticksPerBeat) noexcept;
  // Whole samples from the first tick's start to the next tick's start.
  std::int64_t elapsed() const noexcept { return whole_; }
  // Back to the start (position 0, no carry).
  void reset() noexcept {
    whole_ = 0;
    carry_ = 0;
    unit_ = 1;
  }

 private:
  std::int64_t rate_;
  std::int64_t whole_ = 0;
  std::int64_t carry_ = 0;  // 0 <= carry_ < unit_
  std::int64_t unit_ = 1;
};

}  // namespace vorn
