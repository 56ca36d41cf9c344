// A song as the host plays it: machine instances with their first values and mixer settings,
// the distinct rows the song holds, and the play order as runs of those rows (patterns and their
// repeats, stretches of empty rows), so that memory follows the song's size, not its length.
// The song reader and the MIDI importer both produce it; RowCursor plays it row by row.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/tick_clock.h"

namespace vorn {

struct MidiScore;

// One track cell: the raw bytes a host writes (note 0 = none, 255 = off; velocity 255 = not set;
// delay 0..127, in 128ths of the tick).
struct NoteEvent {
  int machine = 0;
  int track = 0;  // 0-based
  int note = 0;
  int velocity = 255;
  int delay = 0;
};

// A new raw value for one global parameter (index into the parameter table).
struct ValueChange {
  int machine = 0;
  int parameter = 0;
  int value = 0;
};

// A new setting of a machine's place in the host's mix, reached smoothly (session/mixer.h).
enum class MixTarget { level, pan };
struct MixChange {
  int machine = 0;
  MixTarget target = MixTarget::level;
  double value = 1.0;  // level: linear gain, 0..4; pan: -1 (left) .. 1 (right)
};

struct SongRow {
  std::vector<NoteEvent> notes;
  std::vector<ValueChange> changes;
  std::vector<MixChange> mix;
  std::optional<TickDuration> tempo;  // this row's tick and the following ones last this long
};

// A run of the play order: `length` rows from Song::rows[first] on (or `length` empty rows),
// played `repeats` times. A run may set the tempo at its start; a run of no rows only does that.
struct PlaySpan {
  static constexpr std::size_t idle = std::numeric_limits<std::size_t>::max();
  std::size_t first = idle;
  std::uint64_t length = 0;
  std::uint32_t repeats = 1;
  std::optional<TickDuration> tempo;
};

// A tempo the song sets and where it sets it ("song.vsong:3:7", "tune.mid: byte 22"), so that a
// tick too long or too short for the sample rate is refused with the place that asks for it.
struct TempoMark {
  TickDuration duration;
  std::string where;
};

struct MachineSetup {
  std::string name;
  int tracks = 1;           // 1..20
  std::vector<int> values;  // one raw value per global parameter, sent in the first tick
  double level = 1.0;       // linear gain in the mix at the start
  double pan = 0.0;         // -1 (left) .. 1 (right) at the start
  // Imported from a MIDI file: the channel it plays (0-based) and the patch it got ("" for the
  // machine's defaults); -1 and "" for a song's own machines.
  int midiChannel = -1;
  std::string patch;
};

struct Song {
  std::string source;  // file name, for messages
  int ticksPerBeat = 4;
  int sampleRate = 0;   // 0 when the song does not ask for one
  TickDuration tempo;   // tick length until a row or run sets another
  bool panned = false;  // some machine is panned somewhere: the mix is stereo
  std::vector<MachineSetup> machines;
  std::vector<SongRow> rows;
  std::vector<PlaySpan> play;
  std::vector<TempoMark> tempos;  // every tempo set, the first one included
  std::vector<std::string> warnings;
  bool fromMidi = false;  // imported from a MIDI file (its default output gain differs)
  // A MIDI file's messages at their ticks: the render plays them through live sessions, each at
  // its sample, and the rows above only measure the song.
  std::shared_ptr<const MidiScore> midi;

  // Rows played, from the first to the last.
  std::uint64_t rowCount() const noexcept;
  // Length of the rows in seconds (without what rings out after them).
  double seconds() const noexcept;
  // Throws InputError naming the place of the first tempo whose ticks do not fit the machine's
  // samples-per-tick at sampleRate (TickClock::fits): a render would never end or overflow.
  void checkTempos(int sampleRate) const;
};

// Walks a song's play order one row at a time, keeping the tempo in force.
class RowCursor {
 public:
  explicit RowCursor(const Song& song) noexcept : song_(&song), duration_(song.tempo) {}

  // The next row (an empty row inside an idle run), or null after the last one. The row's tick
  // lasts duration() afterwards.
  const SongRow* next() noexcept;
  const TickDuration& duration() const noexcept { return duration_; }

 private:
  const Song* song_;
  TickDuration duration_;
  std::size_t span_ = 0;
  std::uint32_t repeat_ = 0;
  std::uint64_t offset_ = 0;  // row within the current pass of the run
};

// For a song of more than an hour, the line that says so before the render starts:
// "rendering 57:00:00 of song (9849600 rows) and up to 10 s of tail"; else empty.
std::string longRenderNotice(const Song& song, double tailSeconds);

// A machine setup holding every global parameter's default.
MachineSetup defaultMachine(std::string name, int tracks);

}  // namespace vorn
