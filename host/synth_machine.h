// The machine object the host creates per instance: value blocks, shared settings, 20 voices and
// the wave-table machinery, behind the host's table of virtual operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/machine_interface.h"
#include "host/value_blocks.h"
#include "voice/synth_settings.h"
#include "voice/voice.h"
#include "wavegen/job_context.h"
#include "wavegen/real_fft.h"
#include "wavegen/wave_cache.h"
#include "wavegen/wave_generator.h"
#include "wavegen/wave_worker.h"

namespace vorn {

// Calls chunk(offset, count) for the consecutive chunks of at most Voice::maxSegment samples
// that cover samples 0..n-1; none when n <= 0. The offset counts in 64 bits, so that no count up
// to INT_MAX can overflow it.
template <class Chunk>
void forEachChunk(int n, Chunk chunk) {
  for (std::int64_t done = 0; done < n; done += Voice::maxSegment)
    chunk(done, static_cast<int>(std::min<std::int64_t>(Voice::maxSegment, n - done)));
}

class SynthMachine final : public CMachineInterface {
 public:
  static constexpr int voiceCount = 20;
  static constexpr int maxInitPasses = 8;  // bound on Init's job-runner passes

  // A complete machine, or null when any part of it (the object, a voice, a queue) cannot be
  // had: the rest of the machine relies on every part being present.
  static SynthMachine* create() noexcept;

#ifdef _WIN32
  VORN_ENTRY_POINT void destroy(unsigned flags) override;
#endif
  ~SynthMachine();

  VORN_ENTRY_POINT void Init(CMachineDataInput* input) override;
  VORN_ENTRY_POINT void Tick() override;
  VORN_ENTRY_POINT bool Work(float* samples, int numSamples, int mode) override;
  VORN_ENTRY_POINT void Stop() override;
  VORN_ENTRY_POINT void Command(int index) override;
  VORN_ENTRY_POINT void SetNumTracks(int count) override;
  VORN_ENTRY_POINT const char* DescribeValue(int parameter, int value) override;

  GlobalValues globalBlock;
  TrackValues trackBlock;
  Voice* voices[voiceCount] = {};
  int numTracks = 1;
  WaveCache tables;  // every table made and not yet freed; owned
  RealFft fft;
  WaveGenerator generator;
  JobContext jobs;
  SynthSettings settings;
  WaveWorker worker;
  // Work filters the sounding voices side by side; false renders voice after voice, which must
  // give the same bits (tests compare the two).
  bool groupedFilters = true;
  // Each voice's output is scaled by its gain after its amplitude stage, before the sum. The
  // tracker host never sets it (velocity has no effect there); native hosts reach it directly
  // to give notes their velocity. A gain of exactly 1 skips the product, so every bit stays.
  float voiceGain[voiceCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  bool initialised = false;  // Init has run its one-time start (first requests, worker)
  // Set before Init: no worker thread, whatever the processors, so Work makes every wave table
  // itself, one per call. The tables then arrive at the same Work call on every run, which is
  // what makes an offline render the same bits whichever processor it runs on and whatever else
  // runs beside it. The tracker host never sets it (it sees only the interface above); native
  // renders do.
  bool tablesInsideWork = false;

 private:
  SynthMachine();  // may throw when its reserves cannot be had; create() turns that into null
  bool complete() const noexcept;
  // Work's two ways of rendering one chunk, the same in every bit: voice after voice, and with
  // the filters of all sounding voices side by side.
  void mixChunk(float* out, int count, bool& sounded) noexcept;
  void mixChunkGrouped(float* out, int count, bool& sounded) noexcept;
  // Every voice in use at rest with no event pending: a block then renders silence and changes
  // no voice, so Work writes its zeros without visiting the voices chunk by chunk.
  bool tracksAtRest() const noexcept;

  // The envelope steps of the voices that are silent in the grouped path's chunk, run together;
  // those of the voices silent through a whole block, for the block at once.
  EnvelopeSkips silentSteps;
  EnvelopeSkips sleepingSteps;
  // Each voice's chunk in the grouped path. On a line of its own: the vector loads and stores of
  // every stage then never split a cache line, whatever the members before it add up to.
  alignas(64) float voiceBuffers[voiceCount][Voice::maxSegment] = {};
};

}  // namespace vorn
