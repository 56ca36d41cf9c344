// The patch clause of a song's machine line: `machine lead 4 patch "Saw Lead"` starts the
// machine from a factory patch, `patch sounds/my.vpatch` from a patch file beside the song.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/song/song_lexer.h"

namespace vorn {

// Reads "patch NAME" from line.tokens[first] on (tokens[first] is the word "patch") and returns
// the patch's values. NAME is a factory patch name, in double quotes when it holds blanks
// (ASCII case ignored), or else the path of a .vpatch file, relative to the song's folder.
// Fails through lexer with the song reader's messages; a bad patch file's own message names
// that file, line and column.
std::vector<int> songPatchValues(const SongLexer& lexer, const SourceLine& line, std::size_t first);

// " (did you mean 'Saw Lead'?)" for the factory patch nearest to name, when it is near enough
// to be a slip of the keyboard (a third of its letters or two, whichever is more); else empty.
std::string patchNameHint(std::string_view name);

}  // namespace vorn
