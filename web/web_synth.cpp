// The web page's machine: the timed MIDI queue and the patch list.
#include "web/web_synth.h"

#include <algorithm>

#include "session/patch_library.h"

namespace vorn {

WebSynth::WebSynth(int sampleRate) : session_(ParameterLayout::linked(), sampleRate) {}

bool WebSynth::queueMidi(int frame, const std::uint8_t* data, int size) noexcept {
  if (queued_ == maxQueued || size <= 0) return false;
  Queued entry;
  entry.frame = std::max(frame, 0);
  // Bytes past the third are dropped, as an entry holds three.
  entry.size = std::min(size, 3);
  std::copy_n(data, entry.size, entry.bytes.begin());
  // Insertion keeps the queue ordered by frame, and messages at one frame in arrival order.
  int at = queued_;
  // The strict comparison keeps arrival order: with frames 0, 64, 64 queued, a new 32 moves both
  // 64s up one place, while a new 64 goes last.
  while (at > 0 && queue_[static_cast<std::size_t>(at - 1)].frame > entry.frame) {
    queue_[static_cast<std::size_t>(at)] = queue_[static_cast<std::size_t>(at - 1)];
    --at;
  }
  queue_[static_cast<std::size_t>(at)] = entry;
  ++queued_;
  return true;
}

// Splits the block at the queued frames: with messages at 0 and 40 in 128 frames, the first is
// applied, 40 samples are rendered, the second is applied and the other 88 follow.
bool WebSynth::render(float* out, int frames) noexcept {
  bool sounded = false;
  int done = 0;
  for (int q = 0; q < queued_; ++q) {
    const Queued& entry = queue_[static_cast<std::size_t>(q)];
    // Late frames are cut to the block length because the queue is emptied below, with nothing
    // carried over.
    const int at = std::min(entry.frame, frames);
    if (at > done) {
      sounded |= session_.render(out + done, at - done);
      done = at;
    }
    session_.midi(entry.bytes.data(), entry.size);
  }
  queued_ = 0;
  if (frames > done) sounded |= session_.render(out + done, frames - done);
  return sounded;
}

int WebSynth::patchCount() { return static_cast<int>(factoryPatches().size()) + 1; }

bool WebSynth::applyPatch(int index) {
  if (index < 0 || index >= patchCount()) return false;
  const auto globals = ParameterLayout::linked().globals();
  for (std::size_t g = 0; g < globals.size(); ++g) {
    // Library entries sit one below their list index, and values is read by position in globals,
    // so both must share one order.
    const int value = index == 0 ? globals[g].info->defaultValue
                                 : factoryPatches()[static_cast<std::size_t>(index - 1)].values[g];
    session_.setParameter(static_cast<int>(g), value);
  }
  return true;
}

}  // namespace vorn
