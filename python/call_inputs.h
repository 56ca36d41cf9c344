// The words a Python caller names things with: a patch (the machine's defaults, a factory patch
// or a .vpatch file), the MIDI routing options, parameters by name, a song file; each refused
// with vorn's message and an error kind that says which Python exception it becomes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/input_error.h"
#include "cli/midi/gm_options.h"
#include "cli/song/song.h"
#include "session/gm_router.h"

namespace vorn::python {

// A patch, parameter or family name that is not there; the message holds the nearest one
// (KeyError).
class UnknownName : public InputError {
 public:
  using InputError::InputError;
};

// A file that does not exist (FileNotFoundError).
class MissingFile : public InputError {
 public:
  using InputError::InputError;
};

// The name of the machine's own defaults as a patch.
inline constexpr const char* initPatchName = "Init";

// "Init", else what `vorn render --patch` takes: a factory patch name (ASCII case ignored) or a
// .vpatch file. Throws UnknownName, MissingFile, or InputError with the patch reader's message.
std::vector<int> patchValues(const std::string& patch);

// The routing `vorn render` makes of --patch, --drums, --gm and --map, with the same errors as
// patchValues. Not thread-safe (patch files are kept for the process): call with the GIL held.
GmOptions midiOptions(const GmRequest& request);

// Sets the global parameters named in params over values. Throws UnknownName, or InputError for
// a value outside the parameter's range (never clamped).
void applyParameters(std::vector<int>& values, const std::map<std::string, long long>& params);

// loadSong, with a missing file as MissingFile.
Song loadSongFile(const std::string& path, const GmOptions& gm);

}  // namespace vorn::python
