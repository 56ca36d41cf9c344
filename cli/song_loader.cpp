// Song files of both kinds.
#include "cli/song_loader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "cli/input_error.h"
#include "cli/midi_file.h"
#include "cli/midi_import.h"
#include "cli/song_format.h"

namespace vorn {
namespace {

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read '" + path + "': " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw InputError("cannot read '" + path + "': " + std::strerror(errno));
  return bytes;
}

}  // namespace

Song loadSong(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  if (looksLikeMidi(bytes)) return importMidi(readMidiFile(bytes, path), path);
  return parseSong(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace vorn
