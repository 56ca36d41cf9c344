// The whole machine with its worker thread under load: 20 tracks, a random patch change and new
// notes on every tick, random block lengths 1..2048, while the worker makes tables from the
// settings the ticks keep moving. Built with ThreadSanitizer this is the machine's race gate;
// in every build it checks what the host receives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "host/synth_machine.h"
#include "platform/platform.h"
#include "random_patch.h"
#include "support/sanitizer.h"

namespace vorn::test {
namespace {

constexpr int blocks = stressCount(1500, 300);

struct RunFigures {
  int soundingBlocks = 0;
  long samples = 0;
};

// Plays one machine: a tick before every few blocks (a partial patch change and new cells on
// all tracks), then a block of random length, checking every block the host gets back.
RunFigures play(MachineRig& rig, std::mt19937& random, int blockCount) {
  RunFigures figures;
  for (int b = 0; b < blockCount; ++b) {
    if (b % 3 == 0) {
      for (int k = 0; k < 6; ++k) {
        const int index = std::uniform_int_distribution<int>(0, globalParameterCount - 1)(random);
        rig.set(index, randomValue(random, index));
      }
      writeRandomTracks(rig, random, rig.machine->numTracks);
      rig.machine->Tick();
      rig.unsetAll();
    }
    const int n = std::uniform_int_distribution<int>(1, 2048)(random);
    bool sounded = false;
    const std::vector<float> out = rig.work(n, &sounded);
    const long bad = firstBadSample(out);
    EXPECT_EQ(bad, -1) << "block " << b << " sample " << bad;
    if (!sounded) {
      EXPECT_TRUE(allZero(out)) << "block " << b;
    }
    figures.soundingBlocks += sounded;
    figures.samples += n;
    if (bad >= 0) break;
  }
  return figures;
}

TEST(MachineThreads, TwentyTracksWithTheWorkerUnderRandomTicksAndBlocks) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "needs a worker thread: two processors";
  std::mt19937 random(77);
  MachineRig rig(48000, 20, false);
  ASSERT_TRUE(rig.machine->worker.running);
  writeRandomPatch(rig, random);
  rig.machine->Tick();
  rig.unsetAll();
  const RunFigures figures = play(rig, random, blocks);
  // The worker must have served the players: without tables nothing sounds.
  EXPECT_GT(figures.soundingBlocks, blocks / 4);
}

// Two instances on two host threads, as a host with a parallel mixer runs them: one plays with
// its worker while the other thread keeps making, playing and destroying machines at other
// rates. They share only the process-wide phase scale and step table choice.
TEST(MachineThreads, InstancesOnTwoHostThreadsShareOnlyTheProcessWideValues) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "needs a worker thread: two processors";
  std::atomic<bool> done{false};
  std::atomic<int> otherMachines{0};
  std::thread other([&] {
    std::mt19937 random(5);
    const int rates[] = {22050, 59999, 60000, 96000};
    while (!done.load()) {
      MachineRig rig(rates[otherMachines % 4], 2, otherMachines % 2 == 0);
      rig.tickNote(0, 0x45);
      for (int b = 0; b < 20; ++b) rig.work(std::uniform_int_distribution<int>(1, 512)(random));
      ++otherMachines;
    }
  });
  std::mt19937 random(6);
  MachineRig rig(44100, 8, false);
  writeRandomPatch(rig, random);
  rig.machine->Tick();
  rig.unsetAll();
  play(rig, random, blocks / 3);
  done = true;
  other.join();
  EXPECT_GT(otherMachines.load(), 0);
}

}  // namespace
}  // namespace vorn::test
