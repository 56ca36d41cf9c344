// Voice filter: cutoff modulation and limits, block-rate LFO and envelope, mode selection, state
// bounds, the denormal guard, and the response against the analogue state-variable prototype.
#include "voice/voice_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "voice/noise_source.h"

namespace vorn {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double rate = 44100.0;

void setValue(SmoothedValue& v, double x) { v = SmoothedValue{x, x}; }

// One filter with its own settings record (the filter keeps a pointer to it, so no copies).
struct Rig {
  FilterSettings settings;
  VoiceFilter filter{settings};

  Rig(double cutoff, double damping, int mode) {
    setValue(settings.cutoff, cutoff);
    setValue(settings.damping, damping);
    settings.mode = mode;
    filter.cutoffCeiling = std::min(19000.0 / rate, 0.45);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Filters in in blocks of `block` samples (the last one shorter), without envelope.
  std::vector<float> run(std::vector<float> in, int block = 8) {
    for (std::size_t at = 0; at < in.size(); at += block) {
      const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - at));
      filter.process(in.data() + at, n, nullptr);
    }
    return in;
  }
};

// A test signal that exercises every part of the recurrence: a loud square with noise on top.
std::vector<float> roughSignal(int n) {
  NoiseSource noise;
  std::vector<float> out(n);
  for (int at = 0; at < n; at += 32) noise.render(out.data() + at, std::min(32, n - at));
  for (int i = 0; i < n; ++i)
    out[i] = ((i / 37) % 2 ? 20000.0f : -20000.0f) + 0.3f * (out[i] + 16384.0f);
  return out;
}

void expectClose(const std::vector<float>& a, const std::vector<float>& b, float tolerance,
                 const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(a[i], b[i], tolerance) << what << ", sample " << i;
  }
}

struct CutoffCase {
  double base, noteFrequency, keyTrack, envelopeExponent;
  float lfoOctaves;
  double ceiling, expected;
};

TEST(VoiceFilterTest, BlockCutoffModulatesAndLimits) {
  const double ceiling44 = 19000.0 / 44100.0;
  const CutoffCase cases[] = {
      {0.01, 440, 2, 0, 0, 0.45, 0.01},              // 440 Hz: no key-tracking change
      {0.01, 880, 2, 0, 0, 0.45, 0.04},              // one octave up, tracking 2: x4
      {0.01, 220, 2, 0, 0, 0.45, 0.0025},            // one octave down: /4
      {0.01, 880, -1, 0, 0, 0.45, 0.005},            // negative tracking inverts
      {0.01, 440, 0, std::log(3.0), 0, 0.45, 0.03},  // natural-exponential envelope factor
      {0.01, 440, 0, 0, 1.0f, 0.45, 0.02},           // LFO: one octave up at +1
      {0.01, 440, 0, 0, -1.0f, 0.45, 0.005},
      {17000.0 / 44100.0, 440, 0, 0, 0, ceiling44, 17000.0 / 44100.0},
      {17000.0 / 44100.0, 440, 0, 0.5, 0, ceiling44, ceiling44},  // pushed to the ceiling only
      {0.4, 440, 0, 0, 0, 0.45, 0.4},
      {0.4, 440, 0, 0, 0.5f, 0.45, 0.45},
      {0.00002, 440, 0, 0, 0, 0.45, 0.0001},  // floor
      {0.0, 440, 0, 0, 0, 0.45, 0.0001},
      {0.01, 440, 0, -20, 0, 0.45, 0.0001},
  };
  for (const CutoffCase& c : cases) {
    EXPECT_NEAR(blockCutoff(c.base, c.noteFrequency, c.keyTrack, c.envelopeExponent, c.lfoOctaves,
                            c.ceiling),
                c.expected, 1e-12)
        << "base " << c.base << " note " << c.noteFrequency << " track " << c.keyTrack << " env "
        << c.envelopeExponent << " lfo " << c.lfoOctaves;
  }
}

struct CeilingCase {
  double sampleRate, ceiling, cutoffAbove;
};

