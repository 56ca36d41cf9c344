// The two effects a General MIDI player has on sends: every channel gives part of its signal to
// a reverb bus (controller 91) and a chorus bus (controller 93); one shared reverb and one shared
// chorus turn each bus into a stereo return that joins the dry mix. They run after the instances
// are summed, in one fixed order, so the bits do not depend on which thread rendered what.
#pragma once

#include <array>
#include <vector>

#include "session/chorus.h"
#include "session/reverb.h"

namespace vorn {

class SendEffects {
 public:
  // The sends a channel has before its controllers say otherwise, as a fraction of full: reverb
  // 40 of 127, chorus none.
  static constexpr double defaultReverbSend = 40.0 / 127.0;
  static constexpr double defaultChorusSend = 0.0;
  static constexpr int chunkFrames = 256;

  // Allocates both effects for sampleRate.
  explicit SendEffects(int sampleRate, const Reverb::Settings& reverb = {},
                       const Chorus::Settings& chorus = {});

  // Adds the returns of n frames of the two mono buses into out, interleaved with channels 1
  // (the two sides' mean) or 2. Allocation-free.
  void process(const float* reverbBus, const float* chorusBus, int n, int channels,
               float* out) noexcept;
  // The same into two planes of n samples each.
  void processPlanes(const float* reverbBus, const float* chorusBus, int n, float* left,
                     float* right) noexcept;
  // True while either effect still has a tail to play.
  bool sounding() const noexcept { return reverb_.sounding() || chorus_.sounding(); }

 private:
  // Adds the returns of up to chunkFrames frames at left[i * stride], right[i * stride]; with
  // mono, only their mean at left.
  void chunk(const float* reverbBus, const float* chorusBus, int frames, float* left, float* right,
             std::size_t stride, bool mono) noexcept;

  Reverb reverb_;
  Chorus chorus_;
  std::array<std::array<float, chunkFrames>, 4> wet_{};  // reverb left, right, chorus left, right
};

// The send a MIDI controller value 0..127 asks for: value / 127.
inline double sendOfController(int value) noexcept {
  return (value < 0 ? 0 : value > 127 ? 127 : value) / 127.0;
}

}  // namespace vorn
