// The play loop against the real machine: notes start at the sample their tick and delay give,
// tick lengths carry their fractions, the tail rings out, and a render repeats exactly wherever
// and beside whatever it runs.
#include "cli/play/host_session.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/input_error.h"
#include "cli/play/allowed_processors.h"
#include "cli/song/song_format.h"

namespace vorn {
namespace {

constexpr int rate = 44100;

// One machine with a fast attack so that a note is heard from its first samples.
std::string songText(const std::string& tempo, int ticksPerBeat, const std::string& rows,
                     const std::string& patch = "") {
  return "tempo " + tempo + "\nticks-per-beat " + std::to_string(ticksPerBeat) +
         "\nmachine m 2\n  Attack 0\n  Decay 40\n  Sustain 100\n  Release 10\n" + patch +
         "end\npattern p\n  columns m.1 m.2\n" + rows + "end\nsequence p\n";
}

std::string rowsWith(int count, int at, const std::string& cell) {
  std::string rows;
  for (int r = 0; r < count; ++r) rows += r == at ? "  " + cell + " | .\n" : "  .\n";
  return rows;
}

struct Rendered {
  std::vector<float> samples;
  RenderReport report;
};

Rendered render(const Song& song, SessionOptions options = {}) {
  if (options.sampleRate == SessionOptions{}.sampleRate) options.sampleRate = rate;
  HostSession session(song, options);
  Rendered out;
  out.report = session.render([&out](std::span<const float> s) {
    out.samples.insert(out.samples.end(), s.begin(), s.end());
  });
  return out;
}

std::int64_t firstSound(const std::vector<float>& samples, std::int64_t from = 0) {
  for (auto i = static_cast<std::size_t>(from); i < samples.size(); ++i)
    if (samples[i] != 0.0f) return static_cast<std::int64_t>(i);
  return -1;
}

// Start of tick k when every tick carries the fraction of the one before: floor(k * exact).
std::int64_t tickStart(std::int64_t k, const TickDuration& d) {
  return k * rate * d.numerator / d.denominator;
}

TEST(HostSession, StartsANoteAtTheSampleOfItsTickAndDelay) {
  struct Case {
    const char* tempo;
    int ticksPerBeat;
    int row;
    int delay;
  };
  const Case cases[] = {
      {"125", 4, 0, 0},   // 5292 samples per tick, no fraction
      {"125", 4, 3, 64},  // half a tick in: 2646 samples
      {"133", 6, 1, 1},   // 3315.79 samples per tick: the fraction carries
      {"133", 6, 95, 0},  // 95 ticks of carry (about 75 samples) before the note
      {"133", 6, 40, 127}, {"97.5", 3, 7, 33},
  };
  for (const Case& c : cases) {
    const std::string delay = c.delay > 0 ? " d" + std::to_string(c.delay) : "";
    const Song song = parseSong(
        songText(c.tempo, c.ticksPerBeat, rowsWith(c.row + 2, c.row, "C-5" + delay)), "t");
    const TickDuration tick = song.tempo;
    const std::int64_t start = tickStart(c.row, tick);
    const std::int64_t length = tickStart(c.row + 1, tick) - start;
    const std::int64_t expected = start + c.delay * length / 128;
    const Rendered out = render(song);
    // Silence up to the trigger sample, sound from the trigger sample on.
    EXPECT_EQ(firstSound(out.samples), expected) << c.tempo << " row " << c.row << " d" << c.delay;
  }
}

TEST(HostSession, CarriesTheFractionOfEveryTickSoTheTempoHolds) {
  // 133 bpm, 6 ticks per beat: 3315.789... samples per tick. 1000 ticks must last
  // floor(1000 * 44100 * 60 / 798) = 3315789 samples, not 1000 * 3315.
  const Song song = parseSong(songText("133", 6, rowsWith(1000, -1, "")), "t");
  SessionOptions options;
  options.tailSeconds = 0.0;
  const Rendered out = render(song, options);
  EXPECT_EQ(out.report.songFrames, 3315789);
  EXPECT_EQ(out.report.frames, 3315789);
  EXPECT_EQ(out.report.peak, 0.0f);
}

TEST(HostSession, RingsOutReleasesAfterTheLastRowAndStopsAtSilence) {
  // A held note: the end of the song releases it (Release 60, some tenths of a second).
  const std::string rows = "  C-5 | E-5\n" + rowsWith(3, -1, "");
  const Song song = parseSong(songText("120", 4, rows, "  Release 60\n"), "t");
  const Rendered out = render(song);
  const std::int64_t songFrames = tickStart(4, song.tempo);
  EXPECT_EQ(out.report.songFrames, songFrames);
  EXPECT_GT(out.report.frames, songFrames + rate / 20);  // the release went on
  EXPECT_LT(out.report.frames, songFrames + 10 * rate);  // and ended before the limit
  EXPECT_FALSE(out.report.tailCut);
  // The render stops at the first silent block: the last one still holds sound.
  const std::vector<float> last(out.samples.end() - SessionOptions::maxBlockSize,
                                out.samples.end());
  EXPECT_GE(firstSound(last), 0);

  // A release longer than the tail is cut at the limit.
  const Song slow = parseSong(songText("120", 4, rows, "  Release 120\n"), "t");
  SessionOptions options;
  options.tailSeconds = 0.25;
  const Rendered cut = render(slow, options);
  EXPECT_TRUE(cut.report.tailCut);
  EXPECT_EQ(cut.report.frames, songFrames + rate / 4);
}

TEST(HostSession, SumsTheMachinesAndScalesFullScaleToOne) {
  const std::string one = songText("120", 4, "  C-5 | .\n  .\n  off | .\n");
  // The same machine twice with the same notes: exactly twice the samples of one.
  std::string two = one;
  two.replace(two.find("pattern"), 0,
              "machine n 2\n  Attack 0\n  Decay 40\n  Sustain 100\n"
              "  Release 10\nend\n");
  two.replace(two.find("columns m.1 m.2"), 15, "columns m.1 n.1");
  two.replace(two.find("  C-5 | .\n"), 10, "  C-5 | C-5\n");
  two.replace(two.find("  off | .\n"), 10, "  off | off\n");
  const Rendered single = render(parseSong(one, "one"));
  const Rendered pair = render(parseSong(two, "two"));
  ASSERT_EQ(single.samples.size(), pair.samples.size());
  ASSERT_GT(single.report.peak, 0.0f);
  EXPECT_LT(single.report.peak, 2.0f);  // machine units would be thousands
  for (std::size_t i = 0; i < single.samples.size(); ++i)
    ASSERT_EQ(pair.samples[i], 2.0f * single.samples[i]) << i;
}

TEST(HostSession, TempoChangesInRowsAndTheSequenceMoveEveryLaterNote) {
  // Pattern p: 8 rows, a note in row 0 and row 5; row 3 sets 97.5 bpm. The sequence plays p at
  // 120, changes to 141.25 and plays p twice. A tempo holds until the next change: the second
  // of the two passes starts at the 97.5 its first pass ended with.
  const std::string text =
      "tempo 120\nticks-per-beat 4\nmachine m 1\n  Attack 0\n  Release 0\nend\n"
      "pattern p\n  columns m.1\n  C-5\n  off\n  .\n  . tempo=97.5\n  .\n  E-5\n  off\n  .\nend\n"
      "sequence p tempo=141.25 p*2\n";
  const Song song = parseSong(text, "t.vsong");
  ASSERT_EQ(song.rowCount(), 24u);
  // Each row's length in seconds, as 60 / (bpm x 4) with the bpm in thousandths: the times
  // summed as an exact fraction over 60000 / 4.
  std::vector<long long> bpmMilli;
  for (int pass = 0; pass < 3; ++pass)
    for (int r = 0; r < 8; ++r)
      bpmMilli.push_back(r >= 3 || pass == 2 ? 97500 : pass == 0 ? 120000 : 141250);
  const auto startOf = [&](std::size_t row) {
    // seconds = sum 60000 / (bpmMilli x 4); the common denominator is the product of the
    // distinct tempos, small enough here for 128 bits.
    __int128 numerator = 0;
    const __int128 denominator = __int128{120000} * 97500 * 141250 * 4;
    for (std::size_t r = 0; r < row; ++r)
      numerator += __int128{60000} * (denominator / (bpmMilli[r] * 4));
    return static_cast<std::int64_t>(numerator * rate / denominator);
  };
  const Rendered out = render(song);
  std::int64_t released = 0;  // where the previous note was let go
  for (const std::size_t row : {0u, 5u, 8u, 13u, 16u, 21u}) {
    // Silence from half-way between the previous note off and this note, sound at the note.
    EXPECT_EQ(firstSound(out.samples, (released + startOf(row)) / 2), startOf(row)) << row;
    released = startOf(row + 1);
  }
  EXPECT_EQ(out.report.songFrames, startOf(24));
}

// Four machines with different patches and parameter sweeps (wave shapes that need new tables
// as they play), one of them panned: the mix is stereo and every instance's share must land in
// the same place in the same order.
Song fourMachineSong() {
  std::string text = "tempo 131\nticks-per-beat 4\n";
  const char* patches[] = {"  Osc1Mode 64\n  Filter1Cut 9000\n", "  Osc2Mix 12000\n  pan -40\n",
                           "  Osc1Shift 3000\n  level -3\n", "  Osc1Shape 12000\n"};
  for (int m = 0; m < 4; ++m)
    text += "machine m" + std::to_string(m) + " 2\n" + patches[m] + "end\n";
  text +=
      "pattern p\n  columns m0.1 m1.1 m2.1 m3.1 m3.2\n"
      "  C-4 | E-4 | G-4 | C-5 | E-5\n  . | . | . | . | .  m0.Filter1Cut=20000 m1.pan=60\n"
      "  off | G-4 d40 | . | off | .  m2.level=-9\n  . | . | off | . | off\nend\n"
      "sequence p*6\n";
  return parseSong(text, "t.vsong");
}

// Nothing here restricts a processor: the session itself must keep its machines off worker
// threads, or their sound follows the workers' timing.
TEST(HostSession, RendersTheSameBitsWhateverTheNumberOfThreads) {
  const Song song = fourMachineSong();
  SessionOptions options;
  options.tailSeconds = 1.0;
  options.threads = 1;
  const Rendered one = render(song, options);
  ASSERT_EQ(one.report.channels, 2);
  ASSERT_GT(one.report.peak, 0.0f);
  for (const int threads : {2, 3, 4, 0}) {
    options.threads = threads;
    const Rendered many = render(song, options);
    ASSERT_EQ(many.samples.size(), one.samples.size()) << threads << " threads";
    EXPECT_TRUE(many.samples == one.samples) << threads << " threads";
  }
}

// The same bits from a thread held on one processor (the first or the last the process may use)
// or free to move, and from eight renders at once on however few processors there are.
TEST(HostSession, RendersTheSameBitsOnAnyProcessorAndBesideOtherRenders) {
  const Song song = fourMachineSong();
  SessionOptions options;
  options.tailSeconds = 1.0;
  const Rendered alone = render(song, options);
  const std::vector<int> processors = allowedProcessorList();
  for (const int cpu : {processors.front(), processors.back()}) {
    Rendered held;
    std::thread([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
      held = render(song, options);
    }).join();
    EXPECT_TRUE(held.samples == alone.samples) << "rendered on processor " << cpu;
  }
  constexpr int together = 8;
  std::vector<Rendered> results(together);
  std::vector<std::thread> renders;
  for (int r = 0; r < together; ++r) {
    renders.emplace_back([&, r] {
      SessionOptions own = options;
      own.threads = r % 2 == 0 ? 1 : 0;  // one thread, or one per instance
      results[static_cast<std::size_t>(r)] = render(song, own);
    });
  }
  for (std::thread& t : renders) t.join();
  for (int r = 0; r < together; ++r)
    EXPECT_TRUE(results[static_cast<std::size_t>(r)].samples == alone.samples)
        << "render " << r << " of " << together << " at once";
}

TEST(HostSession, MonoSongsGoStereoOnRequestWithBothChannelsEqualToTheMono) {
  const Song song = parseSong(songText("120", 4, "  C-5 | E-5\n  .\n  off | off\n"), "t");
  const Rendered mono = render(song);
  ASSERT_EQ(mono.report.channels, 1);
  SessionOptions options;
  options.channels = 2;
  const Rendered stereo = render(song, options);
  ASSERT_EQ(stereo.report.channels, 2);
  ASSERT_EQ(stereo.samples.size(), 2 * mono.samples.size());
  for (std::size_t i = 0; i < mono.samples.size(); ++i) {
    ASSERT_EQ(stereo.samples[2 * i], mono.samples[i]) << i;
    ASSERT_EQ(stereo.samples[2 * i + 1], mono.samples[i]) << i;
  }
}

TEST(HostSession, RefusesTempoChangesWhoseTicksDoNotFitTheSampleRate) {
  struct Case {
    std::string text;
    int sampleRate;
    const char* message;  // the start of the error
  };
  const std::string machine = "machine m 1\nend\npattern p\n  columns m.1\n  C-5\n";
  const Case cases[] = {
      // 60000 s per tick: 2.6e9 samples at 44100 Hz.
      {"tempo 0.001\nticks-per-beat 1\n" + machine + "end\nsequence p\n", 44100,
       "t.vsong:1:7: found a tick of 60000 s (2.646e+09 samples at 44100 Hz)"},
      // Fits at 8000 Hz (1.2e9 samples), not at 192000 Hz.
      {"tempo 0.004\nticks-per-beat 1\n" + machine + "end\nsequence p\n", 192000,
       "t.vsong:1:7: found a tick of 15000 s"},
      // 15000 s fit at 44100 Hz (6.6e8 samples), not at 192000 Hz.
      {"tempo 120\nticks-per-beat 4\n" + machine + "  . tempo=0.001\nend\nsequence p\n", 192000,
       "t.vsong:8:11: found a tick of 15000 s"},
      {"tempo 120\nticks-per-beat 4\n" + machine + "end\nsequence p tempo=0.001 p\n", 192000,
       "t.vsong:9:18: found a tick of 15000 s"},
  };
  for (const Case& c : cases) {
    const Song song = parseSong(c.text, "t.vsong");
    SessionOptions options;
    options.sampleRate = c.sampleRate;
    try {
      HostSession session(song, options);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("expected a tick of 1 to 2147483647 samples"),
                std::string::npos);
    }
  }
  // The same tempo that fails at 192000 Hz plays at 8000 Hz: the check follows the rate.
  SessionOptions slow;
  slow.sampleRate = 8000;
  EXPECT_NO_THROW(HostSession(parseSong(cases[1].text, "t.vsong"), slow));
}

}  // namespace
}  // namespace vorn
