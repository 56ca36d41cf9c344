// Reads a song from a file of either kind, told apart by content: a Standard MIDI File begins
// with "MThd"; anything else is read as vorn's song format.
#pragma once

#include <string>

#include "cli/song.h"
#include "session/gm_router.h"

namespace vorn {

// Throws InputError when the file cannot be read or is not a valid song. gm: how a MIDI file
// picks its instances (importMidi); song files ignore it.
Song loadSong(const std::string& path, const GmOptions& gm = GmOptions{false, true, nullptr});

}  // namespace vorn
