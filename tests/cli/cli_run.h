// Running the vorn command line in-process or as the built binary, and reading what it wrote.
#pragma once

#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace vorn::test {

// Gives the tests a small song, file helpers and two ways to run commands. runVorn calls
// runCommandLine inside the test process with string streams in place of the terminal, so an
// Outcome holds the status and both texts, while shell starts a real process and yields only its
// status.
inline const char* const shortSongText =
    "tempo 140\nticks-per-beat 4\n"
    "machine lead 2\n  Attack 0\n  Osc1Shape 9000\n  Release 30\nend\n"
    "pattern p\n  columns lead.1 lead.2\n  C-5 | G-5\n  .\n  D#5 | .\n  off | off\nend\n"
    "sequence p\n";

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct AudioRead {
  std::vector<float> samples;
  SF_INFO info{};
};

inline AudioRead readAudioFile(const std::string& path) {
  AudioRead read;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
  if (file == nullptr) return read;
  read.samples.resize(static_cast<std::size_t>(read.info.frames * read.info.channels));
  // sf_read_float counts single samples, not frames. The second resize cuts the buffer to what was
  // decoded, so a short read leaves no zeros at the end.
  read.samples.resize(static_cast<std::size_t>(
      sf_read_float(file, read.samples.data(), static_cast<sf_count_t>(read.samples.size()))));
  sf_close(file);
  return read;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome runVorn(std::vector<std::string> args) {
  args.insert(args.begin(), "vorn");
  std::vector<const char*> argv;
  // The pointers refer to the strings in args, so the program name has to be inserted before they
  // are taken.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

#ifdef VORN_BINARY
// Runs the built binary through the shell (for redirections and limits); the exit status.
inline int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal gives 128 plus the signal number, so signal 9 becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace vorn::test
