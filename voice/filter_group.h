// The filters of several voices side by side. Each filter's recurrence is a serial chain, but the
// voices are independent: two of them share an SSE2 register (one per lane) and, where there are
// four voices, two such pairs are interleaved, so the chains of up to four voices overlap. Where
// the AVX2 copies run, four voices share an AVX register and two such quads are interleaved,
// eight voices a pass (in the 32-bit build through its assembly kernel).
// Every lane performs the scalar step's operations in its order (filter_step.h): the result is
// bit for bit what VoiceFilter::process gives each voice alone.
#pragma once

#include "voice/voice_filter.h"

namespace vorn {

// Filters count (1..32) samples of each of the n tasks, in the voice's blocks of 8 samples with
// a shorter last block; the same as the voice's own filter stage for each task. Audio thread.
void filterSideBySide(const FilterTask* tasks, int n, int count) noexcept;

}  // namespace vorn