TEST(VoiceFilterTest, ProcessClampsTheCutoffToTheVoicesCeiling) {
  phaseScale = 4294967296.0 / 44100.0;
  const CeilingCase cases[] = {{44100.0, 0.43084, 0.45}, {22050.0, 0.45, 0.49}};
  const std::vector<float> in = roughSignal(400);
  for (const CeilingCase& c : cases) {
    const double ceiling = std::min(19000.0 / c.sampleRate, 0.45);
    EXPECT_NEAR(ceiling, c.ceiling, 1e-5);
    Rig above(c.cutoffAbove, 1.414, 0), at(ceiling, 1.414, 0), below(ceiling * 0.98, 1.414, 0);
    above.filter.cutoffCeiling = at.filter.cutoffCeiling = below.filter.cutoffCeiling = ceiling;
    const std::vector<float> reference = at.run(in);
    EXPECT_EQ(above.run(in), reference) << "rate " << c.sampleRate;
    EXPECT_NE(below.run(in), reference) << "the comparison must see a 2% cutoff change";
  }
}

TEST(VoiceFilterTest, PositiveEnvelopeStopsAtTheCeiling) {
  phaseScale = 4294967296.0 / rate;
  Rig pushed(17000.0 / rate, 1.414, 0), at(19000.0 / rate, 1.414, 0);
  setValue(pushed.settings.envelopeAmount, 4.0);
  std::vector<float> in = roughSignal(64), reference = at.run(in);
  const std::vector<float> envelope(8, 1.0f);
  for (int at8 = 0; at8 < 64; at8 += 8) pushed.filter.process(in.data() + at8, 8, envelope.data());
  EXPECT_EQ(in, reference);
}

TEST(VoiceFilterTest, KeyTrackingScalesTheCutoffByTheNoteRatio) {
  phaseScale = 4294967296.0 / rate;
  const std::vector<float> in = roughSignal(400);
  struct Case {
    double noteFrequency, factor;
  };
  for (const Case c : {Case{880.0, 4.0}, Case{220.0, 0.25}}) {
    Rig tracked(0.02, 0.7, 1), plain(0.02 * c.factor, 0.7, 1);
    setValue(tracked.settings.keyTrack, 2.0);
    tracked.filter.noteFrequency = c.noteFrequency;
    expectClose(tracked.run(in), plain.run(in), 1e-3f, "key tracking");
  }
}

// A filter keeps its cutoff factors while their inputs repeat; every change of the note, the key
// tracking, the envelope value or the LFO must still reach the cutoff. Each block is checked
// against a fresh filter, which has nothing kept, given the same inputs and LFO phase.
TEST(VoiceFilterTest, KeptCutoffFactorsFollowEveryInputChange) {
  phaseScale = 4294967296.0 / rate;
  struct Step {
    double noteFrequency, keyTrack;
    float envelope;
    double lfoDepth;
  };
  const Step steps[] = {{261.6, 0.5, 0.3f, 0.4},  {261.6, 0.5, 0.3f, 0.4},
                        {523.2, 0.5, 0.3f, 0.4},  {523.2, -1.0, 0.3f, 0.4},
                        {523.2, -1.0, 0.6f, 0.4}, {523.2, -1.0, 0.6f, 0.0},
                        {523.2, 0.0, 0.6f, 0.0},  {110.0, 0.0, 0.0f, 0.7},
                        {110.0, 1.5, 0.0f, 0.7},  {110.0, 1.5, 0.6f, 0.7}};
  Rig kept(0.03, 0.5, 0);
  setValue(kept.settings.envelopeAmount, 1.5);
  setValue(kept.settings.lfo.speed, 0.01);  // slow enough to repeat its value between blocks
  std::vector<float> in = roughSignal(8);
  int index = 0;
  for (const Step& s : steps) {
    Rig fresh(0.03, 0.5, 0);
    for (Rig* r : {&kept, &fresh}) {
      setValue(r->settings.envelopeAmount, 1.5);
      setValue(r->settings.lfo.speed, 0.01);
      setValue(r->settings.keyTrack, s.keyTrack);
      setValue(r->settings.lfo.depth, s.lfoDepth);
      r->filter.noteFrequency = s.noteFrequency;
    }
    fresh.filter.lfo.phase = kept.filter.lfo.phase;
    const std::vector<float> envelope(8, s.envelope);
    std::vector<float> a = in, b = in;
    kept.filter.process(a.data(), 8, envelope.data());
    fresh.filter.process(b.data(), 8, envelope.data());
    EXPECT_EQ(kept.filter.lastCutoff, fresh.filter.lastCutoff) << "step " << index;
    ++index;
  }
}

