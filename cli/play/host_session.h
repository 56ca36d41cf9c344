// Plays a song on its machine instances as a tracker host does (a MIDI file: as the plugins do,
// each instance a live session given its messages at their samples): the first values and a
// pre-roll before the first row, one Tick per row with exact tick lengths, Work in blocks, each
// instance through its mixer strip, the instances summed, and after the last row a tail until every
// machine is silent. The instances render side by side on threads of their own (each machine
// making its wave tables inside Work) and are summed in instance order, so the output is the same
// bits whatever the number of threads and wherever they run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "cli/play/render_threads.h"
#include "cli/play/song_player.h"
#include "cli/song/song.h"
#include "session/send_effects.h"

namespace vorn {

struct RenderReport {
  int channels = 1;             // samples per frame
  std::int64_t frames = 0;      // frames written
  std::int64_t songFrames = 0;  // of which the rows (the rest is tail)
  float peak = 0.0f;            // largest magnitude, full scale 1.0
  bool tailCut = false;         // the tail ended at its limit with sound still playing
};

// Receives the mix as interleaved frames, scaled so that the machine's full scale 32768 is 1.0.
using SampleSink = std::function<void(std::span<const float>)>;
// Called after every period with the seconds rendered so far.
using ProgressCallback = std::function<void(double seconds)>;

class HostSession {
 public:
  // Frames each instance renders between two hand-overs.
  static constexpr int periodFrames = 8192;

  // Checks the song's tempos against the sample rate, starts the render threads and makes every
  // instance on its thread (CreateMachine, CMasterInfo, Init, SetNumTracks, first values in one
  // Tick, the pre-roll). Throws InputError.
  HostSession(const Song& song, const SessionOptions& options);
  ~HostSession();

  // 1 or 2: the options' channels, else 2 for a MIDI file (as General MIDI players write
  // them) or a song that pans a machine.
  static int channelsFor(const Song& song, const SessionOptions& options) noexcept {
    return options.channels > 0 ? options.channels : song.panned || song.midi ? 2 : 1;
  }
  int channels() const noexcept { return channels_; }
  int threads() const noexcept { return threads_->size(); }

  RenderReport render(const SampleSink& sink, const ProgressCallback& progress = {});

 private:
  // Sums block b of every player into mix_ at frame offset, with the effects' returns; false
  // when no instance sounded and the effects have no tail left.
  bool mixBlock(std::size_t b, int offset) noexcept;
  // Adds the effects' returns of the block's sends into mix_; true while they sound.
  bool addEffects(int offset, int frames, float scale) noexcept;
  void emit(int frames, const SampleSink& sink, RenderReport& report);

  SessionOptions options_;
  int channels_;
  std::unique_ptr<RenderThreads> threads_;
  std::vector<std::unique_ptr<BlockSource>> players_;  // MidiPlayer for a MIDI file
  std::vector<float> mix_;
  std::vector<std::array<const float*, MixerChannel::maxChannels>> planes_;
  std::unique_ptr<bool[]> sounding_;  // per instance, for the block being mixed
  // A MIDI file's reverb and chorus, fed by the instances' sends summed in instance order, as
  // the dry planes are; null for a song or with the effects off.
  std::unique_ptr<SendEffects> effects_;
  std::array<std::vector<float>, 2> buses_;  // reverb, chorus
};

}  // namespace vorn
