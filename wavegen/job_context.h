// The job runner: frees the tables players gave back, collects their requests and makes one
// table per pass; and the worker thread that runs it when the computer has several processors.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "wavegen/wave_supply.h"
#include "wavegen/wave_table.h"

namespace vorn {

class LockFreeQueue;
class WaveCache;
struct WaveGenerator;

// One per machine. The audio thread fills requestQueue and retireQueue and empties the players'
// ready queues; the job-runner thread (the worker, or the audio thread when there is none) owns
// pendingRequests, the generator and the table cache.
struct JobContext {
  static constexpr std::uint32_t queueRoom = 256;

  WaveGenerator* generator = nullptr;
  WaveCache* cache = nullptr;                // every table, made once per distinct key
  LockFreeQueue* requestQueue = nullptr;     // WaveSupply* entries
  LockFreeQueue* retireQueue = nullptr;      // WaveTable* entries
  std::vector<WaveSupply*> pendingRequests;  // oldest first, each player at most once
  std::uint64_t jobsServed = 0;  // requests served, table made or found; job-runner thread only
  std::atomic<bool> stopFlag{false};
  std::atomic<std::uint32_t> sampleRate{0};  // Hz, from the machine's Init; sets the worker's naps
  std::atomic<std::uint32_t> hostBlock{0};   // samples of the host's last Work (0: none yet), too
};

// One pass of the job runner; makes at most one table. True when the pass found something to do
// (a table to free or a request to serve), which keeps an idle-aware worker from backing off.
bool runJobs(JobContext& jobs) noexcept;

}  // namespace vorn
