// Display texts of parameter values (the machine's DescribeValue): the value in engine units.
#pragma once

#include <cstddef>

namespace vorn {

// Size of the shared text buffer. The longest text any 32-bit value can produce is a time of
// nearly DBL_MAX milliseconds: 309 digits, ".000 ms" and the terminator (317 bytes); the
// declared ranges need at most 13 ("27702.546 ms").
inline constexpr std::size_t valueTextCapacity = 320;

// Text shown for value of parameter index (the host's table order, 0..72), or null when the
// parameter has no text and the host shows the raw number. Any index and value are accepted.
// The text lives in one process-wide buffer, valid until the next call from any machine
// instance; the buffer is not guarded, so callers on the host thread copy or use it at once.
const char* describeValue(int index, int value) noexcept;

}  // namespace vorn
