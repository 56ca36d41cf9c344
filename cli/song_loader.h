// Reads a song from a file of either kind, told apart by content: a Standard MIDI File begins
// with "MThd"; anything else is read as vorn's song format.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/song.h"
#include "session/gm_router.h"

namespace vorn {

// Throws InputError when the file cannot be read or is not a valid song. gm: how a MIDI file
// picks its instances (importMidi); song files ignore it.
// An audio file (WAV, FLAC, AIFF, Ogg, MP3) is refused as one, not read as song text.
Song loadSong(const std::string& path, const GmOptions& gm = GmOptions{false, true, nullptr});

// The kind of audio file bytes begin like ("WAV", "FLAC", "AIFF", "Ogg", "MP3"), or empty.
std::string audioKindOf(std::span<const std::uint8_t> bytes);

// True when path is an existing file that holds a song, a MIDI file or a patch (by its
// extension, or a MIDI file by its first bytes): what a drawing or a listing must not replace.
bool holdsSongOrPatch(const std::string& path);

}  // namespace vorn