// Per block: {length, first envelope value, LFO value at the block's end, expected as w}.
TEST(VoiceFilterTest, EachBlockUsesItsFirstEnvelopeValueAndItsEndPhase) {
  phaseScale = 1.0;  // the LFO increment is its speed: 2^28 per sample
  const double base = 0.02, amount = 2.0;
  Rig modulated(base, 1.0, 0), reference(base, 1.0, 0);
  setValue(modulated.settings.envelopeAmount, amount);
  setValue(modulated.settings.lfo.speed, 268435456.0);
  setValue(modulated.settings.lfo.depth, 1.0);
  modulated.settings.lfo.wave = 1;  // falling ramp: 1 - phase / 2^31

  struct Block {
    int length;
    float envelope;
    double lfoAtEnd;
  };
  // End phases 3 * 2^28, 2^31 and 2^32 (wrapped to 0).
  const Block blocks[] = {{3, 0.5f, 0.625}, {5, 0.0f, 0.0}, {8, -0.25f, 1.0}};
  std::vector<float> a = roughSignal(16), b = a;
  int at = 0;
  for (const Block& blk : blocks) {
    // Later envelope values are wild: only the first one may count.
    std::vector<float> envelope(blk.length, 7.0f);
    envelope[0] = blk.envelope;
    modulated.filter.process(a.data() + at, blk.length, envelope.data());
    setValue(reference.settings.cutoff,
             base * std::exp(amount * blk.envelope) * std::pow(2.0, blk.lfoAtEnd));
    reference.filter.process(b.data() + at, blk.length, nullptr);
    at += blk.length;
  }
  expectClose(a, b, 1e-3f, "envelope and LFO per block");
  EXPECT_EQ(modulated.filter.lfo.phase, 0u);
}

TEST(VoiceFilterTest, ModeChoosesTheOutputButNeverTheState) {
  phaseScale = 4294967296.0 / rate;
  const std::vector<float> in = roughSignal(13);
  Rig modes[] = {{0.05, 0.3, 0}, {0.05, 0.3, 1}, {0.05, 0.3, 2}, {0.05, 0.3, 3}, {0.05, 0.3, -1}};
  const float* buffers[] = {modes[0].filter.lowpass, modes[1].filter.bandpass,
                            modes[2].filter.highpass, in.data(), in.data()};
  std::vector<float> outs[5];
  for (int m = 0; m < 5; ++m) {
    outs[m] = in;
    modes[m].filter.process(outs[m].data(), 13, nullptr);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(outs[m][i], buffers[m][i]) << "mode slot " << m;
    EXPECT_EQ(modes[m].filter.band, modes[0].filter.band);
    EXPECT_EQ(modes[m].filter.low, modes[0].filter.low);
    EXPECT_EQ(modes[m].filter.previousInput, modes[0].filter.previousInput);
  }
  EXPECT_NE(modes[0].filter.band, 0.0);
  EXPECT_NE(outs[0], outs[1]);
  EXPECT_NE(outs[1], outs[2]);
}

TEST(VoiceFilterTest, OutputsAreTakenBeforeTheBandSaturation) {
  phaseScale = 4294967296.0 / rate;
  // Loud input at a high cutoff saturates the band state strongly, yet the three outputs still
  // obey the state-variable identity x = hp + k bp + lp sample by sample.
  const double k = 1.414;
  Rig rig(0.3, k, 0);
  const std::vector<float> in = roughSignal(256);
  rig.run(in);  // settle into the loud regime
  for (int at = 0; at < 256; at += 8) {
    std::vector<float> block(in.begin() + at, in.begin() + at + 8);
    rig.filter.process(block.data(), 8, nullptr);
    for (int i = 0; i < 8; ++i) {
      const double sum =
          rig.filter.highpass[i] + k * rig.filter.bandpass[i] + rig.filter.lowpass[i];
      ASSERT_NEAR(sum, in[at + i], 0.05) << "sample " << at + i;
    }
  }
}

