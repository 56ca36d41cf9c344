// One pass of the job runner: retire, collect, then make one table for the oldest request.
#include "wavegen/job_context.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_generator.h"
#include "wavegen/wave_sweep.h"

namespace vorn {

namespace {

// Frees a table a player gave back. Every such table was listed when it was made.
void retireTable(std::vector<WaveTable*>& tableList, WaveTable* table) noexcept {
  if (table == nullptr) return;
  const auto it = std::find(tableList.begin(), tableList.end(), table);
  if (it == tableList.end()) return;
  tableList.erase(it);
  delete table;
}

void collectRequests(JobContext& jobs) noexcept {
  void* value = nullptr;
  while (jobs.requestQueue->dequeue(value)) {
    auto* player = static_cast<WaveSupply*>(value);
    auto& pending = jobs.pendingRequests;
    if (std::find(pending.begin(), pending.end(), player) == pending.end()) pending.push_back(player);
  }
}

// Reads the player's settings as they are now, not as they were when it asked.
void loadGenerator(WaveGenerator& generator, const WaveSupply& player) noexcept {
  const OscSettings& s = *player.settings;
  generator.destination = player.readyQueue;
  generator.mode = s.mode.current;
  generator.shape = std::clamp(
      s.shape.current + sweepAmount(s.shapeFast.current, s.shapeSlow.current, player.shapeSweepTime),
      0, 32767);
  generator.strength =
      std::clamp(s.strength.current + sweepAmount(s.strengthFast.current, s.strengthSlow.current,
                                                  player.strengthSweepTime),
                 0, 32767);
  generator.width = std::clamp<std::int32_t>(s.width.current, 0, 32767);
  generator.shift = std::clamp<std::int32_t>(s.shift.current, 0, 32767);
  generator.lookupOffset = static_cast<float>(player.touchPhase.load() * 7.62939453125e-06);
}

}  // namespace

// The one place that allocates while the machine runs: each pass may make one 4096-byte table
// (and the table list may grow). When no table can be had the request stays pending for the
// next pass.
bool runJobs(JobContext& jobs) noexcept {
  WaveGenerator& generator = *jobs.generator;
  std::vector<WaveTable*>& tableList = *generator.tableList;

  bool retiredAny = false;
  void* retired = nullptr;
  while (jobs.retireQueue->dequeue(retired)) {
    retireTable(tableList, static_cast<WaveTable*>(retired));
    retiredAny = true;
  }

  collectRequests(jobs);
  if (jobs.pendingRequests.empty()) return retiredAny;

  WaveSupply& player = *jobs.pendingRequests.front();
  auto* table = new (std::nothrow) WaveTable;
  if (table == nullptr) return true;
  try {
    tableList.push_back(table);
  } catch (...) {
    delete table;
    return true;
  }
  loadGenerator(generator, player);
  generator.table = table;
  generator.busy = true;
  while (generator.busy) generator.synthesize();
  jobs.pendingRequests.erase(jobs.pendingRequests.begin());
  return true;
}

}  // namespace vorn
