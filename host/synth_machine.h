// The machine object the host creates per instance: value blocks, shared settings, 20 voices and
// the wave-table machinery, behind the host's table of virtual operations.
#pragma once

#include <cstdint>
#include <vector>

#include "host/machine_interface.h"
#include "host/value_blocks.h"
#include "voice/synth_settings.h"
#include "voice/voice.h"
#include "wavegen/job_context.h"
#include "wavegen/real_fft.h"
#include "wavegen/wave_generator.h"
#include "wavegen/wave_worker.h"

namespace vorn {

class SynthMachine final : public CMachineInterface {
 public:
  static constexpr int voiceCount = 20;
  static constexpr int maxInitPasses = 8;  // bound on Init's job-runner passes

  // A complete machine, or null when any part of it (the object, a voice, a queue) cannot be
  // had: the rest of the machine relies on every part being present.
  static SynthMachine* create() noexcept;

#ifdef _WIN32
  void destroy(unsigned flags) override;
#endif
  ~SynthMachine();

  void Init(CMachineDataInput* input) override;
  void Tick() override;
  bool Work(float* samples, int numSamples, int mode) override;
  void Stop() override;
  void Command(int index) override;
  void SetNumTracks(int count) override;
  const char* DescribeValue(int parameter, int value) override;

  GlobalValues globalBlock;
  TrackValues trackBlock;
  Voice* voices[voiceCount] = {};
  int numTracks = 1;
  std::vector<WaveTable*> tableList;  // every table made and not yet freed; owned
  RealFft fft;
  WaveGenerator generator;
  JobContext jobs;
  SynthSettings settings;
  WaveWorker worker;
  // Work filters the sounding voices side by side; false renders voice after voice, which must
  // give the same bits (tests compare the two).
  bool groupedFilters = true;

 private:
  SynthMachine();  // may throw when its reserves cannot be had; create() turns that into null
  bool complete() const noexcept;
  // Work's two ways of rendering one chunk, the same in every bit: voice after voice, and with
  // the filters of all sounding voices side by side.
  void mixChunk(float* out, int count, bool& sounded) noexcept;
  void mixChunkGrouped(float* out, int count, bool& sounded) noexcept;

  float voiceBuffers[voiceCount][Voice::maxSegment] = {};  // each voice's chunk in the grouped path
};

}  // namespace vorn
