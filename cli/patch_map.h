// A program map file (`--map FILE`): the user's own sounds for General MIDI programs and drum keys.
//   program 0 Electric Piano          # a factory patch by name (blanks allowed, quotes optional)
//   program 30 sounds/crunch.vpatch   # a patch file, relative to the map's folder
//   drum 36 Sine Kick                 # drum keys 0..127 on the drum channel
// One entry per line; '#' at the start of a word comments out the rest of its line.
#pragma once

#include <string>
#include <string_view>

#include "session/gm_router.h"

namespace vorn {

// Reads a map from text; source names it in messages and its folder is where relative patch
// files are looked up. Throws InputError "source:line:column: found ..., expected ...".
GmPatchMap parsePatchMap(std::string_view text, const std::string& source);

// The map in the file at path, kept for the rest of the process with its patches (GmOptions
// points at it). Throws InputError.
const GmPatchMap* lastingPatchMap(const std::string& path);

}  // namespace vorn
