// Whole renders of MIDI files with tempo maps: every note starts at the sample that the file's
// own times give, computed here from the tempo events alone (microseconds per quarter, summed
// exactly), however many tempo changes come before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/host_session.h"
#include "cli/input_error.h"
#include "cli/midi_file.h"
#include "cli/midi_import.h"
#include "session/parameter_layout.h"
#include "tests/cli/midi_bytes.h"

namespace vorn {
namespace {

using namespace vorn::test;

constexpr int ticksPerQuarter = 96;  // four file ticks to one song tick

struct TempoChange {
  std::uint64_t tick;
  std::uint32_t micros;  // per quarter note
};

// Time of file tick t in 1/96 microseconds: the sum of ticks x tempo over the map.
__int128 timeOf(std::uint64_t t, const std::vector<TempoChange>& map) {
  __int128 time = 0;
  std::uint64_t from = 0;
  std::uint32_t micros = 500000;  // 120 bpm before the first change
  for (const TempoChange& change : map) {
    if (change.tick > t) break;
    time += static_cast<__int128>(change.tick - from) * micros;
    from = change.tick;
    micros = change.micros;
  }
  return time + static_cast<__int128>(t - from) * micros;
}

std::int64_t sampleAt(std::uint64_t tick, const std::vector<TempoChange>& map, int rate) {
  return static_cast<std::int64_t>(timeOf(tick, map) * rate / (__int128{ticksPerQuarter} * 1000000));
}

// Where a note at file tick t starts: on the song tick's first sample when t lies on the song's
// grid, else the delay byte's share of that song tick (the machine fires at delay x length / 128).
std::int64_t expectedOnset(std::uint64_t t, const std::vector<TempoChange>& map, int rate) {
  const std::uint64_t row = t / 4;
  const std::int64_t start = sampleAt(row * 4, map, rate);
  const std::int64_t length = sampleAt(row * 4 + 4, map, rate) - start;
  const std::int64_t delay = (static_cast<std::int64_t>(t % 4) * 128 * 2 + 4) / 8;  // nearest
  return start + delay * length / 128;
}

// A type 1 file: the tempo map in one track, the notes (a short A-4 each) in another.
Song songOf(const std::vector<TempoChange>& map, const std::vector<std::uint64_t>& notes) {
  Bytes conductor;
  std::uint64_t now = 0;
  for (const TempoChange& change : map) {
    append(conductor, tempo(static_cast<std::uint32_t>(change.tick - now), change.micros));
    now = change.tick;
  }
  Bytes events;
  now = 0;
  for (const std::uint64_t start : notes) {
    append(events, event(static_cast<std::uint32_t>(start - now), {0x90, 69, 100}));
    append(events, event(8, {0x80, 69, 0}));
    now = start + 8;
  }
  const Bytes file = concat({header(1, 2, ticksPerQuarter), track(conductor), track(events)});
  Song song = importMidi(readMidiFile(file, "map.mid"), "map.mid");
  // Attack 0: a note sounds from its first sample, so the first sound marks the onset exactly.
  const ParameterSlot& attack = *ParameterLayout::linked().findGlobal("Attack");
  for (MachineSetup& machine : song.machines) machine.values[static_cast<std::size_t>(attack.index)] = 0;
  return song;
}

std::vector<float> renderOf(const Song& song, int rate) {
  SessionOptions options;
  options.sampleRate = rate;
  options.tailSeconds = 0.5;
  HostSession session(song, options);
  std::vector<float> samples;
  session.render([&](std::span<const float> s) { samples.insert(samples.end(), s.begin(), s.end()); });
  return samples;
}

std::int64_t firstSound(const std::vector<float>& samples, std::int64_t from) {
  for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(0, from)); i < samples.size(); ++i)
    if (samples[i] != 0.0f) return static_cast<std::int64_t>(i);
  return -1;
}

TEST(TempoMap, NotesStartAtTheSampleTheFileTimesGive) {
  struct Case {
    const char* name;
    int rate;
    std::vector<TempoChange> map;
  };
  std::vector<Case> cases = {
      // 140 bpm for four beats, then 120.
      {"140 then 120 bpm", 44100, {{0, 428571}, {384, 500000}}},
      {"many changes", 48000, {}},
  };
  // Thirty changes, one every three beats, between 52 and 250 bpm with unrelated factors.
  for (std::uint64_t k = 0; k < 30; ++k)
    cases[1].map.push_back({k * 288, static_cast<std::uint32_t>(240000 + (k * 7919) % 900001)});
  for (const Case& c : cases) {
    // A note every 96 file ticks (a beat), every third one off the song's grid.
    std::vector<std::uint64_t> notes;
    const std::uint64_t last = c.map.back().tick + 4 * 96;
    for (std::uint64_t t = 48, k = 0; t < last; t += 96, ++k) notes.push_back(t + (k % 3 == 2 ? 1 : 0));
    const std::vector<float> samples = renderOf(songOf(c.map, notes), c.rate);
    std::int64_t previous = -1;
    for (const std::uint64_t t : notes) {
      const std::int64_t expected = expectedOnset(t, c.map, c.rate);
      ASSERT_GT(expected, previous);
      // Silence from half-way after the previous note up to the onset, sound at the onset.
      const std::int64_t from = previous < 0 ? 0 : (previous + expected) / 2;
      EXPECT_EQ(firstSound(samples, from), expected) << c.name << ", note at file tick " << t;
      previous = expected;
    }
  }
}

TEST(TempoMap, RefusesATempoWhoseTicksAreShorterThanASampleNamingItsByte) {
  // 1 microsecond per quarter: a song tick of 1/24 us, far below one sample. The tempo event
  // in the second track: header 14 bytes, first track 8 + 4 (its end of track), second track's
  // type and length 8, the note's 4 bytes, the delta 1: its meta status at byte 39.
  const Bytes file = concat({header(1, 2, ticksPerQuarter), track({}),
                             track(concat({event(0, {0x90, 69, 100}), tempo(0, 1),
                                           event(96, {0x80, 69, 0})}))});
  const Song song = importMidi(readMidiFile(file, "fast.mid"), "fast.mid");
  SessionOptions options;
  options.sampleRate = 44100;
  try {
    HostSession session(song, options);
    ADD_FAILURE() << "accepted a tick shorter than a sample";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "fast.mid: byte 39: found a tick of 4.16667e-08 s (0.0018375 samples at 44100 Hz), "
              "expected a tick of 1 to 2147483647 samples (a slower tempo)");
  }
}

}  // namespace
}  // namespace vorn
