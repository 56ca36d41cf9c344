// Progress on a terminal.
#include "cli/play/progress_line.h"

#include <unistd.h>

namespace vorn {
namespace {

// Redraws one terminal line in place, at most once per redrawTime and not before quietTime has
// passed; the destructor erases it if update drew anything.
constexpr auto quietTime = std::chrono::seconds(1);  // short renders show nothing
constexpr auto redrawTime = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, double songSeconds)
    : stream_(stream),
      terminal_(stream != nullptr && isatty(fileno(stream)) != 0),
      songSeconds_(songSeconds),
      start_(Clock::now()),
      lastDrawn_(start_) {}

ProgressLine::~ProgressLine() {
  if (drawn_) std::fprintf(stream_, "\r\033[K");
}

void ProgressLine::update(double seconds) {
  if (!terminal_) return;
  const Clock::time_point now = Clock::now();
  // Skipped calls leave lastDrawn_ alone, so frequent updates cannot keep postponing the redraw.
  if (now - start_ < quietTime || now - lastDrawn_ < redrawTime) return;
  lastDrawn_ = now;
  drawn_ = true;
  if (seconds <= songSeconds_) {
    std::fprintf(stream_, "\rvorn: rendering %.1f of %.1f s (%.0f%%)\033[K", seconds, songSeconds_,
                 100.0 * seconds / songSeconds_);
  } else {
    std::fprintf(stream_, "\rvorn: rendering %.1f s, releases ringing out\033[K", seconds);
  }
  // The text ends without a newline, so a line-buffered stream would hold it back.
  std::fflush(stream_);
}

}  // namespace vorn
