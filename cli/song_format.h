// Reader of vorn's own song format (docs/song-format.md): a line-oriented text with a header,
// machine instances, patterns of rows and a play sequence.
#pragma once

#include <string>
#include <string_view>

#include "cli/song.h"

namespace vorn {

// Reads a whole song. source names the file in messages. Throws InputError with one message
// "source:line:column: found ..., expected ..." at the first thing that is not understood.
Song parseSong(std::string_view text, const std::string& source);

}  // namespace vorn
