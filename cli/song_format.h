// Reader of vorn's own song format (docs/song-format.md): a line-oriented text with a header,
// machine instances, patterns of rows and a play sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/song.h"

namespace vorn {

struct SongLimits {
  // Rows the patterns may hold and the sequence may play: about 35 hours at 8 ticks per second.
  // Both are checked as the song is read, so that a huge pattern fails at its first row too
  // many instead of after filling memory (a row held costs about a hundred bytes).
  std::uint64_t rows = 10'000'000;
};

// Reads a whole song. source names the file in messages. Throws InputError with one message
// "source:line:column: found ..., expected ..." at the first thing that is not understood.
Song parseSong(std::string_view text, const std::string& source, SongLimits limits = {});

}  // namespace vorn
