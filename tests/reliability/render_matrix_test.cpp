// Every sample rate a host may choose against every awkward block length, with the default patch
// and with random patches playing notes: the host gets finite samples, never a subnormal one,
// silence exactly when Work says so, and an empty block leaves its buffer alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_patch.h"

namespace vorn::test {
namespace {

// Around the step-table switch (59999 / 60000), the common rates, and the ends of the range.
const int rates[] = {8000,  11025, 22050, 32000,  44100,  48000, 59999,
                     60000, 88200, 96000, 176400, 192000, 384000};

// Below, at and above the 32-sample chunk; odd and prime lengths that leave short last chunks;
// and lengths far beyond any tick.
const int blockLengths[] = {0, 1, 17, 31, 32, 33, 256, 1024, 2027, 4096, 16384};

constexpr int blocksPerLength = 3;
constexpr float untouched = 12345.0f;  // a value no block of silence or sound would leave

struct Patch {
  const char* name;
  bool random;
  int tracks;
};

const Patch patches[] = {{"default", false, 1}, {"random4", true, 4}, {"random20", true, 20}};

class RenderMatrix : public ::testing::TestWithParam<int> {};

// Renders every block length in turn on one machine, a new note (or several) before each.
// Returns how many blocks reported sound, so that the caller can tell the run was not silent.
int renderAllLengths(MachineRig& rig, const Patch& patch, std::mt19937& random) {
  int soundingBlocks = 0;
  for (int n : blockLengths) {
    SCOPED_TRACE(testing::Message() << "block length " << n);
    if (patch.random) {
      writeRandomTracks(rig, random, patch.tracks);
      rig.machine->Tick();
      rig.unsetAll();
    } else {
      rig.tickNote(0, 0x45);
    }
    for (int b = 0; b < blocksPerLength; ++b) {
      if (n == 0) {
        // An empty block: no sound, and the buffer stays as it was.
        float guard[4] = {untouched, untouched, untouched, untouched};
        EXPECT_FALSE(rig.machine->Work(guard, 0, 0));
        for (float g : guard) EXPECT_EQ(g, untouched);
        continue;
      }
      bool sounded = true;
      const std::vector<float> out = rig.work(n, &sounded);
      const long bad = firstBadSample(out);
      EXPECT_EQ(bad, -1) << "sample " << bad << " is " << (bad >= 0 ? out[bad] : 0.0f);
      if (!sounded) {
        EXPECT_TRUE(allZero(out)) << "Work reported silence over sound";
      }
      soundingBlocks += sounded;
    }
  }
  return soundingBlocks;
}

TEST_P(RenderMatrix, FiniteNormalSamplesAtEveryBlockLength) {
  const int rate = GetParam();
  for (const Patch& patch : patches) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << ", patch " << patch.name);
    std::mt19937 random(static_cast<std::uint32_t>(rate) * 31u +
                        static_cast<unsigned>(patch.tracks));
    MachineRig rig(rate, patch.tracks);
    if (patch.random) {
      writeRandomPatch(rig, random);
      rig.machine->Tick();
      rig.unsetAll();
    }
    rig.idle(patch.tracks * 8 + 120);  // one table per Work: enough for the players to sound
    EXPECT_GT(renderAllLengths(rig, patch, random), 0) << "the run must sound to tell anything";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderMatrix, ::testing::ValuesIn(rates),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace
}  // namespace vorn::test
