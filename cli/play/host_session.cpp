// The host's play loop: periods rendered on the render threads, summed here.
#include "cli/play/host_session.h"

#include <algorithm>
#include <cmath>

#include "cli/input_error.h"
#include "cli/play/allowed_processors.h"
#include "cli/play/midi_player.h"

namespace vorn {
namespace {

// A thread beyond the number of instances would have nothing to render: 8 processors and 3
// machines give 3 threads, and an explicit 2 gives 2.
int threadCount(const SessionOptions& options, std::size_t instances, std::size_t processors) {
  const std::size_t wanted =
      options.threads > 0 ? static_cast<std::size_t>(options.threads) : processors;
  return static_cast<int>(std::max<std::size_t>(1, std::min(wanted, instances)));
}

}  // namespace

HostSession::HostSession(const Song& song, const SessionOptions& options)
    : options_(options), channels_(channelsFor(song, options)) {
  if (song.rowCount() == 0) throw InputError(song.source + ": the song has no rows");
  song.checkTempos(options.sampleRate);
  threads_ = std::make_unique<RenderThreads>(
      threadCount(options, song.machines.size(), allowedProcessorList().size()));
  // The vector gets its full size before the threads start. Each thread then fills only its own
  // slots, so no lock is needed: with 3 threads and 7 machines, thread 0 makes 0, 3 and 6.
  // render() deals out the players the same way.
  players_.resize(song.machines.size());
  const auto count = static_cast<std::size_t>(threads_->size());
  threads_->run([&](int thread) {
    for (std::size_t k = static_cast<std::size_t>(thread); k < players_.size(); k += count) {
      try {
        if (song.midi) {
          players_[k] =
              std::make_unique<MidiPlayer>(song, static_cast<int>(k), options_, channels_);
        } else {
          players_[k] =
              std::make_unique<InstancePlayer>(song, static_cast<int>(k), options_, channels_);
        }
      } catch (const MachineError& error) {
        // Translated here, where k still tells which machine failed.
        throw InputError("cannot create machine " + song.machines[k].name + ": " + error.what());
      }
    }
  });
  // Room for one block of interleaved samples: 256 frames in stereo take 512 floats.
  mix_.resize(static_cast<std::size_t>(options.blockSize * channels_));
  planes_.resize(players_.size());
  sounding_ = std::make_unique<bool[]>(players_.size());
  if (song.midi && options.effects) {
    effects_ = std::make_unique<SendEffects>(options.sampleRate);
    for (std::vector<float>& bus : buses_) bus.resize(static_cast<std::size_t>(options.blockSize));
  }
}

// Members are destroyed in reverse order of declaration, so the players go before the render
// threads.
HostSession::~HostSession() = default;

bool HostSession::mixBlock(std::size_t b, int offset) noexcept {
  bool sound = false;
  for (std::size_t k = 0; k < players_.size(); ++k) {
    const BlockSource& player = *players_[k];
    // Kept per player because mixPlanes and addEffects both need to know which instances are
    // silent.
    sounding_[k] = player.blocks()[b].sounding;
    sound = sound || sounding_[k];
    planes_[k] = {player.plane(0) + offset, channels_ > 1 ? player.plane(1) + offset : nullptr};
  }
  // The first player's block length stands for all, so every player must cut its period into the
  // same blocks.
  const int frames = players_.front()->blocks()[b].frames;
  // A power of two: scaling loses no bits.
  const float toUnit = 1.0f / players_.front()->fullScale();
  mixPlanes(planes_, std::span<const bool>(sounding_.get(), players_.size()), channels_, frames,
            toUnit, mix_.data());
  // Runs after the dry sum is in mix_, to which the returns are added. A ringing reverb counts as
  // sound and keeps the render going after the machines fall silent.
  if (effects_ && addEffects(offset, frames, toUnit)) sound = true;
  return sound;
}

bool HostSession::addEffects(int offset, int frames, float scale) noexcept {
  const auto n = static_cast<std::size_t>(frames);
  for (std::size_t s = 0; s < buses_.size(); ++s) {
    float* bus = buses_[s].data();
    std::fill_n(bus, n, 0.0f);
    for (std::size_t k = 0; k < players_.size(); ++k) {
      const float* send = players_[k]->sendPlane(static_cast<int>(s));
      // A player that is silent in this block or has no send plane adds nothing to the bus.
      if (!sounding_[k] || send == nullptr) continue;
      for (std::size_t i = 0; i < n; ++i) bus[i] += send[static_cast<std::size_t>(offset) + i];
    }
    for (std::size_t i = 0; i < n; ++i) bus[i] *= scale;
  }
  // A tail that ends inside this block still has its last samples in it.
  const bool ringing = effects_->sounding();
  effects_->process(buses_[0].data(), buses_[1].data(), frames, channels_, mix_.data());
  return ringing || effects_->sounding();
}

void HostSession::emit(int frames, const SampleSink& sink, RenderReport& report) {
  const auto samples = static_cast<std::size_t>(frames * channels_);
  for (std::size_t i = 0; i < samples; ++i) {
    const float sample = mix_[i];
    report.peak = std::max(report.peak, std::fabs(sample));
  }
  // The span looks into mix_, which the next block overwrites, so a sink that needs the samples
  // later must copy them.
  sink(std::span<const float>(mix_.data(), samples));
  report.frames += frames;
}

RenderReport HostSession::render(const SampleSink& sink, const ProgressCallback& progress) {
  RenderReport report;
  report.channels = channels_;
  const double rate = options_.sampleRate;
  const auto count = static_cast<std::size_t>(threads_->size());
  bool ended = false;
  while (!ended) {
    // The planes are read right after run(), so it must not return before every thread has
    // finished its period.
    threads_->run([&](int thread) {
      for (std::size_t k = static_cast<std::size_t>(thread); k < players_.size(); k += count)
        players_[k]->renderPeriod(periodFrames);
    });
    const std::span<const BlockRecord> blocks = players_.front()->blocks();
    if (blocks.empty()) {  // the tail reached its limit with sound still playing
      report.tailCut = true;
      break;
    }
    int offset = 0;
    // mixBlock stands first in the test because it also fills mix_ for emit(); testing the tail
    // first would skip the mixing of the song's own blocks. A silent block within the rows is
    // still written, while the silent tail block that ends the render is not.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // The render ends at the first block of the tail in which every machine is silent.
      if (!mixBlock(b, offset) && blocks[b].tail) {
        ended = true;
        break;
      }
      emit(blocks[b].frames, sink, report);
      // Moves on to the next block within the period's planes: blocks of 256 frames start at 0,
      // 256, 512 and so on.
      offset += blocks[b].frames;
    }
    if (progress) progress(static_cast<double>(report.frames) / rate);
  }
  report.songFrames = players_.front()->songFrames();
  return report;
}

}  // namespace vorn
