// The MIDI import under General MIDI: which machines a file makes, with which values, and what
// their rows hold (drum pitches, the hi-hat choke, every instance of a channel in its mix).
#include "cli/midi/midi_import.h"

#include <gtest/gtest.h>

#include "cli/midi/midi_score.h"
#include "cli/play/played_rows.h"
#include "cli/song/note_name.h"
#include "session/gm_drum_kit.h"
#include "session/gm_programs.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

MidiEvent on(std::uint64_t tick, int key, int channel) {
  return MidiEvent{tick, MidiEventKind::noteOn, channel, key, 100, 0};
}
MidiEvent off(std::uint64_t tick, int key, int channel) {
  return MidiEvent{tick, MidiEventKind::noteOff, channel, key, 0, 0};
}
MidiEvent program(std::uint64_t tick, int number, int channel) {
  return MidiEvent{tick, MidiEventKind::program, channel, number, 0, 0};
}
MidiEvent control(std::uint64_t tick, int number, int value, int channel) {
  return MidiEvent{tick, MidiEventKind::controller, channel, number, value, 0};
}

// 96 ticks a quarter: 4 MIDI ticks make one song row.
Song import(std::vector<MidiEvent> events, const GmOptions& gm = GmOptions{}) {
  return importMidi(MidiFile{1, 96, 1, std::move(events), 0}, "m.mid", gm);
}

// Every note event of machine in play order, as (row, event).
std::vector<std::pair<std::size_t, NoteEvent>> eventsOf(const Song& song, int machine) {
  std::vector<std::pair<std::size_t, NoteEvent>> found;
  const std::vector<test::PlayedRow> rows = test::playedRows(song);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const NoteEvent& e : rows[r].row.notes)
      if (e.machine == machine) found.emplace_back(r, e);
  }
  return found;
}

// The line a terminal shows per channel: its patches in the order they first sound, channels in
// order, even where the instances of two channels were made interleaved.
TEST(GmImport, EachChannelNamesThePatchesItGot) {
  const Song song = import({on(0, 60, 0), off(40, 60, 0), on(10, 40, 1), off(30, 40, 1),
                            program(48, 81, 0), on(48, 62, 0), off(96, 62, 0)});
  const std::vector<std::string> expected = {"channel 1: " + gmProgramPatch(0).name + ", Saw Lead",
                                             "channel 2: " + gmProgramPatch(0).name};
  EXPECT_EQ(channelPatches(song), expected);
  const Song plain = import({on(0, 60, 0), off(40, 60, 0)}, GmOptions{false, true, nullptr});
  EXPECT_EQ(channelPatches(plain), std::vector<std::string>{"channel 1: Init"});
}

TEST(GmImport, AProgramChangeStartsAnInstanceWithItsPatchAndTheMixReachesBoth) {
  const Song song = import({control(0, 7, 64, 0), on(0, 60, 0), off(40, 60, 0), program(48, 81, 0),
                            on(48, 62, 0), control(80, 7, 127, 0), off(96, 62, 0)});
  ASSERT_EQ(song.machines.size(), 2u);
  EXPECT_EQ(song.machines[0].name, "ch1-soft-piano");
  EXPECT_EQ(song.machines[0].values, gmProgramPatch(0).values);
  EXPECT_EQ(song.machines[1].name, "ch1-saw-lead");
  EXPECT_EQ(song.machines[1].values, findPatch("Saw Lead")->values);
  for (const MachineSetup& machine : song.machines)
    EXPECT_NEAR(machine.level, (64 / 127.0) * (64 / 127.0), 1e-12);  // CC7 before the notes
  int raised = 0;  // the later CC7 changes both instances of channel 1
  for (const test::PlayedRow& row : test::playedRows(song))
    for (const MixChange& change : row.row.mix) raised += change.value == 1.0 ? 1 : 0;
  EXPECT_EQ(raised, 2);
  const auto lead = eventsOf(song, 1);
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_EQ(lead[0].first, 12u);
  EXPECT_EQ(lead[1].second.note, noteRelease);
}

