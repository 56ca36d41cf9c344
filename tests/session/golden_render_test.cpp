// Golden renders: short renders of a table of patches and scores through the host interface,
// kept as small fixtures in tests/golden and compared bit for bit, so that a change meant to
// keep the sound is checked by every test run and not only by hand.
//
// Each fixture holds the render's length, a 64-bit hash of every sample's bits and four short
// windows of samples as exact hexadecimal floats (the windows show where a change begins; the
// hash catches a change anywhere). A change that is meant to change the sound rewrites them:
//   VORN_GOLDEN_REWRITE=1 build/tests/vorn_session_tests --gtest_filter='Golden*'
// and the diff of tests/golden shows which renders moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/machine_instance.h"
#include "session/note_byte.h"
#include "session/parameter_layout.h"
#include "session/patch.h"
#include "session/tick_clock.h"

namespace vorn {
namespace {

constexpr int ticksPerBeat = 4;
constexpr int prerollBlocks = 100;  // idle blocks before the score, as hosts run their machines
constexpr int windowCount = 4;
constexpr int windowLength = 32;

// One thing that happens at the start of a tick.
struct Event {
  enum class Kind { note, off, parameter, stop };
  Kind kind;
  int tick;
  int track = 0;
  int key = 0;                 // note: MIDI key
  int delay = 0;               // note: trigger delay 0..127 (a fraction of the tick)
  const char* name = nullptr;  // parameter: the global's name
  int value = 0;               // parameter: raw value
};

Event note(int tick, int track, int key, int delay = 0) {
  return {Event::Kind::note, tick, track, key, delay};
}
Event off(int tick, int track) { return {Event::Kind::off, tick, track}; }
Event set(int tick, const char* name, int value) {
  return {Event::Kind::parameter, tick, 0, 0, 0, name, value};
}
Event stop(int tick) { return {Event::Kind::stop, tick}; }

struct GoldenCase {
  std::string name;  // the fixture's file name
  std::string
      patch;  // a patch file under the source tree, or "" for every parameter at its default
  int rate = 44100;
  int block = 256;  // the host's block length (a tick's last block is shorter)
  int ticks = 8;    // render length; 8 ticks a second at 120 bpm
  int tracks = 3;
  std::vector<Event> score;
};

// A C major triad on tracks 0-2, the notes a little apart inside the first tick so that the
// trigger delays land inside a chunk, released together at tick 4.
std::vector<Event> triad() {
  return {note(0, 0, 60), note(0, 1, 64, 17), note(0, 2, 67, 64), off(4, 0), off(4, 1), off(4, 2)};
}

// Sounds that together reach most oscillator modes, the noise, all three filter modes and the
// envelope shapes: one patch of every family of the library as it stood when these fixtures were
// made, kept as copies in tests/golden/patches so that the sound library may change while these
// renders keep guarding the engine.
const char* const familyPatches[] = {"acid-bass",  "band-lead",     "bird-chirp", "brass-section",
                                     "choir",      "clarinet",      "clavinet",   "cowbell",
                                     "crystal",    "drawbar-organ", "glass-pad",  "glocken-bell",
                                     "muted-pluck"};

std::string sourcePath(const std::string& relative) {
  const char* root = std::getenv("VORN_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

std::vector<GoldenCase> familyCases() {
  std::vector<GoldenCase> cases;
  for (const char* slug : familyPatches) {
    const std::string file = "tests/golden/patches/" + std::string(slug) + ".vpatch";
    cases.push_back({"family-" + std::string(slug), file, 44100, 256, 8, 3, triad()});
  }
  return cases;
}

// Cases that reach paths the family patches do not, each for the reason given.
std::vector<GoldenCase> pathCases() {
  std::vector<GoldenCase> cases;
  // The one-note scenario: defaults, A4, held half a second.
  cases.push_back({"init-a4", "", 44100, 256, 8, 1, {note(0, 0, 69), off(4, 0)}});

  // Twenty voices sounding together: the filters run in groups of every width (four lanes,
  // pairs and a single voice), at 48 kHz with blocks of 100 that cut the 32-sample chunks.
  GoldenCase twenty{"twenty-voices", "", 48000, 100, 6, 20, {}};
  twenty.score.push_back(set(0, "Filter1Cut", 9000));
  twenty.score.push_back(set(0, "Filter1Emph", 26000));
  twenty.score.push_back(set(0, "Osc2Mix", 20000));
  twenty.score.push_back(set(0, "Osc2Mode", 40));
  for (int t = 0; t < 20; ++t) twenty.score.push_back(note(t / 10, t, 36 + 3 * t, 6 * t));
  cases.push_back(twenty);

  // Glide between legato notes on one track (no release between them), at 96 kHz in blocks of
  // 37: the glide's continuous pitch and chunks that never line up with a tick.
  GoldenCase glide{
      "glide-legato",
      "",
      96000,
      37,
      8,
      1,
      {set(0, "PitchGlide", 80), note(0, 0, 48), note(2, 0, 60, 90), note(4, 0, 55), off(6, 0)}};
  cases.push_back(glide);

  // Each filter mode with strong resonance and the cutoff moved every tick (the smoothed
  // settings move once per Work), at 22050 Hz in blocks of 13.
  const char* modes[] = {"low", "band", "high"};
  for (int mode = 0; mode < 3; ++mode) {
    GoldenCase filter{std::string("filter-") + modes[mode],
                      "",
                      22050,
                      13,
                      8,
                      2,
                      {set(0, "Filter1Mode", mode), set(0, "Filter1Emph", 30000),
                       set(0, "Osc1Mode", 7), note(0, 0, 45), note(0, 1, 57, 100)}};
    for (int tick = 1; tick < 8; ++tick)
      filter.score.push_back(set(tick, "Filter1Cut", 4000 * tick));
    cases.push_back(filter);
  }

  // The three LFOs, each with its own wave, and the pitch envelope at full depth.
  cases.push_back(
      {"lfos-and-pitch-envelope",
       "",
       44100,
       64,
       8,
       2,
       {set(0, "PitchDepth", 60), set(0, "PitchSpeed", 90), set(0, "PitchWave", 1),
        set(0, "Filter1Depth", 100), set(0, "Filter1Speed", 70), set(0, "Filter1LfoWave", 2),
        set(0, "Filter1Cut", 12000), set(0, "AmpDepth", 80), set(0, "AmpSpeed", 110),
        set(0, "AmpWave", 0), set(0, "PitchEnv", 120), note(0, 0, 50), note(1, 1, 62, 30)}});

  // Noise alone through the band pass, and Stop in the middle of the notes (every voice
  // released at once).
  cases.push_back({"noise-then-stop",
                   "",
                   44100,
                   256,
                   8,
                   2,
                   {set(0, "Osc1Mix", 0), set(0, "NoiseMix", 30000), set(0, "Filter1Mode", 1),
                    set(0, "Filter1Cut", 15000), note(0, 0, 60), note(0, 1, 72, 40), stop(3)}});

  // The highest rate the host offers, in whole blocks, with the double oscillator detuned.
  cases.push_back({"double-192k",
                   "",
                   192000,
                   256,
                   4,
                   1,
                   {set(0, "Osc2Mix", 30000), set(0, "Osc2Double", 25000),
                    set(0, "Osc2DblPitchLin", 17000), note(0, 0, 57), off(3, 0)}});
  return cases;
}

std::vector<GoldenCase> allCases() {
  std::vector<GoldenCase> cases = pathCases();
  for (GoldenCase& c : familyCases()) cases.push_back(std::move(c));
  return cases;
}

void apply(MachineInstance& machine, const ParameterLayout& layout, const Event& event) {
  switch (event.kind) {
    case Event::Kind::note:
      machine.setNote(event.track, noteByteOfKey(event.key), 255, event.delay);
      break;
    case Event::Kind::off:
      machine.setNote(event.track, noteByteOff, 255, 0);
      break;
    case Event::Kind::parameter: {
      const ParameterSlot* slot = layout.findGlobal(event.name);
      ASSERT_NE(slot, nullptr) << event.name;
      machine.setGlobal(static_cast<int>(slot - layout.globals().data()), event.value);
      break;
    }
    case Event::Kind::stop:
      machine.stop();
      break;
  }
}

// Renders the case as a host plays a song: the patch in the first tick, an idle pre-roll, then
// the score tick by tick, each tick's samples in blocks of the case's length.
std::vector<float> render(const GoldenCase& c) {
  const ParameterLayout& layout = ParameterLayout::linked();
  const TickDuration duration = TickDuration::fromTempo(120, 1, ticksPerBeat);
  TickClock clock(c.rate);
  TickTiming timing = clock.nextTiming(duration, ticksPerBeat);
  // The deterministic path: wave tables made inside Work, one per call.
  MachineInstance machine(layout, c.rate, c.tracks, timing, TableMaking::insideWork);

  std::vector<int> values = defaultGlobalValues();
  if (!c.patch.empty()) {
    values = readPatchFile(sourcePath(c.patch)).values;
  }
  machine.setAllGlobals(values);
  machine.tick(timing);
  std::vector<float> scratch(static_cast<std::size_t>(c.block));
  for (int b = 0; b < prerollBlocks; ++b) machine.work(scratch.data(), c.block);

  std::vector<float> out;
  for (int tick = 0; tick < c.ticks; ++tick) {
    if (tick > 0) timing = clock.nextTiming(duration, ticksPerBeat);
    for (const Event& event : c.score)
      if (event.tick == tick) apply(machine, layout, event);
    machine.tick(timing);
    for (int done = 0; done < timing.samplesPerTick;) {
      const int n = std::min(c.block, timing.samplesPerTick - done);
      // Work writes nothing when the block is silence: the host then treats it as zeros.
      std::fill(scratch.begin(), scratch.begin() + n, 0.0f);
      if (!machine.work(scratch.data(), n)) std::fill(scratch.begin(), scratch.begin() + n, 0.0f);
      out.insert(out.end(), scratch.begin(), scratch.begin() + n);
      done += n;
    }
  }
  return out;
}

// FNV-1a over the bits of every sample.
std::uint64_t hashBits(const std::vector<float>& samples) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (float sample : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

// The windows are spread over the part that sounds (first to last sample that is not zero),
// so that none of them falls into the silence after a release.
std::size_t windowStart(const std::vector<float>& samples, int window) {
  std::size_t first = 0, last = samples.size();
  while (first < last && samples[first] == 0.0f) ++first;
  while (last > first && samples[last - 1] == 0.0f) --last;
  const std::size_t span = last - first > windowLength ? last - first - windowLength : 0;
  return first + span * static_cast<std::size_t>(window) / (windowCount - 1);
}

struct Golden {
  std::size_t frames = 0;
  std::uint64_t hash = 0;
  std::vector<std::size_t> starts;
  std::vector<std::vector<float>> windows;
};

Golden goldenOf(const std::vector<float>& samples) {
  Golden g{samples.size(), hashBits(samples), {}, {}};
  for (int w = 0; w < windowCount; ++w) {
    const std::size_t start = windowStart(samples, w);
    const std::size_t end = std::min(samples.size(), start + windowLength);
    g.starts.push_back(start);
    g.windows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(start),
                           samples.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return g;
}

std::string fixturePath(const std::string& name) {
  return sourcePath("tests/golden/" + name + ".txt");
}

std::string format(const GoldenCase& c, const Golden& g, const std::vector<float>& samples) {
  double energy = 0.0, peak = 0.0;
  for (float s : samples) {
    energy += static_cast<double>(s) * s;
    peak = std::max(peak, std::fabs(static_cast<double>(s)));
  }
  const double rms = std::sqrt(energy / std::max<std::size_t>(1, samples.size()));
  char line[160];
  std::string text = "# golden render " + c.name + " (" +
                     (c.patch.empty() ? std::string("defaults") : c.patch) + ", " +
                     std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) + ")\n";
  std::snprintf(line, sizeof line, "# peak %.6g rms %.6g (full scale 32768)\n", peak, rms);
  text += line;
  std::snprintf(line, sizeof line, "frames %zu\nhash %016" PRIx64 "\n", g.frames, g.hash);
  text += line;
  for (std::size_t w = 0; w < g.windows.size(); ++w) {
    text += "window " + std::to_string(g.starts[w]) + "\n";
    for (float s : g.windows[w]) {
      std::snprintf(line, sizeof line, "%a\n", static_cast<double>(s));
      text += line;
    }
  }
  return text;
}

bool parse(const std::string& text, Golden& g) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word == "#") {
      std::getline(in, word);
    } else if (word == "frames") {
      in >> g.frames;
    } else if (word == "hash") {
      in >> std::hex >> g.hash >> std::dec;
    } else if (word == "window") {
      std::size_t start = 0;
      in >> start;
      g.starts.push_back(start);
      g.windows.emplace_back();
    } else {
      if (g.windows.empty()) return false;
      g.windows.back().push_back(std::strtof(word.c_str(), nullptr));
    }
  }
  return static_cast<bool>(in.eof()) && g.frames > 0;
}

// Failures name the case, not its bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class GoldenRender : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRender, EqualsItsFixtureBitForBit) {
  const GoldenCase& c = GetParam();
  const std::vector<float> samples = render(c);
  ASSERT_FALSE(HasFatalFailure());
  const Golden now = goldenOf(samples);
  const std::string path = fixturePath(c.name);

