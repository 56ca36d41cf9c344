// A stereo room for the MIDI renders' reverb send: a mono send, spread by four allpass diffusers
// into a feedback delay network of sixteen lines mixed by an orthogonal (Hadamard) matrix, each
// line losing as much per pass as its length asks for the decay time, highs faster than lows. The
// two outputs take the lines with orthogonal signs, so left and right are decorrelated.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vorn {

class Reverb {
 public:
  static constexpr int lines = 16;
  static constexpr int diffusers = 4;

  struct Settings {
    double decaySeconds = 1.8;      // RT60 of the low and middle frequencies
    double highDecayRatio = 0.5;    // RT60 near the top of the band / decaySeconds, 0.05..1
    double size = 1.0;              // scales every delay, 0.25..4 (1: a hall of about 25 m)
    double predelaySeconds = 0.02;  // before the first reflection, 0..0.2
  };

  // Allocates every delay for sampleRate (8 kHz .. 192 kHz, clamped); nothing allocates later.
  Reverb(int sampleRate, const Settings& settings);

  // n samples of mono send in, n samples of each wet output written (not added). A sample that
  // is not a number counts as silence, and the input is bounded to +-maxInput, so the room stays
  // finite whatever it is fed. Allocation-free.
  void process(const float* in, int n, float* left, float* right) noexcept;
  // True while the room holds sound; once the send has been silent and the tail has fallen under
  // quietLevel for a whole pass through its delays, the room empties itself and outputs exact
  // zeros, without work, until the next sound.
  bool sounding() const noexcept { return active_; }
  void clear() noexcept;

  static constexpr float maxInput = 1024.0f;
  static constexpr float quietLevel = 1.0f / (1 << 24);  // -144 dB, under a 24-bit step

 private:
  struct Delay {
    std::vector<float> buffer;  // a power of two long
    std::uint32_t mask = 0;
    void size(int samples);
  };
  struct Diffuser {
    int length = 0;
    float coefficient = 0.0f;
  };

  float diffuse(float x) noexcept;
  void step(float x, float& left, float& right) noexcept;

  // The lines side by side, so that each step runs across all of them at once.
  std::array<Delay, lines> lineDelay_{};
  std::array<float*, lines> lineBase_{};           // lineDelay_[i]'s samples
  std::array<std::uint32_t, lines> lineMask_{};    // and its mask
  std::array<std::uint32_t, lines> lineLength_{};  // samples
  std::array<float, lines> lineFeed_{};  // gain (1 - pole): the low frequencies' loss per pass
  std::array<float, lines> linePole_{};  // of the one-pole lowpass that shortens the highs' decay
  std::array<float, lines> lineState_{};
  std::array<Diffuser, diffusers> diffuser_{};
  std::array<Delay, diffusers> diffuserDelay_{};
  Delay predelay_;
  int predelayLength_ = 0;
  std::uint32_t at_ = 0;  // the write position, shared by every delay (each masks it)
  int memory_ = 0;        // samples of every delay in the chain together
  int quietRun_ = 0;      // samples since the send or the room was last above quietLevel
  float peak_ = 0.0f;     // of the current sample's delay reads
  float early_ = 0.0f;    // the send after all diffusers but the last
  bool active_ = false;
};

}  // namespace vorn
