// Conversion of raw global values into engine units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "host/global_decoder.h"
#include "host/machine_interface.h"

namespace {

using namespace vorn;

// Feeds blocks of raw global values to applyGlobalValues and checks the SynthSettings that come
// out. A test that needs a block starts from allUnset, where every value is its no-value, and
// overwrites the few it is about, so each result can be traced to those values. The conversions
// are compared as numbers through a table of cases, the no-values by comparing whole settings byte
// for byte. The damping and glide curves are also called directly, without a block.
GlobalValues allUnset() {
  GlobalValues v;
  std::memset(&v, 0xFF, sizeof v);  // 255 for every byte, 65535 for every word
  return v;
}

// The three fields set by hand stand for settings made by earlier values and must survive. The
// other fields are compared with a second, freshly constructed object.
TEST(GlobalDecoder, AllSentinelsChangeNothing) {
  SynthSettings reference;
  SynthSettings s;
  s.touch.target = 0.25;
  s.filter.mode = 1;
  s.ampEnv.attackLength = 77;
  applyGlobalValues(allUnset(), 44100.0, s);
  EXPECT_EQ(s.touch.target, 0.25);
  EXPECT_EQ(s.filter.mode, 1);
  EXPECT_EQ(s.ampEnv.attackLength, 77);
  EXPECT_EQ(s.osc1.width.target, reference.osc1.width.target);
  EXPECT_EQ(s.filter.damping.target, reference.filter.damping.target);
  EXPECT_EQ(s.glide.target, reference.glide.target);
}

// Settings made in zeroed storage, so that two of them can be compared byte for byte.
struct ZeroedSettings {
  alignas(SynthSettings) unsigned char storage[sizeof(SynthSettings)];
  // Points into this object's own storage. A copy would point into the original's storage and
  // destroy the same settings twice, so instances are made in place and not copied.
  SynthSettings* s;
  ZeroedSettings() {
    // Constructing the settings need not write the padding between fields, and memcmp reads it.
    // Without the zeroes two equal settings could differ in leftover stack bytes.
    std::memset(storage, 0, sizeof storage);
    s = new (storage) SynthSettings;
  }
  // Placement new has no matching delete, so the destructor has to be called by hand.
  ~ZeroedSettings() { s->~SynthSettings(); }
};

// Writes raw value v of global parameter p at its packed position in the block.
void setRaw(GlobalValues& block, int p, int v) {
  const CMachineInfo* info = GetInfo();
  int position = 0;
  // The offset is the sum of the sizes before p, two bytes for a word and one for any other type:
  // two words and a byte ahead of p put it at 5. This holds only while GlobalValues has no padding
  // and keeps the order of the parameter table.
  for (int i = 0; i < p; ++i) position += info->parameters[i]->type == pt_word ? 2 : 1;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&block);
  // Words are stored low byte first: 0x1234 becomes 34 12.
  bytes[position] = static_cast<unsigned char>(v & 0xFF);
  if (info->parameters[p]->type == pt_word)
    bytes[position + 1] = static_cast<unsigned char>(v >> 8);
}

// For each of the 70 globals: after a first block of values, a second block of other values in
// which that one parameter holds its no-value must leave exactly the settings that the same
// second block with the first block's value there leaves. A sentinel taken for a value (65535
// clamped to the top of a word's range, 255 to a byte's) changes some field and shows.
TEST(GlobalDecoder, EveryNoValueLeavesItsSettingAlone) {
  const CMachineInfo* info = GetInfo();
  GlobalValues first = allUnset(), second = allUnset();
  auto at = [&](int p, int third) {
    const CMachineParameter* d = info->parameters[p];
    // Multiplies before dividing, so that small ranges don't collapse: 0..127 gives 42 and 84 for
    // one and two thirds, and 0..2 still gives 0 and 1.
    return d->minValue + (d->maxValue - d->minValue) * third / 3;
  };
  for (int p = 0; p < 70; ++p) {
    setRaw(first, p, at(p, 1));
    setRaw(second, p, at(p, 2));
  }
  for (int p = 0; p < 70; ++p) {
    SCOPED_TRACE(info->parameters[p]->name);
    // Both start as the second block and differ in parameter p alone.
    GlobalValues unset = second, kept = second;
    setRaw(unset, p, info->parameters[p]->noValue);
    setRaw(kept, p, at(p, 1));
    ZeroedSettings a, b;
    // Both settings go through the same two calls. For b the second call writes the value of p
    // that the first already set, so a matches only if the no-value left p's setting as it was.
    applyGlobalValues(first, 44100.0, *a.s);
    applyGlobalValues(first, 44100.0, *b.s);
    applyGlobalValues(unset, 44100.0, *a.s);
    applyGlobalValues(kept, 44100.0, *b.s);
    // A mismatch doesn't tell which field moved; the trace above names the parameter that caused
    // it.
    EXPECT_EQ(std::memcmp(a.storage, b.storage, sizeof a.storage), 0);
  }
}

