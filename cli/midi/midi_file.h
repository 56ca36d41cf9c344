// A small reader of Standard MIDI Files (type 0 and 1): the channel messages a host acts on
// (notes, controllers, program changes) and the tempo changes of all tracks merged into one
// time-ordered list, and where the file ends. Everything else in the file is read past.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn {

// The kinds in the order they take effect at one tick (see MidiFile::events). Another channel
// message becomes one more kind here and one more case in the reader's channelMessage.
enum class MidiEventKind { noteOff, tempo, controller, pitchBend, program, noteOn };

struct MidiEvent {
  std::uint64_t tick = 0;  // absolute, in the file's ticks per quarter note
  MidiEventKind kind = MidiEventKind::noteOn;
  int channel = 0;                  // 0..15 (channel messages)
  int key = 0;                      // notes: 0..127; controller: its number; program: 0..127;
                                    // pitch bend: the low 7 bits
  int velocity = 0;                 // notes: 1..127 (a note on with velocity 0 is a note off);
                                    // controller: its value 0..127; pitch bend: the high 7 bits
  std::uint32_t microsPerBeat = 0;  // tempo: microseconds per quarter note
  std::size_t offset = 0;           // byte offset of the event's status (or meta type) in the file
};

struct MidiFile {
  int format = 0;            // 0 or 1
  int ticksPerQuarter = 96;  // the header's division
  int trackCount = 0;
  // Ordered by tick; at equal ticks note offs first, then tempo changes, controllers, pitch
  // bends, program changes and note ons, each in file order (track by track).
  std::vector<MidiEvent> events;
  // The file's end: the latest End of Track (or the last event of a track that has none).
  std::uint64_t endTick = 0;
};

// Controller numbers the importer acts on.
inline constexpr int midiVolume = 7;
inline constexpr int midiPan = 10;
inline constexpr int midiExpression = 11;
inline constexpr int midiReverbSend = 91;
inline constexpr int midiChorusSend = 93;

// True when bytes begin like a Standard MIDI File ("MThd") or a RIFF MIDI file ("RIFF", "RMID").
bool looksLikeMidi(std::span<const std::uint8_t> bytes) noexcept;

// Reads a whole file (of an RMID file, the Standard MIDI File in its "data" chunk; byte offsets
// in messages count from the start of the RMID file). Throws InputError "source: byte N: found ...,
// expected ..." for a bad magic number, a truncated or overlong chunk, a bad length, a data byte
// without a running status, an unsupported format or time division.
MidiFile readMidiFile(std::span<const std::uint8_t> bytes, const std::string& source);

}  // namespace vorn
