// The table-making side of a machine for tests and benchmarks of single units: the table cache,
// the transform, the generator and a job context with both queues.
#pragma once

#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/real_fft.h"
#include "wavegen/wave_cache.h"
#include "wavegen/wave_generator.h"

namespace vorn::test {

struct JobRig {
  WaveCache cache;
  RealFft fft;
  WaveGenerator generator{fft};
  JobContext jobs;

  JobRig() {
    jobs.generator = &generator;
    jobs.cache = &cache;
    LockFreeQueue::create(jobs.requestQueue, JobContext::queueRoom);
    LockFreeQueue::create(jobs.retireQueue, JobContext::queueRoom);
  }
  ~JobRig() {
    LockFreeQueue::destroy(jobs.requestQueue);
    LockFreeQueue::destroy(jobs.retireQueue);
  }
  JobRig(const JobRig&) = delete;
  JobRig& operator=(const JobRig&) = delete;
};

}  // namespace vorn::test
