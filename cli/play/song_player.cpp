// One instance through the song: rows, ticks, blocks, the strip, the tail.
#include "cli/play/song_player.h"

#include <algorithm>
#include <cmath>

#include "session/parameter_layout.h"

namespace vorn {
namespace {

// The timing of the song's first tick, for CMasterInfo before the first row.
TickTiming firstTiming(const Song& song, int sampleRate) {
  RowCursor cursor(song);
  // The first row has to be entered before its duration is read. Cursor and clock are local, so
  // the player's own still start at the first row.
  cursor.next();
  TickClock clock(sampleRate);
  return clock.nextTiming(cursor.duration(), song.ticksPerBeat);
}

}  // namespace

InstancePlayer::InstancePlayer(const Song& song, int machine, const SessionOptions& options,
                               int channels)
    : song_(&song),
      index_(machine),
      blockSize_(options.blockSize),
      tailLimit_(std::llround(options.tailSeconds * options.sampleRate)),
      machine_(ParameterLayout::linked(), options.sampleRate,
               song.machines[static_cast<std::size_t>(machine)].tracks,
               firstTiming(song, options.sampleRate), TableMaking::insideWork),
      strip_(options.sampleRate, channels, song.machines[static_cast<std::size_t>(machine)].level,
             song.machines[static_cast<std::size_t>(machine)].pan),
      cursor_(song),
      clock_(options.sampleRate),
      scratch_(static_cast<std::size_t>(options.blockSize)) {
  const TickTiming first = firstTiming(song, options.sampleRate);
  machine_.setAllGlobals(song.machines[static_cast<std::size_t>(machine)].values);
  // The values go in before this Tick, so the machine has them when the pre-roll runs.
  machine_.tick(first);
  // These blocks bypass the strip and leave frames_ at 0, so the pre-roll does not count towards
  // the song's length.
  for (int b = 0; b < options.prerollBlocks; ++b) machine_.work(scratch_.data(), blockSize_);
}

// Runs before the row's Tick in startTick, so that Tick finds the row's values and notes already
// set. Events of other machines are passed over, as each player walks the whole song.
void InstancePlayer::sendRow(const SongRow& row) noexcept {
  for (const ValueChange& change : row.changes)
    if (change.machine == index_) machine_.setGlobal(change.parameter, change.value);
  for (const NoteEvent& event : row.notes)
    if (event.machine == index_)
      machine_.setNote(event.track, event.note, event.velocity, event.delay);
  for (const MixChange& change : row.mix) {
    if (change.machine != index_) continue;
    if (change.target == MixTarget::level)
      strip_.setLevel(change.value);
    else
      strip_.setPan(change.value);
  }
}

bool InstancePlayer::startTick() {
  if (!tail_) {
    if (const SongRow* row = cursor_.next()) {
      sendRow(*row);
    } else {
      // The song has ended: as a host that stops playing, release every note, then let the
      // releases ring out in idle ticks at the last tempo.
      songFrames_ = frames_;
      tail_ = true;
      machine_.stop();
    }
  }
  // Tested after the switch to the tail, so a tail limit of 0 still releases the notes and records
  // songFrames_ before it ends.
  if (tail_ && tailPlayed_ >= tailLimit_) return false;
  const TickTiming timing = clock_.nextTiming(cursor_.duration(), song_->ticksPerBeat);
  machine_.tick(timing);
  left_ = timing.samplesPerTick;
  return true;
}

int preparePlanes(PlayerPlanes& planes, int channels, int capacity, int blockSize) {
  constexpr int maxPeriod = 1 << 16;  // the planes' size at most
  // With blocks of 256, a capacity of 100 gives 256 and one of 100000 gives 65536.
  const int period = std::clamp(capacity, blockSize, maxPeriod);
  for (int c = 0; c < channels; ++c) {
    std::vector<float>& plane = planes[static_cast<std::size_t>(c)];
    if (plane.size() < static_cast<std::size_t>(period))
      plane.resize(static_cast<std::size_t>(period));
  }
  return period;
}

void InstancePlayer::renderPeriod(int capacity) {
  const int period = preparePlanes(planes_, strip_.channels(), capacity, blockSize_);
  blocks_.clear();
  int filled = 0;
  while (true) {
    if (tail_ && tailPlayed_ >= tailLimit_) break;
    if (left_ == 0 && !startTick()) break;
    // A tick of 600 samples in blocks of 256 is cut into 256, 256 and 88; no block crosses a tick.
    std::int64_t n = std::min<std::int64_t>(blockSize_, left_);
    if (tail_) n = std::min(n, tailLimit_ - tailPlayed_);
    // Leaves before any Work, with left_ untouched: the next period renders this same block first
    // and does not start the tick again.
    if (filled + n > period) break;
    const int frames = static_cast<int>(n);
    const bool sounding = machine_.work(scratch_.data(), frames);
    if (sounding) {
      // A mono strip has no second plane (and writes none).
      const std::array<float*, MixerChannel::maxChannels> out{
          planes_[0].data() + filled, strip_.channels() > 1 ? planes_[1].data() + filled : nullptr};
      strip_.process(scratch_.data(), frames, out);
    } else {
      // The strip is told of silent frames too, so its time keeps up with the blocks.
      strip_.skip(frames);
    }
    // Silent blocks are recorded and take their room in the planes, so a block's offset is the sum
    // of the frames before it. Their samples may be left over from an earlier period; sounding
    // tells whether to read them.
    blocks_.push_back(BlockRecord{frames, sounding, tail_});
    filled += frames;
    left_ -= n;
    frames_ += n;
    if (tail_) tailPlayed_ += n;
  }
}

}  // namespace vorn
