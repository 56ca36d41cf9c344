// A song's rows in play order with the tick length of each, as RowCursor hands them out, for
// tests that look at the n-th row played.
#pragma once

#include <vector>

#include "cli/song/song.h"

namespace vorn::test {

struct PlayedRow {
  SongRow row;
  TickDuration duration;
};

inline std::vector<PlayedRow> playedRows(const Song& song) {
  std::vector<PlayedRow> rows;
  RowCursor cursor(song);
  while (const SongRow* row = cursor.next()) rows.push_back(PlayedRow{*row, cursor.duration()});
  return rows;
}

}  // namespace vorn::test
