// vorn patches: the factory library listed (name, family, description), and auditions.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace vorn {

struct PatchesRequest {
  std::string audition;          // empty: list the library; else a patch name or .vpatch file
  std::string output;            // empty: the patch name's slug with .wav, in the current folder
  std::string threads = "auto";  // "auto" or "1", as for render
  int sampleRate = 0;            // 0: 44100 Hz (48000 for Opus)
};

// Adds the "patches" subcommand to app, filling request when it is parsed.
CLI::App* addPatchesCommand(CLI::App& app, PatchesRequest& request);

// Lists the library, or renders the audition phrase (cli/patch_audition.h) to a file. Returns the
// exit status: 0 done, 2 an unknown patch, a bad patch file or a failed render.
int runPatches(const PatchesRequest& request, std::ostream& out, std::ostream& err);

}  // namespace vorn
