// Note events, trigger timing, glide and the render pipeline of one voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/voice_rig.h"
#include "voice/voice.h"

namespace {

using namespace vorn;
using test::VoiceRig;

TEST(VoiceNoteEvent, NoteNumberTriggerDelayAndFrequencies) {
  VoiceRig rig;
  Voice& v = *rig.voice;
  v.noteEvent(0x5A, 128, 64, 5512, 48000);
  EXPECT_EQ(v.noteNumber, 69);
  EXPECT_EQ(v.triggerDelay, 2756);
  EXPECT_EQ(v.sampleRate, 48000);
  v.startNote();
  EXPECT_NEAR(v.osc1.baseFrequency, 440.0, 1e-3);
  EXPECT_EQ(v.osc2.baseFrequency, v.osc1.baseFrequency);
  EXPECT_EQ(v.filter.noteFrequency, v.osc1.baseFrequency);
  EXPECT_NEAR(v.filter.cutoffCeiling, 19000.0 / 48000.0, 1e-12);

  v.noteEvent(0x41, 255, 0, 5512, 22050);
  EXPECT_EQ(v.noteNumber, 48);
  v.startNote();
  EXPECT_NEAR(v.osc1.baseFrequency, 130.8128, 1e-3);
  EXPECT_EQ(v.filter.cutoffCeiling, 0.45);
}

TEST(VoiceRender, ANoteFiresAtItsSampleInsideAChunkWithZerosBeforeIt) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  std::fill(std::begin(out), std::end(out), 99.0f);
  v.noteEvent(0x5A, 128, 0, 0, 44100);
  v.triggerDelay = 10;
  ASSERT_TRUE(v.render(out, 32));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], 0.0f) << i;
  for (int i = 10; i < 32; ++i) EXPECT_NE(out[i], 0.0f) << i;
  EXPECT_LT(v.triggerDelay, 0);
}

TEST(VoiceRender, ATriggerAtTheChunkEndFiresAtSampleZeroOfTheNext) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  v.noteEvent(0x5A, 128, 0, 0, 44100);
  v.triggerDelay = 32;
  EXPECT_FALSE(v.render(out, 32));
  EXPECT_EQ(v.triggerDelay, 0);
  ASSERT_TRUE(v.render(out, 32));
  EXPECT_NE(out[0], 0.0f);
}

TEST(VoiceRender, AVelocityOnlyEventCancelsAPendingNote) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  rig.noteOn(0x5A, 64);
  v.noteEvent(0, 100, 0, 5512, 44100);
  for (int chunk = 0; chunk < 100; ++chunk) EXPECT_FALSE(v.render(out, 32));
}

TEST(VoiceRender, ASilentVoiceLeavesOutputAndEveryStateAsTheyWere) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  rig.noteOn(0x5A);
  ASSERT_TRUE(v.render(out, 32));
  v.ampEnv.release();
  v.ampEnv.level = 3e-6f;
  const std::uint32_t phases[] = {v.ampLfo.phase, v.pitchLfo.phase, v.filter.lfo.phase};
  const double glide = v.glideOffset;
  const double band = v.filter.band, low = v.filter.low;
  const std::uint64_t noise = v.noise.state;
  std::fill(std::begin(out), std::end(out), 7.0f);
  EXPECT_FALSE(v.render(out, 32));
  for (float s : out) EXPECT_EQ(s, 7.0f);
  EXPECT_EQ(v.ampLfo.phase, phases[0]);
  EXPECT_EQ(v.pitchLfo.phase, phases[1]);
  EXPECT_EQ(v.filter.lfo.phase, phases[2]);
  EXPECT_EQ(v.glideOffset, glide);
  EXPECT_EQ(v.filter.band, band);
  EXPECT_EQ(v.filter.low, low);
  EXPECT_EQ(v.noise.state, noise);
  EXPECT_EQ(v.ampEnv.level, 0.0f);
}

