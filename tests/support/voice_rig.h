// A voice for tests of the voice alone, with the machine parts it talks to: settings, job
// runner, generator and queues.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/job_rig.h"
#include "voice/voice.h"

namespace vorn::test {

struct VoiceRig : JobRig {
  SynthSettings settings;
  std::unique_ptr<Voice> voice;

  VoiceRig() {
    phaseScale = 4294967296.0 / 44100.0;
    voice = std::make_unique<Voice>(settings, jobs);
    // A plain patch: instant attack, full sustain, no filter movement, oscillators off.
    settings.ampEnv.update(0, 0, 128, 64, 44100.0);
    settings.filterEnv.update(0, 0, 128, 64, 44100.0);
    settings.pitchEnv.update(0, 0, 0, 0, 44100.0);
  }
  void noiseOnly() { settings.noiseLevel.current = 0.5; }
  // Runs blocks until every player of the voice holds two tables.
  void supplyTables() {
    for (int i = 0; i < 20; ++i) {
      voice->blockUpdate(1);
      runJobs(jobs);
      runJobs(jobs);
      runJobs(jobs);
      runJobs(jobs);
    }
    voice->blockUpdate(1);
    ASSERT_NE(voice->osc2.dblPlayer.supply.currentTable, nullptr);
  }
  void noteOn(int noteByte, int delay = 0) { voice->noteEvent(noteByte, 128, delay, 5512, 44100); }
};

}  // namespace vorn::test
