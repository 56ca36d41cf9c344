// Factory patches and patch files named on the command line.
#include "cli/patch_choice.h"

#include <deque>
#include <filesystem>

#include "cli/input_error.h"
#include "cli/song_patch.h"
#include "session/patch_library.h"

namespace vorn {

Patch patchNamed(const std::string& word) {
  if (const Patch* patch = findPatch(word)) return *patch;
  if (std::filesystem::path(word).extension() != ".vpatch") {
    throw InputError("unknown patch '" + word + "'" + patchNameHint(word) +
                     ": 'vorn patches' lists the factory patches; a patch file ends in .vpatch");
  }
  try {
    return readPatchFile(word);
  } catch (const PatchError& e) {
    throw InputError(e.what());
  }
}

const Patch* lastingPatchNamed(const std::string& word) {
  if (const Patch* patch = findPatch(word)) return patch;
  // A deque keeps its elements where they are as it grows. One command reads one or two files;
  // this is not the audio path.
  static std::deque<Patch> files;
  return &files.emplace_back(patchNamed(word));
}

}  // namespace vorn
