// The live session's idle run before the first note: it leaves every wave player with a table,
// so the first note sounds from its first samples, with or without a worker thread.
#include "session/live_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorn {
namespace {

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count; ++i) sum += double{x[i]} * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

TEST(LiveSessionPreroll, LeavesEveryPlayerWithATableAndTheFirstNoteSounds) {
  LiveSession session(ParameterLayout::linked(), 44100);
  EXPECT_FALSE(session.playersHaveTables()) << "a new machine already has every table";
  session.preroll();
  ASSERT_TRUE(session.playersHaveTables());
  session.noteOn(57, 127);
  std::vector<float> out(2048);
  session.render(out.data(), static_cast<int>(out.size()));
  EXPECT_GT(rmsOf(out, 0, 512), 0.01) << "the first note is silent in its first 12 ms";
}

}  // namespace
}  // namespace vorn
