// One machine instance of a MIDI file, played as the plugins play: a live session given the
// instance's messages each at its sample (the tempo map's nearest), in blocks cut from the
// start of the render and split at every message, the instance's mixer strip, and at the file's
// end every note released and a tail until the machine is silent.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cli/midi/midi_score.h"
#include "cli/play/song_player.h"
#include "cli/song/song.h"
#include "session/live_session.h"
#include "session/mixer.h"

namespace vorn {

class MidiPlayer final : public BlockSource {
 public:
  // Makes the session on the calling thread with the instance's patch, sent before the idle
  // run, so that the first notes find the patch's own wave tables. Throws MachineError.
  MidiPlayer(const Song& song, int machine, const SessionOptions& options, int channels);

  void renderPeriod(int capacity) override;
  std::span<const BlockRecord> blocks() const noexcept override { return blocks_; }
  const float* plane(int channel) const noexcept override {
    return planes_[static_cast<std::size_t>(channel)].data();
  }
  std::int64_t songFrames() const noexcept override { return ended_ ? endSample_ : -1; }
  float fullScale() const noexcept override { return 1.0f; }
  const float* sendPlane(int send) const noexcept override {
    return sends_ ? sendPlanes_[static_cast<std::size_t>(send)].data() : nullptr;
  }

 private:
  // Renders samples [from, to) of the block at offset into the planes; true when it sounded.
  bool renderPiece(std::int64_t from, std::int64_t to, int offset) noexcept;
  // The sends of the piece of n samples whose strip output is at out[c][0..n).
  void sendPiece(const std::array<float*, MixerChannel::maxChannels>& out, int n, int at) noexcept;
  void apply(const MidiCue& cue) noexcept;
  void setSend(std::size_t send, double value) noexcept;
  void renderBlock(int frames, int offset);

  const MidiScore* score_;
  std::span<const MidiCue> cues_;
  std::size_t next_ = 0;  // the next cue to apply
  int sampleRate_;
  int blockSize_;
  std::int64_t endSample_;
  std::int64_t tailLimit_;  // samples of tail at most
  LiveSession session_;
  MixerChannel strip_;
  std::vector<float> scratch_;
  PlayerPlanes planes_;
  // The sends, after the strip's level and pan: reverb, then chorus, each a mono strip of its
  // own so that a change of a send ramps as a change of level does.
  bool sends_;
  std::array<MixerChannel, 2> sendStrips_;
  std::vector<float> mid_;  // the strip's output summed to mono, for the sends
  PlayerPlanes sendPlanes_;
  std::vector<BlockRecord> blocks_;
  std::int64_t position_ = 0;  // samples rendered
  bool ended_ = false;         // past the end: the notes are released
  bool sounded_ = false;       // the session has sounded
};

}  // namespace vorn
