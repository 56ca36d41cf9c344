// A list of notes as a one-machine song: what Python's render_notes plays. Each note goes to the
// lowest track free at its start; times are placed on rows of 1/100 s and the delay byte within
// them (1/12800 s).
#pragma once

#include <optional>
#include <vector>

#include "cli/song.h"

namespace vorn::python {

struct NoteSpec {
  int key = 69;           // MIDI key 0..119
  int velocity = 100;     // MIDI velocity 1..127
  double start = 0.0;     // seconds, >= 0
  double duration = 1.0;  // seconds, > 0
};

inline constexpr int noteSongTicksPerSecond = 100;
inline constexpr double maxNoteSeconds = 3600.0;  // the latest a note may end or a render last

// The song: values are the machine's raw global values (a patch with its changes); seconds, when
// given, makes the rows last at least that long. Throws InputError for a key, velocity or time
// out of range, for more than 20 notes sounding at once, or for no notes and no seconds.
Song noteSong(const std::vector<NoteSpec>& notes, const std::vector<int>& values,
              std::optional<double> seconds);

}  // namespace vorn::python
