// A patch named on the command line (--audition, --patch): a factory patch by its name, else a
// .vpatch file, with the nearest factory name as a hint when neither fits.
#pragma once

#include <string>

#include "session/patch.h"

namespace vorn {

// The factory patch called word (ASCII case ignored), else the patch file word when it ends in
// .vpatch. Throws InputError "unknown patch 'word' (did you mean ...?): ..." or the patch file's
// own message.
Patch patchNamed(const std::string& word);

// patchNamed, kept for the rest of the process: a factory patch is the library's own, a patch
// file is read once and held, so that options which point at a patch (GmOptions) can point at
// it. Throws as patchNamed does.
const Patch* lastingPatchNamed(const std::string& word);

}  // namespace vorn
