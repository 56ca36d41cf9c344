// Construction values and the smoothing step of the shared settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "voice/pitch_curve.h"
#include "voice/synth_settings.h"

namespace {

using vorn::SmoothedInt;
using vorn::SmoothedValue;
using vorn::SynthSettings;

std::vector<int> intSteps(int current, int target, int steps) {
  SmoothedInt s{current, target};
  std::vector<int> seen;
  for (int i = 0; i < steps; ++i) {
    s.step();
    seen.push_back(s.current);
  }
  return seen;
}

TEST(SmoothedInt, ShiftBasedStepsIncludingTheOvershootOfMinusOne) {
  EXPECT_EQ(intSteps(1, 0, 3), (std::vector<int>{-1, 0, 0}));
  EXPECT_EQ(intSteps(0, 20, 6), (std::vector<int>{1, 2, 3, 4, 5, 20}));
  const std::vector<int> up = intSteps(0, 100, 40);
  EXPECT_EQ(std::vector<int>(up.begin(), up.begin() + 4), (std::vector<int>{9, 16, 23, 29}));
  // The last difference of 15 is closed in one step.
  auto at85 = std::find(up.begin(), up.end(), 85);
  ASSERT_NE(at85, up.end());
  EXPECT_EQ(*(at85 + 1), 100);
  const std::vector<int> down = intSteps(100, 0, 40);
  EXPECT_EQ(std::vector<int>(down.begin(), down.begin() + 4), (std::vector<int>{89, 80, 72, 64}));
  auto at4 = std::find(down.begin(), down.end(), 4);
  ASSERT_NE(at4, down.end());
  EXPECT_EQ(*(at4 + 1), 2);
  EXPECT_EQ(*(at4 + 2), 0);
  EXPECT_EQ(*(at4 + 3), 0);
}

TEST(SmoothedValue, MovesFourteenPercentOfTheWayPerStep) {
  SmoothedValue v{0.0, 1.0};
  const double expected[] = {0.14, 0.2604, 0.363944};
  for (double e : expected) {
    v.step();
    EXPECT_NEAR(v.current, e, 1e-12);
  }
}

TEST(SynthSettings, ConstructionValues) {
  SynthSettings s;
  for (const vorn::OscSettings* osc : {&s.osc1, &s.osc2}) {
    EXPECT_EQ(osc->width.current, 32766);
    EXPECT_EQ(osc->width.target, 32767);
    EXPECT_EQ(osc->pitch.current, 0.5);
    EXPECT_EQ(osc->dblPitch.current, 0.5);
    EXPECT_EQ(osc->mix.current, 0.0);  // oscillator 1 is silent until the host sends Osc1Mix
  }
  EXPECT_EQ(s.filter.damping.current, 1.414);  // exactly 1.414, not sqrt(2)
  EXPECT_EQ(s.filter.cutoff.current, 0.5);
  EXPECT_EQ(s.filter.lfo.speed.current, 2.0);
  EXPECT_EQ(s.ampLfo.speed.current, 2.0);
  EXPECT_EQ(s.pitchLfo.speed.current, 2.0);
  EXPECT_EQ(s.glide.current, 1.0);
  // Envelope records start from the parameter defaults at 44100 Hz: attack 6 lasts 8 samples.
  EXPECT_EQ(s.ampEnv.attackLength, 8);
  EXPECT_FLOAT_EQ(s.ampEnv.sustainLevel, 50.0f / 128.0f);
  EXPECT_FLOAT_EQ(s.osc1Env.sustainLevel, 1.0f);

  s.smoothingStep();
  EXPECT_EQ(s.osc1.width.current, 32767);
  EXPECT_EQ(s.osc2.width.current, 32767);
}

// Every smoothed pair of the record moves one step (values 14 % of the way, integers by the
// shift rule: 100 from 0 moves to 9); the fields that apply at once (wave choices, the filter
// mode, the envelope records) are not the step's business and keep what they hold.
TEST(SynthSettings, SmoothingStepMovesEveryPairButNotTheUnsmoothedFields) {
  SynthSettings s;
  std::vector<SmoothedValue*> values = {&s.noiseLevel,
                                        &s.filter.cutoff,
                                        &s.filter.damping,
                                        &s.filter.envelopeAmount,
                                        &s.filter.keyTrack,
                                        &s.filter.lfo.speed,
                                        &s.filter.lfo.depth,
                                        &s.ampLfo.speed,
                                        &s.ampLfo.depth,
                                        &s.pitchLfo.speed,
                                        &s.pitchLfo.depth,
                                        &s.pitchEnvAmount,
                                        &s.glide,
                                        &s.touch};
  std::vector<SmoothedInt*> ints;
  for (vorn::OscSettings* o : {&s.osc1, &s.osc2}) {
    values.insert(values.end(), {&o->pitch, &o->dbl, &o->dblPitch, &o->dblPitchLin, &o->mix,
                                 &o->shapeFast, &o->shapeSlow, &o->strengthFast, &o->strengthSlow});
    ints.insert(ints.end(), {&o->mode, &o->shape, &o->strength, &o->width, &o->shift});
  }
  for (SmoothedValue* v : values) v->target = v->current + 1.0;
  for (SmoothedInt* v : ints) *v = SmoothedInt{0, 100};
  s.filter.mode = 2;
  s.filter.lfo.wave = s.ampLfo.wave = s.pitchLfo.wave = 1;
  vorn::EnvelopeSettings* envelopes[] = {&s.ampEnv,   &s.osc1Env,   &s.osc2Env,
                                         &s.noiseEnv, &s.filterEnv, &s.pitchEnv};
  for (vorn::EnvelopeSettings* e : envelopes) e->update(17, 18, 19, 20, 44100.0);
  s.smoothingStep();
  for (SmoothedValue* v : values) EXPECT_NEAR(v->target - v->current, 0.86, 1e-12);
  for (SmoothedInt* v : ints) EXPECT_EQ(v->current, 9);
  EXPECT_EQ(s.filter.mode, 2);
  EXPECT_EQ(s.filter.lfo.wave + s.ampLfo.wave + s.pitchLfo.wave, 3);
  vorn::EnvelopeSettings expected;
  expected.update(17, 18, 19, 20, 44100.0);
  for (const vorn::EnvelopeSettings* e : envelopes) {
    EXPECT_EQ(e->attackLength, expected.attackLength);
    EXPECT_EQ(e->decayCoefficient, expected.decayCoefficient);
    EXPECT_EQ(e->sustainLevel, expected.sustainLevel);
    EXPECT_EQ(e->releaseCoefficient, expected.releaseCoefficient);
  }
}

TEST(PitchCurve, HalfAtZeroUnityInTheMiddleDoubleAtOne) {
  EXPECT_NEAR(vorn::pitchFactor(0.0), 0.5, 1e-15);
  EXPECT_EQ(vorn::pitchFactor(0.5), 1.0);
  EXPECT_NEAR(vorn::pitchFactor(1.0), 2.0, 1e-15);
  // 2^(sign * sin^2): a quarter of the way up gives 2^(-1/2).
  EXPECT_NEAR(vorn::pitchFactor(0.25), 0.7071067811865476, 1e-15);
  EXPECT_NEAR(vorn::pitchFactor(0.75), 1.4142135623730951, 1e-15);
}

}  // namespace

// The kept factor is pitchFactor's, bit for bit, whatever order the settings come in: a setting
// held, moved, moved back, the middle and both ends, a setting a hair away from the last one.
TEST(PitchCurve, GivesPitchFactorsBitsForEverySequenceOfSettings) {
  const double sequence[] = {0.5, 0.5, 0.25, 0.25,     0.25, 0.75, 0.0, 1.0,      1.0,
                             0.5, 0.3, 0.3,  0.300001, 0.3,  0.9,  0.9, 0.123456, 0.5};
  vorn::PitchCurve curve;
  for (double v : sequence) {
    const double kept = curve(v);
    const double direct = vorn::pitchFactor(v);
    EXPECT_EQ(std::memcmp(&kept, &direct, sizeof kept), 0) << "setting " << v;
  }
}
