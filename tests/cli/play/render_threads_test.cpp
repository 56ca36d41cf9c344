// The render threads: every job runs once on every thread per hand-over, on the processor the
// thread was pinned to; an error in a job or in pinning comes back to the caller.
#include "cli/play/render_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "cli/input_error.h"
#include "cli/play/allowed_processors.h"

namespace vorn {
namespace {

TEST(RenderThreads, RunsEachJobOnceOnEveryThread) {
  for (const int count : {1, 3, 8}) {
    RenderThreads threads(count);
    ASSERT_EQ(threads.size(), count);
    std::vector<int> runs(static_cast<std::size_t>(count), 0);
    for (int round = 0; round < 50; ++round)
      threads.run([&](int t) { ++runs[static_cast<std::size_t>(t)]; });  // each its own slot
    for (int t = 0; t < count; ++t)
      EXPECT_EQ(runs[static_cast<std::size_t>(t)], 50) << count << " threads, thread " << t;
  }
}

TEST(RenderThreads, HandsBackTheFirstErrorAndKeepsWorking) {
  RenderThreads threads(4);
  std::atomic<int> ran{0};
  EXPECT_THROW(threads.run([&](int t) {
    ++ran;
    if (t == 2) throw std::runtime_error("thread 2 failed");
  }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 4);  // the other threads still ran their part
  threads.run([&](int) { ++ran; });
  EXPECT_EQ(ran.load(), 8);
}

}  // namespace
}  // namespace vorn