TEST(GlobalDecoder, TellingConversions) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, so they convert to these plain function pointers.
    void (*set)(GlobalValues&);
    double (*get)(const SynthSettings&);
    double expected;
  };
  // The cases sit at ends and centres of ranges, where a wrong scale or offset shows. PitchEnv is
  // centred on 64, so 0, 64 and 128 give -1, 0 and 1. Cutoffs are fractions of the sample rate,
  // hence the division by 44100. The same raw depth of 127 gives 0.5 for the pitch LFO but 1.0 for
  // the filter's.
  const Case cases[] = {
      {"Touch 32768", [](GlobalValues& v) { v.touch.set(32768); },
       [](const SynthSettings& s) { return s.touch.target; }, 1.0},
      {"Touch 0", [](GlobalValues& v) { v.touch.set(0); },
       [](const SynthSettings& s) { return s.touch.target; }, -1.0},
      {"NoiseMix 16384", [](GlobalValues& v) { v.noiseMix.set(16384); },
       [](const SynthSettings& s) { return s.noiseLevel.target; }, 0.0625},
      {"PitchEnv 64", [](GlobalValues& v) { v.pitchEnvAmount = 64; },
       [](const SynthSettings& s) { return s.pitchEnvAmount.target; }, 0.0},
      {"PitchEnv 128", [](GlobalValues& v) { v.pitchEnvAmount = 128; },
       [](const SynthSettings& s) { return s.pitchEnvAmount.target; }, 1.0},
      {"PitchEnv 0", [](GlobalValues& v) { v.pitchEnvAmount = 0; },
       [](const SynthSettings& s) { return s.pitchEnvAmount.target; }, -1.0},
      {"PitchGlide 0", [](GlobalValues& v) { v.pitchGlide = 0; },
       [](const SynthSettings& s) { return s.glide.target; }, 1.0},
      {"Filter1Emph 0", [](GlobalValues& v) { v.filter1Emph.set(0); },
       [](const SynthSettings& s) { return s.filter.damping.target; }, 1.4142135623730951},
      {"Filter1Emph 32767", [](GlobalValues& v) { v.filter1Emph.set(32767); },
       [](const SynthSettings& s) { return s.filter.damping.target; }, -0.045},
      {"Filter1Cut 32767", [](GlobalValues& v) { v.filter1Cut.set(32767); },
       [](const SynthSettings& s) { return s.filter.cutoff.target; }, 17000.0 / 44100.0},
      {"Filter1Cut 0", [](GlobalValues& v) { v.filter1Cut.set(0); },
       [](const SynthSettings& s) { return s.filter.cutoff.target; }, 30.0 / 44100.0},
      {"Filter1Envelope 0", [](GlobalValues& v) { v.filter1Envelope.set(0); },
       [](const SynthSettings& s) { return s.filter.envelopeAmount.target; }, -4.0},
      {"Filter1KeyTrack 32767", [](GlobalValues& v) { v.filter1KeyTrack.set(32767); },
       [](const SynthSettings& s) { return s.filter.keyTrack.target; }, 16383.0 / 8192.0},
      {"Osc2DblPitchLin 0", [](GlobalValues& v) { v.osc2DblPitchLin.set(0); },
       [](const SynthSettings& s) { return s.osc2.dblPitchLin.target; }, -20.0},
      {"Osc1Mix 32767", [](GlobalValues& v) { v.osc1Mix.set(32767); },
       [](const SynthSettings& s) { return s.osc1.mix.target; }, 32767.0 / 32768.0},
      {"Osc2ShapeFast 0", [](GlobalValues& v) { v.osc2.shapeFast.set(0); },
       [](const SynthSettings& s) { return s.osc2.shapeFast.target; }, -1.0},
      {"Osc1Shape 32767", [](GlobalValues& v) { v.osc1.shape.set(32767); },
       [](const SynthSettings& s) { return double(s.osc1.shape.target); }, 32767.0},
      {"PitchDepth 127", [](GlobalValues& v) { v.pitchLfo.depth = 127; },
       [](const SynthSettings& s) { return s.pitchLfo.depth.target; }, 0.5},
      {"Filter1Depth 127", [](GlobalValues& v) { v.filter1Lfo.depth = 127; },
       [](const SynthSettings& s) { return s.filter.lfo.depth.target; }, 1.0},
      {"AmpSpeed 0", [](GlobalValues& v) { v.ampLfo.speed = 0; },
       [](const SynthSettings& s) { return s.ampLfo.speed.target; }, 0.01},
      {"AmpSpeed 127", [](GlobalValues& v) { v.ampLfo.speed = 127; },
       [](const SynthSettings& s) { return s.ampLfo.speed.target; }, 15.0},
  };
  for (const Case& c : cases) {
    // A new block and new settings for each case, so that no case sees the values of the one
    // before.
    GlobalValues v = allUnset();
    c.set(v);
    SynthSettings s;
    applyGlobalValues(v, 44100.0, s);
    EXPECT_NEAR(c.get(s), c.expected, 1e-12) << c.what;
  }
}

