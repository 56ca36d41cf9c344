// MIDI to song: rows and delays, track assignment, the tempo map, channels as machines.
#include "cli/midi/midi_import.h"

#include <gtest/gtest.h>

#include <optional>

#include "cli/input_error.h"
#include "cli/play/played_rows.h"
#include "cli/song/note_name.h"

namespace vorn {
namespace {

MidiEvent on(std::uint64_t tick, int key, int channel = 0, int velocity = 100) {
  return MidiEvent{tick, MidiEventKind::noteOn, channel, key, velocity, 0};
}
MidiEvent off(std::uint64_t tick, int key, int channel = 0) {
  return MidiEvent{tick, MidiEventKind::noteOff, channel, key, 0, 0};
}
MidiEvent tempo(std::uint64_t tick, std::uint32_t micros) {
  return MidiEvent{tick, MidiEventKind::tempo, 0, 0, 0, micros};
}

MidiEvent control(std::uint64_t tick, int number, int value, int channel = 0) {
  return MidiEvent{tick, MidiEventKind::controller, channel, number, value, 0};
}

Song import(std::vector<MidiEvent> events, int ticksPerQuarter = 96, std::uint64_t endTick = 0) {
  return importMidi(MidiFile{1, ticksPerQuarter, 1, std::move(events), endTick}, "m.mid");
}

// The event of machine 0 on track in row, or null.
std::optional<NoteEvent> cell(const Song& song, std::size_t row, int track) {
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  for (const NoteEvent& e : rows.at(row).row.notes)
    if (e.track == track) return e;
  return std::nullopt;
}

TEST(MidiImport, PlacesEventsOnTicksWithTheNearestDelay) {
  struct Case {
    int ticksPerQuarter;
    std::uint64_t tick;
    std::size_t row;
    int delay;
  };
  // A song tick is a 24th of a quarter; the rest of the position, in 128ths, is the delay.
  const Case cases[] = {
      {96, 0, 0, 0},       {96, 48, 12, 0},   {96, 50, 12, 64},      {96, 95, 23, 96},
      {480, 1, 0, 6},      {480, 19, 0, 122}, {1000, 1249, 29, 125},  // 29.976 rows
      {6144, 254, 0, 127},  // 254/256 of a tick: 127.0 of 128
      {6144, 1535, 6, 0},   // 255/256 of a tick rounds onto the next tick
  };
  for (const Case& c : cases) {
    const Song song =
        import({on(c.tick, 60), off(c.tick + 10 * c.ticksPerQuarter, 60)}, c.ticksPerQuarter);
    const std::optional<NoteEvent> event = cell(song, c.row, 0);
    ASSERT_TRUE(event) << c.tick << "/" << c.ticksPerQuarter;
    EXPECT_EQ(event->delay, c.delay) << c.tick << "/" << c.ticksPerQuarter;
    EXPECT_EQ(event->note, 0x51);  // key 60: octave 5, C
  }
}

TEST(MidiImport, TakesTheLowestFreeTrackAndStealsTheOldest) {
  std::vector<MidiEvent> events{on(0, 60), on(0, 64), on(0, 67), off(24, 64), on(48, 72)};
  Song song = import(events);
  EXPECT_EQ(cell(song, 0, 0)->note, 0x51);
  EXPECT_EQ(cell(song, 0, 1)->note, 0x55);
  EXPECT_EQ(cell(song, 0, 2)->note, 0x58);
  EXPECT_EQ(cell(song, 6, 1)->note, noteRelease);
  EXPECT_EQ(cell(song, 12, 1)->note, 0x61);  // track 1 is free again: key 72
  EXPECT_EQ(song.machines[0].tracks, 3);

  events.clear();
  for (int k = 0; k < 21; ++k) events.push_back(on(static_cast<std::uint64_t>(k) * 4, 40 + k));
  events.push_back(off(200, 40));  // the stolen note: its note off finds no track
  song = import(events);
  EXPECT_EQ(song.machines[0].tracks, 20);
  EXPECT_EQ(cell(song, 20, 0)->note, *noteByteFromMidiKey(60));  // the 21st took track 0
  EXPECT_FALSE(cell(song, 50, 0));
}

TEST(MidiImport, MovesANoteOffInTheRowOfItsNoteOnToTheNextRow) {
  const Song song = import({on(0, 60), off(2, 60), on(3, 62), off(50, 62)});
  EXPECT_EQ(cell(song, 0, 0)->note, 0x51);
  ASSERT_TRUE(cell(song, 1, 0));
  EXPECT_EQ(cell(song, 1, 0)->note, noteRelease);
  EXPECT_EQ(cell(song, 1, 0)->delay, 0);
  // The next note of the same row takes another track instead of cancelling the first.
  EXPECT_EQ(cell(song, 0, 1)->note, 0x53);
}

TEST(MidiImport, FollowsTheTempoMap) {
  const Song song =
      import({tempo(0, 400000), on(0, 60), tempo(96, 600000), tempo(101, 300000), off(200, 60)});
  EXPECT_EQ(song.ticksPerBeat, midiTicksPerBeat);
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  EXPECT_EQ(rows[0].duration, TickDuration::fromMicrosPerBeat(400000, 24));
  EXPECT_EQ(rows[23].duration, TickDuration::fromMicrosPerBeat(400000, 24));
  EXPECT_EQ(rows[24].duration, TickDuration::fromMicrosPerBeat(600000, 24));
  // Tick 101 lies inside row 25: its tempo starts with row 26.
  EXPECT_EQ(rows[25].duration, TickDuration::fromMicrosPerBeat(600000, 24));
  EXPECT_EQ(rows[26].duration, TickDuration::fromMicrosPerBeat(300000, 24));
  EXPECT_EQ(rows.back().duration, TickDuration::fromMicrosPerBeat(300000, 24));
  EXPECT_EQ(rows[0].duration.beatsPerMinute(song.ticksPerBeat), 150);
}

TEST(MidiImport, MakesOneMachinePerChannelThatPlaysNotes) {
  const Song song = import({on(0, 60, 3), on(0, 61, 3), on(10, 50, 0), off(20, 60, 3),
                            off(20, 61, 3), off(30, 50, 0), off(40, 70, 5)});
  ASSERT_EQ(song.machines.size(), 2u);  // channel 6 has only a stray note off
  EXPECT_EQ(song.machines[0].name, "ch4");
  EXPECT_EQ(song.machines[0].tracks, 2);
  EXPECT_EQ(song.machines[1].name, "ch1");
  EXPECT_EQ(song.machines[1].tracks, 1);
  const std::optional<NoteEvent> first = cell(song, 2, 0);  // tick 10 is row 2 and a half
  ASSERT_TRUE(first);
  EXPECT_EQ(first->machine, 1);
  EXPECT_EQ(first->delay, 64);
  EXPECT_EQ(first->velocity, 101);  // 100 of 127 as 128ths
}

TEST(MidiImport, SkipsNotesTheNoteByteCannotHoldWithOneWarning) {
  const Song song =
      import({on(0, 120), on(0, 60), on(4, 127), off(8, 120), off(8, 127), off(8, 60)});
  ASSERT_EQ(song.warnings.size(), 1u);
  EXPECT_EQ(song.warnings[0],
            "m.mid: skipped 2 notes above B-9 (MIDI key 119), which the note byte cannot hold");
  EXPECT_EQ(song.machines[0].tracks, 1);
  EXPECT_THROW(import({on(0, 125), off(5, 125)}), InputError);
  EXPECT_THROW(import({tempo(0, 500000)}), InputError);
}

TEST(MidiImport, PlaysToTheLastEndOfTrackAndHoldsNotesWithoutANoteOff) {
  struct Case {
    std::uint64_t endTick;  // the file's last End of Track
    std::uint64_t rows;     // song rows (4 file ticks each)
  };
  // A note at tick 0 that is never let go, a second one released at tick 40.
  const Case cases[] = {
      {0, 12},     // no trailing time: the rows up to the one after the last event's row
      {40, 12},    // the end of track on the last note off (row 10)
      {400, 100},  // trailing time kept: 100 rows of 4 ticks
      {401, 101},  // a part of a row counts as a row
  };
  for (const Case& c : cases) {
    const Song song = import({on(0, 60), on(8, 64), off(40, 64)}, 96, c.endTick);
    EXPECT_EQ(song.rowCount(), c.rows) << c.endTick;
    // Nothing releases the held note before the end: only the one note off is in the rows.
    int releases = 0;
    for (const test::PlayedRow& row : test::playedRows(song))
      for (const NoteEvent& e : row.row.notes) releases += e.note == noteRelease ? 1 : 0;
    EXPECT_EQ(releases, 1) << c.endTick;
  }
}

TEST(MidiImport, KeepsLongSilencesAsRunsNotRows) {
  // One note, then an end of track 57 hours later at 120 bpm (about 9.8 million rows): the
  // song holds the two rows that say something, not millions of empty ones.
  const std::uint64_t end = 57ull * 3600 * 2 * 96;
  const Song song = import({on(0, 60), off(96, 60)}, 96, end);
  EXPECT_EQ(song.rowCount(), end / 4);
  EXPECT_LE(song.rows.size(), 2u);
  EXPECT_LE(song.play.size(), 4u);
  EXPECT_NEAR(song.seconds(), 57.0 * 3600, 1e-6 * 57 * 3600);
  // A render that long says so before it starts; a song of an hour does not.
  EXPECT_EQ(longRenderNotice(song, 10.0),
            "rendering 57:00:00 of song (9849600 rows) and up to 10 s of tail");
  EXPECT_EQ(longRenderNotice(import({on(0, 60)}, 96, 3600ull * 2 * 96), 10.0), "");
  EXPECT_THROW(import({on(0, 60)}, 96, 40'000'001), InputError);  // past 10000000 rows
}

TEST(MidiImport, TurnsVolumeExpressionAndPanIntoTheChannelsMix) {
  const Song song = import({control(0, 7, 100), control(0, 10, 0), on(0, 60), control(48, 11, 64),
                            control(48, 10, 127), control(96, 7, 127), control(96, 91, 50),
                            off(200, 60), control(10, 7, 30, 5)});
  ASSERT_EQ(song.machines.size(), 1u);  // channel 6 has controllers and no notes
  EXPECT_TRUE(song.panned);
  const auto squared = [](double v) { return v / 127 * v / 127; };
  // What the channel says at its start is where its strip starts.
  EXPECT_DOUBLE_EQ(song.machines[0].level, squared(100));
  EXPECT_DOUBLE_EQ(song.machines[0].pan, -1.0);
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  ASSERT_EQ(rows[12].row.mix.size(), 2u);  // tick 48
  EXPECT_EQ(rows[12].row.mix[0].target, MixTarget::level);
  EXPECT_DOUBLE_EQ(rows[12].row.mix[0].value, squared(100) * squared(64));  // volume x expression
  EXPECT_EQ(rows[12].row.mix[1].target, MixTarget::pan);
  EXPECT_DOUBLE_EQ(rows[12].row.mix[1].value, 1.0);
  ASSERT_EQ(rows[24].row.mix.size(), 1u);  // tick 96: reverb (91) is not the mixer's
  EXPECT_DOUBLE_EQ(rows[24].row.mix[0].value, squared(64));

  // Without a pan controller the song stays mono, and without controllers at unity.
  const Song plain = import({on(0, 60), off(20, 60)});
  EXPECT_FALSE(plain.panned);
  EXPECT_EQ(plain.machines[0].level, 1.0);
}

}  // namespace
}  // namespace vorn
