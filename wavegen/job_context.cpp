// One pass of the job runner: retire, collect, then make one table for the oldest request.
#include "wavegen/job_context.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_cache.h"
#include "wavegen/wave_generator.h"
#include "wavegen/wave_sweep.h"

namespace vorn {

namespace {

void collectRequests(JobContext& jobs) noexcept {
  void* value = nullptr;
  while (jobs.requestQueue->dequeue(value)) {
    auto* player = static_cast<WaveSupply*>(value);
    auto& pending = jobs.pendingRequests;
    if (std::find(pending.begin(), pending.end(), player) == pending.end())
      pending.push_back(player);
  }
}

// Reads the player's settings as they are now, not as they were when it asked.
void loadGenerator(WaveGenerator& generator, const WaveSupply& player) noexcept {
  const OscSettings& s = *player.settings;
  generator.destination = nullptr;  // the job runner hands the table over itself
  generator.mode = s.mode.current;
  generator.shape =
      std::clamp(s.shape.current +
                     sweepAmount(s.shapeFast.current, s.shapeSlow.current, player.shapeSweepTime),
                 0, 32767);
  generator.strength =
      std::clamp(s.strength.current + sweepAmount(s.strengthFast.current, s.strengthSlow.current,
                                                  player.strengthSweepTime),
                 0, 32767);
  generator.width = std::clamp<std::int32_t>(s.width.current, 0, 32767);
  generator.shift = std::clamp<std::int32_t>(s.shift.current, 0, 32767);
  generator.lookupOffset = static_cast<float>(player.touchPhase.load() * 7.62939453125e-06);
}

// The table for the loaded job: the one made before for the same key, else a new one,
// synthesized now. Null when no table can be had.
WaveTable* tableFor(WaveGenerator& generator, WaveCache& cache) noexcept {
  const WaveKey key = keyOf(generator);
  if (WaveTable* table = cache.find(key)) return table;
  WaveTable* table = cache.make(key);
  if (table == nullptr) return nullptr;
  generator.table = table;
  generator.busy = true;
  while (generator.busy) generator.synthesize();
  return table;
}

}  // namespace

// The one place that allocates while the machine runs: a pass whose key is new may make one
// 4096-byte table (the cache reuses an idle one once it keeps its bound). A pass serves one
// request whether its table was made or found, so tables reach the players at the same blocks
// as when every table was made. When no table can be had the request stays pending for the next
// pass.
bool runJobs(JobContext& jobs) noexcept {
  WaveCache& cache = *jobs.cache;

  bool retiredAny = false;
  void* retired = nullptr;
  while (jobs.retireQueue->dequeue(retired)) {
    if (retired != nullptr) cache.release(static_cast<WaveTable*>(retired));
    retiredAny = true;
  }

  collectRequests(jobs);
  if (jobs.pendingRequests.empty()) return retiredAny;

  WaveSupply& player = *jobs.pendingRequests.front();
  loadGenerator(*jobs.generator, player);
  WaveTable* table = tableFor(*jobs.generator, cache);
  if (table == nullptr) return true;
  // Counted as held before the enqueue publishes it to the player, who may give it back at
  // once. A full ready queue loses the table to the player, and the count is taken back.
  cache.hold(table);
  if (!player.readyQueue->enqueue(table)) cache.release(table);
  jobs.pendingRequests.erase(jobs.pendingRequests.begin());
  ++jobs.jobsServed;
  return true;
}

}  // namespace vorn
