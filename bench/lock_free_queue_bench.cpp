// Cost of the lock-free queue: an uncontended enqueue + dequeue pair, and a value handed from one
// thread to another through a ready-queue-sized queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "wavegen/lock_free_queue.h"

namespace {

void BM_EnqueueDequeuePair(benchmark::State& state) {
  vorn::LockFreeQueue* queue = nullptr;
  if (!vorn::LockFreeQueue::create(queue, static_cast<std::uint32_t>(state.range(0)))) {
    state.SkipWithError("create failed");
    return;
  }
  int item = 0;
  void* out = nullptr;
  for (auto _ : state) {
    queue->enqueue(&item);
    queue->dequeue(out);
    benchmark::DoNotOptimize(out);
  }
  vorn::LockFreeQueue::destroy(queue);
}
BENCHMARK(BM_EnqueueDequeuePair)->Arg(15)->Arg(256);

// One producer thread (the benchmark's) and one consumer thread; time per value handed over.
void BM_HandOverBetweenTwoThreads(benchmark::State& state) {
  vorn::LockFreeQueue* queue = nullptr;
  if (!vorn::LockFreeQueue::create(queue, 15)) {
    state.SkipWithError("create failed");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    void* v = nullptr;
    while (!stop.load(std::memory_order_relaxed)) queue->dequeue(v);
  });
  int item = 0;
  for (auto _ : state) {
    while (!queue->enqueue(&item)) {
    }
  }
  stop = true;
  consumer.join();
  vorn::LockFreeQueue::destroy(queue);
}
BENCHMARK(BM_HandOverBetweenTwoThreads)->UseRealTime();

}  // namespace
