// General MIDI rendering end to end, on a MIDI file written here: programs sound different,
// channel 10 plays unpitched drums, and --gm off gives each channel a default machine.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

#include "cli/command_line.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace test;

constexpr int rate = 44100;
constexpr int division = 96;  // ticks per quarter; 120 bpm: a quarter is 0.5 s
constexpr double secondsPerTick = 0.5 / division;

struct Note {
  int channel;  // 0-based
  int key;
  double start;   // seconds
  double length;  // seconds
};

struct Timed {
  std::uint32_t tick;
  std::uint8_t status, a, b;
};

// One track: a program change per channel first, then the notes and the other messages in time
// order.
Bytes midiFile(const std::vector<std::pair<int, int>>& programs, std::vector<Note> notes,
               const std::vector<Timed>& others = {}) {
  std::vector<Timed> events;
  for (const auto& [channel, program] : programs)
    events.push_back(
        {0, static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program), 0});
  for (const Note& n : notes) {
    const auto on = static_cast<std::uint32_t>(std::lround(n.start / secondsPerTick));
    const auto off = static_cast<std::uint32_t>(std::lround((n.start + n.length) / secondsPerTick));
    events.push_back(
        {on, static_cast<std::uint8_t>(0x90 | n.channel), static_cast<std::uint8_t>(n.key), 100});
    events.push_back(
        {off, static_cast<std::uint8_t>(0x80 | n.channel), static_cast<std::uint8_t>(n.key), 0});
  }
  events.insert(events.end(), others.begin(), others.end());
  std::stable_sort(events.begin(), events.end(),
                   [](const Timed& x, const Timed& y) { return x.tick < y.tick; });
  Bytes body = tempo(0, 500000);
  std::uint32_t now = 0;
  for (const Timed& e : events) {
    const bool twoBytes = (e.status & 0xF0) == 0xC0;
    append(body, twoBytes ? event(e.tick - now, {e.status, e.a})
                          : event(e.tick - now, {e.status, e.a, e.b}));
    now = e.tick;
  }
  return concat({header(0, 1, division), track(body)});
}

// Renders the file at in with --threads 1 and options; the first channel of the result.
std::vector<float> renderFile(const TempFolder& folder, const std::string& in,
                              std::vector<std::string> options) {
  const std::string out = folder.file("out.wav");
  std::vector<std::string> args = {"vorn", "render", in, "-o", out, "--threads", "1"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream sink;
  std::ostringstream err;
  EXPECT_EQ(runCommandLine(static_cast<int>(argv.size()), argv.data(), sink, err), 0) << err.str();
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<float> mono;
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
    mono.push_back(frames[i]);
  return mono;
}

std::vector<float> render(const TempFolder& folder, const Bytes& midi,
                          std::vector<std::string> options) {
  const std::string in = folder.file("gm.mid");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
  return renderFile(folder, in, std::move(options));
}

std::vector<double> window(const std::vector<float>& s, double from, double seconds) {
  const auto a = static_cast<std::size_t>(from * rate);
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<double> w;
  for (std::size_t i = a; i < a + n && i < s.size(); ++i) w.push_back(s[i]);
  return w;
}

// Spectral centroid in Hz by a direct DFT of a Hann-windowed stretch (bins 1..n/2).
double centroid(const std::vector<double>& x) {
  const std::size_t n = x.size();
  double weighted = 0.0;
  double total = 0.0;
  for (std::size_t k = 1; k < n / 2; k += 2) {  // every other bin is plenty for a centroid
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
      sum += hann * x[i] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * i) / n);
    }
    weighted += std::abs(sum) * static_cast<double>(k) * rate / n;
    total += std::abs(sum);
  }
  return total > 0.0 ? weighted / total : 0.0;
}

// The normalised correlation of the stretch with itself shifted by lag samples (0 for silence).
double correlationAt(const std::vector<double>& x, std::size_t lag) {
  double sum = 0.0;
  double head = 0.0;
  double tail = 0.0;
  for (std::size_t i = 0; i + lag < x.size(); ++i) {
    sum += x[i] * x[i + lag];
    head += x[i] * x[i];
    tail += x[i + lag] * x[i + lag];
  }
  return head > 0.0 && tail > 0.0 ? sum / std::sqrt(head * tail) : 0.0;
}

// The highest normalised correlation of the stretch with itself shifted by 2 to 20 ms (pitches
// of 50..500 Hz): near 1 for a steady pitch, low for noise.
double periodicity(const std::vector<double>& x) {
  double best = 0.0;
  for (std::size_t lag = rate / 500; lag <= rate / 50 && lag < x.size(); ++lag) {
    best = std::max(best, correlationAt(x, lag));
  }
  return best;
}

// The pitch of a stretch in Hz: the shortest lag (40..500 Hz) whose correlation comes within
// 5% of the best, so that a period's multiples do not win.
double pitchOf(const std::vector<double>& x) {
  std::vector<double> score;
  const std::size_t shortest = rate / 500;
  for (std::size_t lag = shortest; lag <= rate / 40 && lag < x.size(); ++lag) {
    score.push_back(correlationAt(x, lag));
  }
  const double best = *std::max_element(score.begin(), score.end());
  for (std::size_t i = 1; i + 1 < score.size(); ++i) {
    if (score[i] >= 0.95 * best && score[i] >= score[i - 1] && score[i] >= score[i + 1])
      return static_cast<double>(rate) / static_cast<double>(shortest + i);
  }
  return 0.0;
}