// A voice whose envelopes have all come to rest skips its chunks until the next note; stepped
// all the same it must give the same output and levels, also where the next note fires inside a
// chunk or the amplitude has fallen silent while a longer filter release still moves.
TEST(VoiceRender, AVoiceAtRestSkipsChunksWithoutChangingABit) {
  VoiceRig skipping, stepping;
  stepping.voice->skipsRest = false;
  for (VoiceRig* rig : {&skipping, &stepping}) {
    rig->noiseOnly();
    rig->settings.ampEnv.update(0, 0, 128, 20, 44100.0);
    rig->settings.filterEnv.update(0, 10, 64, 66, 44100.0);
    rig->settings.noiseEnv.update(30, 40, 32, 60, 44100.0);
    rig->settings.osc1Env.update(0, 0, 128, 30, 44100.0);
    rig->settings.osc2Env.update(0, 0, 128, 30, 44100.0);
  }
  struct Event {
    int chunk, noteByte, delay;
  };
  const Event events[] = {{0, 0x5A, 0}, {40, 255, 0}, {4000, 0x4C, 700}, {4100, 255, 0}};
  const int counts[] = {32, 32, 7, 32, 19};
  bool rested = false;
  for (int chunk = 0; chunk < 8000; ++chunk) {
    for (const Event& e : events) {
      if (e.chunk != chunk) continue;
      skipping.voice->noteEvent(e.noteByte, 128, e.delay, 5512, 44100);
      stepping.voice->noteEvent(e.noteByte, 128, e.delay, 5512, 44100);
    }
    const int count = counts[chunk % 5];
    float a[32], b[32];
    std::fill(std::begin(a), std::end(a), 0.0f);
    std::fill(std::begin(b), std::end(b), 0.0f);
    ASSERT_EQ(skipping.voice->render(a, count), stepping.voice->render(b, count)) << chunk;
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << chunk;
    const Voice& s = *skipping.voice;
    const Voice& t = *stepping.voice;
    for (auto member : {&Voice::ampEnv, &Voice::osc1Env, &Voice::osc2Env, &Voice::noiseEnv,
                        &Voice::filterEnv, &Voice::pitchEnv}) {
      ASSERT_EQ((s.*member).level, (t.*member).level) << chunk;
      ASSERT_EQ((s.*member).state, (t.*member).state) << chunk;
    }
    rested = rested || s.resting();
    ASSERT_FALSE(t.resting());
  }
  EXPECT_TRUE(rested);
}

TEST(VoiceRender, NoteOffReleasesWithoutTouchingPitchOrGlide) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  rig.noteOn(0x5A);
  v.render(out, 32);
  const double glide = v.glideOffset;
  const double base = v.osc1.baseFrequency;
  const float level = v.ampEnv.level;
  v.noteEvent(255, 255, 0, 5512, 44100);
  v.render(out, 1);
  EXPECT_EQ(v.ampEnv.state, EnvelopeState::Releasing);
  EXPECT_EQ(v.osc1.baseFrequency, base);
  EXPECT_EQ(v.glideOffset, glide);
  EXPECT_LT(v.ampEnv.level, level);
  EXPECT_GT(v.ampEnv.level, 0.9f * level);  // released from its level, not cut
}

TEST(VoicePitch, AFreshVoicesFirstNoteStartsFromNoteNumber81) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  rig.noteOn(0x41);  // note number 48
  v.render(out, 4);
  // Without glide the offset is there for the first sample only.
  EXPECT_FLOAT_EQ(v.pitchValues[0], 1.0f + (49 - 48) / 32.0f);
  EXPECT_EQ(v.pitchValues[1], 0.0f);
  EXPECT_EQ(v.pitchFactors[1], 1u << 28);  // a pitch sum of 0 is the unit factor

  VoiceRig slow;
  slow.noiseOnly();
  slow.settings.glide.current = 1.0 - std::pow(4.0, -1.0 / 20000.0);
  slow.noteOn(0x41);
  slow.voice->render(out, 32);
  EXPECT_FLOAT_EQ(slow.voice->pitchValues[0], 33.0f / 32.0f);  // 81 - 48 = 33 semitones
  EXPECT_GT(slow.voice->pitchValues[31], 1.0f);
}

TEST(VoicePitch, AQuickSecondNoteKeepsThePitchContinuous) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  rig.settings.glide.current = 1.0 - std::pow(4.0, -1.0 / 5000.0);
  v.lastNote = 59;
  v.glideOffset = 0.0;
  float out[32];
  rig.noteOn(0x51);  // note number 60
  v.render(out, 32);
  const double remainder = v.glideOffset;
  const float before = v.pitchValues[31];
  rig.noteOn(0x61);  // note number 72
  v.render(out, 32);
  // Pitch relative to the new note: the remainder plus the interval down from the old one.
  EXPECT_NEAR(v.pitchValues[0], remainder - 12 / 32.0, 1e-6);
  EXPECT_NEAR(v.pitchValues[0] + 12 / 32.0, before, 1e-3);  // no jump in absolute pitch
}

