// The spectral wave synthesis, step by step. Buffers are float32; every value taken from them is
// worked on in double, and rounded to float32 only where a buffer entry or a named float (w, f,
// a, phi, E, G) is stored, so the same inputs give the same table in every build.
#include "wavegen/wave_generator.h"

#include <cmath>

#include "wavegen/absolute.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/shift_register.h"
#include "wavegen/truncate.h"

namespace vorn {

namespace {

constexpr double perUnit = 1.0 / 32767;  // a 0..32767 setting to 0..1
// Phase scatter: randomTable entries (below 2^23) times this give 0 .. 1.3 pi.
constexpr double scatterPerEntry = 4.868591367801107e-07;  // pi * 1.3 / 2^23
constexpr double shiftPerUnit = 0.0004577776421399579;     // 15 / 32767: 0..15 harmonics
constexpr double targetEnergy = 8388608.0;                 // 2^23: 2 G^2 E = 2^24, RMS ~4096

// The common start of every wave: one period of a rising ramp, -8192 .. 8128 in steps of 64.
void makeRamp(float* x) noexcept {
  for (int n = 0; n < WaveGenerator::size; ++n) x[n] = static_cast<float>(-8192 + 64 * n);
}

// Harmonic k (1..127) of spectrum S is scaled by r^(k-1) and its phase advanced by its own
// random share of 0 .. 1.3 pi shape/32767. r = w 0.7^(w - 1) runs from 0 (w = 0: harmonic 1
// alone) to exactly 1 (w = 1). The constant and harmonic-128 terms stay as they are.
void rollOffAndScatter(float* S, const std::int32_t* randomTable, int width, int shape) noexcept {
  const float w = static_cast<float>(width * perUnit);
  const double r = w * std::pow(0.7, w - 1.0);
  const double p = shape * perUnit;
  double amplitude = 1.0;
  for (int k = 1; k < 128; ++k) {
    const double theta = scatterPerEntry * randomTable[k] * p;
    // Without scatter every angle is a zero, whose cosine is exactly 1 and whose sine is the
    // zero itself; skipping the library calls then saves a costly x87 sincos per harmonic in
    // the 32-bit build.
    const double c = amplitude * (theta == 0.0 ? 1.0 : std::cos(theta));
    const double d = amplitude * (theta == 0.0 ? theta : std::sin(theta));
    const double re = S[k], im = S[128 + k];
    S[k] = static_cast<float>(c * re + d * im);
    S[128 + k] = static_cast<float>(c * im - d * re);
    amplitude *= r;
  }
}

// Reads the wave y through itself, cyclically and linearly interpolated: sample n comes from
// position y[n] g + lookupOffset + 128, where g = (t (2t + 1) + 1) / 64 runs from 1/64 at
// strength 0 to 4/64 at 32767. The plain ramp at strength 0 and offset 0 reads itself unchanged.
void selfLookup(const float* y, float* v, int strength, float lookupOffset) noexcept {
  const double t = strength * perUnit;
  const double g = (t * (2.0 * t + 1.0) + 1.0) / 64.0;
  for (int n = 0; n < WaveGenerator::size; ++n) {
    const double u = y[n] * g + lookupOffset + 128.0;
    const double j = std::floor(u);
    const double f = static_cast<double>(static_cast<float>(u)) - j;  // only u is rounded
    // The low 8 bits of the two's-complement position, so negative positions wrap too.
    const std::int64_t at = truncateToInt64(j);
    const double y0 = y[at & 255], y1 = y[(at + 1) & 255];
    v[n] = static_cast<float>(y0 + (y1 - y0) * f);
  }
}

// The weight of even harmonics: 1 at mode 0, none at 127 and 128, else 1 - mode/128.
float evenWeight(int mode) noexcept {
  if (mode == 0) return 1.0f;
  if (mode == 127) return 0.0f;
  return static_cast<float>(1.0 - mode / 128.0);
}

// The one gain of all levels, from the level-0 energy E. A constant wave has E = 0 and nothing
// to scale: its table is all zeros.
float levelGain(float energy) noexcept {
  if (energy <= 0.0f) return 0.0f;
  return static_cast<float>(std::sqrt(targetEnergy / energy));
}

// trunc(value) as a two's-complement integer, reduced to its low 16 bits. A level sample far
// beyond +-32768 wraps rather than clips; one beyond any integer type (or not finite, which only
// a degenerate gain can give) is reduced exactly by fmod, or gives 0.
std::int16_t lowBits(double value) noexcept {
  constexpr double int64Limit = 9223372036854775808.0;  // 2^63
  if (!(absolute(value) < int64Limit))
    value = std::isfinite(value) ? std::fmod(value, 65536.0) : 0.0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncateToInt64(value)));
}

