// A stereo chorus for the MIDI renders' chorus send: the mono send read back from one delay line
// at two taps whose delay a slow LFO sweeps, a quarter cycle apart, so that each side is a copy
// a few milliseconds late and gently detuned, the two sides moving against each other. No
// feedback: the line empties the moment the send has been silent for its length.
#pragma once

#include <cstdint>
#include <vector>

namespace vorn {

class Chorus {
 public:
  struct Settings {
    double delaySeconds = 0.012;  // the taps' middle delay, 2..40 ms
    double depthSeconds = 0.003;  // how far the LFO moves them each way, up to the delay - 1 ms
    double rateHz = 0.6;          // the LFO, 0.05..10 Hz
  };

  // Allocates the line for sampleRate (8 kHz .. 192 kHz, clamped); nothing allocates later.
  Chorus(int sampleRate, const Settings& settings);

  // n samples of mono send in, n samples of each wet output written. Non-numbers count as
  // silence and the input is bounded to +-maxInput. Allocation-free.
  void process(const float* in, int n, float* left, float* right) noexcept;
  // True while the line holds any sound (a silent line outputs exact zeros without work).
  bool sounding() const noexcept { return silentRun_ <= longest_; }

  static constexpr float maxInput = 1024.0f;

 private:
  float tap(double delaySamples) const noexcept;
  // The LFO's sine-like wave at phase 0..1 (a parabola per half cycle, within 0.06 of a sine).
  static double wave(double phase) noexcept;

  std::vector<float> buffer_;  // a power of two long
  std::uint32_t mask_ = 0;
  std::uint32_t at_ = 0;
  double delay_ = 0.0;  // samples
  double depth_ = 0.0;  // samples
  double step_ = 0.0;   // LFO phase per sample
  double phase_ = 0.0;  // 0..1
  int longest_ = 0;     // the largest delay a tap reaches, whole samples, with the interpolation's
  int silentRun_ = 0;   // samples since the last that was not silence
};

}  // namespace vorn
