// The machine's lifecycle, Tick's track loop and Work's chunking and mixing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/synth_machine.h"
#include "support/machine_rig.h"
#include "voice/step_table.h"
#include "wavegen/lock_free_queue.h"

namespace {

using vorn::SynthMachine;
using vorn::test::MachineRig;

// Drives a whole machine through MachineRig and looks straight into its voices, settings and job
// counters. Unless a test asks for a worker, the rig's machine runs without one, so wave tables
// are served inside Init and Work, one job a call, and the counts are exact. Tests that need sound
// at once call idle first, which gives the players their tables; then they write track cells, call
// Tick to schedule the notes and Work to render them. Cells keep their values after a Tick, so
// unsetAll clears them before the next one.
TEST(MachineLifecycle, InitLeavesOneTableForTheFirstPlayerAndTheRestPending) {
  MachineRig rig;
  SynthMachine& m = *rig.machine;
  EXPECT_FALSE(m.worker.running);
  ASSERT_EQ(m.jobs.jobsServed, 1u);
  ASSERT_EQ(m.tables.tableCount(), 1u);
  // One request served and 79 waiting make 80: four players in each of 20 voices.
  EXPECT_EQ(m.jobs.pendingRequests.size(), 79u);
  void* table = nullptr;
  // Taking the table from this queue shows that the one job served was for the first voice's main
  // player.
  EXPECT_TRUE(m.voices[0]->osc1.mainPlayer.supply.readyQueue->dequeue(table));
  EXPECT_EQ(m.tables.holders(static_cast<vorn::WaveTable*>(table)), 1u);
  // Every voice asked, whatever the track count.
  EXPECT_TRUE(m.voices[19]->osc2.dblPlayer.supply.requestPending);
}

TEST(MachineLifecycle, SampleRateChoosesStepTableAndPhaseScaleForTheWholeProcess) {
  {
    MachineRig high(60000);
    EXPECT_EQ(vorn::stepTable(), vorn::stepTableHighRate);
    // 59999 lies just below the limit, 60000 just on it. Making this machine switches the shared
    // table although the first one is still alive.
    MachineRig low(59999);
    EXPECT_EQ(vorn::stepTable(), vorn::stepTableLowRate);
    // The scale is 2^32 divided by the sample rate, about 89478.5 at 48000 Hz.
    EXPECT_EQ(vorn::phaseScale.load(), 4294967296.0 / 59999);
  }
  MachineRig a(48000);
  MachineRig b(96000);
  EXPECT_EQ(vorn::phaseScale.load(), 4294967296.0 / 96000);  // the last Init wins
}

TEST(MachineLifecycle, OneProcessorMeansNoWorkerAndOneTablePerWork) {
  MachineRig rig;
  // Init has already served a job, so only the difference counts.
  const std::uint64_t before = rig.machine->jobs.jobsServed;
  rig.work(256);
  EXPECT_EQ(rig.machine->jobs.jobsServed, before + 1);
}

TEST(MachineLifecycle, WithSeveralProcessorsTheWorkerServesTheTables) {
  if (vorn::platform::processorCount() < 2) GTEST_SKIP() << "needs two processors";
  MachineRig rig(44100, 1, false);
  EXPECT_TRUE(rig.machine->worker.running);
  bool sounded = false;
  rig.tickNote(0, 0x5A);
  // The worker runs at its own pace, so the number of blocks until the first sound isn't fixed.
  // The limit of 2000 blocks, about 11.6 seconds of audio, turns a worker that never delivers into
  // a failure instead of a hang.
  for (int block = 0; block < 2000 && !sounded; ++block) rig.work(256, &sounded);
  EXPECT_TRUE(sounded);
}

TEST(MachineTick, TrackLoopSkipsEmptyCellsAndTracksBeyondTheCount) {
  MachineRig rig(44100, 2);
  SynthMachine& m = *rig.machine;
  rig.track(0) = {0, 100, 64};    // velocity only: reaches the voice, with its delay
  rig.track(1) = {0, 255, 64};    // nothing: skipped
  rig.track(2) = {0x5A, 128, 0};  // beyond the track count
  m.Tick();
  EXPECT_EQ(m.voices[0]->note, 0);
  // Delay 64 of 128 is half of the 5512-sample tick: 2756 samples.
  EXPECT_EQ(m.voices[0]->triggerDelay, 64 * 5512 / 128);
  // -1 means that nothing is scheduled; 0 would be an event on the very next sample.
  EXPECT_EQ(m.voices[1]->triggerDelay, -1);
  EXPECT_EQ(m.voices[2]->triggerDelay, -1);
  // Note off with velocity 255 still reaches the voice.
  rig.track(1) = {255, 255, 0};
  m.Tick();
  EXPECT_EQ(m.voices[1]->note, 255);
}

// Stop gives each track below the count a note off (255) without delay. Voice 3, the first beyond
// the count, keeps its 0.
TEST(MachineStop, ReleasesOnlyTheTracksInUse) {
  MachineRig rig(44100, 3);
  SynthMachine& m = *rig.machine;
  m.Stop();
  for (int t = 0; t < 3; ++t) EXPECT_EQ(m.voices[t]->note, 255) << t;
  EXPECT_EQ(m.voices[3]->note, 0);
  EXPECT_EQ(m.voices[0]->triggerDelay, 0);
}

TEST(MachineWork, ZeroSamplesLeavesTheBufferButStillStepsAndUpdates) {
  MachineRig rig;
  SynthMachine& m = *rig.machine;
  // Smoothing moves the current value only while it differs from the target, so the target is
  // moved away first.
  m.settings.touch.target = 1.0;
  const double touch = m.settings.touch.current;
  const std::uint64_t served = m.jobs.jobsServed;
  // The block update sets the players' frequencies from the current pitch: an octave up here.
  m.settings.osc1.pitch = vorn::SmoothedValue{1.0, 1.0};
  vorn::WaveSupply& player = m.voices[0]->osc1.mainPlayer.supply;
  const double before = player.frequency;
  float buffer[4] = {1, 2, 3, 4};
  EXPECT_FALSE(m.Work(buffer, 0, 0));
  EXPECT_EQ(buffer[0], 1.0f);
  EXPECT_EQ(buffer[3], 4.0f);
  EXPECT_GT(m.settings.touch.current, touch);
  EXPECT_EQ(m.jobs.jobsServed, served + 1);
  // Pitch counts in octaves, so 1.0 doubles the base frequency.
  EXPECT_EQ(player.frequency, 2.0 * m.voices[0]->osc1.baseFrequency);
  // Shows that the frequency was different before, so the match above comes from this Work.
  EXPECT_NE(player.frequency, before);
}

TEST(MachineWork, ChunkingAndSilence) {
  MachineRig rig;
  rig.idle();
  // Lengths around the 32-sample chunk: less than one, exactly one, one and a single sample, and
  // three with 4 samples over.
  for (int n : {1, 32, 33, 100}) {
    // Starts as true, so that a flag nobody wrote can't pass for silence.
    bool sounded = true;
    const std::vector<float> silent = rig.work(n, &sounded);
    EXPECT_FALSE(sounded);
    for (float s : silent) EXPECT_EQ(s, 0.0f);
  }
  rig.tickNote(0, 0x5A);
  bool sounded = false;
  const std::vector<float> out = rig.work(33, &sounded);
  EXPECT_TRUE(sounded);
  for (float s : out) EXPECT_NE(s, 12345.0f);  // both chunks written
}

TEST(MachineWork, ANoteTenSamplesIntoAChunkAndOneInTheSecondChunk) {
  MachineRig rig;
  rig.idle();
  rig.machine->voices[0]->noteEvent(0x5A, 128, 0, 0, 44100);
  // Set after noteEvent, which schedules the note by its own delay argument and would overwrite
  // this. 42 is one chunk of 32 and 10 samples.
  rig.machine->voices[0]->triggerDelay = 42;  // 10 samples into the second chunk
  bool sounded = false;
  const std::vector<float> out = rig.work(64, &sounded);
  EXPECT_TRUE(sounded);
  // Covers the silent first chunk and also the 10 samples of the second one before the note.
  for (int i = 0; i < 42; ++i) EXPECT_EQ(out[i], 0.0f) << i;
  bool any = false;
  for (int i = 42; i < 64; ++i) any = any || out[i] != 0.0f;
  EXPECT_TRUE(any);
}

// Renders 2048 samples with notes on the given tracks of a two-track machine.
std::vector<float> renderTracks(bool track0, bool track1, bool* sounded = nullptr) {
  MachineRig rig(44100, 2);
  rig.idle();
  if (track0) rig.track(0) = {0x5A, 128, 0};
  if (track1) rig.track(1) = {0x45, 128, 0};
  rig.machine->Tick();
  rig.unsetAll();
  std::vector<float> out;
  bool any = false;
  for (int b = 0; b < 8; ++b) {
    bool s = false;
    const std::vector<float> block = rig.work(256, &s);
    any = any || s;
    out.insert(out.end(), block.begin(), block.end());
  }
  if (sounded) *sounded = any;
  return out;
}

TEST(MachineWork, SoundingVoicesAreSummedAndASilentVoiceLeavesNoTrace) {
  bool sounded = false;
  const std::vector<float> first = renderTracks(true, false);
  const std::vector<float> second = renderTracks(false, true, &sounded);
  EXPECT_TRUE(sounded);  // voice 0 silent, voice 1 writes directly
  const std::vector<float> both = renderTracks(true, true);
  double energy = 0.0;
  for (std::size_t i = 0; i < both.size(); ++i) {
    // Exact equality is meant: each run starts from the same state, and the mix of two voices is a
    // single float addition per sample.
    EXPECT_EQ(both[i], first[i] + second[i]) << i;
    energy += double(second[i]) * second[i];
  }
  // If the second track were silent, the sums above would hold without any mixing.
  EXPECT_GT(energy, 0.0);
}

TEST(MachineWork, FrozenTracksResumeExactlyWhereTheyWere) {
  MachineRig rig(44100, 3);
  rig.idle();
  SynthMachine& m = *rig.machine;
  for (int t = 0; t < 3; ++t) rig.track(t) = {0x5A, 128, 0};
  m.Tick();
  rig.unsetAll();
  rig.work(256);
  // Takes a sample of each kind of running state: oscillator, envelope, filter, LFO and wave
  // supply. All are turned into doubles so that one comparison covers them.
  auto snapshot = [&](int t) {
    const vorn::Voice& v = *m.voices[t];
    return std::vector<double>{double(v.osc1.mainPlayer.phase),
                               double(v.ampEnv.level),
                               v.filter.band,
                               double(v.ampLfo.phase),
                               double(v.osc1.mainPlayer.supply.touchPhase),
                               double(v.osc1.mainPlayer.supply.shapeSweepTime)};
  };
  const auto one = snapshot(1), two = snapshot(2);
  m.SetNumTracks(1);
  // 2560 samples pass for track 0 while the other two must stand still.
  for (int b = 0; b < 10; ++b) rig.work(256);
  EXPECT_EQ(snapshot(1), one);
  EXPECT_EQ(snapshot(2), two);
  m.SetNumTracks(3);
  rig.work(256);
  // The voice moves again once its track is back in use, which also proves that the snapshot holds
  // values that change.
  EXPECT_NE(snapshot(1), one);
}

// A voice silent through a block skips its chunks (its envelopes stepped for the block at
// once), and once every voice in use has come to rest Work writes silence without visiting
// them; stepped chunk by chunk all the same the machine must give the same blocks, in both
// mixing paths, with blocks of any length, through releases where the amplitude is silent and
// the other envelopes still move, and when the next note fires inside a block.
TEST(MachineWork, SilentVoicesGiveTheSameBlocksAsVoicesSteppedThrough) {
  for (const bool grouped : {true, false}) {
    MachineRig skipping(44100, 3), stepping(44100, 3);
    for (MachineRig* rig : {&skipping, &stepping}) {
      vorn::SynthSettings& s = rig->machine->settings;
      rig->machine->groupedFilters = grouped;
      // The amplitude gets the shortest release, 20 against 45 to 60 for the others, so each voice
      // falls silent while its other envelopes are still moving.
      s.ampEnv.update(0, 10, 64, 20, 44100.0);
      for (vorn::EnvelopeSettings* e : {&s.osc1Env, &s.osc2Env, &s.noiseEnv})
        e->update(0, 10, 64, 50, 44100.0);
      s.filterEnv.update(5, 20, 100, 60, 44100.0);
      s.pitchEnv.update(40, 30, 0, 45, 44100.0);
      // The only difference between the two machines: `stepping` visits every chunk and serves as
      // the reference.
      for (vorn::Voice* v : rig->machine->voices) v->skipsRest = rig == &skipping;
      rig->idle(20);
    }
    struct Event {
      int block, track, note, delay;
    };
    // Track 1 first plays late, after a long rest. Its delay of 77 is about 3315 samples; with the
    // block lengths below, the note due from block 200 fires inside block 241, about 176 samples
    // in.
    const Event events[] = {{0, 0, 0x5A, 0},    {0, 2, 0x45, 10}, {8, 0, 255, 0},
                            {9, 2, 255, 0},     {60, 0, 0x51, 0}, {61, 0, 255, 0},
                            {200, 1, 0x4C, 77}, {250, 1, 255, 0}};
    const int sizes[] = {100, 256, 31, 64, 1, 33};
    bool slept = false, rested = false;
    for (int block = 0; block < 500; ++block) {
      for (const Event& e : events) {
        if (e.block != block) continue;
        skipping.tickNote(e.track, e.note, e.delay);
        stepping.tickNote(e.track, e.note, e.delay);
      }
      bool a = false, b = false;
      const int n = sizes[block % 6];
      // Stops at the first difference, since once the machines part the later blocks say nothing
      // new.
      ASSERT_EQ(skipping.work(n, &a), stepping.work(n, &b)) << grouped << " " << block;
      ASSERT_EQ(a, b) << block;
      bool all = true;
      for (int t = 0; t < 3; ++t) {
        const vorn::Voice& v = *skipping.machine->voices[t];
        all = all && v.resting();
        // Notes a silent block with a voice that is not yet at rest. The attack is left out
        // because a note that is just starting can be silent too.
        slept = slept || (!v.resting() && !a && v.ampEnv.state != vorn::EnvelopeState::Attacking);
        // In silent blocks the samples can't show an envelope gone wrong; it would be heard only
        // at the next note, so the levels are compared directly.
        ASSERT_EQ(v.filterEnv.level, stepping.machine->voices[t]->filterEnv.level) << block;
        ASSERT_EQ(v.pitchEnv.level, stepping.machine->voices[t]->pitchEnv.level) << block;
      }
      rested = rested || all;
    }
    // Without these two the run could pass without ever reaching a silent voice or a machine
    // wholly at rest.
    EXPECT_TRUE(slept);
    EXPECT_TRUE(rested);
  }
}

TEST(MachineWork, NoTracksInUseZeroesEveryChunk) {
  MachineRig rig;
  rig.machine->SetNumTracks(0);
  bool sounded = true;
  // 40 samples make a full chunk and one of 8, so the shorter last chunk must be zeroed as well.
  const std::vector<float> out = rig.work(40, &sounded);
  EXPECT_FALSE(sounded);
  for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST(MachineCommands, HostDefaultsAndDescribeValue) {
  MachineRig rig;
  // Called through the interface, as a host does, so the test sees what the virtual calls resolve
  // to.
  CMachineInterface& m = *rig.machine;
  EXPECT_FALSE(m.WorkMonoToStereo(nullptr, nullptr, 0, 0));
  EXPECT_FALSE(m.IsTrackMuted(0));
  EXPECT_EQ(m.GetEnvInfos(), nullptr);
  EXPECT_FALSE(m.PlayWave(0, 0, 1.0f));
  EXPECT_EQ(m.GetWaveEnvPlayPos(0), -1);
  // Index 0 is the about box (on Linux its text goes to standard error); any other does nothing.
  testing::internal::CaptureStderr();
  m.Command(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "About zk vorn\nzk vorn beta 4\n\n");
  testing::internal::CaptureStderr();
  m.Command(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(m.DescribeValue(46, 1), "Bandpass");
  // A parameter without a text of its own gives null, not an empty string.
  EXPECT_EQ(m.DescribeValue(73, 0), nullptr);
}

}  // namespace
