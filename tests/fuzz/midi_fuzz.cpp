// Fuzzes the Standard MIDI File reader and the import into a song with any bytes. They either
// give a song with machines, tracks and tick lengths the session can play, or throw InputError
// with one clear line naming the file; then `vorn render` on the same file refuses it and
// leaves no output. Any other exception, crash or hang is a fault.
#include <cstdint>
#include <span>
#include <string>

#include "cli/input_error.h"
#include "cli/midi/midi_file.h"
#include "cli/midi/midi_import.h"
#include "refused_file.h"

namespace vorn::fuzz {
namespace {

void checkFile(const MidiFile& file) {
  check(file.format == 0 || file.format == 1, "a format other than 0 or 1 was accepted");
  check(file.ticksPerQuarter > 0, "a division of no ticks was accepted");
  for (std::size_t i = 1; i < file.events.size(); ++i)
    check(file.events[i - 1].tick <= file.events[i].tick, "events out of time order");
  for (const MidiEvent& e : file.events) {
    if (e.kind == MidiEventKind::tempo) continue;
    check(e.channel >= 0 && e.channel < 16 && e.key >= 0 && e.key < 128, "a note out of range");
  }
}

void checkSong(const Song& song) {
  check(!song.machines.empty(), "an imported song without machines");
  for (const MachineSetup& m : song.machines)
    check(m.tracks >= 1 && m.tracks <= 20, "a machine's track count out of 1..20");
  checkPlayOrder(song);
  for (const SongRow& row : song.rows) {
    for (const MixChange& mix : row.mix) {
      check(mix.machine >= 0 && mix.machine < static_cast<int>(song.machines.size()),
            "a mix change for a machine that does not exist");
    }
    for (const NoteEvent& note : row.notes) {
      check(note.machine >= 0 && note.machine < static_cast<int>(song.machines.size()) &&
                note.track >= 0 && note.track < song.machines[note.machine].tracks,
            "a note on a track that does not exist");
    }
  }
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string source = "fuzz.mid";
  try {
    const MidiFile file = readMidiFile(bytes, source);
    checkFile(file);
    checkSong(importMidi(file, source));
    return 0;
  } catch (const InputError& e) {
    checkMessage(e.what(), source);
  }
  // The command reads anything that does not begin with "MThd" as a song file.
  if (looksLikeMidi(bytes)) checkRenderRefuses(bytes, source);
  return 0;
}
