// The live session's idle run before the first note: it leaves every wave player with a table,
// so the first note sounds from its first samples, with or without a worker thread.
#include "session/live_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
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

// A host's main thread loads states and programs while the audio thread renders: every value it
// sets must reach the machine. ThreadSanitizer (scripts/tsan-test) runs this to see that the
// values and the set of changed ones are shared without a race; here the last values must hold.
TEST(LiveSessionThreads, ValuesSetWhileTheAudioThreadRendersAllArrive) {
  LiveSession session(ParameterLayout::linked(), 44100);
  session.preroll();
  std::atomic<bool> stop{false};
  std::atomic<int> rendered{0};
  std::thread audio([&] {
    std::vector<float> block(64);
    while (!stop.load(std::memory_order_relaxed)) {
      session.render(block.data(), 64);
      rendered.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // Each round of changes waits for the audio thread to have rendered since the last, so the two
  // threads really meet (one block in 64 samples is a Tick of the changes).
  const auto globals = ParameterLayout::linked().globals();
  constexpr int rounds = 200;
  for (int r = 0; r < rounds; ++r) {
    const int seen = rendered.load(std::memory_order_relaxed);
    while (rendered.load(std::memory_order_relaxed) == seen) std::this_thread::yield();
    for (const ParameterSlot& slot : globals)
      session.setParameter(slot.index, slot.info->minValue + r % (slot.info->maxValue + 1));
  }
  stop = true;
  audio.join();
  for (const ParameterSlot& slot : globals)
    EXPECT_EQ(session.parameter(slot.index),
              slot.info->minValue + (rounds - 1) % (slot.info->maxValue + 1));
}

}  // namespace
}  // namespace vorn
