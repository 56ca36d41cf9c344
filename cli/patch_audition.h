// The phrase `vorn patches --audition` plays so that a user hears a patch before using it: single
// notes climbing across the patch's range, then a held four-note chord.
#pragma once

#include "cli/song.h"
#include "session/patch.h"

namespace vorn {

// The lowest octave of the phrase, by family: basses start low, leads high; drums play their
// one pitch (drumNoteByte) throughout.
int auditionOctave(const Patch& patch) noexcept;

// The note byte every drum patch is designed at (C-4, 130.81 Hz): the kit plays each drum here
// unless its table entry says otherwise.
inline constexpr int drumNoteByte = 0x41;

// A one-machine song of four tracks: for pitched patches five notes, each half a second (root,
// fifth, octave, twelfth, two octaves from auditionOctave), then the chord C E G B an octave up
// held for two seconds; for drums hits in a short rhythm. 120 bpm, 4 ticks per beat.
Song auditionSong(const Patch& patch);

}  // namespace vorn