TEST(GmImport, DrumsPlayAtTheirPitchAndAClosedHatChokesTheOpenHat) {
  // Open hat, then a closed hat two rows later; a kick struck with two different keys.
  const Song song = import({on(0, 46, 9), on(8, 42, 9), off(9, 46, 9), on(16, 35, 9),
                            on(24, 127, 9)});  // 127: beyond the kit, plays its last drum
  ASSERT_EQ(song.machines.size(), 4u);
  EXPECT_EQ(song.machines[0].name, "ch10-open-hat");
  EXPECT_EQ(song.machines[0].values, findPatch("Open Hat")->values);
  EXPECT_EQ(song.machines[1].name, "ch10-closed-hat");
  EXPECT_EQ(song.machines[3].values, findPatch(gmDrum(gmLastDrumKey).patch)->values);
  EXPECT_TRUE(song.warnings.empty());  // a drum channel skips no key
  const auto open = eventsOf(song, 0);
  ASSERT_EQ(open.size(), 2u);  // the hit, and the release when the closed hat sounds
  EXPECT_EQ(open[0].second.note, *noteByteFromMidiKey(gmDrum(46).pitchKey));
  EXPECT_EQ(open[1].first, 2u);
  EXPECT_EQ(open[1].second.note, noteRelease);
  const auto kick = eventsOf(song, 2);
  ASSERT_EQ(kick.size(), 1u);
  EXPECT_EQ(kick[0].second.note, *noteByteFromMidiKey(gmDrum(35).pitchKey));
  EXPECT_EQ(eventsOf(song, 3)[0].second.note, *noteByteFromMidiKey(gmDrum(gmLastDrumKey).pitchKey));
}

// The kit sits under its channel's volume at the kit's level, on the row path and the live path
// alike; a melodic channel with the same controllers keeps its plain level.
TEST(GmImport, TheKitPlaysAtItsLevelUnderTheChannelsVolume) {
  const Song song =
      import({control(0, 7, 100, 9), control(0, 7, 100, 0), on(0, 36, 9), on(0, 60, 0),
              control(48, 7, 127, 9), control(48, 7, 127, 0), off(96, 60, 0)});
  ASSERT_EQ(song.machines.size(), 2u);
  const double volume = (100 / 127.0) * (100 / 127.0);
  const int kit = song.machines[0].midiChannel == 9 ? 0 : 1;
  EXPECT_DOUBLE_EQ(song.machines[kit].level, volume * gmKitLevel);
  EXPECT_DOUBLE_EQ(song.machines[1 - kit].level, volume);
  for (const test::PlayedRow& row : test::playedRows(song))
    for (const MixChange& change : row.row.mix)
      EXPECT_DOUBLE_EQ(change.value, change.machine == kit ? gmKitLevel : 1.0);
  ASSERT_TRUE(song.midi);
  for (std::size_t m = 0; m < 2; ++m) {
    std::vector<double> levels;
    for (const MidiCue& cue : song.midi->cues[m])
      if (cue.kind == MidiCue::Kind::level) levels.push_back(cue.value);
    const double scale = static_cast<int>(m) == kit ? gmKitLevel : 1.0;
    EXPECT_EQ(levels, (std::vector<double>{volume * scale, scale})) << m;
  }
}

TEST(GmImport, DrumHitsTakeTurnsOnTwoTracksAndIgnoreNoteOffs) {
  const Song song = import({on(0, 38, 9), off(2, 38, 9), on(4, 38, 9), on(8, 38, 9)});
  ASSERT_EQ(song.machines.size(), 1u);
  EXPECT_EQ(song.machines[0].tracks, GmRouter::drumTracks);
  const auto hits = eventsOf(song, 0);
  ASSERT_EQ(hits.size(), 3u);  // no release
  EXPECT_EQ(hits[0].second.track, 0);
  EXPECT_EQ(hits[1].second.track, 1);
  EXPECT_EQ(hits[2].second.track, 0);  // the oldest hit's voice again
}

}  // namespace
}  // namespace vorn
