// The song reader: what good songs become, and the one message each kind of bad line gets.
#include "cli/song/song_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/input_error.h"
#include "cli/play/played_rows.h"
#include "cli/song/note_name.h"

namespace vorn {
namespace {

// Two machines (bass with 2 tracks, lead with 1) on lines 1..6; a test's body starts at line 7.
std::string withHeader(const std::string& body) {
  // The places in the expected messages count from this header, so a line added here shifts them
  // all. The order also fixes the machine indexes: bass is 0 and lead is 1.
  return "tempo 120\nticks-per-beat 4\nmachine bass 2\nend\nmachine lead 1\nend\n" + body;
}

// Positions in a machine's values, and also the parameter number that a change in a row carries.
constexpr int Filter1Cut = 39;
constexpr int Osc1Mode = 1;

TEST(SongFormat, ReadsMachinesRowsAndSequence) {
  const Song song = parseSong(
      "# a song\n"
      "tempo 120\n"
      "ticks-per-beat 4\n"
      "sample-rate 48000\n"
      "\n"
      "machine bass 2\n"
      "  Filter1Cut 9000   # darker\n"
      "end\n"
      "machine lead 1\n"
      "end\n"
      "pattern a\n"
      "  columns bass.1 bass.2 lead.1\n"
      "  C-4 v100 d64 | off | .   bass.Filter1Cut=100 lead.Osc1Mode=3\n"
      "  .\n"
      "  . v20 | A#5 d7 | c#4\n"
      "end\n"
      "pattern b\n"
      "  columns lead.1\n"
      "  off\n"
      "end\n"
      "sequence a*2\n"
      "sequence b\n",
      "s.vsong");
  // Machines keep the order of their definitions, and notes and changes refer to them by that
  // index.
  ASSERT_EQ(song.machines.size(), 2u);
  EXPECT_EQ(song.machines[0].name, "bass");
  EXPECT_EQ(song.machines[0].tracks, 2);
  // The trailing comment on the parameter line is dropped before the value is read.
  EXPECT_EQ(song.machines[0].values[Filter1Cut], 9000);
  EXPECT_EQ(song.machines[1].values[Filter1Cut], 32767);  // the table's default
  EXPECT_EQ(song.sampleRate, 48000);
  EXPECT_EQ(song.ticksPerBeat, 4);
  // Unrolls the sequence, so an index below is the n-th row played and not a row of the stored
  // patterns.
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  ASSERT_EQ(rows.size(), 7u);  // a twice (3 rows), then b (1 row)
  EXPECT_EQ(song.rowCount(), 7u);
  EXPECT_EQ(rows[0].duration, (TickDuration{1, 8}));  // 60 / (120 * 4) s

  const SongRow& first = rows[0].row;
  // Events follow the order of the columns, and each takes its machine and track from its column,
  // with tracks counted from 0: bass.2 becomes machine 0, track 1.
  ASSERT_EQ(first.notes.size(), 2u);  // the empty lead cell sends nothing
  EXPECT_EQ(first.notes[0].machine, 0);
  EXPECT_EQ(first.notes[0].track, 0);
  // A note byte holds the octave in its high four bits and the semitone, counted from 1, in the
  // low four: C-4 is 4 * 16 + 1 = 0x41.
  EXPECT_EQ(first.notes[0].note, 0x41);
  EXPECT_EQ(first.notes[0].velocity, 100);
  EXPECT_EQ(first.notes[0].delay, 64);
  EXPECT_EQ(first.notes[1].track, 1);
  EXPECT_EQ(first.notes[1].note, noteRelease);
  // 255 stands for a cell without a velocity. It cannot clash with a written one, because vN stops
  // at 128.
  EXPECT_EQ(first.notes[1].velocity, 255);
  ASSERT_EQ(first.changes.size(), 2u);
  // Changes keep the order in which the row writes them, bass first and then lead.
  EXPECT_EQ(first.changes[0].machine, 0);
  EXPECT_EQ(first.changes[0].parameter, Filter1Cut);
  EXPECT_EQ(first.changes[0].value, 100);
  EXPECT_EQ(first.changes[1].machine, 1);
  EXPECT_EQ(first.changes[1].parameter, Osc1Mode);

  // A lone '.' is a whole row of silence: it needs no cell per column, unlike a row that holds any
  // note.
  EXPECT_TRUE(rows[1].row.notes.empty());
  const SongRow& third = rows[2].row;
  ASSERT_EQ(third.notes.size(), 3u);
  EXPECT_EQ(third.notes[0].note, noteNone);  // a velocity on its own reaches the voice
  EXPECT_EQ(third.notes[0].velocity, 20);
  // A# is the eleventh semitone, so octave 5 gives 0x5B.
  EXPECT_EQ(third.notes[1].note, 0x5B);
  EXPECT_EQ(third.notes[1].delay, 7);
  // Lower-case note letters are accepted: c#4 gives the same byte as C#4 would.
  EXPECT_EQ(third.notes[2].note, 0x42);
  EXPECT_EQ(third.notes[2].machine, 1);
  // Two notes tell the first row of a from its second, which has none, and its third, which has
  // three, so the repeat did start over.
  EXPECT_EQ(rows[3].row.notes.size(), 2u);  // the second pass of a
  ASSERT_EQ(rows[6].row.notes.size(), 1u);
  EXPECT_EQ(rows[6].row.notes[0].note, noteRelease);
}

TEST(SongFormat, AcceptsCrlfDecimalTempoAndBareChangesWithOneMachine) {
  const Song song = parseSong(
      "tempo 87.5\r\nticks-per-beat 4\r\nmachine solo 1\r\nend\r\n"
      "pattern p\r\n  columns solo.1\r\n  C#4 Filter1Cut=5\r\nend\r\nsequence p\r\n",
      "s.vsong");
  // 87.5 * 4 is 350 ticks a minute, and 60/350 reduces to 6/35. Holding the tick as a fraction
  // keeps a decimal tempo exact.
  EXPECT_EQ(song.tempo, (TickDuration{6, 35}));  // 60 / (87.5 * 4) s
  // The beats come back as a whole number, so 87.5 is rounded up to 88.
  EXPECT_EQ(song.tempo.beatsPerMinute(song.ticksPerBeat), 88);
  ASSERT_EQ(song.rows[0].notes.size(), 1u);
  EXPECT_EQ(song.rows[0].notes[0].note, 0x42);
  // The change names no machine, which is allowed only because the song has one. The table of bad
  // songs below refuses the same form with two machines. Its value ends at a carriage return,
  // which must not count as part of the number.
  ASSERT_EQ(song.rows[0].changes.size(), 1u);
  EXPECT_EQ(song.rows[0].changes[0].value, 5);
}

TEST(NoteName, ParsesAndNamesNoteBytes) {
  struct Case {
    const char* text;
    int byte;  // -1: not a note
  };
  // The refused names cover sharps that do not exist (E# and B#, though F and C sound the same), a
  // missing dash, an octave of two digits, a letter past G and a wrong separator. B-9 is the
  // highest name: semitone 12 gives the low digit C.
  const Case cases[] = {{"C-0", 0x01}, {"C-4", 0x41}, {"a#5", 0x5B}, {"B-9", 0x9C},
                        {"G#3", 0x39}, {"E#4", -1},   {"B#2", -1},   {"C4", -1},
                        {"C-10", -1},  {"H-4", -1},   {"C+4", -1}};
  for (const Case& c : cases) {
    const std::optional<int> byte = parseNoteName(c.text);
    EXPECT_EQ(byte.value_or(-1), c.byte) << c.text;
    // Names are written with capitals, so only those spelled that way come back unchanged; a#5
    // would return as A#5.
    if (byte && c.text[0] >= 'A' && c.text[0] <= 'Z') {
      EXPECT_EQ(noteName(*byte), c.text);
    }
  }
  EXPECT_EQ(noteName(noteRelease), "off");
  // MIDI key n has note number n: octave n / 12, semitone n % 12 + 1.
  EXPECT_EQ(noteByteFromMidiKey(69).value_or(-1), 0x5A);
  // The keys run from C-0 to B-9. Key 119 is 9 * 12 + 11, so octave 9 and semitone 12, or 0x9C;
  // key 120 would need octave 10, which a note name cannot write.
  EXPECT_EQ(noteByteFromMidiKey(0).value_or(-1), 0x01);
  EXPECT_EQ(noteByteFromMidiKey(119).value_or(-1), 0x9C);
  EXPECT_FALSE(noteByteFromMidiKey(120).has_value());
}

TEST(SongFormat, ReadsMixerSettingsAndTempoChanges) {
  const Song song = parseSong(
      "tempo 120\nticks-per-beat 4\nmachine bass 1\n  level -6.5\n  pan -25\nend\n"
      "machine lead 1\nend\n"
      "pattern a\n  columns bass.1 lead.1\n  C-4 | C-5  lead.level=3 lead.pan=100\n"
      "  . | .  tempo=90.5 bass.level=0\nend\n"
      "sequence a tempo=60 a*3\n",
      "s.vsong");
  // Levels are written in dB but stored as a gain, 10 to the power dB / 20: -6.5 dB becomes about
  // 0.473. Pan is divided by 100, so -25 becomes -0.25.
  EXPECT_DOUBLE_EQ(song.machines[0].level, std::pow(10.0, -6.5 / 20));
  EXPECT_DOUBLE_EQ(song.machines[0].pan, -0.25);
  EXPECT_EQ(song.machines[1].level, 1.0);  // unset: unity, exactly
  EXPECT_EQ(song.machines[1].pan, 0.0);
  EXPECT_TRUE(song.panned);
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  // Pattern a has two rows and is played once and then three times, which makes eight.
  ASSERT_EQ(rows.size(), 8u);
  // Level and pan changes go in the row's mix list, apart from the parameter changes, again in the
  // order written.
  ASSERT_EQ(rows[0].row.mix.size(), 2u);
  EXPECT_EQ(rows[0].row.mix[0].machine, 1);
  EXPECT_EQ(rows[0].row.mix[0].target, MixTarget::level);
  EXPECT_DOUBLE_EQ(rows[0].row.mix[0].value, std::pow(10.0, 3.0 / 20));
  EXPECT_EQ(rows[0].row.mix[1].target, MixTarget::pan);
  EXPECT_EQ(rows[0].row.mix[1].value, 1.0);
  EXPECT_EQ(rows[1].row.mix[0].value, 1.0);  // 0 dB is exactly unity
  // 120 bpm, 90.5 from the second row on, 60 at the second pass, 90.5 again from its second row.
  const TickDuration at120 = TickDuration::fromTempo(120, 1, 4);
  // The tempo is passed as a fraction, 905/10, so that 90.5 needs no rounding.
  const TickDuration at90 = TickDuration::fromTempo(905, 10, 4);
  const TickDuration at60 = TickDuration::fromTempo(60, 1, 4);
  // The sequence's 60 applies once, before the first of the three repeats. The row change then
  // sets 90.5 in that pass, and nothing restores 60 for the passes after it.
  const TickDuration expected[] = {at120, at90, at60, at90, at90, at90, at90, at90};
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].duration, expected[r]) << r;
  // One row at 120, six at 90.5 and one at 60. The divisors are ticks per minute, bpm * 4: 480,
  // 362 and 240.
  EXPECT_DOUBLE_EQ(song.seconds(), (60.0 / 480) + 6 * (60.0 / 362) + (60.0 / 240));
  // The header's tempo and the three changes, each with its place.
  ASSERT_EQ(song.tempos.size(), 3u);
  // The column is that of the number, not of the word tempo. A change is listed once for its place
  // in the text, although the 90.5 here is played in every pass.
  EXPECT_EQ(song.tempos[0].where, "s.vsong:1:7");
  EXPECT_EQ(song.tempos[1].where, "s.vsong:12:16");
  EXPECT_EQ(song.tempos[2].where, "s.vsong:14:18");

