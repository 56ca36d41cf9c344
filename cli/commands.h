// The bodies of the vorn commands, apart from their command-line parsing: each returns the
// process exit status (0 done, 1 bad command line, 2 bad input or a failed render) and writes
// only to the streams it is given.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/midi/gm_options.h"
#include "cli/render_file.h"

namespace vorn {

inline constexpr int exitDone = 0;
inline constexpr int exitBadCommandLine = 1;
inline constexpr int exitBadInput = 2;

struct RenderRequest {
  std::string song;              // empty for the demo song
  std::string output;            // empty: default name in the current folder; "-": standard output
  std::string format;            // empty: from the output's extension, else wav
  std::string samples;           // "", "float", "pcm16" or "pcm24"; empty: the format's default
  std::string threads = "auto";  // "auto" or a count, 1..64
  int sampleRate = 0;
  int channels = 0;  // 1 or 2; 0: stereo when the song pans a machine
  int blockSize = 256;
  double tailSeconds = 10.0;
  double prerollSeconds = -1.0;
  std::optional<double> gainDb;         // --gain; absent: 0 dB (a MIDI file: peak at -1 dBFS)
  std::optional<double> normalizeDbfs;  // --normalize
  bool unnamedTemporary = true;         // false: the named temporary file (tests)
  GmRequest gm;                         // --patch, --drums, --gm: how MIDI files sound
};

struct WaveRequest {
  int mode = 0;
  int shape = 0;
  int strength = 0;
  int width = 32767;
  int shift = 0;
  double offset = 0.0;  // self-lookup offset, 0 <= offset < 16384
  bool csv = false;
  std::string svg;  // file for the drawing
};

int runRender(const RenderRequest& request, std::ostream& out, std::ostream& err);
int runDemo(const RenderRequest& request, std::ostream& out, std::ostream& err);
// The table of parameters, or for each query "NAME" that parameter's row and for "NAME=VALUE"
// the text the machine shows for that value.
int runParams(const std::vector<std::string>& queries, std::ostream& out, std::ostream& err);
int runWave(const WaveRequest& request, std::ostream& out, std::ostream& err);

// Runs body, turning its errors into messages and exit statuses.
int guardedCommand(std::ostream& err, const std::function<int()>& body);

}  // namespace vorn
