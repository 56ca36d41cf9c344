// The feedback delay network of the reverb send.
#include "session/reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorn {
namespace {

// The lines' lengths at size 1, in seconds: spread over 25..83 ms with no simple ratios between
// them, so that their echoes do not pile up on common multiples (the flutter and the metallic
// ring of a room whose modes coincide).
constexpr std::array<double, Reverb::lines> lineSeconds{
    0.0253, 0.0289, 0.0313, 0.0347, 0.0379, 0.0409, 0.0437, 0.0473,
    0.0511, 0.0547, 0.0577, 0.0613, 0.0659, 0.0719, 0.0761, 0.0829};
// The diffusers smear each input sample into a dense cluster before the network: 4 allpasses of
// 3.6..12.7 ms, the shorter ones with the stronger feedback.
constexpr std::array<double, Reverb::diffusers> diffuserSeconds{0.00477, 0.00359, 0.01273, 0.00931};
constexpr std::array<float, Reverb::diffusers> diffuserCoefficients{0.75f, 0.75f, 0.625f, 0.625f};
// Which sign each line takes the send with, and gives each output: three orthogonal rows of a
// Hadamard matrix, so the outputs share no line with the same sign pattern (decorrelated).
constexpr std::array<float, Reverb::lines> inputSigns{1, 1, 1, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::array<float, Reverb::lines> leftSigns{1, -1, 1, -1, 1, -1, 1, -1,
                                                     1, -1, 1, -1, 1, -1, 1, -1};
constexpr std::array<float, Reverb::lines> rightSigns{1, 1, -1, -1, 1, 1, -1, -1,
                                                      1, 1, -1, -1, 1, 1, -1, -1};
// The wet level: with the send at 1, each side's response to a unit impulse holds about -4 dB of
// its energy at every size and decay (bench/effects_measure), so that at the usual send of 40
// the room sits about 14 dB under the dry sound.
constexpr float outputGain = 0.35f;
constexpr float inputGain = 0.25f;  // 1 / sqrt 16 over the sixteen lines
constexpr float hadamardScale = 0.25f;
constexpr float maxPole = 0.95f;
constexpr float earlyGain = 1.0f;  // of the diffused send, beside the lines (each about 1 / 4)
constexpr std::size_t earlyTap = Reverb::diffusers - 2;  // the left side's diffuser
constexpr double maxPredelay = 0.2;

int samplesOf(double seconds, int rate) {
  return std::max(1, static_cast<int>(std::lround(seconds * rate)));
}

// The sum of v by halves (a fixed tree: few dependent steps, the same bits every time).
float treeSum(std::array<float, Reverb::lines>& v) noexcept {
  for (std::size_t span = Reverb::lines / 2; span >= 1; span /= 2)
    for (std::size_t i = 0; i < span; ++i) v[i] += v[i + span];
  return v[0];
}

// The 16-point Hadamard transform in place, scaled to keep the energy (orthogonal).
void hadamard(std::array<float, Reverb::lines>& v) noexcept {
  for (std::size_t span = 1; span < Reverb::lines; span *= 2) {
    for (std::size_t i = 0; i < Reverb::lines; i += 2 * span) {
      for (std::size_t j = i; j < i + span; ++j) {
        const float a = v[j];
        const float b = v[j + span];
        v[j] = a + b;
        v[j + span] = a - b;
      }
    }
  }
  for (float& x : v) x *= hadamardScale;
}

float bounded(float x) noexcept {
  if (x != x) return 0.0f;
  return std::clamp(x, -Reverb::maxInput, Reverb::maxInput);
}

}  // namespace

void Reverb::Delay::size(int samples) {
  const auto length = std::bit_ceil(static_cast<std::uint32_t>(samples) + 1u);
  buffer.assign(length, 0.0f);
  mask = length - 1u;
}

Reverb::Reverb(int sampleRate, const Settings& settings) {
  const int rate = std::clamp(sampleRate, 8000, 192000);
  const double size = std::clamp(settings.size, 0.25, 4.0);
  const double decay = std::clamp(settings.decaySeconds, 0.05, 60.0);
  const double ratio = std::clamp(settings.highDecayRatio, 0.05, 1.0);
  predelayLength_ = samplesOf(std::clamp(settings.predelaySeconds, 0.0, maxPredelay), rate);
  predelay_.size(predelayLength_);
  memory_ = predelayLength_;
  for (std::size_t d = 0; d < diffusers; ++d) {
    diffuser_[d].length = samplesOf(diffuserSeconds[d] * std::sqrt(size), rate);
    diffuser_[d].coefficient = diffuserCoefficients[d];
    diffuserDelay_[d].size(diffuser_[d].length);
    memory_ += diffuser_[d].length;
  }
  int longest = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const int length = samplesOf(lineSeconds[i] * size, rate);
    // 60 dB over decaySeconds: each pass of length samples loses 60 length / (rate decay) dB.
    const double gain = std::pow(10.0, -3.0 * length / (rate * decay));
    // The pole that makes the pass at the top of the band lose as much as decay * ratio asks
    // (the absorbent filter of Jot's networks, g (1 - p) / (1 - p z^-1)).
    const double pole = std::log(10.0) / 4.0 * std::log10(gain) * (1.0 - 1.0 / (ratio * ratio));
    linePole_[i] = static_cast<float>(std::clamp(pole, 0.0, static_cast<double>(maxPole)));
    lineFeed_[i] = static_cast<float>(gain) * (1.0f - linePole_[i]);
    lineDelay_[i].size(length);
    lineBase_[i] = lineDelay_[i].buffer.data();
    lineMask_[i] = lineDelay_[i].mask;
    lineLength_[i] = static_cast<std::uint32_t>(length);
    longest = std::max(longest, length);
  }
  memory_ += longest;
}

