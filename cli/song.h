// A song as the host plays it: machine instances with their first values, and the rows in play
// order, one row per tick. The song reader and the MIDI importer both produce it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/tick_clock.h"

namespace vorn {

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

struct SongRow {
  TickDuration duration;
  std::vector<NoteEvent> notes;
  std::vector<ValueChange> changes;
};

struct MachineSetup {
  std::string name;
  int tracks = 1;            // 1..20
  std::vector<int> values;   // one raw value per global parameter, sent in the first tick
};

struct Song {
  std::string source;        // file name, for messages
  int ticksPerBeat = 4;
  int sampleRate = 0;        // 0 when the song does not ask for one
  std::vector<MachineSetup> machines;
  std::vector<SongRow> rows;
  std::vector<std::string> warnings;

  // Length of the rows in seconds (without what rings out after them).
  double seconds() const noexcept;
};

// A machine setup holding every global parameter's default.
MachineSetup defaultMachine(std::string name, int tracks);

}  // namespace vorn
