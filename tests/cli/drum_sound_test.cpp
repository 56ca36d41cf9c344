// The drum patches ring as long as their descriptions say: each is struck once at the pitch the
// kit plays it at, and the time its level takes to fall 40 dB below its loudest moment is held
// against the length its description gives ("gone in a tenth of a second", "rings for half a
// second", ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/play/host_session.h"
#include "cli/song/note_name.h"
#include "session/gm_drum_kit.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

constexpr int rate = 44100;
constexpr int rowsPerSecond = 8;  // 120 beats a minute, 4 rows a beat
constexpr double seconds = 5.0;   // the longest claim is three seconds

// The lengths the descriptions use, with the range of decay times (to -40 dB) each may stand
// for; they overlap, as words do.
struct Claim {
  const char* words;
  double shortest;  // s
  double longest;   // s
};
constexpr Claim claims[] = {
    {"a tenth of a second", 0.04, 0.2}, {"a fifth of a second", 0.1, 0.35},
    {"a third of a second", 0.2, 0.55}, {"half a second", 0.3, 0.8},
    {"about a second", 0.6, 1.6},       {"a second and a half", 1.1, 2.1},
    {"two to three seconds", 1.8, 3.5},
};

// One stroke of the patch at its kit pitch, mono samples.
std::vector<float> strike(const Patch& patch) {
  Song song;
  song.ticksPerBeat = 4;
  MachineSetup machine = defaultMachine("drum", 1);
  machine.values = patch.values;
  song.machines.push_back(machine);
  song.tempo = TickDuration::fromTempo(120, 1, 4);
  song.tempos.push_back(TempoMark{song.tempo, "one stroke"});
  const int key = gmDrumPitchKey(patch.name).value_or(60);
  SongRow on;
  on.notes.push_back(NoteEvent{0, 0, *noteByteFromMidiKey(key), 255, 0});
  song.rows.push_back(on);
  song.rows.insert(song.rows.end(), static_cast<std::size_t>(seconds * rowsPerSecond) - 1,
                   SongRow{});
  song.play.push_back(PlaySpan{0, song.rows.size(), 1, std::nullopt});
  SessionOptions options;
  options.sampleRate = rate;
  options.tailSeconds = 0.0;
  HostSession session(song, options);
  std::vector<float> samples;
  session.render([&](std::span<const float> block) {
    samples.insert(samples.end(), block.begin(), block.end());
  });
  return samples;
}

// Seconds from the loudest 10 ms window to the first window 40 dB below it.
double decayTime(const std::vector<float>& samples) {
  constexpr std::size_t window = rate / 100;
  std::vector<double> power;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    power.push_back(sum / window);
  }
  const auto loudest = std::max_element(power.begin(), power.end());
  const auto quiet =
      std::find_if(loudest, power.end(), [&](double p) { return p < *loudest * 1e-4; });
  return static_cast<double>(quiet - loudest) * window / rate;
}

TEST(DrumSound, EachDrumDiesAsFastAsItsDescriptionSays) {
  int checked = 0;
  for (const Patch& patch : factoryPatches()) {
    if (patch.family != "Drums") continue;
    for (const Claim& claim : claims) {
      if (patch.description.find(claim.words) == std::string::npos) continue;
      const double decay = decayTime(strike(patch));
      EXPECT_GE(decay, claim.shortest) << patch.name << ": \"" << claim.words << "\"";
      EXPECT_LE(decay, claim.longest) << patch.name << ": \"" << claim.words << "\"";
      ++checked;
    }
  }
  EXPECT_GE(checked, 20);  // most of the kit states its length; a reworded library shows here
}

}  // namespace
}  // namespace vorn
