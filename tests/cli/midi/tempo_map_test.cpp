// Whole renders of MIDI files with tempo maps: every note starts at the sample nearest the time
// that the file's own tempo events give, computed here from them alone (microseconds per
// quarter, summed exactly), however many tempo changes come before it or inside its beat.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/input_error.h"
#include "cli/midi/midi_file.h"
#include "cli/midi/midi_import.h"
#include "cli/play/host_session.h"
#include "session/parameter_layout.h"
#include "tests/cli/midi/midi_bytes.h"

namespace vorn {
namespace {

using namespace vorn::test;

constexpr int ticksPerQuarter = 480;

struct TempoChange {
  std::uint64_t tick;
  std::uint32_t micros;  // per quarter note
};

// Time of file tick t in 1/480 microseconds: the sum of ticks x tempo over the map.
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

// The sample nearest to tick t's time (a half rounds up).
std::int64_t expectedOnset(std::uint64_t t, const std::vector<TempoChange>& map, int rate) {
  const __int128 unit = __int128{ticksPerQuarter} * 1000000;
  return static_cast<std::int64_t>((2 * timeOf(t, map) * rate + unit) / (2 * unit));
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
    append(events, event(20, {0x80, 69, 0}));
    now = start + 20;
  }
  const Bytes file = concat({header(1, 2, ticksPerQuarter), track(conductor), track(events)});
  Song song = importMidi(readMidiFile(file, "map.mid"), "map.mid", GmOptions{false, true, nullptr});
  // Attack 0: a note sounds from its first sample, so the first sound marks the onset exactly.
  const ParameterSlot& attack = *ParameterLayout::linked().findGlobal("Attack");
  for (MachineSetup& machine : song.machines)
    machine.values[static_cast<std::size_t>(attack.index)] = 0;
  return song;
}

std::vector<float> renderOf(const Song& song, int rate) {
  SessionOptions options;
  options.sampleRate = rate;
  options.tailSeconds = 0.5;
  options.channels = 1;
  options.effects = false;  // the notes' starts, without a reverb's tail between them
  HostSession session(song, options);
  std::vector<float> samples;
  session.render(
      [&](std::span<const float> s) { samples.insert(samples.end(), s.begin(), s.end()); });
  return samples;
}

std::int64_t firstSound(const std::vector<float>& samples, std::int64_t from) {
  for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(0, from)); i < samples.size(); ++i)
    if (samples[i] != 0.0f) return static_cast<std::int64_t>(i);
  return -1;
}

// A random map: changes at random ticks (count of them in the span), 250,000-1,200,000 us per
// quarter; one note in every beat at a random tick of its first half, some of them on a change.
struct RandomMap {
  std::vector<TempoChange> map;
  std::vector<std::uint64_t> notes;
};

RandomMap randomMap(std::uint32_t seed, int beats, int changes) {
  std::mt19937_64 random(seed);
  const std::uint64_t span = static_cast<std::uint64_t>(beats) * ticksPerQuarter;
  std::set<std::uint64_t> ticks;
  while (ticks.size() < static_cast<std::size_t>(changes)) ticks.insert(random() % span);
  RandomMap result;
  for (const std::uint64_t tick : ticks)
    result.map.push_back({tick, static_cast<std::uint32_t>(250000 + random() % 950001)});
  for (int b = 0; b < beats; ++b) {
    const std::uint64_t beat = static_cast<std::uint64_t>(b) * ticksPerQuarter;
    const auto change = ticks.lower_bound(beat);
    const bool onChange = b % 4 == 3 && change != ticks.end() && *change < beat + 200;
    result.notes.push_back(onChange ? *change : beat + random() % 200);
  }
  return result;
}

TEST(TempoMap, NotesStartAtTheSampleNearestTheFileTimes) {
  struct Case {
    const char* name;
    int rate;
    int beats;
    int changes;
  };
  const Case cases[] = {
      {"one change in a beat", 44100, 40, 40},
      {"thousands of changes", 48000, 300, 3000},
      {"a change on most ticks of a beat", 96000, 6, 2500},
  };
  for (const Case& c : cases) {
    const RandomMap random = randomMap(static_cast<std::uint32_t>(c.changes), c.beats, c.changes);
    const std::vector<float> samples = renderOf(songOf(random.map, random.notes), c.rate);
    std::int64_t previous = -1;
    for (const std::uint64_t t : random.notes) {
      const std::int64_t expected = expectedOnset(t, random.map, c.rate);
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
  const Bytes file =
      concat({header(1, 2, ticksPerQuarter), track({}),
              track(concat({event(0, {0x90, 69, 100}), tempo(0, 1), event(96, {0x80, 69, 0})}))});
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
