// The host's play loop.
#include "cli/host_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "cli/input_error.h"
#include "cli/parameter_layout.h"

namespace vorn {
namespace {

constexpr float fullScale = 32768.0f;
constexpr float toUnit = 1.0f / fullScale;  // a power of two: scaling loses no bits
// With a worker thread the pre-roll runs at this many times real time, so that the worker has
// time to make the tables the voices asked for (a table takes tens of microseconds).
constexpr double prerollSpeed = 50.0;

}  // namespace

HostSession::HostSession(const Song& song, const SessionOptions& options)
    : song_(&song),
      options_(options),
      mix_(static_cast<std::size_t>(options.blockSize)),
      scratch_(static_cast<std::size_t>(options.blockSize)) {
  if (song.rows.empty()) throw InputError(song.source + ": the song has no rows");
  const TickTiming first = timingOf(song.rows.front().duration);
  remainder_ = 0;  // timingOf advanced the carry; the song starts from a whole sample
  machines_.reserve(song.machines.size());
  for (const MachineSetup& setup : song.machines) {
    machines_.emplace_back(setup, ParameterLayout::linked(), options.sampleRate, first);
    machines_.back().tickAllValues(setup, first);
  }
  preroll();
}

TickTiming HostSession::timingOf(const TickDuration& duration) noexcept {
  // Samples in this tick: (rate * seconds + carried remainder), whole part; the rest carries.
  const std::int64_t exact = options_.sampleRate * duration.numerator + remainder_;
  const std::int64_t samples = exact / duration.denominator;
  remainder_ = exact % duration.denominator;
  TickTiming timing;
  timing.beatsPerMinute = song_->beatsPerMinute(duration);
  timing.ticksPerBeat = song_->ticksPerBeat;
  timing.samplesPerTick = static_cast<int>(samples);
  timing.ticksPerSecond = static_cast<float>(1.0 / duration.seconds());
  return timing;
}

void HostSession::preroll() {
  const auto pause = std::chrono::duration<double>(options_.blockSize /
                                                   (options_.sampleRate * prerollSpeed));
  for (int b = 0; b < options_.prerollBlocks; ++b) {
    for (MachineInstance& machine : machines_) machine.work(scratch_.data(), options_.blockSize);
    if (options_.paceWorker) std::this_thread::sleep_for(pause);
  }
}

bool HostSession::mixBlock(int n) noexcept {
  bool sound = false;
  float* mix = mix_.data();
  const float* scratch = scratch_.data();
  std::fill_n(mix, n, 0.0f);
  for (MachineInstance& machine : machines_) {
    if (!machine.work(scratch_.data(), n)) continue;  // false: the block is silence
    sound = true;
    for (int i = 0; i < n; ++i) mix[i] += scratch[i];
  }
  for (int i = 0; i < n; ++i) mix[i] *= toUnit;
  return sound;
}

void HostSession::emit(int n, const SampleSink& sink, RenderReport& report) {
  for (int i = 0; i < n; ++i) {
    const float sample = mix_[static_cast<std::size_t>(i)];
    report.peak = std::max(report.peak, std::fabs(sample));
    sumSquares_ += static_cast<double>(sample) * sample;
  }
  sink(std::span<const float>(mix_.data(), static_cast<std::size_t>(n)));
  report.frames += n;
}

TickTiming HostSession::tickAll(const SongRow& row) noexcept {
  const TickTiming timing = timingOf(row.duration);
  for (std::size_t m = 0; m < machines_.size(); ++m)
    machines_[m].tick(static_cast<int>(m), row, timing);
  return timing;
}

void HostSession::playRow(const SongRow& row, const SampleSink& sink, RenderReport& report) {
  const TickTiming timing = tickAll(row);
  for (int done = 0; done < timing.samplesPerTick;) {
    const int n = std::min(options_.blockSize, timing.samplesPerTick - done);
    mixBlock(n);
    emit(n, sink, report);
    done += n;
  }
}

bool HostSession::playTail(const SampleSink& sink, RenderReport& report) {
  const auto limit = static_cast<std::int64_t>(std::llround(options_.tailSeconds *
                                                            options_.sampleRate));
  const SongRow idle{song_->rows.back().duration, {}, {}};
  std::int64_t played = 0;
  while (played < limit) {
    const TickTiming timing = tickAll(idle);
    for (int done = 0; done < timing.samplesPerTick && played < limit;) {
      const int n = static_cast<int>(std::min<std::int64_t>(
          {options_.blockSize, timing.samplesPerTick - done, limit - played}));
      if (!mixBlock(n)) return false;  // every machine is silent: the render ends here
      emit(n, sink, report);
      done += n;
      played += n;
    }
  }
  return true;
}

RenderReport HostSession::render(const SampleSink& sink, const ProgressCallback& progress) {
  RenderReport report;
  sumSquares_ = 0.0;
  const double rate = options_.sampleRate;
  for (const SongRow& row : song_->rows) {
    playRow(row, sink, report);
    if (progress) progress(static_cast<double>(report.frames) / rate);
  }
  report.songFrames = report.frames;
  // The song has ended: as a host that stops playing, release every machine's notes, then let
  // the releases ring out.
  for (MachineInstance& machine : machines_) machine.stop();
  report.tailCut = playTail(sink, report);
  if (progress) progress(static_cast<double>(report.frames) / rate);
  if (report.frames > 0) report.rms = std::sqrt(sumSquares_ / static_cast<double>(report.frames));
  return report;
}

}  // namespace vorn