TEST(VoicePitch, EnvelopeAndLfoDeviations) {
  struct Case {
    const char* what;
    double envAmount, lfoDepth;
    double expectedFactor;
  };
  const double depth64 = 64 * 0.5 / 127;
  const Case cases[] = {
      {"PitchEnv 128 at level 1: 32 semitones", 1.0, 0.0, std::pow(2.0, 8.0 / 3.0)},
      {"PitchEnv 64: no effect", 0.0, 0.0, 1.0},
      {"PitchDepth 127 at the sine peak: 12 semitones", 0.0, 0.5, 2.0},
      {"PitchDepth 64: about 3.05 semitones", 0.0, depth64,
       std::pow(2.0, 1.5 * depth64 * depth64 * 8.0 / 3.0)},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    rig.noiseOnly();
    Voice& v = *rig.voice;
    rig.settings.pitchEnv.update(0, 0, 128, 0, 44100.0);
    rig.settings.pitchEnvAmount.current = c.envAmount;
    rig.settings.pitchLfo.depth.current = c.lfoDepth;
    float out[32];
    rig.noteOn(0x5A);
    v.render(out, 1);
    v.glideOffset = 0.0;
    v.pitchEnv.level = 1.0f;
    v.pitchEnv.state = EnvelopeState::Decaying;
    v.pitchLfo.phase = 1u << 30;  // a quarter period: the sine's peak
    rig.settings.pitchLfo.speed.current = 0.0;
    v.renderSegment(out, 4);
    EXPECT_NEAR(v.pitchFactors[0] / 268435456.0, c.expectedFactor, 1e-6) << c.what;
  }
  EXPECT_NEAR(12.0 * std::log2(std::pow(2.0, 1.5 * depth64 * depth64 * 8.0 / 3.0)), 3.05, 0.01);
}

// A glide at rest (offset +0) takes the loop without the glide step; an offset of -0 takes the
// full recurrence, which turns it into +0 at once (-0 - (-0) g = +0) and adds nothing to the
// pitch. Both must give the same pitch sums and factors, sample for sample, with the pitch
// envelope, the pitch LFO and any glide rate.
TEST(VoicePitch, AGlideAtRestGivesWhatTheFullRecurrenceGives) {
  struct Case {
    const char* what;
    double envAmount, lfoDepth, glide;
  };
  const Case cases[] = {
      {"plain", 0.0, 0.0, 0.01},
      {"envelope", 0.7, 0.0, 0.001},
      {"lfo", 0.0, 0.3, 1.0},
      {"envelope and lfo", -0.4, 0.5, 0.2},
  };
  for (const Case& c : cases) {
    std::vector<float> pitches[2];
    std::vector<std::uint32_t> factors[2];
    for (int variant = 0; variant < 2; ++variant) {
      VoiceRig rig;
      rig.noiseOnly();
      Voice& v = *rig.voice;
      rig.settings.pitchEnv.update(20, 40, 64, 0, 44100.0);
      rig.settings.pitchEnvAmount.current = c.envAmount;
      rig.settings.pitchLfo.depth.current = c.lfoDepth;
      rig.settings.pitchLfo.speed.current = 7.0;  // Hz: the LFO moves within the render
      rig.settings.glide.current = c.glide;
      float out[32];
      rig.noteOn(0x5A);
      v.render(out, 1);
      v.glideOffset = variant == 0 ? 0.0 : -0.0;
      for (int segment = 0; segment < 8; ++segment) {
        v.renderSegment(out, 32);
        pitches[variant].insert(pitches[variant].end(), v.pitchValues, v.pitchValues + 32);
        factors[variant].insert(factors[variant].end(), v.pitchFactors, v.pitchFactors + 32);
      }
      EXPECT_EQ(v.glideOffset, 0.0) << c.what;
      EXPECT_FALSE(std::signbit(v.glideOffset)) << c.what;
    }
    EXPECT_EQ(pitches[0], pitches[1]) << c.what;
    EXPECT_EQ(factors[0], factors[1]) << c.what;
  }
}

TEST(VoicePitch, TheFrequencyFactorSaturatesAtEight) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  float out[32];
  rig.noteOn(0x01);  // note number 0: a fresh voice starts 81 semitones above it
  v.render(out, 1);
  EXPECT_EQ(v.pitchFactors[0], 0x80000000u);
}

TEST(VoiceAmplitude, TheAmplitudeLfoGainSwingsAroundOneMinusHalfTheDepth) {
  struct Case {
    double depth;
    std::uint32_t phase;
    double gain;
  };
  // Depth 0 at the sine's crest: gain exactly 1, whatever the wave. Depth 0.5 at the trough:
  // 1 - 0.25 - 0.5 = 0.25; at the crest 1.25; at phase 0 (sine 0) 0.75.
  const Case cases[] = {
      {0.0, 1u << 30, 1.0}, {0.5, 3u << 30, 0.25}, {0.5, 1u << 30, 1.25}, {0.5, 0, 0.75}};
  // Every case against one reference render whose LFO writes nothing (wave 3): its values stay
  // 0 and its gain is exactly 1 - 0/2. The outputs differ by exactly the gain.
  auto render = [](double depth, std::uint32_t phase, float* out, int wave = 0) {
    VoiceRig rig;
    rig.noiseOnly();
    rig.settings.ampLfo.wave = wave;
    float scratch[32];
    rig.noteOn(0x5A);
    rig.voice->render(scratch, 1);
    rig.settings.ampLfo.speed.current = 0.0;
    rig.settings.ampLfo.depth.current = depth;
    rig.voice->ampLfo.phase = phase;
    rig.voice->renderSegment(out, 4);
  };
  float plain[4];
  render(0.0, 0, plain, 3);
  for (const Case& c : cases) {
    float out[4];
    render(c.depth, c.phase, out);
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(plain[i], 0.0f);
      EXPECT_NEAR(out[i], plain[i] * c.gain, 1e-6 * std::fabs(plain[i]))
          << c.depth << " " << c.phase;
    }
  }
}

