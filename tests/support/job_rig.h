// The table-making side of a machine for tests and benchmarks of single units: the table list,
// the transform, the generator and a job context with both queues.
#pragma once

#include <vector>

#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/real_fft.h"
#include "wavegen/wave_generator.h"

namespace vorn::test {

struct JobRig {
  std::vector<WaveTable*> tables;
  RealFft fft;
  WaveGenerator generator{fft, tables};
  JobContext jobs;

  JobRig() {
    jobs.generator = &generator;
    LockFreeQueue::create(jobs.requestQueue, JobContext::queueRoom);
    LockFreeQueue::create(jobs.retireQueue, JobContext::queueRoom);
  }
  ~JobRig() {
    LockFreeQueue::destroy(jobs.requestQueue);
    LockFreeQueue::destroy(jobs.retireQueue);
    for (WaveTable* t : tables) delete t;
  }
  JobRig(const JobRig&) = delete;
  JobRig& operator=(const JobRig&) = delete;
};

}  // namespace vorn::test
