// Every factory patch sounds, stays finite and below full scale on held four-note chords from
// the lowest octave a song would use to the highest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/play/host_session.h"
#include "cli/song/note_name.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

constexpr int rate = 44100;
constexpr int lowestOctave = 1;   // C-1, 32.7 Hz: the bottom of a bass line
constexpr int highestOctave = 7;  // B-7, 1976 Hz: the top of a lead or a bell
constexpr int heldRows = 12;      // a chord is held 12 rows (1.5 s at 8 rows a second) ...
constexpr int restRows = 6;       // ... then released for 6, so long decays overlap a little

// C E G B, four tracks, at each octave in turn.
Song chordSong(const Patch& patch) {
  Song song;
  song.ticksPerBeat = 4;
  MachineSetup machine = defaultMachine("m", 4);
  machine.values = patch.values;
  song.machines.push_back(machine);
  song.tempo = TickDuration::fromTempo(120, 1, 4);
  song.tempos.push_back(TempoMark{song.tempo, "the chord song"});
  constexpr int chord[] = {1, 5, 8, 12};
  for (int octave = lowestOctave; octave <= highestOctave; ++octave) {
    SongRow on;
    SongRow off;
    for (int t = 0; t < 4; ++t) {
      on.notes.push_back(NoteEvent{0, t, noteByte(octave, chord[t]), 255, 0});
      off.notes.push_back(NoteEvent{0, t, noteRelease, 255, 0});
    }
    song.rows.push_back(on);
    song.rows.insert(song.rows.end(), heldRows, SongRow{});
    song.rows.push_back(off);
    song.rows.insert(song.rows.end(), restRows, SongRow{});
  }
  song.play.push_back(PlaySpan{0, song.rows.size(), 1, std::nullopt});
  return song;
}

class FactoryPatchSound : public testing::TestWithParam<std::string> {};

TEST_P(FactoryPatchSound, ChordsAtEveryOctaveStayFiniteAndBelowFullScale) {
  const Patch* patch = findPatch(GetParam());
  ASSERT_NE(patch, nullptr);
  SessionOptions options;
  options.sampleRate = rate;
  options.tailSeconds = 3.0;
  const Song song = chordSong(*patch);  // the session keeps a pointer to it
  HostSession session(song, options);
  float peak = 0.0f;
  std::size_t nonFinite = 0;
  const RenderReport report = session.render([&](std::span<const float> block) {
    for (const float s : block) {
      if (!std::isfinite(s))
        ++nonFinite;
      else
        peak = std::max(peak, std::abs(s));
    }
  });
  EXPECT_EQ(nonFinite, 0u);
  EXPECT_LT(peak, 1.0f) << "clips: peak " << 20.0 * std::log10(peak) << " dBFS";
  // Quieter than -30 dBFS on a four-note chord is a patch nobody would hear in a mix.
  EXPECT_GT(peak, 0.0316f) << "too quiet: peak " << 20.0 * std::log10(peak) << " dBFS";
  EXPECT_GT(report.frames, report.songFrames - 1);
}

std::vector<std::string> patchNames() {
  std::vector<std::string> names;
  for (const Patch& patch : factoryPatches()) names.push_back(patch.name);
  return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (const char c : info.param)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Library, FactoryPatchSound, testing::ValuesIn(patchNames()), testName);

}  // namespace
}  // namespace vorn
