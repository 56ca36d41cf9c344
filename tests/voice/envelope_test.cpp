// Envelope time law, settings update and stepping (attack countdown, silence test, skip).
#include "voice/envelope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace vorn {
namespace {

// Turns parameter bytes into EnvelopeSettings, then runs Envelope objects over small blocks and
// compares their levels with the same recurrence written out by hand. An Envelope keeps following
// the settings object it was constructed with, so that object must outlive it and later updates
// reach a running envelope. start() and release() change the stage without touching the level;
// advance() moves the level, writes samples and reports whether the envelope still sounds. skip(),
// and beginAdvance() followed by advanceTogether(), must reach exactly the same floats as
// advance().
constexpr double rate = 44100.0;
constexpr float untouched = -7.0f;  // sentinel for output slots that must not be written

// The expected times fit 0.1 ms * 10^(5.4 * v / 127), so byte 127 gives 25118.86 ms. samples is
// that time at 44100 Hz with its fraction kept, and attackLength is the next whole number above
// it: 2321.124 becomes 2322.
struct TimeLawCase {
  int v;
  double ms;
  double samples;
  std::int32_t attackLength;
};

TEST(EnvelopeTimeLaw, MatchesTableAtFortyFourPointOneKilohertz) {
  const TimeLawCase cases[] = {
      {0, 0.1, 4.41, 5},
      {6, 0.1799, 7.935, 8},
      {20, 0.7086, 31.249, 32},
      {30, 1.8862, 83.182, 84},
      {50, 13.3655, 589.417, 590},
      {64, 52.6332, 2321.124, 2322},
      {127, 25118.86, 1107741.9, 1107742},
      {128, 27702.55, 1221682.4, 1221683},
  };
  for (const TimeLawCase& c : cases) {
    SCOPED_TRACE(c.v);
    const double ms = envelopeTimeMs(c.v);
    // The table's figures carry four to eight digits; using v/128 instead of v/127 would
    // already be off by 0.46% at v = 6.
    EXPECT_NEAR(ms, c.ms, c.ms * 3e-4);
    EXPECT_NEAR(ms * 0.001 * rate, c.samples, c.samples * 3e-4);
    EnvelopeSettings s;
    s.update(c.v, 255, 255, 255, rate);
    EXPECT_EQ(s.attackLength, c.attackLength);
  }
}

TEST(EnvelopeSettings, UpdateDerivesCoefficientsAndSustain) {
  EnvelopeSettings s;
  s.update(0, 64, 50, 127, rate);
  EXPECT_EQ(s.attackLength, 5);
  // The coefficient comes from the unrounded 4.41 samples, not from the length of 5: 1 - 0.25^(1 /
  // 4.41) = 0.26974.
  EXPECT_NEAR(s.attackCoefficient, 0.26974f, 1e-5f);
  // Each stage leaves a quarter of its distance after its own length in samples.
  const double decaySamples = 2321.124;
  EXPECT_NEAR(std::pow(1.0 - s.decayCoefficient, decaySamples), 0.25, 1e-6);
  EXPECT_NEAR(std::pow(1.0 - s.releaseCoefficient, 1107741.9), 0.25, 1e-6);
  EXPECT_EQ(s.sustainLevel, 0.390625f);
  s.update(255, 255, 128, 255, rate);
  EXPECT_EQ(s.sustainLevel, 1.0f);
}

TEST(EnvelopeSettings, ByteOf255LeavesExactlyItsFields) {
  EnvelopeSettings base;
  base.update(10, 20, 30, 40, rate);
  EnvelopeSettings changed;
  changed.update(90, 100, 110, 120, rate);
  for (int position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    // s starts as base and then gets the bytes of changed except for one 255, so one field group
    // must still match base. At position 2, sustain stays 30 / 128 while the others follow 90, 100
    // and 120.
    EnvelopeSettings s = base;
    const int bytes[4] = {position == 0 ? 255 : 90, position == 1 ? 255 : 100,
                          position == 2 ? 255 : 110, position == 3 ? 255 : 120};
    s.update(bytes[0], bytes[1], bytes[2], bytes[3], rate);
    const EnvelopeSettings& attackFrom = position == 0 ? base : changed;
    EXPECT_EQ(s.attackCoefficient, attackFrom.attackCoefficient);
    EXPECT_EQ(s.attackLength, attackFrom.attackLength);
    EXPECT_EQ(s.decayCoefficient, (position == 1 ? base : changed).decayCoefficient);
    EXPECT_EQ(s.sustainLevel, (position == 2 ? base : changed).sustainLevel);
    EXPECT_EQ(s.releaseCoefficient, (position == 3 ? base : changed).releaseCoefficient);
  }
}

// Timing again at a new rate gives what the same bytes give at that rate, including bytes that
// a later update left unchanged with 255.
TEST(EnvelopeSettings, RetimeRecomputesTheLastBytesAtTheNewRate) {
  for (double newRate : {22050.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(newRate);
    EnvelopeSettings s;
    s.update(6, 30, 50, 20, rate);
    // The 255s must not be remembered as the last bytes: retime() has to work from 6, 70, 50, 20,
    // the merged result of both updates.
    s.update(255, 70, 255, 255, rate);
    s.retime(newRate);
    EnvelopeSettings fresh;
    fresh.update(6, 70, 50, 20, newRate);
    EXPECT_EQ(s.attackCoefficient, fresh.attackCoefficient);
    EXPECT_EQ(s.attackLength, fresh.attackLength);
    EXPECT_EQ(s.decayCoefficient, fresh.decayCoefficient);
    EXPECT_EQ(s.sustainLevel, fresh.sustainLevel);
    EXPECT_EQ(s.releaseCoefficient, fresh.releaseCoefficient);
  }
}

TEST(Envelope, NewEnvelopeIsSilent) {
  EnvelopeSettings s;
  s.update(0, 0, 128, 128, rate);
  Envelope e(s);
  std::array<float, 4> out;
  out.fill(untouched);
  EXPECT_FALSE(e.advance(out.data(), 4));
  EXPECT_EQ(e.level, 0.0f);
  EXPECT_EQ(out[0], untouched);
}

TEST(Envelope, FiveAttackSamplesFromZeroEndNearThreeQuarters) {
  EnvelopeSettings s;
  s.update(0, 0, 128, 0, rate);
  Envelope e(s);
  e.start();
  std::array<float, 5> out{};
  EXPECT_TRUE(e.advance(out.data(), 5));
  float expected = 0.0f;
  for (float x : out) {
    expected += (1.0f - expected) * s.attackCoefficient;
    EXPECT_EQ(x, expected);
  }
  // A quarter of the distance is left after 4.41 samples, so five whole ones go a little past
  // three quarters: 1 - 0.73026^5 = 0.79232.
  EXPECT_NEAR(out[4], 0.79232f, 1e-5f);
  EXPECT_EQ(e.state, EnvelopeState::Attacking);  // countdown exactly 0: still attacking
  EXPECT_EQ(e.attackCountdown, 0);
}

TEST(Envelope, AttackCountdownRunsOutInsideAStep) {
  EnvelopeSettings s;
  s.update(0, 20, 50, 20, rate);
  Envelope e(s);
  e.start();
  // Attack byte 0 loads a countdown of 5; setting 10 puts the stage change inside the 32-sample
  // call. Ten samples attack, 22 decay, and the countdown ends at 10 - 32 = -22. Decay begins only
  // once a call needs more samples than the countdown holds.
  e.attackCountdown = 10;
  std::array<float, 32> out;
  out.fill(untouched);
  ASSERT_TRUE(e.advance(out.data(), 32));
  EXPECT_EQ(e.state, EnvelopeState::Decaying);
  EXPECT_EQ(e.attackCountdown, -22);
  float level = 0.0f;
  for (int i = 0; i < 32; ++i) {
    level = i < 10 ? level + (1.0f - level) * s.attackCoefficient
                   : level + (s.sustainLevel - level) * s.decayCoefficient;
    EXPECT_EQ(out[i], level) << i;
  }
  // The countdown is not touched once decaying.
  e.advance(out.data(), 32);
  EXPECT_EQ(e.attackCountdown, -22);
}

TEST(Envelope, SilenceIsTestedOncePerCallAtTheStageStart) {
  EnvelopeSettings s;
  s.update(0, 0, 0, 0, rate);  // release coefficient ~0.27 per sample
  Envelope e(s);
  e.level = 4e-6f;
  std::array<float, 8> out;
  out.fill(untouched);
  EXPECT_FALSE(e.advance(out.data(), 8));
  EXPECT_EQ(e.level, 0.0f);
  for (float x : out) EXPECT_EQ(x, untouched);

  // Starting just above the threshold, the level falls below it within the call and keeps running.
  e.level = 6e-6f;
  EXPECT_TRUE(e.advance(out.data(), 8));
  // Eight samples at about 0.27 shrink 6e-6 to roughly 4.9e-7, yet they are written and the level
  // is kept, because the test ran only before the first of them.
  EXPECT_LT(out[7], Envelope::silenceThreshold);
  EXPECT_EQ(e.level, out[7]);
  EXPECT_FALSE(e.advance(out.data(), 0));  // a 0-sample call applies only the test
  EXPECT_EQ(e.level, 0.0f);
}

TEST(Envelope, AttackNeverReportsSilenceAndZeroCallKeepsCountdown) {
  EnvelopeSettings s;
  s.update(64, 0, 0, 0, rate);
  Envelope e(s);
  e.start();
  // The level is 0, which would count as silence in another stage. An attack is exempt, otherwise
  // a note starting from 0 could never begin.
  EXPECT_TRUE(e.advance(nullptr, 0));
  EXPECT_EQ(e.attackCountdown, 2322);
  EXPECT_EQ(e.level, 0.0f);
  std::array<float, 1> out{};
  EXPECT_TRUE(e.advance(out.data(), 1));
  EXPECT_GT(out[0], 0.0f);
}

TEST(Envelope, SustainZeroFallsSilentWhileHeld) {
  EnvelopeSettings s;
  s.update(0, 0, 0, 128, rate);
  Envelope e(s);
  e.start();
  std::array<float, 32> out{};
  // The first call ends near 1.6e-4 and the second near 7e-9, so the third finds the level below
  // the threshold, sets it to 0 and returns false, all without a release.
  int calls = 0;
  while (e.advance(out.data(), 32)) ++calls;
  EXPECT_EQ(e.state, EnvelopeState::Decaying);
  EXPECT_EQ(e.level, 0.0f);
  EXPECT_GT(calls, 1);
}

TEST(Envelope, NoteOnDuringReleaseAttacksFromCurrentLevel) {
  EnvelopeSettings s;
  s.update(20, 0, 128, 30, rate);
  Envelope e(s);
  e.state = EnvelopeState::Releasing;
  e.level = 0.5f;
  // A finished attack leaves a negative countdown behind. start() must replace it but keep the
  // level at 0.5, so that a new note does not jump down to 0.
  e.attackCountdown = -100;
  e.start();
  EXPECT_EQ(e.state, EnvelopeState::Attacking);
  EXPECT_EQ(e.attackCountdown, s.attackLength);
  EXPECT_EQ(e.level, 0.5f);
  std::array<float, 1> out{};
  e.advance(out.data(), 1);
  EXPECT_EQ(out[0], 0.5f + 0.5f * s.attackCoefficient);
  e.release();
  EXPECT_EQ(e.state, EnvelopeState::Releasing);
  EXPECT_EQ(e.attackCountdown, s.attackLength - 1);
  EXPECT_EQ(e.level, out[0]);
}

TEST(Envelope, SettingsChangesTakeEffectAtTheNextStep) {
  EnvelopeSettings s;
  s.update(40, 40, 50, 40, rate);
  Envelope e(s);
  e.start();
  std::array<float, 16> out{};
  e.advance(out.data(), 16);
  // A countdown already loaded is not recomputed when the settings change. Byte 0 would mean 5
  // samples, but this attack runs on through what is left of byte 40's roughly 222, now at the
  // faster coefficient.
  const std::int32_t countdown = e.attackCountdown;
  s.update(0, 255, 255, 255, rate);  // new attack mid-attack: coefficient now, countdown kept
  const float before = e.level;
  e.advance(out.data(), 1);
  EXPECT_EQ(out[0], before + (1.0f - before) * s.attackCoefficient);
  EXPECT_EQ(e.attackCountdown, countdown - 1);

  e.state = EnvelopeState::Decaying;
  s.update(255, 0, 255, 255, rate);  // new decay while held
  const float held = e.level;
  e.advance(out.data(), 1);
  EXPECT_EQ(out[0], held + (s.sustainLevel - held) * s.decayCoefficient);
}

TEST(Envelope, SkipFollowsTheSameStatesAsAdvance) {
  EnvelopeSettings s;
  s.update(6, 20, 0, 10, rate);
  Envelope written(s);
  Envelope skipped(s);
  written.start();
  skipped.start();
  const int counts[] = {0, 3, 32, 1, 17, 32, 32, 0, 5, 32, 32, 32, 32, 32, 32, 32};
  std::array<float, 32> out{};
  for (int step = 0; step < 40; ++step) {
    // The 8-sample attack has 5 samples left after the counts 0 and 3, so the following 32 carries
    // both envelopes across the stage change.
    const int n = counts[step % 16];
    if (step == 20) {
      written.release();
      skipped.release();
    }
    written.advance(out.data(), n);
    skipped.skip(n);
    ASSERT_EQ(written.state, skipped.state) << step;
    ASSERT_EQ(written.level, skipped.level) << step;
    ASSERT_EQ(written.attackCountdown, skipped.attackCountdown) << step;
  }
}

// Envelopes stepped side by side give exactly the levels of stepping each on its own, through
// attacks that end inside a call, decays, releases and silence.
TEST(Envelope, SideBySideStepsEqualSeparateSteps) {
  EnvelopeSettings settings[3];
  settings[0].update(0, 20, 64, 10, 44100.0);
  settings[1].update(20, 5, 0, 40, 44100.0);
  settings[2].update(6, 30, 128, 0, 44100.0);
  std::vector<Envelope> alone, together;
  for (int e = 0; e < Envelope::maxGroup; ++e) {
    alone.emplace_back(settings[e % 3]);
    together.emplace_back(settings[e % 3]);
  }
  const int counts[] = {32, 3, 17, 32, 0, 32, 9, 32, 32, 1, 32};
  for (int round = 0; round < 40; ++round) {
    for (int e = 0; e < Envelope::maxGroup; ++e) {
      // Starts repeat every 13 rounds and releases every 7, so they meet at shifting distances. In
      // round 0 envelope 0 is started and at once released from level 0, so nothing sounds and
      // advanceTogether() gets n = 0.
      if (round % 13 == e) {
        alone[e].start();
        together[e].start();
      }
      if (round % 7 == e) {
        alone[e].release();
        together[e].release();
      }
    }
    const int count = counts[round % 11];
    float expected[Envelope::maxGroup][32], actual[Envelope::maxGroup][32];
    bool sounding[Envelope::maxGroup];
    for (int e = 0; e < Envelope::maxGroup; ++e) sounding[e] = alone[e].advance(expected[e], count);
    EnvelopeRun runs[Envelope::maxGroup];
    Envelope* active[Envelope::maxGroup];
    int n = 0;
    int index[Envelope::maxGroup];
    for (int e = 0; e < Envelope::maxGroup; ++e) {
      // The output is complete only after advanceTogether(). Slot n is claimed only on true, so a
      // silent envelope's run is overwritten and active and runs stay packed in the same order.
      // Samples go to actual[e], which is why index maps k back to e.
      const bool s = together[e].beginAdvance(actual[e], count, runs[n]);
      ASSERT_EQ(s, sounding[e]) << round << " " << e;
      if (s) {
        index[n] = e;
        active[n++] = &together[e];
      }
    }
    Envelope::advanceTogether(active, runs, n, count);
    for (int k = 0; k < n; ++k) {
      const int e = index[k];
      for (int i = 0; i < count; ++i) ASSERT_EQ(actual[e][i], expected[e][i]) << round << " " << e;
    }
    // Silent envelopes are compared here too: they take no part in advanceTogether(), yet their
    // level, stage and countdown must still match.
    for (int e = 0; e < Envelope::maxGroup; ++e) {
      ASSERT_EQ(together[e].level, alone[e].level);
      ASSERT_EQ(together[e].state, alone[e].state);
      ASSERT_EQ(together[e].attackCountdown, alone[e].attackCountdown);
    }
  }
}

// Envelopes of silent voices stepped in one batch follow exactly the states and levels of
// stepping each with skip: attacks that end inside a call, decays that move or rest at the
// sustain level, releases, silence; batches of one, of a part group, of a machine's size, and one
// past the batch's capacity.
TEST(EnvelopeSkips, ABatchStepsEveryEnvelopeAsSkipDoes) {
  EnvelopeSettings settings[4];
  settings[0].update(0, 20, 64, 10, rate);
  settings[1].update(20, 5, 0, 40, rate);
  settings[2].update(6, 30, 128, 0, rate);
  settings[3].update(12, 60, 100, 70, rate);
  const int counts[] = {32, 3, 17, 32, 0, 32, 9, 32, 32, 1, 32, 32, 32};
  for (const int size : {1, 17, 100, 130}) {
    std::vector<Envelope> alone, batched;
    for (int e = 0; e < size; ++e) {
      alone.emplace_back(settings[e % 4]);
      batched.emplace_back(settings[e % 4]);
    }
    EnvelopeSkips skips;
    for (int round = 0; round < 120; ++round) {
      for (int e = 0; e < size; ++e) {
        if (round % 23 == e % 23) {
          alone[e].start();
          batched[e].start();
        }
        if (round % 23 == (e + 9) % 23) {
          alone[e].release();
          batched[e].release();
        }
      }
      const int count = counts[round % 13];
      for (int e = 0; e < size; ++e) {
        alone[e].skip(count);
        skips.add(batched[e], count);
      }
      skips.run(count);
      for (int e = 0; e < size; ++e) {
        ASSERT_EQ(batched[e].level, alone[e].level) << size << " " << round << " " << e;
        ASSERT_EQ(batched[e].state, alone[e].state) << size << " " << round << " " << e;
        ASSERT_EQ(batched[e].attackCountdown, alone[e].attackCountdown) << size << " " << round;
      }
    }
  }
}

// A decay comes to rest where its step rounds away, a little off the sustain level; stepped side
// by side it must hold exactly that level, next to an envelope that still moves.
TEST(Envelope, SideBySideHoldsTheLevelWhereTheDecayRests) {
  EnvelopeSettings resting, moving;
  // resting closes three quarters of its distance to 0.5 every 31.25 samples, so within the 512
  // samples run here it comes within about 7e-7, where a step is under half a float spacing and
  // changes nothing. moving needs about 29600 samples for the same fraction and is still falling.
  resting.update(0, 20, 64, 10, 44100.0);
  moving.update(0, 90, 0, 10, 44100.0);
  Envelope alone[2] = {Envelope(resting), Envelope(moving)};
  Envelope together[2] = {Envelope(resting), Envelope(moving)};
  for (Envelope* e : {&alone[0], &alone[1], &together[0], &together[1]}) e->start();
  for (int call = 0; call < 16; ++call) {
    float expected[2][32], actual[2][32];
    EnvelopeRun runs[2];
    Envelope* active[2] = {&together[0], &together[1]};
    for (int e = 0; e < 2; ++e) {
      ASSERT_TRUE(alone[e].advance(expected[e], 32));
      ASSERT_TRUE(together[e].beginAdvance(actual[e], 32, runs[e]));
    }
    Envelope::advanceTogether(active, runs, 2, 32);
    for (int e = 0; e < 2; ++e) {
      for (int i = 0; i < 32; ++i) ASSERT_EQ(actual[e][i], expected[e][i]) << call << " " << e;
      ASSERT_EQ(together[e].level, alone[e].level) << call << " " << e;
    }
  }
  EXPECT_NE(together[0].level, resting.sustainLevel) << "the decay must rest off its target";
  float more[32];
  const float before = alone[1].level;
  // This extra call moves alone[1] ahead of together[1], so it has to follow the last comparison
  // of the two.
  alone[1].advance(more, 32);
  EXPECT_NE(alone[1].level, before) << "the other envelope must still be moving";
}

}  // namespace
}  // namespace vorn
