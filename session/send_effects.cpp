// The shared reverb and chorus of the send buses.
#include "session/send_effects.h"

#include <algorithm>

namespace vorn {

// Runs a reverb and a chorus on their own mono buses and adds both wet signals to the caller's
// output, leaving what is already there in place. Both public paths, interleaved and planar, cut
// the block into pieces of at most chunkFrames and hand them in order to one mixing routine. The
// pieces share the wet_ scratch buffers.
SendEffects::SendEffects(int sampleRate, const Reverb::Settings& reverb,
                         const Chorus::Settings& chorus)
    : reverb_(sampleRate, reverb), chorus_(sampleRate, chorus) {}

void SendEffects::chunk(const float* reverbBus, const float* chorusBus, int frames, float* left,
                        float* right, std::size_t stride, bool mono) noexcept {
  auto& [rl, rr, cl, cr] = wet_;
  reverb_.process(reverbBus, frames, rl.data(), rr.data());
  chorus_.process(chorusBus, frames, cl.data(), cr.data());
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    const float l = rl[i] + cl[i];
    const float r = rr[i] + cr[i];
    if (mono) {
      // One channel gets the mean of both sides, so wet values of 0.4 and 0.2 add 0.3; right is
      // left untouched.
      left[i * stride] += 0.5f * (l + r);
    } else {
      left[i * stride] += l;
      right[i * stride] += r;
    }
  }
}

void SendEffects::process(const float* reverbBus, const float* chorusBus, int n, int channels,
                          float* out) noexcept {
  const auto width = static_cast<std::size_t>(channels);
  for (int done = 0; done < n; done += chunkFrames) {
    float* frame = out + static_cast<std::size_t>(done) * width;
    // With one channel, frame + 1 is passed but not used. With more than two, only the first two
    // of each frame receive the effects.
    chunk(reverbBus + done, chorusBus + done, std::min(chunkFrames, n - done), frame, frame + 1,
          width, channels == 1);
  }
}

void SendEffects::processPlanes(const float* reverbBus, const float* chorusBus, int n, float* left,
                                float* right) noexcept {
  for (int done = 0; done < n; done += chunkFrames)
    chunk(reverbBus + done, chorusBus + done, std::min(chunkFrames, n - done), left + done,
          right + done, 1, false);
}

}  // namespace vorn
