// Table supply of a wave player: taking finished tables at block boundaries and asking for more.
#include "wavegen/wave_supply.h"

#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"

namespace vorn {

WaveSupply::WaveSupply(OscSettings& s, JobContext& jobs) noexcept
    : settings(&s), jobContext(&jobs) {
  if (!LockFreeQueue::create(readyQueue, readyRoom)) readyQueue = nullptr;
}

WaveSupply::~WaveSupply() { LockFreeQueue::destroy(readyQueue); }

namespace {

// A table the player no longer reads goes back to the job runner, which frees it. When the
// retire queue is full the table simply stays listed until the machine is destroyed.
void retire(JobContext& jobs, WaveTable* table) noexcept {
  if (table != nullptr) jobs.retireQueue->enqueue(table);
}

// Takes the newest ready table and gives the older ones back unplayed. False when none is ready.
bool takeNewest(WaveSupply& player) noexcept {
  void* value = nullptr;
  if (!player.readyQueue->dequeue(value)) return false;
  JobContext& jobs = *player.jobContext;
  retire(jobs, player.currentTable);
  player.currentTable = player.nextTable;
  auto* held = static_cast<WaveTable*>(value);
  while (player.readyQueue->dequeue(value)) {
    retire(jobs, held);
    held = static_cast<WaveTable*>(value);
  }
  player.nextTable = held;
  return true;
}

}  // namespace

void updatePlayer(WaveSupply& player, std::uint32_t n) noexcept {
  // The touch phase keeps 31 bits: lookupOffset = touchPhase / 2^17 stays below 16384.
  const std::uint32_t touch = static_cast<std::uint32_t>(player.touchPhase.load()) +
                              n * static_cast<std::uint32_t>(player.touchIncrement);
  player.touchPhase = static_cast<std::int32_t>(touch & 0x7FFFFFFFu);
  player.shapeSweepTime = player.shapeSweepTime.load() + n;
  player.strengthSweepTime = player.strengthSweepTime.load() + n;

  // Tables are taken only once the previous crossfade is complete.
  if (player.fadeStep >= WaveSupply::fadeLength || player.currentTable == nullptr) {
    player.fadeStep = WaveSupply::fadeLength;
    if (takeNewest(player)) {
      player.fadeStep = 0;
      player.requestPending = false;
    }
  }

  // Without a current table the player keeps asking every block; the job runner absorbs the
  // repeats. Afterwards exactly one request is outstanding. A request lost to a full queue
  // stays marked pending: the player keeps its tables and asks no more.
  if (player.currentTable == nullptr || !player.requestPending) {
    player.jobContext->requestQueue->enqueue(&player);
    player.requestPending = true;
  }
}

}  // namespace vorn
