// The wave picture: its period is level 0 of the table the machine's job path hands a player
// for the same settings at a note's start, case after case through one picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/job_rig.h"
#include "wavegen/osc_settings.h"
#include "wavegen/wave_picture.h"
#include "wavegen/wave_supply.h"

namespace {

using namespace vorn;

// The defaults, each input at its ends, and mixtures as factory patches use them.
const WaveShape shapes[] = {
    {},
    {.mode = 128},
    {.mode = 64, .shape = 12000},
    {.shape = 32767},
    {.strength = 32767},
    {.width = 0},
    {.width = 9000, .shift = 32767},
    {.mode = 1, .shape = 3000, .strength = 4000, .width = 20000, .shift = 2000},
};

// Level 0 of the table a player gets from the job runner, no sweeps, touch phase 0.
std::vector<std::int16_t> machinePeriod(const WaveShape& s) {
  test::JobRig rig;
  OscSettings osc;
  WaveSupply player{osc, rig.jobs};
  osc.mode.current = s.mode;
  osc.shape.current = s.shape;
  osc.strength.current = s.strength;
  osc.width.current = s.width;
  osc.shift.current = s.shift;
  rig.jobs.requestQueue->enqueue(&player);
  runJobs(rig.jobs);
  void* table = nullptr;
  EXPECT_TRUE(player.readyQueue->dequeue(table));
  if (table == nullptr) return {};
  const std::int16_t* level = static_cast<WaveTable*>(table)->level(0);
  return {level, level + WavePicture::size};
}

TEST(WavePicture, IsLevelZeroOfTheTableTheMachineMakesForTheSameSettings) {
  WavePicture picture;
  std::vector<std::vector<std::int16_t>> made;
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    made.push_back(machinePeriod(shapes[i]));
    ASSERT_EQ(made[i].size(), std::size_t{WavePicture::size}) << "case " << i;
    const std::int16_t* period = picture.make(shapes[i]);
    EXPECT_EQ(std::memcmp(period, made[i].data(), sizeof(std::int16_t) * WavePicture::size), 0)
        << "case " << i;
  }
  // Every case is a wave of its own, so that a picture ignoring any one input would differ.
  for (std::size_t i = 1; i < std::size(shapes); ++i) EXPECT_NE(made[i], made[0]) << "case " << i;
}

}  // namespace
