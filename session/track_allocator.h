// Which track plays a note: the lowest free track, else the track whose note started first
// (stolen). The MIDI import and the live plugin share it, so a file and a keyboard voice alike.
#pragma once

#include <array>
#include <cstdint>

namespace vorn {

class TrackAllocator {
 public:
  static constexpr int maxTracks = 20;
  static constexpr int none = -1;

  // tracks: how many tracks notes may use, 1..20.
  explicit TrackAllocator(int tracks = maxTracks) noexcept;

  // The track for a new note of key: the lowest free track outside avoid (a bit mask of tracks
  // to spare if possible), else the lowest free one, else the oldest note's track, which is
  // stolen. The track then sounds key.
  int noteOn(int key, std::uint32_t avoid = 0) noexcept;
  // The track that now releases key (of several, the oldest), or none: the key is not sounding
  // (stolen, never started) or the sustain pedal holds it, to be released when it comes up.
  int noteOff(int key) noexcept;
  // Sustain pedal. Down: note offs are held. Up: returns the mask of held tracks to release now.
  std::uint32_t setSustain(bool down) noexcept;
  // Every track that sounds or is held, as a mask; all become free (all notes off).
  std::uint32_t releaseAll() noexcept;

  bool sounding(int track) const noexcept { return tracks_[static_cast<std::size_t>(track)].busy; }
  int keyOf(int track) const noexcept { return tracks_[static_cast<std::size_t>(track)].key; }
  // One more than the highest track ever handed out (the tracks a machine needs).
  int tracksUsed() const noexcept { return tracksUsed_; }

 private:
  struct Track {
    bool busy = false;  // a note sounds (or is held by the pedal)
    bool held = false;  // its note off came while the pedal was down
    int key = 0;
    std::uint64_t started = 0;  // order of its note on, for stealing the oldest
  };
  std::array<Track, maxTracks> tracks_{};
  int count_;
  int tracksUsed_ = 0;
  bool sustain_ = false;
  std::uint64_t order_ = 0;
};

}  // namespace vorn
