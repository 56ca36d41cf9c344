// The oscillator: main player, then the double player added at the dbl level.
#include "voice/oscillator.h"

#include <algorithm>

namespace vorn {

Oscillator::Oscillator(OscSettings& s, JobContext& jobs) noexcept
    : settings(&s), mainPlayer(s, jobs), dblPlayer(s, jobs) {}

void Oscillator::render(float* out, int count, const std::uint32_t* pitchFactors) noexcept {
  mainPlayer.render(out, count, pitchFactors);
  const double dbl = settings->dbl.current.load();
  if (dbl == 0.0) return;
  const auto weight = static_cast<float>(dbl);
  // dblBuffer holds one segment; a longer call goes through it piece by piece.
  for (int start = 0; start < count; start += maxSegment) {
    const int n = std::min(maxSegment, count - start);
    dblPlayer.render(dblBuffer, n, pitchFactors + start);
    for (int i = 0; i < n; ++i) out[start + i] += weight * dblBuffer[i];
  }
}

}  // namespace vorn
