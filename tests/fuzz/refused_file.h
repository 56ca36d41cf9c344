// What the command-line host must do with a file its reader refuses: `vorn render` exits with
// status 2, prints one message that names the file, and leaves no output file (nor anything
// else) behind. Shared by the song and MIDI fuzz targets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "cli/song/song.h"
#include "fuzz_input.h"

namespace vorn::fuzz {

// A folder of this process's own, made at the first call and removed when the process exits.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    return std::filesystem::path(pattern);
  }();
  static const int removal = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
  });
  (void)removal;
  return folder;
}

// A message fit for the user: it starts with the file's name and a colon, and is one line.
inline void checkMessage(const std::string& message, const std::string& source) {
  check(message.size() > source.size() + 2, "the message says nothing");
  check(message.compare(0, source.size() + 1, source + ":") == 0,
        "the message does not name the file");
  check(message.find('\n') == std::string::npos, "the message runs over several lines");
}

// The play order refers to rows that exist, and every tick has a length.
inline void checkPlayOrder(const Song& song) {
  check(song.tempo.numerator > 0 && song.tempo.denominator > 0, "a tick that lasts no time");
  for (const PlaySpan& span : song.play) {
    check(span.first == PlaySpan::idle || span.first + span.length <= song.rows.size(),
          "a run past the song's rows");
    if (span.tempo)
      check(span.tempo->numerator > 0 && span.tempo->denominator > 0, "a tick that lasts no time");
  }
  for (const SongRow& row : song.rows)
    if (row.tempo)
      check(row.tempo->numerator > 0 && row.tempo->denominator > 0, "a tick that lasts no time");
}

// Writes bytes as the file `name` in the scratch folder, renders it and checks the refusal.
inline void checkRenderRefuses(std::span<const std::uint8_t> bytes, const std::string& name) {
  const std::filesystem::path input = scratchFolder() / name;
  const std::filesystem::path output = scratchFolder() / "out.wav";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  RenderRequest request;
  request.song = input.string();
  request.output = output.string();
  request.threads = "1";
  std::ostringstream out, err;
  const int status = runRender(request, out, err);
  check(status == exitBadInput, "a refused file did not end with status 2");
  std::string message = err.str();
  check(!message.empty() && message.back() == '\n', "no message for a refused file");
  message.pop_back();
  const std::string prefix = "vorn: ";
  check(message.compare(0, prefix.size(), prefix) == 0, "the message lacks the command's name");
  checkMessage(message.substr(prefix.size()), input.string());
  check(!std::filesystem::exists(output), "a refused file left an output file");
  std::filesystem::remove(input);
  check(std::filesystem::is_empty(scratchFolder()), "a refused file left something behind");
}

}  // namespace vorn::fuzz
