// The MIDI reader on good files (running status, meta and system-exclusive events, merged
// tracks) and on broken ones, each with its message.
#include "cli/midi/midi_file.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/input_error.h"
#include "tests/cli/midi/midi_bytes.h"

namespace vorn {
namespace {

using namespace vorn::test;

// The fixed name "m.mid" comes back as the start of each message expected from a broken file, so
// changing it here means changing those strings too.
MidiFile read(const Bytes& bytes) { return readMidiFile(bytes, "m.mid"); }

TEST(MidiFile, ReadsNotesAndTemposOfAllTracksInTimeOrder) {
  // Two tracks that each count their deltas from zero: the second tempo falls at tick 96, where
  // the note track arrives by 48 + 48, so the merge has to order events from both tracks at one
  // tick.
  const Bytes conductor =
      concat({tempo(0, 400000), event(0, {0xF0, 0x02, 0x7E, 0xF7}),
              event(0, {0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd'}), tempo(96, 600000)});
  const Bytes notes = concat({
      event(0, {0xC0, 0x05}),     // program change, channel 1: one data byte
      event(0, {0x91, 60, 100}),  // note on, channel 2
      event(48, {62, 90}),        // running status: another note on
      event(0, {0xB1, 7, 100}),   // controller (volume); running status changes
      event(48, {0x81, 60, 0}),   // note off
      event(0, {0x91, 62, 0}),    // note on with velocity 0 is a note off
      event(0, {64, 80}),         // running status again
  });
  const MidiFile file = read(concat({header(1, 2, 96), track(conductor), track(notes)}));
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.ticksPerQuarter, 96);
  // The two tempos and the seven channel messages; the system-exclusive event, the track name and
  // the end-of-track events leave no entry. The assertion stops the test on another count, which
  // keeps the loop below inside the nine expected rows.
  ASSERT_EQ(file.events.size(), 9u);
  struct Expected {
    std::uint64_t tick;
    MidiEventKind kind;
    int channel;
    int key;       // the note, controller or program number
    int velocity;  // the note's velocity or the controller's value
  };
  // At one tick the note offs come first, then tempos, controllers, programs and note ons.
  const Expected expected[] = {
      {0, MidiEventKind::tempo, 0, 0, 0},     {0, MidiEventKind::program, 0, 5, 0},
      {0, MidiEventKind::noteOn, 1, 60, 100}, {48, MidiEventKind::controller, 1, 7, 100},
      {48, MidiEventKind::noteOn, 1, 62, 90}, {96, MidiEventKind::noteOff, 1, 60, 0},
      {96, MidiEventKind::noteOff, 1, 62, 0}, {96, MidiEventKind::tempo, 0, 0, 0},
      {96, MidiEventKind::noteOn, 1, 64, 80}};
  for (std::size_t i = 0; i < file.events.size(); ++i) {
    EXPECT_EQ(file.events[i].tick, expected[i].tick) << i;
    EXPECT_EQ(file.events[i].kind, expected[i].kind) << i;
    // The zeros in the tempo rows are only fillers. The tempos' own values are checked after the
    // loop, at their places 0 and 7 in the merged order.
    if (expected[i].kind != MidiEventKind::tempo) {
      EXPECT_EQ(file.events[i].key, expected[i].key) << i;
      EXPECT_EQ(file.events[i].velocity, expected[i].velocity) << i;
      EXPECT_EQ(file.events[i].channel, expected[i].channel) << i;
    }
  }
  EXPECT_EQ(file.events[0].microsPerBeat, 400000u);
  EXPECT_EQ(file.events[7].microsPerBeat, 600000u);
  // Tempo events name their place: the header (14 bytes), the track's type and length (8),
  // the delta (1): the meta status at byte 23.
  EXPECT_EQ(file.events[0].offset, 23u);
  EXPECT_EQ(file.endTick, 96u);
}

TEST(MidiFile, ReadsFourByteDeltaTimesAndSkipsAlienChunks) {
  // The header announces one track although two chunks follow it, so a skipped chunk must not
  // count as a track. Its odd length of 3 also shows that the next chunk starts right after the
  // data, with no padding byte.
  Bytes alien{'X', 'Y', 'Z', 'W'};
  big(alien, 3, 4);
  append(alien, {1, 2, 3});
  // 0x0FFFFFFF has 28 bits, 7 in each of four bytes (FF FF FF 7F), the largest delta that four
  // bytes can hold.
  const Bytes notes = concat({event(0x0FFFFFFF, {0x90, 60, 1})});
  const MidiFile file = read(concat({header(0, 1, 480), alien, track(notes)}));
  ASSERT_EQ(file.events.size(), 1u);
  EXPECT_EQ(file.events[0].tick, 0x0FFFFFFFu);
  EXPECT_EQ(file.events[0].velocity, 1);
}

struct BrokenFile {
  const char* what;
  Bytes bytes;
  std::string message;
};

// Takes the chunk by value, so the caller's copy stays intact, and leaves the data as it is: only
// bytes 4 to 7, most significant first, change. The chunk must have at least those 8 bytes.
Bytes withLength(Bytes chunk, std::uint32_t length) {  // overwrites a chunk's length field
  for (std::size_t i = 0; i < 4; ++i)
    chunk[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return chunk;
}

TEST(MidiFile, RejectsBrokenFilesWithTheByteAndWhatWasExpected) {
  // 16 bytes: 8 of chunk type and length, then 8 of body, half of them the note on and half the
  // end of track. Behind the 14-byte header the length field is at byte 18 and the body at byte
  // 22, from which the offsets in the messages follow.
  const Bytes good = track(event(0, {0x90, 60, 100}));
  Bytes truncated = concat({header(0, 1, 96), good});
  // Leaves 27 of 30 bytes, so 5 body bytes remain where the chunk still announces 8.
  truncated.resize(truncated.size() - 3);
  Bytes longHeader = header(0, 1, 96);
  // Byte 7 is the lowest byte of the header's length field, which turns 6 into 200.
  longHeader[7] = 200;
  // Offsets count from the start of the file. With the length cut to 3, for example, the body ends
  // after 00 90 3C, and the missing velocity is reported at 22 + 3 = 25.
  const BrokenFile cases[] = {
      {"bad magic", concat({Bytes{'R', 'I', 'F', 'F'}, good}),
       "m.mid: byte 0: found no 'MThd' header, expected a Standard MIDI File"},
      {"header length beyond the file", longHeader,
       "m.mid: byte 4: found a header length of 200, expected 6 bytes or more, within the file"},
      {"truncated chunk", truncated,
       "m.mid: byte 18: found a chunk length of 8 bytes with 5 left in the file, expected a "
       "chunk that fits in the file (truncated file?)"},
      {"chunk length too small for its events", concat({header(0, 1, 96), withLength(good, 3)}),
       "m.mid: byte 25: found end of track chunk, expected a data byte"},
      {"data byte without running status", concat({header(0, 1, 96), track(event(0, {60, 100}))}),
       "m.mid: byte 23: found data byte 0x3C with no running status, expected a status byte"},
      {"running status cancelled by a meta event",
       concat(
           {header(0, 1, 96), track(concat({event(0, {0x90, 60, 100}), event(0, {0xFF, 0x01, 0x00}),
                                            event(0, {62, 100})}))}),
       "m.mid: byte 31: found data byte 0x3E with no running status, expected a status byte"},
      {"status byte where data belongs",
       concat({header(0, 1, 96), track(event(0, {0x90, 0x90, 1}))}),
       "m.mid: byte 24: found status byte 0x90, expected a data byte (below 0x80)"},
      {"five-byte delta time",
       concat({header(0, 1, 96), track(Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})}),
       "m.mid: byte 22: found a variable-length number of more than 4 bytes, expected a delta "
       "time"},
      {"system-exclusive longer than its chunk",
       concat({header(0, 1, 96), track(event(0, {0xF0, 0x7F, 0x01}))}),
       "m.mid: byte 25: found 127 bytes of data with 5 left in the track chunk, expected data "
       "that fits in its chunk"},
      {"format 2", concat({header(2, 1, 96), good}),
       "m.mid: byte 8: found format 2, expected format 0 or 1"},
      {"format 0 with two tracks", concat({header(0, 2, 96), good, good}),
       "m.mid: byte 10: found 2 tracks, expected 1 track in a format 0 file"},
      {"SMPTE division", concat({header(0, 1, 0xE728), good}),
       "m.mid: byte 12: found a time division in SMPTE frames, expected ticks per quarter note"},
      {"missing track", concat({header(1, 2, 96), good}),
       "m.mid: byte 30: found 1 track chunks, expected the 2 that the header announces"},
      {"system common message", concat({header(0, 1, 96), track(event(0, {0xF2, 0, 0}))}),
       "m.mid: byte 23: found status 0xF2, expected a channel, system-exclusive or meta event"},
  };
  for (const BrokenFile& c : cases) {
    try {
      // The result is dropped because only the exception counts. Reaching the next line records a
      // failure without leaving the loop, so the remaining cases still run.
      read(c.bytes);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const InputError& e) {
      // Compares the whole text, so a change to a message's wording or to a case's bytes ahead of
      // the fault needs the expected string changed with it.
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace vorn