// Adds share * amount to level entry p, in double, stored back as float32.
void addTo(float* level, int p, double share, double amount) noexcept {
  level[p] = static_cast<float>(level[p] + share * amount);
}

}  // namespace

WaveGenerator::WaveGenerator(RealFft& transform) noexcept
    : randomTable{}, waveBuffer{}, spectrumBuffer{}, lookupBuffer{}, fft(transform) {
  std::uint64_t state = shiftRegisterSeed;
  for (std::int32_t& entry : randomTable) {
    state = advanceShiftRegister(state);
    entry = shiftRegisterOutput(state);
  }
}

float WaveGenerator::levelSpectrum(float* level, const float* spectrum, int c, double x,
                                   float a) noexcept {
  for (int k = 0; k < size; ++k) level[k] = 0.0f;
  const int m = static_cast<int>(std::floor(x));
  const float phi = static_cast<float>(x - m);
  const double keep = 1.0 - phi;  // the share that stays at the lower position i + m
  const int top = c - m;          // the highest source harmonic that lands at or below c
  double energy = 0.0;
  if (top >= 2) {
    for (int i = 1; i < top; ++i) {
      const double weight = (i % 2 == 0) ? a : 1.0;
      const double re = weight * spectrum[i], im = weight * spectrum[128 + i];
      const int p = i + m;
      addTo(level, p, keep, re);
      addTo(level, p + 1, phi, re);
      addTo(level, 128 + p, keep, im);
      if (p + 1 != c) addTo(level, 128 + p + 1, phi, im);  // position c has no sine part
      energy += re * re + im * im;
    }
    const double re = ((top % 2 == 0) ? a : 1.0) * spectrum[top];
    addTo(level, c, keep, re);
    energy += re * re;
  }
  level[0] = spectrum[0];  // the constant term, never weighted or shifted
  return static_cast<float>(energy);
}

void WaveGenerator::writeLevel(int L, const float* z, float G) noexcept {
  std::int16_t* out = table->level(L);
  const int count = size >> L;
  for (int j = 0; j < count; ++j) out[j] = lowBits(static_cast<double>(G) * z[j << L]);
}

void WaveGenerator::shapeWave() noexcept {
  makeRamp(waveBuffer);
  fft.forward(waveBuffer, spectrumBuffer);
  rollOffAndScatter(spectrumBuffer, randomTable, width, shape);
  fft.inverse(spectrumBuffer, waveBuffer);
  RealFft::rescale(waveBuffer);  // back on the ramp's scale
}

void WaveGenerator::lookUpWave() noexcept {
  selfLookup(waveBuffer, lookupBuffer, strength, lookupOffset);
  fft.forward(lookupBuffer, spectrumBuffer);
  RealFft::rescale(spectrumBuffer);
}

// Level L holds harmonics up to 128 >> L. V already carries the 1/256, so the level signals need
// no rescale.
void WaveGenerator::writeLevels() noexcept {
  const float a = evenWeight(mode);
  const double x = shift * shiftPerUnit;
  float G = 0.0f;
  for (int L = 0; L < WaveTable::levels; ++L) {
    const float energy = levelSpectrum(waveBuffer, spectrumBuffer, 128 >> L, x, a);
    if (L == 0) G = levelGain(energy);
    fft.inverse(waveBuffer, lookupBuffer);
    writeLevel(L, lookupBuffer, G);
  }
}

void WaveGenerator::synthesize() noexcept {
  if (!busy) return;
  shapeWave();
  lookUpWave();
  writeLevels();
  // The table is complete before the queue publishes it to the player.
  if (destination != nullptr) destination->enqueue(table);
  destination = nullptr;
  busy = false;
}

}  // namespace vorn
