// The host's play loop.
#include "cli/host_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "cli/input_error.h"
#include "session/parameter_layout.h"

namespace vorn {
namespace {

constexpr float fullScale = 32768.0f;
constexpr float toUnit = 1.0f / fullScale;  // a power of two: scaling loses no bits
// With a worker thread the pre-roll runs at this many times real time, so that the worker has
// time to make the tables the voices asked for (a table takes tens of microseconds).
constexpr double prerollSpeed = 50.0;

}  // namespace

// Keeps a pointer to the song, which must therefore outlive the session. Both buffers hold one
// block, so mixBlock must not be asked for more than blockSize samples.
HostSession::HostSession(const Song& song, const SessionOptions& options)
    : song_(&song),
      options_(options),
      clock_(options.sampleRate),
      mix_(static_cast<std::size_t>(options.blockSize)),
      scratch_(static_cast<std::size_t>(options.blockSize)) {
  // Tested first because front() here and back() in playTail need a row.
  if (song.rows.empty()) throw InputError(song.source + ": the song has no rows");
  const TickTiming first = timingOf(song.rows.front().duration);
  clock_.reset();  // timingOf advanced the clock; the song starts from sample 0
  machines_.reserve(song.machines.size());
  for (const MachineSetup& setup : song.machines) {
    try {
      machines_.emplace_back(ParameterLayout::linked(), options.sampleRate, setup.tracks, first);
    } catch (const MachineError& error) {
      throw InputError("cannot create machine " + setup.name + ": " + error.what());
    }
    // Values go in before the first tick, and both before the pre-roll, so the idle blocks already
    // run with the song's settings.
    machines_.back().setAllGlobals(setup.values);
    machines_.back().tick(first);
  }
  preroll();
}

void HostSession::preroll() {
  // 256 samples at 44100 Hz last 5.8 ms, so at 50 times real time the pause is about 116
  // microseconds a block.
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
    // A silent machine has still been run for this block, so it keeps in step with the others;
    // only the adding is skipped.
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
    // Summed in double, so that small squares are not lost in the large total of a long render.
    sumSquares_ += static_cast<double>(sample) * sample;
  }
  // The span points into mix_, which the next block overwrites, so a sink that needs the samples
  // later has to copy them.
  sink(std::span<const float>(mix_.data(), static_cast<std::size_t>(n)));
  report.frames += n;
}

TickTiming HostSession::tickAll(const SongRow& row) noexcept {
  // timingOf advances the clock, so it is called once per row. Changes and notes are handed over
  // before the ticks, and machines without events are ticked too.
  const TickTiming timing = timingOf(row.duration);
  for (const ValueChange& change : row.changes)
    machines_[static_cast<std::size_t>(change.machine)].setGlobal(change.parameter, change.value);
  for (const NoteEvent& event : row.notes) {
    machines_[static_cast<std::size_t>(event.machine)].setNote(event.track, event.note,
                                                               event.velocity, event.delay);
  }
  for (MachineInstance& machine : machines_) machine.tick(timing);
  return timing;
}

void HostSession::playRow(const SongRow& row, const SampleSink& sink, RenderReport& report) {
  const TickTiming timing = tickAll(row);
  for (int done = 0; done < timing.samplesPerTick;) {
    // A row of 1000 samples in blocks of 256 is played as 256, 256, 256 and 232. mixBlock's result
    // is ignored because silence within the song must be emitted to keep time.
    const int n = std::min(options_.blockSize, timing.samplesPerTick - done);
    mixBlock(n);
    emit(n, sink, report);
    done += n;
  }
}

bool HostSession::playTail(const SampleSink& sink, RenderReport& report) {
  const auto limit = static_cast<std::int64_t>(std::llround(options_.tailSeconds *
                                                            options_.sampleRate));
  // The tail goes on ticking at the last row's duration, with no changes or notes to start new
  // sound.
  const SongRow idle{song_->rows.back().duration, {}, {}};
  std::int64_t played = 0;
  while (played < limit) {
    const TickTiming timing = tickAll(idle);
    for (int done = 0; done < timing.samplesPerTick && played < limit;) {
      const int n = static_cast<int>(std::min<std::int64_t>(
          {options_.blockSize, timing.samplesPerTick - done, limit - played}));
      // The silent block is not emitted. false tells render() that the sound ended by itself, true
      // that the limit was reached.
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
  // The mean covers song and tail together; the test avoids a division by zero when no frames were
  // emitted.
  if (report.frames > 0) report.rms = std::sqrt(sumSquares_ / static_cast<double>(report.frames));
  return report;
}

}  // namespace vorn
