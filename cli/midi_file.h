// A small reader of Standard MIDI Files (type 0 and 1): the notes and tempo changes of all
// tracks merged into one time-ordered list. Everything else in the file is read past.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn {

enum class MidiEventKind { noteOff, noteOn, tempo };

struct MidiEvent {
  std::uint64_t tick = 0;          // absolute, in the file's ticks per quarter note
  MidiEventKind kind = MidiEventKind::noteOn;
  int channel = 0;                 // 0..15 (notes)
  int key = 0;                     // 0..127 (notes)
  int velocity = 0;                // 1..127 (note on; a note on with velocity 0 is a note off)
  std::uint32_t microsPerBeat = 0; // tempo: microseconds per quarter note
};

struct MidiFile {
  int format = 0;             // 0 or 1
  int ticksPerQuarter = 96;   // the header's division
  int trackCount = 0;
  // Ordered by tick; at equal ticks note offs first, then tempo changes, then note ons, each in
  // file order (track by track).
  std::vector<MidiEvent> events;
};

// True when bytes begin like a Standard MIDI File ("MThd") or a RIFF MIDI file ("RIFF", "RMID").
bool looksLikeMidi(std::span<const std::uint8_t> bytes) noexcept;

// Reads a whole file (of an RMID file, the Standard MIDI File in its "data" chunk; byte offsets
// in messages count from the start of the RMID file). Throws InputError "source: byte N: found ..., expected ..." for a bad
// magic number, a truncated or overlong chunk, a bad length, a data byte without a running
// status, an unsupported format or time division.
MidiFile readMidiFile(std::span<const std::uint8_t> bytes, const std::string& source);

}  // namespace vorn