// One sample into a fresh filter: the stored band state is the band output bent by the soft
// saturation bp - g (bp^2 / 2 + bp^3), the low state is the low output.
TEST(VoiceFilterTest, BandStateCarriesTheSoftSaturation) {
  phaseScale = 4294967296.0 / rate;
  struct Case {
    double cutoff, damping;
    float input;
  };
  for (const Case c :
       {Case{0.2, 1.0, 32767.0f}, Case{0.05, 0.3, -32768.0f}, Case{0.4, 0.1, 20000.0f}}) {
    Rig rig(c.cutoff, c.damping, 1);
    float sample = c.input;
    rig.filter.process(&sample, 1, nullptr);
    const double g = std::tan(pi * c.cutoff);
    const double bp = rig.filter.bandpass[0] / 32768.0;
    const double bent = bp - g * (bp * bp / 2 + bp * bp * bp);
    EXPECT_NEAR(rig.filter.band, bent, 1e-6) << "cutoff " << c.cutoff;
    EXPECT_GT(std::fabs(bent - bp), 1e-3)
        << "the case must bend the state well beyond the tolerance";
    EXPECT_NEAR(rig.filter.low, rig.filter.lowpass[0] / 32768.0, 1e-6);
    EXPECT_EQ(rig.filter.previousInput, c.input / 32768.0);
  }
}

enum class Input { Square, Noise, Dc, Nyquist };

std::vector<float> loud(Input kind, int n) {
  std::vector<float> out(n);
  NoiseSource noise;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case Input::Square:
        out[i] = (i / 50) % 2 ? 32767.0f : -32768.0f;
        break;
      case Input::Noise:
        noise.render(&out[i], 1);
        break;
      case Input::Dc:
        out[i] = 32767.0f;
        break;
      case Input::Nyquist:
        out[i] = i % 2 ? 32767.0f : -32768.0f;
        break;
    }
  }
  return out;
}

TEST(VoiceFilterTest, StatesStayWithinTenAtNegativeDamping) {
  phaseScale = 4294967296.0 / rate;
  // A little slack over 10: the limit's |v + 10| - |v - 10| can round one unit past 10.
  constexpr double bound = 10.0 + 1e-12;
  double largest = 0.0;
  for (Input kind : {Input::Square, Input::Noise, Input::Dc, Input::Nyquist}) {
    for (double cutoff : {0.002, 0.05, 0.3, 0.43}) {
      for (int mode = 0; mode < 3; ++mode) {
        Rig rig(cutoff, -0.045, mode);
        std::vector<float> in = loud(kind, 4000);
        for (int at = 0; at < 4000; at += 8) {
          rig.filter.process(in.data() + at, 8, nullptr);
          ASSERT_LE(std::fabs(rig.filter.band), bound) << "cutoff " << cutoff << " mode " << mode;
          ASSERT_LE(std::fabs(rig.filter.low), bound) << "cutoff " << cutoff << " mode " << mode;
          largest = std::max(largest, std::fabs(rig.filter.band));
          for (int i = 0; i < 8; ++i) ASSERT_TRUE(std::isfinite(in[at + i]));
        }
      }
    }
  }
  // The loud square at high cutoffs drives the band state into the limit itself, so the bound
  // above is the limit's work, not only the soft saturation's.
  EXPECT_GE(largest, 9.99);
}

TEST(VoiceFilterTest, DenormalGuardKeepsStatesAwayFromZero) {
  phaseScale = 4294967296.0 / rate;
  Rig fresh(0.1, 1.414, 0);
  std::vector<float> silence(8, 0.0f);
  fresh.filter.process(silence.data(), 8, nullptr);
  EXPECT_EQ(fresh.filter.previousInput, 5e-6);
  EXPECT_EQ(fresh.filter.band, 5e-6);
  EXPECT_EQ(fresh.filter.low, 5e-6);

  Rig decaying(0.1, 1.414, 2);
  decaying.run(roughSignal(256));
  bool guarded = false;
  for (int block = 0; block < 2000; ++block) {
    std::fill(silence.begin(), silence.end(), 0.0f);
    decaying.filter.process(silence.data(), 8, nullptr);
    for (double state :
         {decaying.filter.previousInput, decaying.filter.band, decaying.filter.low}) {
      ASSERT_GE(std::fabs(state), 5e-6) << "block " << block;
    }
    guarded = guarded || decaying.filter.band == 5e-6;
  }
  EXPECT_TRUE(guarded) << "2000 silent blocks should reach the guard";
}

// The analogue prototype, bilinear-transformed with the cutoff pre-warped: at frequency f
// (fraction of the rate) S = j tan(pi f) / tan(pi fc), and the three outputs are
// 1 / D, S / D and S^2 / D with D = S^2 + k S + 1.
std::complex<double> prototype(int mode, double f, double fc, double k) {
  const std::complex<double> s(0.0, std::tan(pi * f) / std::tan(pi * fc));
  const std::complex<double> d = s * s + k * s + 1.0;
  return mode == 0 ? 1.0 / d : mode == 1 ? s / d : s * s / d;
}