TEST(GlobalDecoder, DampingPassesBelowZeroNearTheTopOfTheRange) {
  // 0.9 * 32767 is 29490.3, cut to 29490; adding one gives 29491, the first raw value above 0.9 of
  // the range.
  EXPECT_NEAR(dampingOf(int(0.9 * 32767) + 1), 0.125, 1e-3);
  EXPECT_GT(dampingOf(31897), 0.0);  // x = 0.97345
  // 31900 / 32767 is 0.97354, so the sign changes within three raw steps of the line above.
  EXPECT_LT(dampingOf(31900), 0.0);
  // Filter1Emph 0 gives sqrt(2), not the construction value 1.414.
  EXPECT_NE(dampingOf(0), 1.414);
}

TEST(GlobalDecoder, GlideFallsToAQuarterInTheEnvelopeTime) {
  // PitchGlide 64 at 44100 Hz: 52.6332 ms = 2321.124 samples; (1 - c)^N = 1/4.
  const double c = glideCoefficientOf(64, 44100.0);
  // c is the share of the remaining distance covered in one sample, here about 0.0006, so (1 -
  // c)^N is what remains after N samples.
  EXPECT_NEAR(std::pow(1.0 - c, 2321.124), 0.25, 1e-4);
  // A coefficient of 1 leaves no distance after a single sample: without glide the pitch jumps.
  EXPECT_EQ(glideCoefficientOf(0, 96000.0), 1.0);
}

TEST(GlobalDecoder, WavesModesAndEnvelopesApplyAtOnce) {
  GlobalValues v = allUnset();
  v.filter1Mode = 2;
  v.pitchLfo.wave = 1;
  // Set and unset bytes mixed within one envelope: attack 0 and sustain 128 are applied, while 255
  // must leave decay and release as they are.
  v.ampEnv = {0, 255, 128, 255};
  SynthSettings s;
  const float decayBefore = s.ampEnv.decayCoefficient;
  applyGlobalValues(v, 44100.0, s);
  EXPECT_EQ(s.filter.mode, 2);
  EXPECT_EQ(s.pitchLfo.wave, 1);
  // The shortest attack still lasts 5 samples, not 0.
  EXPECT_EQ(s.ampEnv.attackLength, 5);
  EXPECT_EQ(s.ampEnv.sustainLevel, 1.0f);
  EXPECT_EQ(s.ampEnv.decayCoefficient, decayBefore);
}

TEST(GlobalDecoder, TheLfo1BytesAreReadByNothing) {
  GlobalValues v = allUnset();
  // These are set values, not 255, so a byte that reached one of the LFOs would show against
  // freshly constructed settings.
  v.lfo1 = {127, 127, 2};
  SynthSettings s;
  applyGlobalValues(v, 44100.0, s);
  const SynthSettings fresh;
  for (const auto& pair :
       {std::pair{&s.ampLfo, &fresh.ampLfo}, std::pair{&s.pitchLfo, &fresh.pitchLfo},
        std::pair{&s.filter.lfo, &fresh.filter.lfo}}) {
    EXPECT_EQ(pair.first->depth.target, pair.second->depth.target);
    EXPECT_EQ(pair.first->speed.target, pair.second->speed.target);
    EXPECT_EQ(pair.first->wave, pair.second->wave);
  }
}

}  // namespace
