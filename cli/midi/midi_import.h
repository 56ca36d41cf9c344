// Turns a Standard MIDI File into a song: machine instances chosen by the General MIDI routing
// (or one per channel that plays notes) and, in Song::midi, each instance's messages at their
// ticks with the tempo map, which the render plays through live sessions. The song's rows (notes
// on the lowest free track, the tempo map as tick lengths on a grid of 1/24 beat) measure its
// length and check its tempos.
#pragma once

#include <string>
#include <vector>

#include "cli/midi/midi_file.h"
#include "cli/song/song.h"
#include "session/gm_router.h"

namespace vorn {

// Song ticks per quarter note for MIDI files: 24, the MIDI clock rate. At 120 bpm a tick lasts
// 20.8 ms, and the delay byte places an event within it to 1/128 of that (0.16 ms).
inline constexpr int midiTicksPerBeat = 24;

// Builds the song. Notes the note byte cannot hold (keys 120..127) are left out with one
// warning in Song::warnings that counts them. Throws InputError when the file has no notes.
// gm chooses the instances: by default one per channel that plays notes, with the machine's
// defaults, as before General MIDI; vorn render passes its --gm, --drums and --patch.
Song importMidi(const MidiFile& file, const std::string& source,
                const GmOptions& gm = GmOptions{false, true, nullptr});

// One line per channel of an imported MIDI file, in channel order, saying which patches it plays
// in the order they first sound: "channel 1: Soft Piano, Saw Lead", "channel 10: Punch Kick".
// "Init" stands for the machine's defaults. Empty for a song that is not from a MIDI file.
std::vector<std::string> channelPatches(const Song& song);

}  // namespace vorn