// Complex gain of the filter at f, from the input's and output's projections onto e^(-j 2 pi f n)
// over a whole number of periods after the filter has settled.
std::complex<double> measure(int mode, double f, double fc, double k) {
  constexpr int settle = 4096, window = 8192;
  // 0.1% of full scale: even at a resonance of 5 the band nonlinearity stays below 0.05%.
  constexpr double amplitude = 32.768;
  std::vector<float> in(settle + window);
  for (std::size_t n = 0; n < in.size(); ++n)
    in[n] = static_cast<float>(amplitude * std::sin(2 * pi * f * n));
  Rig rig(fc, k, mode);
  rig.filter.cutoffCeiling = 0.45;
  const std::vector<float> out = rig.run(in);
  std::complex<double> x, y;
  for (int n = settle; n < settle + window; ++n) {
    const std::complex<double> e = std::polar(1.0, -2 * pi * f * n);
    x += static_cast<double>(in[n]) * e;
    y += static_cast<double>(out[n]) * e;
  }
  return y / x;
}

TEST(VoiceFilterTest, ResponseMatchesTheBilinearStateVariablePrototype) {
  phaseScale = 4294967296.0 / rate;
  struct Case {
    double fc, k;
  };
  const char* names[] = {"lowpass", "bandpass", "highpass"};
  for (const Case c : {Case{0.01, 1.414}, Case{0.05, 0.5}, Case{0.2, 1.0}, Case{0.35, 0.2}}) {
    for (double ratio : {0.5, 1.0, 1.25}) {
      // A whole number of periods in the window, so other frequencies do not leak in.
      const double f = std::round(c.fc * ratio * 8192.0) / 8192.0;
      for (int mode = 0; mode < 3; ++mode) {
        const std::complex<double> want = prototype(mode, f, c.fc, c.k);
        const std::complex<double> got = measure(mode, f, c.fc, c.k);
        EXPECT_LT(std::abs(got - want), 2e-3 * std::max(std::abs(want), 0.1))
            << names[mode] << " fc " << c.fc << " k " << c.k << " f " << f << ": got " << got
            << " want " << want;
      }
    }
  }
  // At the cutoff itself S = j, so all three outputs have gain 1/k: lowpass -90 degrees,
  // bandpass in phase, highpass +90 degrees (f = 512 / 8192, a whole number of periods).
  const double fc = 0.0625, k = 0.5;
  const std::complex<double> expected[] = {{0.0, -2.0}, {2.0, 0.0}, {0.0, 2.0}};
  for (int mode = 0; mode < 3; ++mode) {
    EXPECT_LT(std::abs(measure(mode, fc, fc, k) - expected[mode]), 4e-3) << names[mode];
  }
}

// The filter LFO's exponent is depth * w rounded once, w in 64-bit as for the other LFOs; the
// block's cutoff shows it exactly (lastCutoff keeps it). One block per phase, ramps and sine.
TEST(VoiceFilterTest, TheLfoExponentIsDepthTimesTheWaveRoundedOnce) {
  phaseScale = 4294967296.0 / rate;
  for (int wave = 0; wave < 3; ++wave) {
    Rig rig(0.01, 1.414, 0);
    setValue(rig.settings.lfo.depth, 0.3779527559055118);
    setValue(rig.settings.lfo.speed, 7.3);
    rig.settings.lfo.wave = wave;
    const Lfo& lfo = rig.filter.lfo;
    std::vector<float> in = roughSignal(8);
    int differing = 0;
    for (int b = 0; b < 3000; ++b) {
      rig.filter.lfo.phase = static_cast<std::uint32_t>(b) * 2654435761u;
      rig.filter.process(in.data(), 8, nullptr);
      const double m = 0.3779527559055118 * lfo.waveform(wave, lfo.phase);
      const double expected =
          blockCutoff(0.01, 440.0, 0.0, 0.0, static_cast<float>(m), rig.filter.cutoffCeiling);
      differing += rig.filter.lastCutoff != expected;
    }
    EXPECT_EQ(differing, 0) << "wave " << wave;
  }
}

