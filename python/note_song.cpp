// Notes to song rows.
#include "python/note_song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>

#include "cli/input_error.h"
#include "host/parameter_table.h"
#include "session/note_byte.h"

namespace vorn::python {
namespace {

// Turns a list of timed notes into a song of one machine. Every note and the optional length are
// checked before anything is built. The notes are then walked in order of start, each becoming a
// note-on and a release on one track, gathered in a map keyed by row. That map is finally
// flattened into stored rows and idle spans, which relies on its ascending order.
constexpr int delaySteps = 128;  // the delay byte counts 128ths of a row

struct Place {
  std::uint64_t row = 0;
  int delay = 0;
};

// The row holding time seconds and the nearest delay inside it.
Place placeOf(double seconds) {
  const double rows = seconds * noteSongTicksPerSecond;
  Place place{static_cast<std::uint64_t>(std::floor(rows)), 0};
  place.delay = static_cast<int>(std::lround((rows - std::floor(rows)) * delaySteps));
  // Rounding can reach a full row: 1.9999 rows gives 128 steps, which becomes row 2 with delay 0.
  if (place.delay == delaySteps) {
    ++place.row;
    place.delay = 0;
  }
  return place;
}

void checkNote(const NoteSpec& note, std::size_t i) {
  const std::string which = "note " + std::to_string(i) + ": ";
  if (note.key < 0 || note.key > highestNoteKey)
    throw InputError(which + "key " + std::to_string(note.key) + " is not in 0..119");
  if (note.velocity < 1 || note.velocity > 127)
    throw InputError(which + "velocity " + std::to_string(note.velocity) + " is not in 1..127");
  // The comparisons are negated so that NaN, which fails every comparison, is refused too.
  if (!(note.start >= 0.0) || !(note.duration > 0.0) ||
      !(note.start + note.duration <= maxNoteSeconds)) {
    throw InputError(which +
                     "start and duration must be finite, start >= 0, duration > 0, "
                     "ending by 3600 s");
  }
}

}  // namespace

Song noteSong(const std::vector<NoteSpec>& notes, const std::vector<int>& values,
              std::optional<double> seconds) {
  for (std::size_t i = 0; i < notes.size(); ++i) checkNote(notes[i], i);
  if (seconds && !(*seconds > 0.0 && *seconds <= maxNoteSeconds))
    throw InputError("seconds must be in (0, 3600]");
  if (notes.empty() && !seconds) throw InputError("no notes to render and no seconds given");

  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indexes are sorted rather than notes, so errors keep the caller's numbering; notes with equal
  // starts keep their list order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });

  // Per track the first row where it may start a note again (after its last release's row).
  std::array<std::uint64_t, maxTracks> freeFrom{};
  int tracks = 1;
  std::map<std::uint64_t, SongRow> events;
  std::uint64_t end = 0;
  for (const std::size_t i : order) {
    const NoteSpec& note = notes[i];
    const Place on = placeOf(note.start);
    Place off = placeOf(note.start + note.duration);
    // One cell per track and row: a release in the note's own row moves to the next.
    if (off.row == on.row) off = Place{on.row + 1, 0};
    // Starts never go backwards here, so one row number per track is enough. A note from 0 to 1 s
    // releases in row 100 and frees its track from row 101, so a note starting at 1 s takes
    // another track.
    const auto free = std::find_if(freeFrom.begin(), freeFrom.end(),
                                   [&](std::uint64_t row) { return row <= on.row; });
    if (free == freeFrom.end())
      throw InputError("note " + std::to_string(i) + ": more than 20 notes sound at once");
    const int track = static_cast<int>(free - freeFrom.begin());
    *free = off.row + 1;
    tracks = std::max(tracks, track + 1);
    events[on.row].notes.push_back(
        NoteEvent{0, track, noteByteOfKey(note.key), velocityByteOf(note.velocity), on.delay});
    events[off.row].notes.push_back(NoteEvent{0, track, noteByteOff, 255, off.delay});
    end = std::max(end, off.row + 1);
  }
  // Can only lengthen the song; a part row counts whole.
  if (seconds)
    end = std::max(end, static_cast<std::uint64_t>(std::ceil(*seconds * noteSongTicksPerSecond)));

  Song song;
  song.source = "notes";
  song.ticksPerBeat = 4;
  song.tempo = TickDuration{1, noteSongTicksPerSecond};
  song.tempos.push_back(TempoMark{song.tempo, "notes"});
  MachineSetup machine = defaultMachine("notes", tracks);
  machine.values = values;
  song.machines.push_back(std::move(machine));
  // Only the rows that hold events are kept; runs of empty rows lie between them.
  std::uint64_t at = 0;
  // Events in rows 0 and 100 alone give a stored row, 99 idle rows and a stored row.
  for (auto& [row, cells] : events) {
    if (row > at) song.play.push_back(PlaySpan{PlaySpan::idle, row - at, 1, std::nullopt});
    song.rows.push_back(std::move(cells));
    song.play.push_back(PlaySpan{song.rows.size() - 1, 1, 1, std::nullopt});
    at = row + 1;
  }
  // Reached only when seconds runs past the last release, or when there are no notes.
  if (end > at) song.play.push_back(PlaySpan{PlaySpan::idle, end - at, 1, std::nullopt});
  return song;
}

}  // namespace vorn::python
