// One machine as the web page plays it: a live session at the audio context's rate, with MIDI
// messages queued at their frame inside the next render, so that a note list lands on the
// sample it names whatever the block (the worklet's 128-frame quantum) it falls in.
#pragma once

#include <array>
#include <cstdint>

#include "session/live_session.h"

namespace vorn {

class WebSynth {
 public:
  static constexpr int maxQueued = 256;  // MIDI messages waiting for one render

  // Every parameter at its default. Throws MachineError when the machine cannot be made.
  explicit WebSynth(int sampleRate);

  LiveSession& session() noexcept { return session_; }

  // The message (1..3 bytes) at frame of the next render (0 its first sample; at or past its
  // end: after its last). Messages at one frame apply in the order queued. False when the queue
  // is full or the message is empty.
  bool queueMidi(int frame, const std::uint8_t* data, int size) noexcept;
  // Renders frames samples (mono, full scale 1.0), applying each queued message at its frame,
  // then empties the queue. True when any of it is sound.
  bool render(float* out, int frames) noexcept;

  // The patch at index of the page's list: 0 the machine's defaults ("Init"), then the factory
  // patches in the library's order. False (and nothing changes) for an index outside it.
  bool applyPatch(int index);
  // Entries in that list: the factory patches and Init. The first call reads the library.
  static int patchCount();

 private:
  struct Queued {
    int frame = 0;
    int size = 0;
    std::array<std::uint8_t, 3> bytes{};
  };
  LiveSession session_;
  std::array<Queued, maxQueued> queue_{};
  int queued_ = 0;
};

}  // namespace vorn
