// The progress line of a render on standard error: shown only when standard error is a
// terminal and only once the render has run for a second, redrawn in place a few times a second.
#pragma once

#include <chrono>
#include <cstdio>

namespace vorn {

class ProgressLine {
 public:
  // songSeconds is the length of the rows; the tail after them is shown as such.
  ProgressLine(std::FILE* stream, double songSeconds);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();  // clears the line if one was drawn

  void update(double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* stream_;
  bool terminal_;
  double songSeconds_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool drawn_ = false;
};

}  // namespace vorn
