// The output's peak level, measured on the audio thread and read by the editor: one number,
// no lock. The editor takes the largest peak since its last look.
#pragma once

#include <atomic>

namespace vorn {

class OutputMeter {
 public:
  virtual ~OutputMeter() = default;
  // Audio thread: the block's peak joins the peak since the last take.
  void measure(const float* samples, unsigned count) noexcept;
  // Editor thread: the peak (linear, 1 = full scale) since the last take; starts the next.
  float takePeak() noexcept { return peak_.exchange(0.0f, std::memory_order_relaxed); }

 private:
  std::atomic<float> peak_{0.0f};
};

}  // namespace vorn
