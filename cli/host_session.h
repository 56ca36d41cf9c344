// Plays a song on its machine instances as a tracker host does: the first values and a pre-roll
// before the first row, one Tick per row with exact tick lengths, Work in blocks, the instances'
// outputs summed, and after the last row a tail until every machine is silent.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "cli/song.h"
#include "session/machine_instance.h"
#include "session/tick_clock.h"

namespace vorn {

struct SessionOptions {
  // Pre-roll Work calls before the first row: Init lets all 20 voices ask for tables, and in the
  // single-processor path each Work makes one, so 20 voices x 4 players x 2 tables = 160 calls
  // give every player of every track two tables; 200 leave a margin.
  static constexpr int defaultPrerollBlocks = 200;
  static constexpr int maxBlockSize = 256;

  int sampleRate = 44100;
  int blockSize = maxBlockSize;     // samples per Work call, 1..256
  int prerollBlocks = defaultPrerollBlocks;
  double tailSeconds = 10.0;        // at most this long after the last row
  bool paceWorker = false;          // pre-roll slowly enough for a worker thread to keep up
};

struct RenderReport {
  std::int64_t frames = 0;       // samples written
  std::int64_t songFrames = 0;   // of which the rows (the rest is tail)
  float peak = 0.0f;             // largest magnitude, full scale 1.0
  double rms = 0.0;              // root mean square over the whole render, full scale 1.0
  bool tailCut = false;          // the tail ended at its limit with sound still playing
};

// Receives the mix, scaled so that the machine's full scale 32768 is 1.0.
using SampleSink = std::function<void(std::span<const float>)>;
// Called after every tick with the seconds rendered so far.
using ProgressCallback = std::function<void(double seconds)>;

class HostSession {
 public:
  // Makes and starts every instance (CreateMachine, CMasterInfo, Init, SetNumTracks), sends the
  // first values in one Tick and runs the pre-roll, whose audio is discarded.
  HostSession(const Song& song, const SessionOptions& options);

  RenderReport render(const SampleSink& sink, const ProgressCallback& progress = {});

 private:
  TickTiming timingOf(const TickDuration& duration) noexcept {
    return clock_.nextTiming(duration, song_->ticksPerBeat);
  }
  void preroll();
  // Sends row to every instance in one Tick each; returns the tick's timing.
  TickTiming tickAll(const SongRow& row) noexcept;
  // Work on every instance for n samples, summed and scaled into mix_; false when all were silent.
  bool mixBlock(int n) noexcept;
  // Hands n samples of mix_ to the sink and adds them to the report.
  void emit(int n, const SampleSink& sink, RenderReport& report);
  void playRow(const SongRow& row, const SampleSink& sink, RenderReport& report);
  // Idle ticks after the last row until a silent block; true when the tail limit cut it short.
  bool playTail(const SampleSink& sink, RenderReport& report);

  const Song* song_;
  SessionOptions options_;
  TickClock clock_;
  std::vector<MachineInstance> machines_;
  std::vector<float> mix_;
  std::vector<float> scratch_;
  double sumSquares_ = 0.0;
};

}  // namespace vorn
