// The reverb's figures for docs/effects.md: decay time (RT60 from the Schroeder curve) at a
// few sizes and rates, how soon its echoes grow dense (the normalised echo density of Abel and
// Huang: 1 once a 20 ms window looks like Gaussian noise), and whether its tail rings on fixed
// pitches (the largest peak of the tail's averaged spectrum over its neighbourhood, next to the
// same figure for an ideal tail: noise under the same decay), and the energy of one side's
// response to a unit impulse (a sample of 1.0 sent). Prints a Markdown table.
// Usage: effects_measure
#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "session/reverb.h"

namespace {

struct Response {
  std::vector<float> left, right;
};

Response impulseResponse(int rate, const vorn::Reverb::Settings& settings, double seconds) {
  vorn::Reverb reverb(rate, settings);
  const auto n = static_cast<std::size_t>(rate * seconds);
  std::vector<float> in(n, 0.0f);
  in[0] = 1.0f;
  Response out{std::vector<float>(n), std::vector<float>(n)};
  reverb.process(in.data(), static_cast<int>(n), out.left.data(), out.right.data());
  return out;
}

// -5 dB to -35 dB of the backward-integrated energy, doubled (T30).
double rt60(const std::vector<float>& h, int rate) {
  std::vector<double> remaining(h.size() + 1, 0.0);
  for (std::size_t i = h.size(); i-- > 0;) remaining[i] = remaining[i + 1] + double(h[i]) * h[i];
  const auto at = [&](double db) {
    const double level = remaining[0] * std::pow(10.0, db / 10.0);
    std::size_t i = 0;
    while (i < h.size() && remaining[i] > level) ++i;
    return double(i) / rate;
  };
  return 2.0 * (at(-35.0) - at(-5.0));
}

// The normalised echo density at time t: the share of samples of the 20 ms window around t
// whose magnitude exceeds the window's RMS, over that share for Gaussian noise (0.3173).
double echoDensity(const std::vector<float>& h, int rate, double t) {
  const auto half = static_cast<std::size_t>(0.010 * rate);
  const auto centre = static_cast<std::size_t>(t * rate);
  const std::size_t from = centre > half ? centre - half : 0,
                    to = std::min(h.size(), centre + half);
  double energy = 0.0;
  for (std::size_t i = from; i < to; ++i) energy += double(h[i]) * h[i];
  const double rms = std::sqrt(energy / double(to - from));
  int outside = 0;
  for (std::size_t i = from; i < to; ++i) outside += std::fabs(h[i]) > rms ? 1 : 0;
  return outside / double(to - from) / std::erfc(1.0 / std::sqrt(2.0));
}

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> z = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k, z *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The tail from 100 ms on for 1 s, each Hann segment (half overlapping) whitened by
// the decay (each segment scaled to unit energy) and averaged; then over 200 Hz..8 kHz the
// largest bin over the median of the bins within a sixth of an octave, in dB.
double ringing(const std::vector<float>& h, int rate) {
  // Segments of about 0.19 s (8192 samples at 44.1 kHz): bins of about 5 Hz at every rate.
  const std::size_t size = std::bit_ceil(static_cast<std::size_t>(rate * 0.186));
  std::vector<double> power(size / 2, 0.0);
  const auto start = static_cast<std::size_t>(0.1 * rate), end = start + std::size_t(rate);
  for (std::size_t at = start; at + size <= end; at += size / 2) {
    std::vector<std::complex<double>> a(size);
    double energy = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / size);
      a[i] = w * h[at + i];
      energy += std::norm(a[i]);
    }
    fft(a);
    for (std::size_t k = 0; k < size / 2; ++k) power[k] += std::norm(a[k]) / energy;
  }
  double worst = 0.0;
  const double binHz = double(rate) / size;
  const double top = std::min(8000.0, 0.45 * rate);
  for (auto k = std::size_t(200 / binHz); k < std::size_t(top / binHz); ++k) {
    const auto lo = std::size_t(double(k) / 1.06), hi = std::size_t(double(k) * 1.06) + 1;
    std::vector<double> around(power.begin() + long(lo), power.begin() + long(hi));
    std::nth_element(around.begin(), around.begin() + long(around.size() / 2), around.end());
    const double db = 10.0 * std::log10(power[k] / around[around.size() / 2]);
    worst = std::max(worst, db);
  }
  return worst;
}

// Gaussian noise under the same energy decay as h: an ideal tail, for comparison.
std::vector<float> idealTail(const std::vector<float>& h, double rt60Seconds, int rate) {
  std::mt19937 random(3);
  std::normal_distribution<float> gauss;
  std::vector<float> out(h.size());
  for (std::size_t i = 0; i < h.size(); ++i)
    out[i] = gauss(random) * float(std::pow(10.0, -3.0 * double(i) / rate / rt60Seconds));
  return out;
}

}  // namespace

int main() {
  struct Case {
    int rate;
    double decay, size, highRatio;
  };
  const Case cases[] = {
      {44100, 1.8, 1.0, 0.5},  {44100, 1.8, 1.0, 1.0}, {44100, 0.8, 0.5, 0.5},
      {44100, 3.0, 2.0, 0.5},  {8000, 1.8, 1.0, 0.5},  {96000, 1.8, 1.0, 0.5},
      {192000, 1.8, 1.0, 0.5},
  };
  std::printf(
      "| rate | set RT60 | size | highs | RT60 L | RT60 R | energy L | echo density at "
      "30/50/100/200 ms | ringing | ideal tail |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    vorn::Reverb::Settings settings;
    settings.decaySeconds = c.decay;
    settings.size = c.size;
    settings.highDecayRatio = c.highRatio;
    const Response r = impulseResponse(c.rate, settings, c.decay * 2.0);
    const double t = rt60(r.left, c.rate);
    double energy = 0.0;
    for (const float x : r.left) energy += double(x) * x;
    std::printf(
        "| %d | %.2f s | %.1f | %.2f | %.2f s | %.2f s | %.1f dB | %.2f / %.2f / %.2f / %.2f "
        "| %.1f dB | %.1f dB |\n",
        c.rate, c.decay, c.size, c.highRatio, t, rt60(r.right, c.rate), 10.0 * std::log10(energy),
        echoDensity(r.left, c.rate, 0.03), echoDensity(r.left, c.rate, 0.05),
        echoDensity(r.left, c.rate, 0.10), echoDensity(r.left, c.rate, 0.20),
        ringing(r.left, c.rate), ringing(idealTail(r.left, t, c.rate), c.rate));
  }
}
