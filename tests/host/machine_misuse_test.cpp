// The machine under a host that breaks the rules: Init twice, Tick before the value blocks are
// written, notes before the envelope bytes arrive, sample counts near INT_MAX.
#include <dirent.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/synth_machine.h"
#include "support/machine_rig.h"

namespace {

using namespace vorn;
using test::MachineRig;
using test::SingleProcessor;

int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A machine as CreateMachine leaves it, made where a block of garbage lay just before, so that
// fields without construction values would show it.
std::unique_ptr<SynthMachine> freshMachine() {
  void* garbage = std::malloc(sizeof(SynthMachine));
  std::memset(garbage, 0x5A, sizeof(SynthMachine));
  std::free(garbage);
  return std::unique_ptr<SynthMachine>(static_cast<SynthMachine*>(CreateMachine()));
}

// A repeated Init reads the rate again and does nothing else: with a worker it starts no second
// thread on the same job runner; without one it makes no table and moves no setting.
TEST(MachineMisuse, ASecondInitStartsNothing) {
  {
    MachineRig rig;
    SynthMachine& m = *rig.machine;
    const std::uint64_t served = m.jobs.jobsServed;
    const std::size_t pending = m.jobs.pendingRequests.size();
    m.settings.touch.target = 1.0;
    const double touch = m.settings.touch.current;
    m.Init(nullptr);
    EXPECT_FALSE(m.worker.running);
    EXPECT_EQ(m.jobs.jobsServed, served);
    EXPECT_EQ(m.jobs.pendingRequests.size(), pending);
    EXPECT_EQ(m.settings.touch.current, touch);
  }
  if (platform::processorCount() < 2) GTEST_SKIP() << "the worker case needs two processors";
  const int before = threadCount();
  MachineRig rig(44100, 1, false);
  ASSERT_TRUE(rig.machine->worker.running);
  platform::Thread* const handle = rig.machine->worker.handle;
  rig.machine->Init(nullptr);
  rig.machine->Init(nullptr);
  EXPECT_EQ(rig.machine->worker.handle, handle);
  EXPECT_EQ(threadCount(), before + 1);
  bool sounded = false;
  rig.tickNote(0, 0x5A);
  for (int block = 0; block < 2000 && !sounded; ++block) rig.work(256, &sounded);
  EXPECT_TRUE(sounded);
}

// Until the host writes them, the value blocks say "not set" everywhere: a Tick then changes no
// setting and schedules no note.
TEST(MachineMisuse, ATickBeforeTheHostWritesTheBlocksDoesNothing) {
  SingleProcessor pin;
  CMasterInfo master{120, 4, 44100, 5512, 0, 8.0f};
  std::unique_ptr<SynthMachine> m = freshMachine();
  const GlobalValues unsetGlobals = unsetGlobalValues();
  const TrackValues unsetTracks = unsetTrackValues();
  EXPECT_EQ(std::memcmp(m->globalValues, &unsetGlobals, sizeof unsetGlobals), 0);
  EXPECT_EQ(std::memcmp(m->trackValues, &unsetTracks, sizeof unsetTracks), 0);
  m->masterInfo = &master;
  m->Init(nullptr);
  m->SetNumTracks(20);
  const double cutoff = m->settings.filter.cutoff.target;
  const int mode = m->settings.filter.mode;
  m->Tick();
  EXPECT_EQ(m->settings.filter.cutoff.target, cutoff);
  EXPECT_EQ(m->settings.filter.mode, mode);
  for (const Voice* v : m->voices) EXPECT_LT(v->triggerDelay, 0);
}

// The envelope records before the first Tick with envelope bytes hold the defaults timed at the
// host's rate: attack 6, decay 30, sustain 50, release 20 for the amplitude, filter and pitch
// envelopes, 0, 0, 128, 128 for the oscillator and noise envelopes.
TEST(MachineMisuse, EnvelopesBeforeTheFirstTickAreTimedAtTheHostsRate) {
  SingleProcessor pin;
  for (int rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    CMasterInfo master{120, 4, rate, 5512, 0, 8.0f};
    std::unique_ptr<SynthMachine> m = freshMachine();
    m->masterInfo = &master;
    m->Init(nullptr);
    EnvelopeSettings loud, open;
    loud.update(6, 30, 50, 20, rate);
    open.update(0, 0, 128, 128, rate);
    const SynthSettings& s = m->settings;
    for (const EnvelopeSettings* e :
         {&s.ampEnv, &s.filterEnv, &s.pitchEnv, &s.osc1Env, &s.osc2Env, &s.noiseEnv}) {
      const EnvelopeSettings& want =
          e == &s.osc1Env || e == &s.osc2Env || e == &s.noiseEnv ? open : loud;
      EXPECT_EQ(e->attackLength, want.attackLength);
      EXPECT_EQ(e->attackCoefficient, want.attackCoefficient);
      EXPECT_EQ(e->decayCoefficient, want.decayCoefficient);
      EXPECT_EQ(e->sustainLevel, want.sustainLevel);
      EXPECT_EQ(e->releaseCoefficient, want.releaseCoefficient);
    }
  }
}

// Work's chunks cover every sample once, in order, at most 32 at a time, for counts up to
// INT_MAX; an int offset would overflow within the last 32 of them.
TEST(MachineMisuse, ChunksCoverEveryCountUpToIntMax) {
  for (int n : {-5, 0, 1, 31, 32, 33, INT_MAX - 40, INT_MAX}) {
    const std::int64_t expected = n > 0 ? (static_cast<std::int64_t>(n) + 31) / 32 : 0;
    std::int64_t next = 0, chunks = 0;
    bool ordered = true;
    int last = 0;
    // A counter that wraps would go on for ever: the lambda stops it once it passes the count.
    EXPECT_NO_THROW(forEachChunk(n, [&](std::int64_t at, int count) {
      ordered = ordered && at == next && count >= 1 && count <= Voice::maxSegment;
      next = at + count;
      last = count;
      if (++chunks > expected) throw std::length_error("more chunks than the count holds");
    })) << n;
    EXPECT_TRUE(ordered) << n;
    EXPECT_EQ(next, n > 0 ? n : 0) << n;
    EXPECT_EQ(chunks, expected) << n;
    EXPECT_EQ(last, n > 0 ? (n - 1) % 32 + 1 : 0) << n;
  }
}

}  // namespace
