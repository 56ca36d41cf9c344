// The stages of a voice's segment pipeline, each checked where a broken stage would show: the
// envelopes of a silent segment, zeroed buffers, the chunk around a trigger, the filter blocks,
// which envelope scales which source, the touch rate, the sweep restart and the double player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/voice_rig.h"
#include "voice/pitch_curve.h"
#include "voice/voice.h"

namespace {

using namespace vorn;
using test::VoiceRig;

// The five envelopes that follow the amplitude envelope, with their level buffers.
struct Follower {
  Envelope Voice::*envelope;
  float (Voice::*levels)[Voice::maxSegment];
  const char* name;
};
const Follower followers[] = {{&Voice::osc1Env, &Voice::osc1Levels, "osc1"},
                              {&Voice::osc2Env, &Voice::osc2Levels, "osc2"},
                              {&Voice::noiseEnv, &Voice::noiseLevels, "noise"},
                              {&Voice::filterEnv, &Voice::filterLevels, "filter"},
                              {&Voice::pitchEnv, &Voice::pitchValues, "pitch"}};

// A silent segment (amplitude envelope silent) still steps the other five envelopes, so that
// they stay in time with the note while nothing sounds.
TEST(VoicePipeline, ASilentSegmentCountsDownTheOtherFiveEnvelopes) {
  VoiceRig rig;
  Voice& v = *rig.voice;
  for (const Follower& f : followers) {
    (v.*f.envelope).start();
    (v.*f.envelope).attackCountdown = 100;
  }
  float out[32];
  ASSERT_FALSE(v.renderSegment(out, 13));
  for (const Follower& f : followers) EXPECT_EQ((v.*f.envelope).attackCountdown, 87) << f.name;
}

// While the voice sounds, an envelope that is silent delivers zeros, not the last segment's
// levels, whatever its buffer held.
TEST(VoicePipeline, ASilentEnvelopesBufferIsZeroed) {
  for (const Follower& silent : followers) {
    VoiceRig rig;
    rig.noiseOnly();
    rig.settings.pitchEnvAmount.current = 0.5;  // stale levels of 7 would show as pitch 3.5
    Voice& v = *rig.voice;
    float out[32];
    rig.noteOn(0x45);
    ASSERT_TRUE(v.render(out, 1));
    (v.*silent.envelope).release();
    (v.*silent.envelope).level = 0.0f;
    std::fill(std::begin(v.*silent.levels), std::end(v.*silent.levels), 7.0f);
    ASSERT_TRUE(v.renderSegment(out, 20));
    // The pitch stage turns its buffer into pitch sums; the others keep the levels.
    if (silent.envelope != &Voice::pitchEnv) {
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ((v.*silent.levels)[i], 0.0f) << silent.name << " " << i;
    } else {
      for (int i = 0; i < 20; ++i) EXPECT_LT(std::fabs(v.pitchValues[i]), 2.0f) << i;
    }
  }
}

// A chunk split by a trigger: the part in which the voice is silent is written as zeros, after
// the trigger when the voice falls silent there, before it when it starts sounding there.
TEST(VoicePipeline, TheSilentPartOfASplitChunkIsZeroed) {
  struct Case {
    const char* name;
    bool soundingBefore;
  };
  for (const Case c : {Case{"falls silent", true}, Case{"starts sounding", false}}) {
    VoiceRig rig;
    rig.noiseOnly();
    Voice& v = *rig.voice;
    float out[32];
    if (c.soundingBefore) {
      // Decaying toward sustain 0 from just above the silence threshold: the first part sounds,
      // and by the trigger the level has fallen below it.
      rig.settings.ampEnv.update(0, 0, 0, 0, 44100.0);
      rig.noteOn(0x45);
      ASSERT_TRUE(v.render(out, 1));
      v.ampEnv.state = EnvelopeState::Decaying;
      v.ampEnv.level = 6e-6f;
      v.noteEvent(0, 128, 10, 128, 44100);  // a velocity-only event: it only splits the chunk
    } else {
      v.noteEvent(0x45, 128, 10, 128, 44100);
    }
    std::fill(std::begin(out), std::end(out), 99.0f);
    ASSERT_TRUE(v.render(out, 32)) << c.name;
    const int zeroFrom = c.soundingBefore ? 10 : 0, zeroTo = c.soundingBefore ? 32 : 10;
    for (int i = 0; i < 32; ++i) {
      if (i >= zeroFrom && i < zeroTo)
        EXPECT_EQ(out[i], 0.0f) << c.name << " " << i;
      else
        EXPECT_NE(out[i], 99.0f) << c.name << " " << i;
    }
  }
}

// The filter takes its coefficients once per block of 8 samples of the segment, from the
// block's first filter envelope value: after a 13-sample segment (8 + 5) the last block's
// cutoff comes from sample 8's envelope level, not sample 0's (one block of 13) or sample 12's.
TEST(VoicePipeline, TheFilterRunsInBlocksOfEight) {
  VoiceRig rig;
  rig.noiseOnly();
  Voice& v = *rig.voice;
  rig.settings.filter.cutoff.current = 0.01;
  rig.settings.filter.envelopeAmount.current = 1.0;
  rig.settings.filterEnv.update(60, 60, 128, 60,
                                44100.0);  // a slow attack: a new level each sample
  float out[32];
  rig.noteOn(0x5A);
  ASSERT_TRUE(v.render(out, 1));
  const std::uint32_t phase = v.filter.lfo.phase;
  ASSERT_TRUE(v.renderSegment(out, 13));
  ASSERT_NE(v.filterLevels[8], v.filterLevels[0]);
  ASSERT_NE(v.filterLevels[8], v.filterLevels[12]);
  EXPECT_EQ(v.filter.lastCutoff,
            blockCutoff(0.01, v.filter.noteFrequency, 0.0, 1.0 * v.filterLevels[8], 0.0f,
                        v.filter.cutoffCeiling));
  EXPECT_EQ(v.filter.lfo.phase, phase + 13u * v.filter.lfo.increment());
}

// Each source has its own envelope: halving one envelope's level halves exactly the source it
// belongs to and leaves the other sources' sound bit for bit. The filter is bypassed (mode 3)
// so that the output is the sources times the amplitude.
TEST(VoicePipeline, EachEnvelopeScalesOnlyItsOwnSource) {
  struct Source {
    const char* name;
    double osc2Mix, noiseMix;
    Envelope Voice::*own;
  };
  struct Halved {
    Envelope Voice::*envelope;
    EnvelopeSettings SynthSettings::*settings;
  };
  const Source sources[] = {{"oscillator 2", 0.6, 0.0, &Voice::osc2Env},
                            {"noise", 0.0, 0.5, &Voice::noiseEnv}};
  const Halved halves[] = {{&Voice::osc1Env, &SynthSettings::osc1Env},
                           {&Voice::osc2Env, &SynthSettings::osc2Env},
                           {&Voice::noiseEnv, &SynthSettings::noiseEnv}};
  auto render = [](const Source& s, const Halved* halved, std::vector<float>& out) {
    VoiceRig rig;
    rig.supplyTables();
    rig.settings.osc2.mix.current = s.osc2Mix;
    rig.settings.noiseLevel.current = s.noiseMix;
    rig.settings.filter.mode = 3;
    Voice& v = *rig.voice;
    float first[1];
    rig.noteOn(0x45);
    ASSERT_TRUE(v.render(first, 1));
    for (Envelope Voice::*e :
         {&Voice::ampEnv, &Voice::osc1Env, &Voice::osc2Env, &Voice::noiseEnv}) {
      (v.*e).state = EnvelopeState::Decaying;
      (v.*e).level = 1.0f;
    }
    rig.settings.osc1Env.sustainLevel = rig.settings.osc2Env.sustainLevel = 1.0f;
    rig.settings.noiseEnv.sustainLevel = rig.settings.ampEnv.sustainLevel = 1.0f;
    if (halved != nullptr) {
      (v.*halved->envelope).level = 0.5f;
      (rig.settings.*halved->settings).sustainLevel = 0.5f;  // held at 0.5 through the chunk
    }
    out.assign(32, 0.0f);
    ASSERT_TRUE(v.render(out.data(), 32));
  };
  for (const Source& s : sources) {
    std::vector<float> full, out;
    render(s, nullptr, full);
    for (const Halved& halved : halves) {
      render(s, &halved, out);
      double energy = 0.0;
      for (int i = 0; i < 32; ++i) {
        energy += double(full[i]) * full[i];
        if (halved.envelope == s.own)
          EXPECT_NEAR(out[i], 0.5f * full[i], 1e-3f * std::fabs(full[i]) + 1e-3f);
        else
          EXPECT_EQ(out[i], full[i]) << s.name << " " << i;
      }
      ASSERT_GT(energy, 1e3) << s.name;
    }
  }
}

// The touch rate through the voice: trunc(touch * 2^27) / rate, an integer division, in both
// oscillators and all four players. Touch 32768 (+1) at 44100 Hz gives 3043.
TEST(VoicePipeline, TheTouchIncrementIsDividedByTheSampleRate) {
  struct Case {
    double touch;
    int rate;
    std::int32_t increment;
  };
  const Case cases[] = {{1.0, 44100, 3043},
                        {-1.0, 44100, -3043},
                        {1.0, 96000, 1398},
                        {0.25, 22050, 1521},
                        {0.0, 44100, 0}};
  for (const Case& c : cases) {
    VoiceRig rig;
    Voice& v = *rig.voice;
    rig.settings.touch.current = c.touch;
    v.noteEvent(0x45, 128, 0, 5512, c.rate);
    v.blockUpdate(1);
    for (const Oscillator* o : {&v.osc1, &v.osc2}) {
      EXPECT_EQ(o->touchIncrement, c.increment) << c.touch << " at " << c.rate;
      EXPECT_EQ(o->mainPlayer.supply.touchIncrement, c.increment);
      EXPECT_EQ(o->dblPlayer.supply.touchIncrement, c.increment);
    }
  }
}

// A note start sets the Shape and Strength sweep times of all four players back to 0.
TEST(VoicePipeline, ANoteStartRestartsTheSweepTimes) {
  VoiceRig rig;
  Voice& v = *rig.voice;
  v.blockUpdate(500);
  WaveSupply* players[] = {&v.osc1.mainPlayer.supply, &v.osc1.dblPlayer.supply,
                           &v.osc2.mainPlayer.supply, &v.osc2.dblPlayer.supply};
  for (const WaveSupply* p : players) ASSERT_GE(p->shapeSweepTime, 500u);
  rig.noteOn(0x45);
  v.startNote();
  for (const WaveSupply* p : players) {
    EXPECT_EQ(p->shapeSweepTime, 0u);
    EXPECT_EQ(p->strengthSweepTime, 0u);
  }
}

// The double player's frequency is pitchFactor(pitch) * pitchFactor(dblPitch) * base + lin,
// multiplied in that order; the main player's is pitchFactor(pitch) * base.
TEST(VoicePipeline, DoublePlayerFrequencyInTheWrittenOrder) {
  VoiceRig rig;
  Voice& v = *rig.voice;
  rig.noteOn(0x47);
  v.startNote();
  int checked = 0;
  for (double pitch = 0.0; pitch <= 1.0; pitch += 0.0625) {
    for (double dbl = 0.03; dbl <= 1.0; dbl += 0.0625) {
      for (double lin : {0.0, -3.25}) {
        rig.settings.osc2.pitch.current = pitch;
        rig.settings.osc2.dblPitch.current = dbl;
        rig.settings.osc2.dblPitchLin.current = lin;
        v.blockUpdate(1);
        const double base = v.osc2.baseFrequency;
        EXPECT_EQ(v.osc2.mainPlayer.supply.frequency, pitchFactor(pitch) * base);
        EXPECT_EQ(v.osc2.dblPlayer.supply.frequency,
                  pitchFactor(pitch) * pitchFactor(dbl) * base + lin)
            << pitch << " " << dbl << " " << lin;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 17 * 16 * 2);
}

}  // namespace
