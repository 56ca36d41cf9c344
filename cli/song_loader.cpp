// Song files of both kinds.
#include "cli/song_loader.h"

#include <cstdint>
#include <span>
#include <vector>

#include "cli/input_error.h"
#include "cli/midi_file.h"
#include "cli/midi_import.h"
#include "cli/song_format.h"
#include "cli/song_input.h"

namespace vorn {

// Reads the bytes once, then hands them to the MIDI importer or the text parser; only the MIDI
// branch uses gm and sets fromMidi.
Song loadSong(const std::string& path, const GmOptions& gm) {
  const std::vector<std::uint8_t> bytes = readSongBytes(path);
  if (looksLikeMidi(bytes)) {
    Song song = importMidi(readMidiFile(bytes, path), path, gm);
    song.fromMidi = true;
    return song;
  }
  // The temporary string lives until parseSong returns.
  return parseSong(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace vorn