  const char* rewrite = std::getenv("VORN_GOLDEN_REWRITE");
  if (rewrite && std::string(rewrite) == "1") {
    std::ofstream(path) << format(c, now, samples);
    std::printf("rewrote %s\n", path.c_str());
    return;
  }

  std::ifstream file(path);
  ASSERT_TRUE(file) << "no fixture " << path << " (VORN_GOLDEN_REWRITE=1 writes it)";
  std::stringstream text;
  text << file.rdbuf();
  Golden kept;
  ASSERT_TRUE(parse(text.str(), kept)) << "unreadable fixture " << path;

  ASSERT_EQ(now.frames, kept.frames) << c.name;
  ASSERT_EQ(now.starts, kept.starts) << c.name;
  for (std::size_t w = 0; w < kept.windows.size(); ++w) {
    ASSERT_EQ(now.windows[w].size(), kept.windows[w].size());
    for (std::size_t i = 0; i < kept.windows[w].size(); ++i) {
      // Compared as bits: -0 against +0 or a changed last bit is a change of the render.
      std::uint32_t a, b;
      std::memcpy(&a, &now.windows[w][i], sizeof a);
      std::memcpy(&b, &kept.windows[w][i], sizeof b);
      ASSERT_EQ(a, b) << c.name << ": sample " << kept.starts[w] + i << " is " << now.windows[w][i]
                      << ", the fixture has " << kept.windows[w][i];
    }
  }
  EXPECT_EQ(now.hash, kept.hash) << c.name << ": the windows agree, but a sample elsewhere differs";
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenRender, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           std::string name;
                           for (char ch : info.param.name) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace vorn
