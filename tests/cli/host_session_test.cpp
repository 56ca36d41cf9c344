// The play loop against the real machine: notes start at the sample their tick and delay give,
// tick lengths carry their fractions, the tail rings out, and a pinned render repeats exactly.
#include "cli/host_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/processor_pin.h"
#include "cli/song_format.h"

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
  options.sampleRate = rate;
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

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { pinToOneProcessor(); }  // no worker: the same samples on every run
};

TEST_F(HostSessionTest, StartsANoteAtTheSampleOfItsTickAndDelay) {
  struct Case {
    const char* tempo;
    int ticksPerBeat;
    int row;
    int delay;
  };
  const Case cases[] = {
      {"125", 4, 0, 0},    // 5292 samples per tick, no fraction
      {"125", 4, 3, 64},   // half a tick in: 2646 samples
      {"133", 6, 1, 1},    // 3315.79 samples per tick: the fraction carries
      {"133", 6, 95, 0},   // 95 ticks of carry (about 75 samples) before the note
      {"133", 6, 40, 127},
      {"97.5", 3, 7, 33},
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

TEST_F(HostSessionTest, CarriesTheFractionOfEveryTickSoTheTempoHolds) {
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

TEST_F(HostSessionTest, RingsOutReleasesAfterTheLastRowAndStopsAtSilence) {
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

TEST_F(HostSessionTest, SumsTheMachinesAndScalesFullScaleToOne) {
  const std::string one = songText("120", 4, "  C-5 | .\n  .\n  off | .\n");
  // The same machine twice with the same notes: exactly twice the samples of one.
  std::string two = one;
  two.replace(two.find("pattern"), 0, "machine n 2\n  Attack 0\n  Decay 40\n  Sustain 100\n"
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

}  // namespace
}  // namespace vorn