void Reverb::clear() noexcept {
  for (Delay& d : lineDelay_) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
  for (Delay& d : diffuserDelay_) std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
  std::fill(predelay_.buffer.begin(), predelay_.buffer.end(), 0.0f);
  lineState_.fill(0.0f);
  quietRun_ = 0;
  active_ = false;
}

float Reverb::diffuse(float x) noexcept {
  for (std::size_t d = 0; d < diffusers; ++d) {
    Delay& delay = diffuserDelay_[d];
    const float g = diffuser_[d].coefficient;
    const float delayed =
        delay.buffer[(at_ - static_cast<std::uint32_t>(diffuser_[d].length)) & delay.mask];
    const float w = x + g * delayed;
    delay.buffer[at_ & delay.mask] = w;
    x = delayed - g * w;  // (z^-d - g) / (1 - g z^-d): flat in level, smeared in time
    if (d == earlyTap) early_ = x;
  }
  return x;
}

void Reverb::step(float x, float& left, float& right) noexcept {
  const float delayed =
      predelay_.buffer[(at_ - static_cast<std::uint32_t>(predelayLength_)) & predelay_.mask];
  predelay_.buffer[at_ & predelay_.mask] = x;
  const float send = diffuse(delayed) * inputGain;
  // The lines' outputs first (one read each), then every step across all sixteen at once.
  std::array<float, lines> v, lv, rv;
  for (std::size_t i = 0; i < lines; ++i)
    v[i] = lineBase_[i][(at_ - lineLength_[i]) & lineMask_[i]];
  float peak = std::fabs(send);
  for (std::size_t i = 0; i < lines; ++i) peak = std::max(peak, std::fabs(v[i]));
  for (std::size_t i = 0; i < lines; ++i) {
    lv[i] = leftSigns[i] * v[i];
    rv[i] = rightSigns[i] * v[i];
  }
  const float l = treeSum(lv), r = treeSum(rv);
  std::array<float, lines> fed;
  for (std::size_t i = 0; i < lines; ++i) {
    lineState_[i] = lineFeed_[i] * v[i] + linePole_[i] * lineState_[i];
    fed[i] = lineState_[i];
  }
  hadamard(fed);
  for (std::size_t i = 0; i < lines; ++i)
    lineBase_[i][at_ & lineMask_[i]] = fed[i] + inputSigns[i] * send;
  ++at_;
  // The diffused send itself is the room's first reflections, before the lines' first echoes
  // return (25 ms on): the left side takes it one diffuser earlier than the right.
  left = (l + earlyGain * early_) * outputGain;
  right = (r + earlyGain * send) * outputGain;
  peak_ = std::max(peak, std::fabs(x));
}

void Reverb::process(const float* in, int n, float* left, float* right) noexcept {
  if (!active_) {
    int first = 0;
    while (first < n && bounded(in[first]) == 0.0f) ++first;
    std::fill_n(left, first, 0.0f);
    std::fill_n(right, first, 0.0f);
    if (first == n) return;
    // The room wakes at the first sound; the samples before it were silence into silence.
    active_ = true;
    quietRun_ = 0;
    in += first;
    left += first;
    right += first;
    n -= first;
  }
  for (int i = 0; i < n; ++i) {
    step(bounded(in[i]), left[i], right[i]);
    quietRun_ = peak_ > quietLevel ? 0 : quietRun_ + 1;
    if (quietRun_ > memory_) {
      clear();
      std::fill(left + i + 1, left + n, 0.0f);
      std::fill(right + i + 1, right + n, 0.0f);
      // Whatever the rest of the block sends starts the room again.
      return process(in + i + 1, n - i - 1, left + i + 1, right + i + 1);
    }
  }
}

}  // namespace vorn
