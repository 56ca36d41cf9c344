// Filters side by side: near the denormal floor, where a state is raised between blocks, the
// lanes must keep exactly the states and samples of each filter run alone.
#include "voice/filter_group.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vorn {
namespace {

constexpr int chunk = 32;

void setValue(SmoothedValue& v, double x) { v = SmoothedValue{x, x}; }

TEST(FilterGroupTest, TinyStatesAreRaisedAsInAFilterAlone) {
  // Band and low states on both sides of the floor (5e-6) and of twice it, through a slow
  // lowpass fed silence: over a block they barely move, so each lands where the floor decides.
  const double starts[] = {1e-6, 3e-6, 4.9e-6, 5.1e-6, 7e-6, 9.9e-6, 1.05e-5};
  constexpr int voices = sizeof starts / sizeof starts[0];  // 3 pairs in lanes and one alone
  FilterSettings settings;
  setValue(settings.cutoff, 0.0005);
  setValue(settings.damping, 0.5);
  std::vector<std::unique_ptr<VoiceFilter>> grouped, alone;
  for (int v = 0; v < voices; ++v) {
    for (auto* set : {&grouped, &alone}) {
      auto f = std::make_unique<VoiceFilter>(settings);
      f->band = starts[v];
      f->low = -starts[voices - 1 - v];
      f->previousInput = starts[(v + 3) % voices];
      set->push_back(std::move(f));
    }
  }
  std::vector<float> groupedOut(voices * chunk, 0.0f), aloneOut(voices * chunk, 0.0f);
  const std::vector<float> envelope(chunk, 0.0f);
  FilterTask tasks[voices];
  for (int v = 0; v < voices; ++v) {
    tasks[v] = {grouped[v].get(), groupedOut.data() + v * chunk, envelope.data()};
  }
  for (int round = 0; round < 3; ++round) {
    filterSideBySide(tasks, voices, chunk);
    for (int v = 0; v < voices; ++v) {
      for (int start = 0; start < chunk; start += VoiceFilter::voiceBlock) {
        alone[v]->process(aloneOut.data() + v * chunk + start, VoiceFilter::voiceBlock,
                          envelope.data());
      }
      SCOPED_TRACE(testing::Message() << "voice " << v << " round " << round);
      EXPECT_EQ(0, std::memcmp(groupedOut.data() + v * chunk, aloneOut.data() + v * chunk,
                               chunk * sizeof(float)));
      EXPECT_EQ(grouped[v]->band, alone[v]->band);
      EXPECT_EQ(grouped[v]->low, alone[v]->low);
      EXPECT_EQ(grouped[v]->previousInput, alone[v]->previousInput);
    }
  }
}

}  // namespace
}  // namespace vorn
