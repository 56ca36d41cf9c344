// Fuzzes the song reader with any text. It either returns a song whose figures the session can
// play (machines with 1..20 tracks and a full set of values, tick lengths above zero, notes on
// tracks of existing machines) or throws InputError with one clear line naming the file; then
// `vorn render` on the same file refuses it and leaves no output. Any other exception, crash or
// hang is a fault.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/input_error.h"
#include "cli/midi/midi_file.h"
#include "cli/song/song_format.h"
#include "host/parameter_table.h"
#include "refused_file.h"

namespace vorn::fuzz {
namespace {

void checkSong(const Song& song) {
  check(!song.machines.empty(), "a song without machines");
  for (const MachineSetup& m : song.machines) {
    check(m.tracks >= 1 && m.tracks <= 20, "a machine's track count out of 1..20");
    check(m.values.size() == static_cast<std::size_t>(globalParameterCount),
          "a machine without a value for every global parameter");
  }
  checkPlayOrder(song);
  for (const SongRow& row : song.rows) {
    for (const MixChange& mix : row.mix) {
      check(mix.machine >= 0 && mix.machine < static_cast<int>(song.machines.size()),
            "a mix change for a machine that does not exist");
    }
    for (const NoteEvent& note : row.notes) {
      check(note.machine >= 0 && note.machine < static_cast<int>(song.machines.size()),
            "a note for a machine that does not exist");
      check(note.track >= 0 && note.track < song.machines[note.machine].tracks,
            "a note on a track the machine does not have");
      check(note.delay >= 0 && note.delay <= 127, "a delay outside 0..127");
    }
    for (const ValueChange& change : row.changes) {
      check(change.parameter >= 0 && change.parameter < globalParameterCount,
            "a change of a parameter that does not exist");
    }
  }
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string source = "fuzz.vsong";
  try {
    checkSong(parseSong(text, source));
    return 0;
  } catch (const InputError& e) {
    checkMessage(e.what(), source);
  }
  // The command tells the kinds apart by content: text that begins like a MIDI file is not a
  // song file to it.
  if (!looksLikeMidi(std::span(data, size))) checkRenderRefuses(std::span(data, size), source);
  return 0;
}