// Renders 1500 samples of a short phrase in chunks of the given lengths (cycled).
std::vector<float> renderPhrase(const std::vector<int>& chunks) {
  VoiceRig rig;
  rig.supplyTables();
  rig.settings.osc1.mix.current = 0.7;
  rig.settings.osc2.mix.current = 0.5;
  rig.settings.osc2.dbl.current = 0.6;
  rig.settings.noiseLevel.current = 0.01;
  rig.settings.filter.cutoff.current = 0.05;
  rig.settings.filter.damping.current = 0.3;
  rig.settings.ampEnv.update(20, 40, 64, 30, 44100.0);
  rig.settings.pitchEnv.update(10, 50, 0, 10, 44100.0);
  std::vector<float> out;
  std::size_t next = 0;
  int done = 0;
  const int events[][2] = {{0, 0x41}, {400, 0x48}, {900, 255}, {1100, 0x3A}};
  float buffer[Voice::maxSegment];
  while (done < 1500) {
    // A chunk is at most one segment long; saying so also shows the compiler the bound.
    int count = std::min({chunks[next++ % chunks.size()], 1500 - done, Voice::maxSegment});
    for (const auto& e : events) {
      if (e[0] == done) rig.voice->noteEvent(e[1], 128, 0, 0, 44100);
      if (e[0] > done && e[0] < done + count) count = e[0] - done;  // stop at the next event
    }
    if (!rig.voice->render(buffer, count)) std::fill(buffer, buffer + count, 0.0f);
    out.insert(out.end(), buffer, buffer + count);
    done += count;
  }
  return out;
}

// Without control-rate modulation (LFO depths 0, filter envelope amount 0) and with a steady
// pitch (no glide, no pitch envelope: a wave player picks its table level once per segment) the
// output does not depend on how the chunks fall: the LFO groups, filter blocks and level choices
// then compute the same values wherever a segment starts.
TEST(VoiceRender, UnevenChunksGiveTheSameOutputWithoutControlRateModulation) {
  const std::vector<float> whole = renderPhrase({32});
  const std::vector<float> uneven = renderPhrase({7, 32, 13, 1, 29, 3, 32, 8});
  ASSERT_EQ(whole.size(), uneven.size());
  double energy = 0.0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    ASSERT_EQ(whole[i], uneven[i]) << i;
    energy += double(whole[i]) * whole[i];
  }
  EXPECT_GT(energy, 1e6);
}

TEST(VoiceRender, OscillatorTwoAloneLeavesNothingOfEarlierSamples) {
  VoiceRig rig;
  rig.supplyTables();
  rig.settings.osc2.mix.current = 32767.0 / 32768.0;
  float out[32];
  rig.noteOn(0x45);
  std::fill(std::begin(out), std::end(out), 1e6f);
  ASSERT_TRUE(rig.voice->render(out, 32));
  for (float s : out) EXPECT_LT(std::fabs(s), 40000.0f);
  // Oscillator 1 did not run.
  EXPECT_EQ(rig.voice->osc1.mainPlayer.phase, 0u);
  EXPECT_NE(rig.voice->osc2.mainPlayer.phase, 0u);
}

// With every source off the filter still runs: its states never fall below 5e-6, so the output
// is the filter's response to that floor, tiny (a fraction of one unit of the +-32768 scale)
// but not exactly 0.
TEST(VoiceRender, AllMixesZeroStillSoundsTheFiltersResponseToSilence) {
  VoiceRig rig;
  float out[32];
  rig.noteOn(0x45);
  std::fill(std::begin(out), std::end(out), 99.0f);
  ASSERT_TRUE(rig.voice->render(out, 32));
  int nonZero = 0;
  for (float s : out) {
    EXPECT_LT(std::fabs(s), 1.0f);
    nonZero += s != 0.0f;
  }
  EXPECT_GT(nonZero, 16);
  EXPECT_GE(std::fabs(rig.voice->filter.low), 5e-6);
}

}  // namespace
