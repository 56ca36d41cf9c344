// The render threads: every job runs once on every thread per hand-over, on the processor the
// thread was pinned to; an error in a job or in pinning comes back to the caller.
#include "cli/play/render_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/input_error.h"
#include "cli/play/allowed_processors.h"

namespace vorn {
namespace {

// Thread 0 is the caller; every other job runs on a thread of its own.
TEST(RenderThreads, RunsEachJobOnceOnEveryThread) {
  for (const int count : {1, 3, 8}) {
    RenderThreads threads(count);
    ASSERT_EQ(threads.size(), count);
    std::vector<int> runs(static_cast<std::size_t>(count), 0);
    std::vector<std::thread::id> ids(static_cast<std::size_t>(count));
    for (int round = 0; round < 50; ++round) {
      threads.run([&](int t) {  // each thread writes its own slots
        ++runs[static_cast<std::size_t>(t)];
        ids[static_cast<std::size_t>(t)] = std::this_thread::get_id();
      });
    }
    for (int t = 0; t < count; ++t) {
      EXPECT_EQ(runs[static_cast<std::size_t>(t)], 50) << count << " threads, thread " << t;
      for (int u = 0; u < t; ++u)
        EXPECT_NE(ids[static_cast<std::size_t>(t)], ids[static_cast<std::size_t>(u)]) << t;
    }
    EXPECT_EQ(ids[0], std::this_thread::get_id()) << count << " threads";
  }
}

// An error on the caller's own share or on a pool thread's.
TEST(RenderThreads, HandsBackTheFirstErrorAndKeepsWorking) {
  for (const int failing : {0, 2}) {
    RenderThreads threads(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(threads.run([&](int t) {
      ++ran;
      if (t == failing) throw std::runtime_error("a thread failed");
    }),
                 std::runtime_error)
        << "thread " << failing;
    EXPECT_EQ(ran.load(), 4) << "thread " << failing;  // the others still ran their part
    threads.run([&](int) { ++ran; });
    EXPECT_EQ(ran.load(), 8) << "thread " << failing;
  }
}

}  // namespace
}  // namespace vorn
