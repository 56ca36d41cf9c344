// The voice filter where it resonates hardest: Filter1Emph near its top, where the decoded
// damping falls below zero, at every cutoff up to the 0.45 ceiling of low sample rates, with
// the filter envelope and the filter LFO moving the cutoff and uneven block lengths. Whatever
// the input, the band and low states stay within +-10 and the output stays finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "host/global_decoder.h"
#include "voice/noise_source.h"
#include "voice/synth_settings.h"
#include "voice/voice_filter.h"

namespace vorn {
namespace {

// Filter1Emph values: the top, and the stretch above x = 0.9735 where the damping is negative.
const int emphValues[] = {31900, 32200, 32500, 32767};
// Fractions of the rate: the floor, low, mid, and the ceiling that rates up to 42222 Hz reach.
const double cutoffs[] = {0.0001, 0.01, 0.2, 0.45};

enum class Input { LoudSquare, Noise, Dc };

std::vector<float> input(Input kind, int n) {
  std::vector<float> out(static_cast<std::size_t>(n));
  NoiseSource noise;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case Input::LoudSquare:
        out[i] = (i / 23) % 2 ? 32767.0f : -32768.0f;
        break;
      case Input::Noise:
        noise.render(&out[i], 1);
        break;
      case Input::Dc:
        out[i] = -32768.0f;
        break;
    }
  }
  return out;
}

struct Bounds {
  double largestState = 0.0;
  bool finite = true;
  bool withinTen = true;
};

// Runs one filter over the input in random blocks of 1..8 samples with a full-swing filter
// envelope (its first value per block is what counts) and notes its bounds.
Bounds run(double damping, double cutoff, int mode, Input kind, std::mt19937& random) {
  FilterSettings settings;
  settings.cutoff = SmoothedValue{cutoff, cutoff};
  settings.damping = SmoothedValue{damping, damping};
  settings.envelopeAmount = SmoothedValue{4.0, 4.0};
  settings.lfo.depth = SmoothedValue{1.0, 1.0};
  settings.lfo.speed = SmoothedValue{15.0, 15.0};
  settings.mode = mode;
  VoiceFilter filter(settings);
  filter.cutoffCeiling = 0.45;
  filter.noteFrequency = 440.0;

  constexpr int length = 6000;
  std::vector<float> samples = input(kind, length);
  std::vector<float> envelope(8);
  Bounds bounds;
  for (int at = 0; at < length;) {
    const int n = std::min(std::uniform_int_distribution<int>(1, 8)(random), length - at);
    std::fill(envelope.begin(), envelope.end(),
              std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
    filter.process(samples.data() + at, n, envelope.data());
    for (int i = 0; i < n; ++i) bounds.finite = bounds.finite && std::isfinite(samples[at + i]);
    // The limit (|v + 10| - |v - 10|) / 2 may round a hair past 10.
    bounds.withinTen = bounds.withinTen && std::fabs(filter.band) <= 10.0 + 1e-12 &&
                       std::fabs(filter.low) <= 10.0 + 1e-12;
    bounds.largestState =
        std::max({bounds.largestState, std::fabs(filter.band), std::fabs(filter.low)});
    at += n;
  }
  return bounds;
}

TEST(FilterResonance, StatesStayWithinTenNearTheTopOfTheEmphasis) {
  phaseScale = 4294967296.0 / 22050.0;
  std::mt19937 random(1234);
  double largest = 0.0;
  for (int emph : emphValues) {
    const double damping = dampingOf(emph);
    ASSERT_LT(damping, 0.0) << "Filter1Emph " << emph << " should give negative damping";
    for (double cutoff : cutoffs) {
      for (int mode = 0; mode < 3; ++mode) {
        for (Input kind : {Input::LoudSquare, Input::Noise, Input::Dc}) {
          SCOPED_TRACE(testing::Message() << "emph " << emph << " cutoff " << cutoff << " mode "
                                          << mode << " input " << static_cast<int>(kind));
          const Bounds b = run(damping, cutoff, mode, kind, random);
          EXPECT_TRUE(b.finite);
          EXPECT_TRUE(b.withinTen) << "largest state " << b.largestState;
          largest = std::max(largest, b.largestState);
        }
      }
    }
  }
  // The loud inputs drive the states into the limit itself: the bound is the limit's work.
  EXPECT_GE(largest, 9.99);
}

}  // namespace
}  // namespace vorn
