// The gain that native hosts give each voice (its note's velocity): it scales that voice alone,
// after its amplitude stage, the same in both of Work's mixing paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/machine_rig.h"

namespace {

using vorn::test::MachineRig;

// Notes on the first gains.size() tracks from the first block, one of them delayed into a chunk
// (its voice takes the plain path in the grouped Work); blocks of 100 samples.
std::vector<float> render(const std::vector<float>& gains, bool grouped) {
  MachineRig rig(44100, static_cast<int>(gains.size()));
  rig.machine->groupedFilters = grouped;
  for (std::size_t t = 0; t < gains.size(); ++t) rig.machine->voiceGain[t] = gains[t];
  rig.writeDefaults();
  rig.machine->Tick();
  rig.unsetAll();
  rig.idle();
  for (std::size_t t = 0; t < gains.size(); ++t)
    rig.track(static_cast<int>(t)) = {static_cast<std::uint8_t>(0x41 + 3 * t), 128,
                                      static_cast<std::uint8_t>(t == 1 ? 5 : 0)};
  rig.machine->Tick();
  rig.unsetAll();
  std::vector<float> out;
  for (int b = 0; b < 40; ++b) {
    const std::vector<float> block = rig.work(100);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(VoiceGain, ScalesOneVoiceByItsGain) {
  const std::vector<float> plain = render({1.0f}, true);
  // A power of two: the scaled samples are exact products.
  const std::vector<float> quiet = render({0.125f}, true);
  ASSERT_EQ(plain.size(), quiet.size());
  float peak = 0.0f;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(quiet[i], plain[i] * 0.125f) << i;
    peak = std::max(peak, std::fabs(plain[i]));
  }
  EXPECT_GT(peak, 100.0f);
}

TEST(VoiceGain, BothMixingPathsGiveTheSameSamples) {
  const std::vector<float> gains = {1.0f, 0.3f, 0.05f, 0.7f};
  const std::vector<float> grouped = render(gains, true);
  EXPECT_EQ(grouped, render(gains, false));
  EXPECT_NE(grouped, render({1.0f, 1.0f, 1.0f, 1.0f}, true));
}

}  // namespace
