// The audition phrase as song rows.
#include "cli/patch_audition.h"

#include "cli/song/note_name.h"
#include "session/gm_drum_kit.h"

namespace vorn {
namespace {

constexpr int ticksPerBeat = 4;
constexpr int tempo = 120;     // a row lasts 1/8 s
constexpr int noteRows = 4;    // half a second per single note ...
constexpr int heldRows = 3;    // ... of which it is held for three rows, then released
constexpr int chordRows = 16;  // the chord is held two seconds
constexpr int tracks = 4;

// C, G, C, G, C: root, fifth, octave, twelfth, two octaves, as (octave step, semitone 1..12).
constexpr int climb[][2] = {{0, 1}, {0, 8}, {1, 1}, {1, 8}, {2, 1}};
// C E G B: a major seventh chord, four voices.
constexpr int chord[] = {1, 5, 8, 12};
// A bar of drum hits: rows where a hit starts.
constexpr int hits[] = {0, 4, 8, 10, 12, 16, 20, 22, 24, 26, 28};
constexpr int drumRows = 32;

void pitchedPhrase(int octave, std::vector<SongRow>& rows) {
  for (const auto& [step, semitone] : climb) {
    const std::size_t start = rows.size();
    rows.resize(start + noteRows);
    rows[start].notes.push_back(NoteEvent{0, 0, noteByte(octave + step, semitone), 255, 0});
    rows[start + heldRows].notes.push_back(NoteEvent{0, 0, noteRelease, 255, 0});
  }
  const std::size_t start = rows.size();
  rows.resize(start + chordRows);
  for (int t = 0; t < tracks; ++t) {
    const int note = noteByte(octave + 1, chord[t]);
    rows[start].notes.push_back(NoteEvent{0, t, note, 255, 0});
    rows.back().notes.push_back(NoteEvent{0, t, noteRelease, 255, 0});
  }
}

void drumPhrase(const Patch& patch, std::vector<SongRow>& rows) {
  const int note = noteByteFromMidiKey(gmDrumPitchKey(patch.name).value_or(drumPitchKey))
                       .value_or(noteByte(4, 1));
  rows.resize(drumRows);
  int track = 0;
  for (const int row : hits) {
    // Alternate tracks so that a long decay rings on under the next hit.
    rows[static_cast<std::size_t>(row)].notes.push_back(NoteEvent{0, track, note, 255, 0});
    track = (track + 1) % tracks;
  }
}

}  // namespace

int auditionOctave(const Patch& patch) noexcept {
  if (patch.family == "Bass") return 2;
  if (patch.family == "Leads" || patch.family == "Mallets") return 5;
  return 4;
}

Song auditionSong(const Patch& patch) {
  Song song;
  song.source = patch.name;
  song.ticksPerBeat = ticksPerBeat;
  MachineSetup machine = defaultMachine("audition", tracks);
  machine.values = patch.values;
  song.machines.push_back(std::move(machine));
  song.tempo = TickDuration::fromTempo(tempo, 1, ticksPerBeat);
  song.tempos.push_back(TempoMark{song.tempo, "the audition"});
  if (patch.family == "Drums")
    drumPhrase(patch, song.rows);
  else
    pitchedPhrase(auditionOctave(patch), song.rows);
  song.play.push_back(PlaySpan{0, song.rows.size(), 1, std::nullopt});
  return song;
}

}  // namespace vorn
