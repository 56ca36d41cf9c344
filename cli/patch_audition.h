// The phrase `vorn patches --audition` plays so that a user hears a patch before using it: single
// notes climbing across the patch's range, then a held four-note chord.
#pragma once

#include "cli/song/song.h"
#include "session/patch.h"

namespace vorn {

// The lowest octave of the phrase, by family: basses start low, leads high; drums play their
// the pitch the General MIDI kit plays them at.
int auditionOctave(const Patch& patch) noexcept;

// The key a drum patch that the kit does not use is auditioned at (C-5, 261.63 Hz).
inline constexpr int drumPitchKey = 60;

// A one-machine song of four tracks: for pitched patches five notes, each half a second (root,
// fifth, octave, twelfth, two octaves from auditionOctave), then the chord C E G B an octave up
// held for two seconds; for drums hits in a short rhythm. 120 bpm, 4 ticks per beat.
Song auditionSong(const Patch& patch);

}  // namespace vorn