TEST(GmRender, ChannelsWithDifferentProgramsSoundDifferent) {
  TempFolder folder;
  // The same three-note chord on three channels in turn, each alone for a second.
  std::vector<Note> notes;
  for (int c = 0; c < 3; ++c)
    for (const int key : {60, 64, 67}) notes.push_back(Note{c, key, 1.5 * c, 1.0});
  const Bytes midi = midiFile({{0, 0}, {1, 81}, {2, 73}}, notes);  // piano, saw lead, flute
  const std::vector<float> gm = render(folder, midi, {});
  const std::vector<float> plain = render(folder, midi, {"--gm", "off"});
  std::vector<double> gmCentroids;
  std::vector<double> plainCentroids;
  for (int c = 0; c < 3; ++c) {
    gmCentroids.push_back(centroid(window(gm, 1.5 * c + 0.3, 0.1)));
    plainCentroids.push_back(centroid(window(plain, 1.5 * c + 0.3, 0.1)));
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < a; ++b) {
      SCOPED_TRACE(std::to_string(a) + " against " + std::to_string(b));
      const double gmRatio = gmCentroids[a] / gmCentroids[b];
      EXPECT_TRUE(gmRatio > 1.15 || gmRatio < 1 / 1.15) << gmCentroids[a] << " " << gmCentroids[b];
      EXPECT_NEAR(plainCentroids[a] / plainCentroids[b], 1.0, 0.05);  // one patch: alike
    }
  }
}

TEST(GmRender, ChannelTenPlaysDrumsWithoutAStablePitch) {
  TempFolder folder;
  // A kick and a low tom first, each alone; then closed hat, clap and crash, the noisy drums.
  const int tonal[] = {36, 41};
  const int noisy[] = {42, 39, 49};
  std::vector<Note> notes;
  for (int i = 0; i < 2; ++i) notes.push_back(Note{9, tonal[i], 0.5 * i, 0.1});
  for (int i = 0; i < 3; ++i) notes.push_back(Note{9, noisy[i], 1.0 + 0.5 * i, 0.1});
  const Bytes midi = midiFile({}, notes);
  const std::vector<float> drums = render(folder, midi, {});
  const std::vector<float> pitched = render(folder, midi, {"--drums", "off"});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(tonal[i]);
    // The pitch envelope sweeps down: the pitch soon after the hit lies well above the pitch
    // a tenth of a second later.
    const double early = pitchOf(window(drums, 0.5 * i + 0.004, 0.03));
    const double late = pitchOf(window(drums, 0.5 * i + 0.1, 0.08));
    EXPECT_GT(early, 1.15 * late) << early << " " << late;
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(noisy[i]);
    const double start = 1.0 + 0.5 * i;
    EXPECT_LT(periodicity(window(drums, start + 0.005, 0.04)), 0.5);
    EXPECT_GT(periodicity(window(pitched, start + 0.02, 0.04)), 0.9);  // the same keys, pitched
  }
}

TEST(GmRender, GmOffPlaysEachChannelOnADefaultMachineOfItsOwn) {
  TempFolder folder;
  // Two channels and the drum channel, played as plain notes with --gm off; the first channel
  // bends and holds its pedal, which must reach its own machine only.
  const std::vector<Note> notes = {{0, 60, 0.0, 0.5},
                                   {0, 64, 0.25, 0.5},
                                   {9, 38, 0.5, 0.25},
                                   {1, 48, 0.75, 0.25},
                                   {0, 67, 1.0, 0.5}};
  const std::vector<Timed> controls = {
      {30, 0xE0, 0, 100}, {70, 0xB0, 64, 127}, {150, 0xE0, 0, 20}, {200, 0xB0, 64, 0}};
  // Dry: the shared reverb of the sum is not, to the bit, the sum of each channel's reverb.
  const std::vector<std::string> plainOptions = {"--gm",       "off", "--gain",    "0",
                                                 "--channels", "1",   "--effects", "off"};
  const std::vector<float> plain =
      render(folder, midiFile({{0, 40}, {1, 81}}, notes, controls), plainOptions);
  ASSERT_FALSE(plain.empty());
  // Each channel alone, in the order of their first notes (the mix's order): the whole render
  // is their sum, sample for sample, when every channel has a default machine of its own.
  std::vector<float> sum(plain.size(), 0.0f);
  for (const int channel : {0, 9, 1}) {
    std::vector<Note> own;
    for (const Note& n : notes)
      if (n.channel == channel) own.push_back(n);
    const std::vector<float> alone = render(
        folder, midiFile({}, own, channel == 0 ? controls : std::vector<Timed>{}), plainOptions);
    ASSERT_LE(alone.size(), plain.size());
    for (std::size_t i = 0; i < alone.size(); ++i) sum[i] += alone[i];
  }
  EXPECT_EQ(sum, plain);
  EXPECT_NE(render(folder, midiFile({{0, 40}, {1, 81}}, notes), plainOptions), plain);  // the bend
  EXPECT_NE(render(folder, midiFile({{0, 40}, {1, 81}}, notes, controls),
                   {"--gain", "0", "--channels", "1"}),
            plain);  // the General MIDI render is another
}

}  // namespace
}  // namespace vorn
