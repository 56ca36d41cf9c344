// Reads a song from a file of either kind, told apart by content: a Standard MIDI File begins
// with "MThd"; anything else is read as vorn's song format.
#pragma once

#include <string>

#include "cli/song.h"

namespace vorn {

// Throws InputError when the file cannot be read or is not a valid song.
Song loadSong(const std::string& path);

}  // namespace vorn
