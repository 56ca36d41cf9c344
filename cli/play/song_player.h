// One machine instance following a song on its own: its own row cursor and tick clock over the
// shared (read-only) song, its machine's events of each row, Work in blocks, its mixer strip,
// then after the last row Stop and a tail of idle ticks. Every player of a song cuts the same
// blocks (each tick from its start, in blocks of at most the block size), so the render thread
// can sum them block by block whatever thread rendered each one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cli/song/song.h"
#include "session/machine_instance.h"
#include "session/mixer.h"
#include "session/tick_clock.h"

namespace vorn {

struct SessionOptions {
  // Pre-roll Work calls before the first row: Init lets all 20 voices ask for tables, and in the
  // single-processor path each Work makes one, so 20 voices x 4 players x 2 tables = 160 calls
  // give every player of every track two tables; 200 leave a margin.
  static constexpr int defaultPrerollBlocks = 200;
  static constexpr int maxBlockSize = 256;

  int sampleRate = 44100;
  int blockSize = maxBlockSize;  // samples per Work call, 1..256
  int prerollBlocks = defaultPrerollBlocks;
  double tailSeconds = 10.0;  // at most this long after the last row
  int threads = 0;            // render threads; 0: one per instance, up to the processors
  int channels = 0;           // 1 or 2; 0: stereo for MIDI files and songs that pan a
                              // machine, else mono
  bool velocity = true;       // MIDI files: a note's velocity sets its level
  bool effects = true;        // MIDI files: the reverb and chorus sends (controllers 91, 93)
};

// One block as a player rendered it.
struct BlockRecord {
  int frames = 0;
  bool sounding = false;  // Work reported sound (else the block's planes hold nothing)
  bool tail = false;      // after the last row
};

// What the play loop sums: one instance's blocks, rendered a period at a time. Every player of
// one render cuts the same blocks.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Renders whole blocks, capacity frames at most (capacity >= the block size), into the
  // planes; blocks() tells them apart. Renders nothing once the tail limit is reached.
  virtual void renderPeriod(int capacity) = 0;
  virtual std::span<const BlockRecord> blocks() const noexcept = 0;
  virtual const float* plane(int channel) const noexcept = 0;
  // Frames of the song, once the player is past its end; -1 before.
  virtual std::int64_t songFrames() const noexcept = 0;
  // What one plane sample is worth: the machine's full scale (32768) or already 1.0.
  virtual float fullScale() const noexcept = 0;
  // The instance's mono send to the reverb (0) or the chorus (1) in the same blocks as the
  // planes; null when it sends nothing.
  virtual const float* sendPlane(int /*send*/) const noexcept { return nullptr; }
};

// The planes a player renders a period into, one per channel of its mixer strip.
using PlayerPlanes = std::array<std::vector<float>, MixerChannel::maxChannels>;

// Sizes the first channels planes for a period of capacity frames, clamped to one block at
// least and 2^16 frames at most; they grow and never shrink. Returns the period's frames.
int preparePlanes(PlayerPlanes& planes, int channels, int capacity, int blockSize);

class InstancePlayer final : public BlockSource {
 public:
  // Makes the machine on the calling thread (CreateMachine, CMasterInfo, Init, SetNumTracks),
  // sends its first values in one Tick and runs the pre-roll, whose audio is discarded.
  // Throws MachineError.
  InstancePlayer(const Song& song, int machine, const SessionOptions& options, int channels);

  void renderPeriod(int capacity) override;

  std::span<const BlockRecord> blocks() const noexcept override { return blocks_; }
  const float* plane(int channel) const noexcept override {
    return planes_[static_cast<std::size_t>(channel)].data();
  }
  // Frames of the rows, once the player is past the last row; -1 before.
  std::int64_t songFrames() const noexcept override { return songFrames_; }
  float fullScale() const noexcept override { return 32768.0f; }

 private:
  // Starts the next tick (a row, or an idle tick of the tail); false when the tail is over.
  bool startTick();
  void sendRow(const SongRow& row) noexcept;

  const Song* song_;
  int index_;
  int blockSize_;
  std::int64_t tailLimit_;
  MachineInstance machine_;
  MixerChannel strip_;
  RowCursor cursor_;
  TickClock clock_;
  std::vector<float> scratch_;
  PlayerPlanes planes_;
  std::vector<BlockRecord> blocks_;
  std::int64_t left_ = 0;  // samples left in the current tick
  bool tail_ = false;
  std::int64_t tailPlayed_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t songFrames_ = -1;
};

}  // namespace vorn
