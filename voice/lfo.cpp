// The LFO waveforms and the control-rate render.
#include "voice/lfo.h"

#include <cmath>

#include "wavegen/truncate.h"

namespace vorn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double fractionScale = 1.0 / 16777216.0;  // 2^-24: low 24 phase bits -> 0..1
constexpr double rampScale = 1.0 / 2147483648.0;    // 2^-31: full phase range -> 0..2
constexpr int groupSize = 4;                        // samples per held control value

// The waveforms are computed in 64-bit and rounded only once, after the multiplication by the
// depth: a float in between would put about a quarter of all values one float step off, and
// through the pitch path such steps add up in the oscillator phase.

// Sine from the table: the top 8 phase bits pick the step, the low 24 interpolate within it.
double sineAt(const float* table, std::uint32_t p) noexcept {
  const std::uint32_t i = p >> 24;
  const double f = static_cast<double>(p & 0xFFFFFFu) * fractionScale;
  const double y0 = table[i], y1 = table[i + 1];
  return y0 + (y1 - y0) * f;
}

double fallingAt(std::uint32_t p) noexcept { return 1.0 - static_cast<double>(p) * rampScale; }

double risingAt(std::uint32_t p) noexcept { return static_cast<double>(p) * rampScale - 1.0; }

void fill(float* out, int n, float value) noexcept {
  for (int i = 0; i < n; ++i) out[i] = value;
}

// Held groups of 4 while more than 4 samples remain, then one value for the last 1..4 samples.
// This is g = ((count - 5) >> 2) + 1 groups for count >= 5 and a single group below that.
// Returns the advanced phase.
template <class Wave>
std::uint32_t renderHeld(float* out, int count, std::uint32_t phase, std::uint32_t inc,
                         double depth, Wave wave) noexcept {
  while (count > groupSize) {
    fill(out, groupSize, static_cast<float>(depth * wave(phase)));
    phase += groupSize * inc;
    out += groupSize;
    count -= groupSize;
  }
  if (count > 0) {
    fill(out, count, static_cast<float>(depth * wave(phase)));
    phase += static_cast<std::uint32_t>(count) * inc;
  }
  return phase;
}

}  // namespace

Lfo::Lfo(const LfoSettings& s, std::uint32_t startPhase) noexcept
    : settings(&s), sineTable{}, phase(startPhase) {
  for (int i = 0; i < sineTableSize; ++i) {
    sineTable[i] = static_cast<float>(std::sin(i * pi / 128.0));
  }
}

std::uint32_t Lfo::increment() const noexcept {
  // Through 64 bits: truncation toward zero, then wrap, so no speed is undefined behaviour.
  const double perSample = settings->speed.current.load() * phaseScale.load();
  return static_cast<std::uint32_t>(truncateToInt64(perSample));
}

double Lfo::waveform(int wave, std::uint32_t p) const noexcept {
  switch (wave) {
    case 0:
      return sineAt(sineTable, p);
    case 1:
      return fallingAt(p);
    case 2:
      return risingAt(p);
    default:
      return 0.0;
  }
}

void Lfo::render(float* out, int count, int wave) noexcept {
  const std::uint32_t inc = increment();
  const double depth = settings->depth.current.load();
  const float* table = sineTable;
  switch (wave) {
    case 0:
      phase = renderHeld(out, count, phase, inc, depth,
                         [table](std::uint32_t p) { return sineAt(table, p); });
      break;
    case 1:
      phase = renderHeld(out, count, phase, inc, depth, fallingAt);
      break;
    case 2:
      phase = renderHeld(out, count, phase, inc, depth, risingAt);
      break;
    default:
      break;
  }
}

}  // namespace vorn