  // A pan line alone makes the song stereo, even in the middle; without one it stays mono.
  EXPECT_TRUE(parseSong(withHeader("machine pad 1\n  pan 0\nend\npattern a\n  columns pad.1\n"
                                   "  C-4\nend\nsequence a\n"),
                        "s")
                  .panned);
  // The header's machines set no pan, and neither does this pattern, so the flag stays off.
  EXPECT_FALSE(
      parseSong(withHeader("pattern a\n  columns bass.1\n  C-4\nend\nsequence a\n"), "s").panned);
}

TEST(SongFormat, KeepsEachPatternOnceHoweverLongTheSequence) {
  // 1000 rows played 9999 times: ten million rows in the memory of a thousand.
  const auto songOf = [](int rows) {
    // The rows alternate between a note and its release, so each one holds an event and none is an
    // empty row.
    std::string text = withHeader("pattern a\n  columns bass.1\n");
    for (int r = 0; r < rows; ++r) text += r % 2 == 0 ? "  C-4\n" : "  off\n";
    return text + "end\nsequence a*9999\n";
  };
  const Song song = parseSong(songOf(1000), "s");
  // rowCount() counts rows as played, 1000 * 9999, while rows holds each pattern row once. With
  // 1001 rows the product is 10,008,999, which is over the limit.
  EXPECT_EQ(song.rowCount(), 9'999'000u);
  EXPECT_EQ(song.rows.size(), 1000u);
  // A repeat is kept as a count in a single span, so a larger count adds no memory.
  EXPECT_EQ(song.play.size(), 1u);
  EXPECT_DOUBLE_EQ(song.seconds(), 9'999'000 / 8.0);
  // 1001 rows 9999 times pass the ten million.
  EXPECT_THROW(parseSong(songOf(1001), "s"), InputError);
}

