// Song files of both kinds.
#include "cli/song/song_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "cli/input_error.h"
#include "cli/midi/midi_file.h"
#include "cli/midi/midi_import.h"
#include "cli/song/song_format.h"
#include "cli/song/song_input.h"

namespace vorn {
namespace {

// Tells what a file holds, mainly from its first bytes, and loads it as a song. loadSong reads all
// the bytes, refuses audio by its signature, hands MIDI to the importer and gives the rest to the
// song parser. holdsSongOrPatch only answers yes or no for a path, from its extension or at most
// 12 bytes.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
  // The length test comes first, so a file too short for the tag is no match and nothing past its
  // end is read.
  return bytes.size() >= at + tag.size() &&
         std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::string loweredExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for most negative values, hence the cast to unsigned char. "Song.MID"
  // gives ".mid".
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::string audioKindOf(std::span<const std::uint8_t> bytes) {
  // RIFF alone is not enough, as it also wraps other kinds of content; bytes 8 to 11 must say
  // WAVE.
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WAVE")) return "WAV";
  if (startsWith(bytes, 0, "RF64") && startsWith(bytes, 8, "WAVE")) return "WAV";
  if (startsWith(bytes, 0, "fLaC")) return "FLAC";
  const bool aiff = startsWith(bytes, 8, "AIFF") || startsWith(bytes, 8, "AIFC");
  if (startsWith(bytes, 0, "FORM") && aiff) return "AIFF";
  if (startsWith(bytes, 0, "OggS")) return "Ogg";
  // MP3: an ID3 tag, or a bare stream's first frame (eleven set sync bits).
  if (startsWith(bytes, 0, "ID3")) return "MP3";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return "MP3";
  return {};
}

bool holdsSongOrPatch(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  static constexpr std::string_view extensions[] = {".vsong", ".vpatch", ".mid",
                                                    ".midi",  ".rmi",    ".kar"};
  // The name decides first, so an empty .vsong file still counts and is not opened.
  const std::string extension = loweredExtension(path);
  for (const std::string_view e : extensions)
    if (extension == e) return true;
  std::uint8_t head[12] = {};
  // O_NONBLOCK keeps open from waiting for a writer if the path has become a FIFO since stat.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return false;
  const ssize_t n = read(file, head, sizeof head);
  close(file);
  // An empty file or a failed read stops at n > 0, before n is cast to an unsigned size.
  return n > 0 && looksLikeMidi(std::span<const std::uint8_t>(head, static_cast<std::size_t>(n)));
}

Song loadSong(const std::string& path, const GmOptions& gm) {
  const std::vector<std::uint8_t> bytes = readSongBytes(path);
  // Must come before the song parser, which would take the audio bytes for words.
  if (const std::string kind = audioKindOf(bytes); !kind.empty()) {
    // Read and judged by what it holds, like a song's own faults: the message starts with its name.
    throw InputError(path + ": this is an audio file (" + kind +
                     "), not a song; vorn renders .vsong songs and MIDI files to audio");
  }
  if (looksLikeMidi(bytes)) {
    Song song = importMidi(readMidiFile(bytes, path), path, gm);
    song.fromMidi = true;
    return song;
  }
  // The temporary string lives until parseSong returns, as long as the lexer's views need it.
  return parseSong(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace vorn
