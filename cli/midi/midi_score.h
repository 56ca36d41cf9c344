// A MIDI file as the live path plays it: for every machine instance of the import, the messages
// it receives in order, each at its tick, and the tempo map that puts the ticks on samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cli/midi/midi_tempo_map.h"

namespace vorn {

struct MidiCue {
  enum class Kind : std::uint8_t {
    message,     // a channel message for the instance's live session (bytes, size)
    releaseAll,  // every note of the instance released (a closed hi-hat choking the open one)
    tempo,       // micros per quarter note from here on
    level,       // the instance's level in the mix (value, linear)
    pan,         // its pan (value, -1..1)
    reverbSend,  // how much of it goes to the reverb (value, 0..1)
    chorusSend,  // and to the chorus (value, 0..1)
  };
  std::uint64_t tick = 0;
  Kind kind = Kind::message;
  std::array<std::uint8_t, 3> bytes{};
  int size = 0;
  std::uint32_t micros = 0;
  double value = 0.0;
};

struct MidiScore {
  explicit MidiScore(const MidiFile& file) : tempo(file), endTick(file.endTick) {}

  MidiTempoMap tempo;
  std::uint64_t endTick;
  std::vector<std::vector<MidiCue>> cues;  // by instance, in the order they take effect
};

}  // namespace vorn