// A loud band at a high cutoff once latched the filter: the explicit saturation step sent band
// +10 to -10 and the recurrence from -10 brought bp back near +10, a state that held a constant
// 10x full scale through seconds of silence at ordinary damping. After loud noise at negative
// damping, a second of silence at damping 1.414 must let both states decay, at every cutoff
// where the step overshoots.
TEST(VoiceFilterTest, NoLatchAtTheLimitsAfterNegativeDamping) {
  phaseScale = 4294967296.0 / rate;
  for (double cutoff : {0.3, 0.35, 0.4, 0.43}) {
    Rig rig(cutoff, -0.045, 1);
    NoiseSource noise;
    std::vector<float> in(8);
    bool reachedLimit = false;
    for (int at = 0; at < 4000; at += 8) {
      noise.render(in.data(), 8);
      for (float& x : in) x *= 2.0f;  // up to twice full scale: two sources and the noise
      rig.filter.process(in.data(), 8, nullptr);
      reachedLimit = reachedLimit || std::fabs(rig.filter.band) >= 9.99;
    }
    ASSERT_TRUE(reachedLimit) << "cutoff " << cutoff << ": the fixture no longer reaches the limit";
    setValue(rig.settings.damping, 1.414);
    std::vector<float> silence(8, 0.0f);
    for (int at = 0; at < 44100; at += 8) {
      std::fill(silence.begin(), silence.end(), 0.0f);
      rig.filter.process(silence.data(), 8, nullptr);
    }
    EXPECT_LT(std::fabs(rig.filter.band), 1e-3) << "cutoff " << cutoff;
    EXPECT_LT(std::fabs(rig.filter.low), 1e-3) << "cutoff " << cutoff;
    for (float y : silence) EXPECT_LT(std::fabs(y), 1.0f) << "cutoff " << cutoff;
  }
}

// A voice filtered alone takes its whole chunk in one call (processChunk); that must give the
// samples and states of the chunk through process in blocks of 8, for every mode, chunk length
// and modulation, the denormal guard between blocks included.
TEST(VoiceFilterTest, AChunkInOneCallEqualsItsBlocks) {
  phaseScale = 4294967296.0 / rate;
  struct ChunkCase {
    int mode, count;
    double envelopeAmount, lfoDepth, keyTrack;
    bool silent;  // silence after the first chunk: the states run into the guard
  };
  const ChunkCase cases[] = {{0, 32, 1.5, 0.5, 0.5, false},  {1, 32, -2.0, 0.0, 0.0, false},
                             {2, 13, 0.0, 1.0, -1.0, false}, {3, 5, 1.0, 0.3, 0.0, false},
                             {0, 1, 2.0, 0.7, 1.0, false},   {2, 32, 0.0, 0.0, 0.0, true}};
  for (const ChunkCase& c : cases) {
    Rig chunked(0.05, 0.3, c.mode), blocked(0.05, 0.3, c.mode);
    for (Rig* r : {&chunked, &blocked}) {
      setValue(r->settings.envelopeAmount, c.envelopeAmount);
      setValue(r->settings.lfo.depth, c.lfoDepth);
      setValue(r->settings.lfo.speed, 15.0);
      setValue(r->settings.keyTrack, c.keyTrack);
      r->filter.noteFrequency = 261.6;
    }
    std::vector<float> signal = roughSignal(40 * c.count);
    if (c.silent) std::fill(signal.begin() + c.count, signal.end(), 0.0f);
    std::vector<float> envelope(signal.size());
    for (std::size_t i = 0; i < envelope.size(); ++i)
      envelope[i] = static_cast<float>(i % 29) / 29.0f;
    std::vector<float> a = signal, b = signal;
    for (std::size_t at = 0; at < signal.size(); at += c.count) {
      chunked.filter.processChunk(a.data() + at, c.count, envelope.data() + at);
      for (int start = 0; start < c.count; start += 8) {
        blocked.filter.process(b.data() + at + start, std::min(8, c.count - start),
                               envelope.data() + at + start);
      }
      ASSERT_EQ(0, std::memcmp(a.data() + at, b.data() + at, c.count * sizeof(float)))
          << "mode " << c.mode << " count " << c.count << " at " << at;
      ASSERT_EQ(chunked.filter.previousInput, blocked.filter.previousInput);
      ASSERT_EQ(chunked.filter.band, blocked.filter.band) << "mode " << c.mode << " at " << at;
      ASSERT_EQ(chunked.filter.low, blocked.filter.low) << "mode " << c.mode << " at " << at;
    }
    if (c.silent) {
      EXPECT_EQ(chunked.filter.band, 5e-6) << "the silent case must reach the guard";
    }
  }
}

}  // namespace
}  // namespace vorn
