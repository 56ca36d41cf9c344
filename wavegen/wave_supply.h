// The table-supply side of a wave player: which tables it holds, what it asks the job runner for,
// and the counters the job runner reads when it builds the player's next table.
#pragma once

#include <cstdint>

#include "wavegen/osc_settings.h"
#include "wavegen/relaxed.h"
#include "wavegen/wave_table.h"

namespace vorn {

class LockFreeQueue;
struct JobContext;

// Written on the audio thread. The job runner reads settings, the two sweep times and
// touchPhase while the audio thread may move them, so those are whole-value (relaxed) fields.
struct WaveSupply {
  static constexpr std::uint32_t readyRoom = 15;
  static constexpr std::int32_t fadeLength = 32;

  OscSettings* settings;
  JobContext* jobContext;
  WaveTable* currentTable = nullptr;         // faded out of; none = silent
  WaveTable* nextTable = nullptr;            // faded into
  LockFreeQueue* readyQueue = nullptr;       // finished tables for this player (room for 15)
  Relaxed<std::uint32_t> shapeSweepTime{0};  // samples since the note started
  Relaxed<std::uint32_t> strengthSweepTime{0};
  double frequency = 0.0;               // Hz, set per block by the voice
  std::int32_t touchIncrement = 0;      // per-sample advance of touchPhase
  std::int32_t fadeStep = fadeLength;   // crossfade position; >= 32 means complete
  Relaxed<std::int32_t> touchPhase{0};  // 0 .. 2^31 - 1
  bool requestPending = false;

  // Creates the ready queue; ok() tells whether that succeeded.
  WaveSupply(OscSettings& s, JobContext& jobs) noexcept;
  ~WaveSupply();
  WaveSupply(const WaveSupply&) = delete;
  WaveSupply& operator=(const WaveSupply&) = delete;
  bool ok() const noexcept { return readyQueue != nullptr; }

  // A note start: the Shape and Strength sweeps start again from 0.
  void restartSweeps() noexcept {
    shapeSweepTime = 0;
    strengthSweepTime = 0;
  }
};

// Once per block on the audio thread, before rendering: advances the touch phase and sweep times
// by n samples, takes the newest ready table once the previous crossfade is complete, and posts
// the next request into the job context's request queue.
void updatePlayer(WaveSupply& player, std::uint32_t n) noexcept;

}  // namespace vorn
