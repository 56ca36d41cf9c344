// Track allocation for notes.
#include "session/track_allocator.h"

#include <algorithm>

namespace vorn {

// Clamping keeps at least one track, so stealing in noteOn has a track 0 to fall back on, and at
// most 20, so each track has its bit in a 32-bit mask.
TrackAllocator::TrackAllocator(int tracks) noexcept : count_(std::clamp(tracks, 1, maxTracks)) {}

int TrackAllocator::noteOn(int key, std::uint32_t avoid) noexcept {
  int chosen = none;
  // The second pass ignores avoid: with two free tracks, avoid 0b01 gives track 1, but 0b11 gives
  // track 0.
  for (int pass = 0; pass < 2 && chosen == none; ++pass) {  // first a track outside avoid
    for (int t = 0; t < count_; ++t) {
      const bool spared = pass == 0 && (avoid >> t & 1u) != 0;
      if (!tracks_[static_cast<std::size_t>(t)].busy && !spared) {
        chosen = t;
        break;
      }
    }
  }
  // All tracks are busy; pedal-held ones can be stolen too, and avoid no longer counts.
  if (chosen == none) {
    chosen = 0;
    for (int t = 1; t < count_; ++t)
      if (tracks_[static_cast<std::size_t>(t)].started <
          tracks_[static_cast<std::size_t>(chosen)].started)
        chosen = t;
  }
  // Clearing held stops a later pedal-up from releasing the new note on a stolen track.
  tracks_[static_cast<std::size_t>(chosen)] = Track{true, false, key, ++order_};
  tracksUsed_ = std::max(tracksUsed_, chosen + 1);
  return chosen;
}

int TrackAllocator::noteOff(int key) noexcept {
  int found = none;
  for (int t = 0; t < count_; ++t) {
    const Track& track = tracks_[static_cast<std::size_t>(t)];
    // Skipping held tracks lets a repeated key's second note off reach its second note.
    if (track.busy && !track.held && track.key == key &&
        (found == none || track.started < tracks_[static_cast<std::size_t>(found)].started))
      found = t;
  }
  if (found == none) return none;
  Track& track = tracks_[static_cast<std::size_t>(found)];
  if (sustain_) {
    track.held = true;  // sounds on until the pedal comes up
    return none;
  }
  track.busy = false;
  return found;
}

std::uint32_t TrackAllocator::setSustain(bool down) noexcept {
  sustain_ = down;
  if (down) return 0;
  std::uint32_t released = 0;
  for (int t = 0; t < count_; ++t) {
    Track& track = tracks_[static_cast<std::size_t>(t)];
    if (track.busy && track.held) {
      // The key stays, so keyOf still answers for a released track.
      track = Track{false, false, track.key, track.started};
      released |= 1u << t;
    }
  }
  return released;
}

// The pedal state is kept: if down, it holds later note offs too.
std::uint32_t TrackAllocator::releaseAll() noexcept {
  std::uint32_t released = 0;
  for (int t = 0; t < count_; ++t) {
    Track& track = tracks_[static_cast<std::size_t>(t)];
    if (track.busy) released |= 1u << t;
    track.busy = false;
    track.held = false;
  }
  return released;
}

}  // namespace vorn