// A song text and the complete error it must give. Both tests that use it compare the whole
// message, so any change of wording in the reader has to be made here too.
struct BadSong {
  std::string text;
  std::string message;
};

TEST(SongFormat, RejectsBadLinesWithFileLineColumnFoundAndExpected) {
  const std::string p = "pattern a\n  columns bass.1 bass.2 lead.1\n";  // lines 7 and 8
  // Columns count from 1 and include the indent: in '  C-4 v129' the number starts at 8, after the
  // v. A missing value is reported one past the end of its line, and a missing 'end' or section at
  // column 1 of the line after the last. Each text should hold a single mistake, since reading
  // stops at the first error.
  const BadSong cases[] = {
      {"tempi 120\n",
       "s:1:1: found 'tempi', expected tempo, ticks-per-beat, sample-rate, machine, pattern or "
       "sequence"},
      {"tempo 120 fast\n", "s:1:11: found 'fast', expected end of line"},
      {"tempo 0\n",
       "s:1:7: found '0', expected beats per minute above 0 and up to 1000 (at "
       "most three decimals)"},
      {withHeader("tempo 100\n"), "s:7:1: found 'tempo', expected one 'tempo' line only"},
      {withHeader("machine pad 21\n"), "s:7:13: found '21', expected a track count in 1..20"},
      {withHeader("machine bass 1\n"), "s:7:9: found 'bass', expected a name not used before"},
      {withHeader("machine pad 1\n  Filter1Cutt 9000\nend\n"),
       "s:8:3: found unknown parameter 'Filter1Cutt', expected a parameter name as 'vorn "
       "params' lists it (did you mean 'Filter1Cut'?)"},
      {withHeader("machine pad 1\n  Filter1Cut 40000\nend\n"),
       "s:8:14: found '40000', expected a value of Filter1Cut in 0..32767"},
      {withHeader("machine pad 1\n  Filter1Cut loud\nend\n"),
       "s:8:14: found 'loud', expected a whole number: a value of Filter1Cut in 0..32767"},
      {withHeader("machine pad 1\n  Filter1Cut\nend\n"),
       "s:8:13: found end of line, expected a raw value for 'Filter1Cut'"},
      {withHeader("machine pad 1\n  Note 65\nend\n"),
       "s:8:3: found track parameter 'Note', expected a global parameter (notes, velocities "
       "and delays go in pattern cells)"},
      {withHeader(p + "  H-4 | . | .\nend\n"),
       "s:9:3: found 'H-4', expected a note (C-4, A#5), off or '.'"},
      {withHeader(p + "  . | E#4 | .\nend\n"),
       "s:9:7: found 'E#4', expected a note (C-4, A#5), off or '.'"},
      {withHeader(p + "  C-4 | .\nend\n"),
       "s:9:3: found a row of 2 cells, expected 3 cells separated by '|', one per column"},
      {withHeader(p + "  C-4 v129 | . | .\nend\n"),
       "s:9:8: found '129', expected a velocity in 0..128"},
      {withHeader(p + "  C-4 d128 | . | .\nend\n"),
       "s:9:8: found '128', expected a delay in 128ths of a tick in 0..127"},
      {withHeader(p + "  . d10 | . | .\nend\n"),
       "s:9:3: found '.', expected a note or off before a delay"},
      {withHeader(p + "  C-4 x | . | .\nend\n"),
       "s:9:7: found 'x', expected a velocity vN, a delay dN or '|'"},
      {withHeader(p + "  C-4 | . | . bass.filter1cut=5\nend\n"),
       "s:9:20: found unknown parameter 'filter1cut', expected a parameter name as 'vorn "
       "params' lists it (did you mean 'Filter1Cut'?)"},
      {withHeader(p + "  C-4 | . | . lead.Osc1Mode=129\nend\n"),
       "s:9:29: found '129', expected a value of Osc1Mode in 0..128"},
      {withHeader(p + "  C-4 | . | . Osc1Mode=1\nend\n"),
       "s:9:15: found 'Osc1Mode=1', expected a change machine.Name=value (the song has "
       "several machines)"},
      {withHeader(p + "  C-4 | . | . drums.Osc1Mode=1\nend\n"),
       "s:9:15: found unknown machine 'drums', expected the name of a machine defined above"},
      {withHeader("pattern a\n  columns bas.1\n"),
       "s:8:11: found unknown machine 'bas', expected the name of a machine defined above"},
      {withHeader("pattern a\n  columns bass.3\n"),
       "s:8:16: found '3', expected a track of bass in 1..2"},
      {withHeader("pattern a\n  columns bass.1 bass.1\n"),
       "s:8:18: found 'bass.1', expected each column once"},
      {withHeader("pattern a\nend\n"), "s:8:1: found 'end', expected at least one row"},
      {withHeader(p + "  C-4 | . | .\n"),
       "s:10:1: found end of file, expected 'end' closing pattern a"},
      {withHeader(p + "  C-4 | . | .\nend\nsequence a b\n"),
       "s:11:12: found unknown pattern 'b', expected the name of a pattern defined above"},
      {withHeader(p + "  C-4 | . | .\nend\nsequence a*0\n"),
       "s:11:12: found '0', expected a repeat count in 1..9999"},
      {withHeader(p + "  C-4 | . | .\nend\n"),
       "s:11:1: found end of file, expected a 'sequence' line"},
      {"ticks-per-beat 4\nmachine m 1\nend\n", "s:4:1: found end of file, expected a 'tempo' line"},
      {withHeader("machine pad 1\n  level 13\nend\n"),
       "s:8:9: found '13', expected a level in dB from -96 to 12 (at most three decimals)"},
      {withHeader("machine pad 1\n  pan left\nend\n"),
       "s:8:7: found 'left', expected a pan from -100 (left) to 100 (right) (at most three "
       "decimals)"},
      {withHeader("machine pad 1\n  pan\nend\n"),
       "s:8:6: found end of line, expected a pan from -100 to 100"},
      {withHeader(p + "  C-4 | . | . bass.pan=-101\nend\n"),
       "s:9:24: found '-101', expected a pan from -100 (left) to 100 (right) (at most three "
       "decimals)"},
      {withHeader(p + "  C-4 | . | . level=-3\nend\n"),
       "s:9:15: found 'level=-3', expected a change machine.Name=value (the song has several "
       "machines)"},
      {withHeader(p + "  C-4 | . | . tempo=0\nend\n"),
       "s:9:21: found '0', expected beats per minute above 0 and up to 1000 (at most three "
       "decimals)"},
      {withHeader(p + "  C-4 | . | . tempo=90 tempo=91\nend\n"),
       "s:9:24: found 'tempo=91', expected one tempo=BPM per row"},
      {withHeader(p + "  C-4 | . | .\nend\nsequence a tempo=1000.5\n"),
       "s:11:18: found '1000.5', expected beats per minute above 0 and up to 1000 (at most "
       "three decimals)"},
      {withHeader("\x01\x02garbage\n"),
       "s:7:1: found '\\x01\\x02garbage', expected tempo, ticks-per-beat, sample-rate, machine, "
       "pattern or sequence"},
  };
  for (const BadSong& c : cases) {
    try {
      parseSong(c.text, "s");
      // Without this a bad song that is accepted would pass, because the comparison sits in the
      // handler.
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(SongFormat, RowLimitsStopTheReadingWhereTheyAreCrossed) {
  // With a limit of 10 rows: the eleventh row held is refused on its own line, and the sequence
  // at the word that takes it past the limit, not at the end of the file.
  const SongLimits limits{10};
  const auto rows = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "  C-4 | . | .\n";
    return text;
  };
  const std::string p = "pattern a\n  columns bass.1 bass.2 lead.1\n";  // lines 7 and 8
  // This pattern has a single column, so its rows are written with one cell each.
  const std::string q = "pattern b\n  columns lead.1\n";
  const BadSong cases[] = {
      {withHeader(p + rows(12) + "end\nsequence a\n"),
       "s:19:3: found 'C-4', expected at most 10 rows"},
      {withHeader(p + rows(6) + "end\n" + q + "  C-4\n  C-4\n  C-4\n  C-4\n  C-4\nend\n"),
       "s:22:3: found 'C-4', expected at most 10 rows"},
      {withHeader(p + rows(3) + "end\nsequence a*2 a a*2 a\n"),
       "s:13:16: found a sequence of 15 rows so far, expected at most 10 rows"},
  };
  for (const BadSong& c : cases) {
    try {
      parseSong(c.text, "s", limits);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      // The line and column in the message are what prove that reading stopped at the crossing and
      // not later.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Exactly at the limit, both ways, is a song.
  const Song song = parseSong(withHeader(p + rows(5) + "end\nsequence a*2\n"), "s", limits);
  // Five rows held and ten played here, then ten held and ten played: the limit itself is still
  // allowed for both counts.
  EXPECT_EQ(song.rowCount(), 10u);
  EXPECT_EQ(parseSong(withHeader(p + rows(10) + "end\nsequence a\n"), "s", limits).rowCount(), 10u);
}

}  // namespace
}  // namespace vorn
