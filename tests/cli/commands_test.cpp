// The commands as a user meets them: files written or not, exit statuses, messages; a MIDI file
// rendered with its notes at the right times; the wave dump; one run of the real binary.
#include "cli/commands.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/command_line.h"
#include "cli/wave_plot.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"
#include "wavegen/real_fft.h"
#include "wavegen/wave_generator.h"

namespace vorn {
namespace {

using test::TempFolder;

// Runs the commands on files in a temporary folder and checks status, messages and what is left on
// disk. Most tests write an input, call run, then read the result back: readFile gives raw bytes
// for comparing whole files, readAudio decodes samples through libsndfile. shortSong serves
// wherever a valid song is needed. Two tests also go below the commands, driving AudioFileWriter
// directly and filling a wave table with WaveGenerator to compare with the CSV. The last test is
// built only when VORN_BINARY is defined and starts that program through the shell.
const char* const shortSong =
    "tempo 140\nticks-per-beat 4\n"
    "machine lead 2\n  Attack 0\n  Osc1Shape 9000\n  Osc1ShapeFast 30000\n  Release 30\nend\n"
    "pattern p\n  columns lead.1 lead.2\n  C-5 | G-5 d40\n  .\n  D#5 | . Touch=30000\n"
    "  off | off\nend\nsequence p*2\n";

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before any command reads it. Binary mode keeps the bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string, not an error, so callers that compare two
  // files must also check that there is content.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns all channels interleaved. If the file cannot be opened the result is empty and
// *sampleRate keeps its old value, which is why callers start it at 0.
std::vector<float> readAudio(const std::string& path, int* sampleRate = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  // sf_readf_float counts in frames, not single samples, so the buffer needs frames times channels
  // entries.
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  if (sampleRate != nullptr) *sampleRate = info.samplerate;
  return samples;
}

using test::Outcome;

Outcome run(std::vector<std::string> args) { return test::runVorn(std::move(args)); }

TEST(Commands, PinnedRendersOfOneSongAreIdenticalFiles) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSong);
  for (const char* name : {"a.wav", "b.wav"}) {
    const Outcome r =
        run({"render", folder.file("short.vsong"), "-o", folder.file(name), "--threads", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote "), std::string::npos);
  }
  const std::string a = readFile(folder.file("a.wav"));
  // A plain WAV header takes 44 bytes, so a larger file holds sample data. This also rules out two
  // empty reads that would compare equal below.
  ASSERT_GT(a.size(), 44u);
  EXPECT_EQ(a, readFile(folder.file("b.wav")));
  const std::vector<float> samples = readAudio(folder.file("a.wav"));
  // Two silent files would be identical as well; a peak above 0.01 shows that the song was heard.
  EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0.01f);
}

TEST(Commands, RendersAMidiFileWithItsNotesAtTheirTimes) {
  using namespace test;
  // 96 ticks per quarter at 100 bpm (600000 us): notes of 30 ticks, some off the 24-per-beat
  // grid, each followed by silence.
  const std::uint64_t starts[] = {0, 96, 170, 250, 333};
  Bytes events = tempo(0, 600000);
  // MIDI events store the time since the previous event, so this holds the tick at which the last
  // note ended.
  std::uint64_t now = 0;
  for (const std::uint64_t start : starts) {
    // The second note, for example, gets 96 - 30 = 66 ticks. Starts must lie at least 30 ticks
    // apart, because the unsigned difference would wrap below zero.
    append(events, event(static_cast<std::uint32_t>(start - now), {0x90, 69, 100}));
    append(events, event(30, {0x80, 69, 0}));
    now = start + 30;
  }
  TempFolder folder;
  const Bytes file = concat({header(0, 1, 96), track(events)});
  writeFile(folder.file("tune.mid"), std::string(file.begin(), file.end()));
  // The machine's default patch: short notes with silence between them (the General MIDI piano
  // rings on into the next note).
  const Outcome r = run({"render", folder.file("tune.mid"), "-o", folder.file("tune.wav"),
                         "--threads", "1", "--gm", "off", "--channels", "1", "--effects", "off"});
  ASSERT_EQ(r.status, 0) << r.err;
  int sampleRate = 0;
  const std::vector<float> samples = readAudio(folder.file("tune.wav"), &sampleRate);
  ASSERT_EQ(sampleRate, 44100);
  // Each note starts at the sample nearest its time (its first sample may still be silent).
  const double samplesPerMidiTick = 44100 * 0.6 / 96;
  // In samples. One MIDI tick lasts 275.625 samples, so the note at tick 170 belongs at 46856.25;
  // the margin covers rounding to a whole sample and a silent first sample.
  const double tolerance = 2;
  // Moves only forward through the file, from silence to note and back, so each note is searched
  // for after the end of the one before.
  std::size_t at = 0;
  // Silence means samples of exactly zero. Within a note the wave may also touch zero, so the scan
  // first jumps 8268 samples, the note's 30 ticks, and only then looks for the zero that ends its
  // release.
  for (const std::uint64_t start : starts) {
    while (at < samples.size() && samples[at] == 0.0f) ++at;
    ASSERT_LT(at, samples.size()) << "note at tick " << start << " is missing";
    EXPECT_NEAR(static_cast<double>(at), start * samplesPerMidiTick, tolerance) << start;
    // Skip the note: it sounds for 30 ticks, far less than the gap before the next one.
    at += static_cast<std::size_t>(30 * samplesPerMidiTick);
    while (at < samples.size() && samples[at] != 0.0f) ++at;
  }
}

TEST(Commands, BadInputFailsWithOneMessageAndNoFile) {
  TempFolder folder;
  using namespace test;
  Bytes broken = concat({header(0, 1, 96), track(event(0, {0x90, 60, 100}))});
  // The track still declares 8 bytes, 4 for the note and 4 for the end-of-track event, but only 6
  // remain. Its length field sits at byte 18, after the 14-byte header chunk and the four letters
  // of the track's name.
  broken.resize(broken.size() - 2);
  writeFile(folder.file("broken.mid"), std::string(broken.begin(), broken.end()));
  writeFile(folder.file("bad.vsong"), "tempo 120\nticks-per-beat 4\nmachine m 1\n  Attack 200\n");
  // A valid song, so that the cases with a bad output path can fail only because of the output.
  writeFile(folder.file("good.vsong"), shortSong);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"render", folder.file("broken.mid"), "-o", folder.file("out.wav")},
       "vorn: " + folder.file("broken.mid") +
           ": byte 18: found a chunk length of 8 bytes with "
           "6 left in the file, expected a chunk that fits in the file (truncated file?)\n"},
      {{"render", folder.file("bad.vsong"), "-o", folder.file("out.wav")},
       "vorn: " + folder.file("bad.vsong") +
           ":4:10: found '200', expected a value of Attack "
           "in 0..128\n"},
      {{"render", folder.file("good.vsong"), "-o", folder.file("no/such/folder/out.wav")},
       "vorn: cannot write '" + folder.file("no/such/folder/out.wav") +
           "': No such file or directory\n"},
      {{"render", folder.file("good.vsong"), "-o", folder.path().string()},
       "vorn: cannot write '" + folder.path().string() + "': it is a folder\n"},
      {{"render", folder.file("missing.vsong"), "-o", folder.file("out.wav")},
       "vorn: cannot read '" + folder.file("missing.vsong") + "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    // Comparing the whole text also shows that nothing else, such as a second message, is printed
    // to the error stream.
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // The folder is listed in no fixed order, so the names are sorted first. The listing must hold
  // just the three inputs; a leftover temporary file would show up too.
  std::vector<std::string> left = folder.entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad.vsong", "broken.mid", "good.vsong"}));
}

TEST(Commands, AWriterThatIsNotCommittedLeavesNothing) {
  // Unnamed temporary files are invisible while written; the named fallback shows one hidden
  // file. Neither leaves anything when the writer is dropped.
  for (const bool unnamed : {true, false}) {
    TempFolder folder;
    {
      // The writer lives in an inner block so that its destructor has run, without a commit,
      // before the folder is checked again.
      AudioFileWriter writer(resolveOutput(folder.file("x.wav")),
                             AudioFileSpec{AudioFormat::wav, SampleFormat::pcm16, 44100, 1, 4},
                             unnamed);
      const float samples[4] = {0.5f, -0.5f, 0.25f, 0.0f};
      writer.write(samples);
      EXPECT_EQ(folder.entries().size(), unnamed ? 0u : 1u) << unnamed;
    }
    EXPECT_TRUE(folder.entries().empty()) << unnamed;
    {
      AudioFileWriter writer(resolveOutput(folder.file("y.flac")),
                             AudioFileSpec{AudioFormat::flac, SampleFormat::pcm24, 48000, 1, 2},
                             unnamed);
      const float samples[2] = {0.5f, -0.5f};
      writer.write(samples);
      writer.commit();
    }
    // After the commit the final name is the only entry, so the hidden file of the named fallback
    // is gone as well.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"y.flac"}) << unnamed;
    int sampleRate = 0;
    const std::vector<float> back = readAudio(folder.file("y.flac"), &sampleRate);
    EXPECT_EQ(sampleRate, 48000);
    ASSERT_EQ(back.size(), 2u);
    // 0.5 is a value that 24-bit PCM can hold exactly, so the round trip through FLAC loses
    // nothing.
    EXPECT_FLOAT_EQ(back[0], 0.5f);
  }
}

TEST(Commands, BadCommandLinesExitWithOne) {
  // Only the status and the start of the message are checked here. The numbers 0 and 257 for
  // --block and 0 and 65 for --threads try both ends of a range. FLAC and float samples are each
  // accepted words, but FLAC stores integers only, so the pair is refused.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"render"},
      {"render", "x.vsong", "--block", "0"},
      {"render", "x.vsong", "--block", "257"},
      {"render", "x.vsong", "--format", "mp4"},
      {"render", "x.vsong", "--format", "flac", "--sample", "float"},
      {"render", "x.vsong", "--threads", "0"},
      {"render", "x.vsong", "--threads", "65"},
      {"render", "x.vsong", "--threads", "many"},
      {"demo", "--rate", "100"},
      {"wave"},
      {"wave", "--csv", "--svg", "x.svg"},
      {"wave", "--csv", "--mode", "129"},
      {"bogus"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << (args.empty() ? "(none)" : args[0]) << " " << r.err;
    EXPECT_EQ(r.err.rfind("vorn: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({"render", "--help"}).status, 0);
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vorn ", 0), 0u) << version.out;
}

TEST(Commands, WaveCsvHoldsTheGeneratorsTableForTheSameSettings) {
  // Every setting has a different value, so an option passed on to the wrong field would change
  // the table. The offset has a fraction to show that it is not cut to a whole number.
  const Outcome r = run({"wave", "--mode", "40", "--shape", "12000", "--strength", "9000",
                         "--width", "20000", "--shift", "5000", "--offset", "77.5", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The same job straight through the generator.
  RealFft fft;
  auto generator = std::make_unique<WaveGenerator>(fft);
  WaveTable expected{};
  generator->mode = 40;
  generator->shape = 12000;
  generator->strength = 9000;
  generator->width = 20000;
  generator->shift = 5000;
  generator->lookupOffset = 77.5f;
  // The generator writes its result through this pointer, so the table must be set, like the other
  // fields, before synthesize() runs.
  generator->table = &expected;
  generator->busy = true;
  generator->synthesize();

  std::istringstream csv(r.out);
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "index,level0,level1,level2,level3,level4,level5,level6,level7");
  int rows = 0;
  while (std::getline(csv, line)) {
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, ',');
    ASSERT_EQ(field, std::to_string(rows));
    for (int level = 0; level < WaveTable::levels; ++level) {
      std::getline(fields, field, ',');
      // Each level has half the entries of the one before, so the columns end at different rows:
      // level 3 fills only the first eighth. The shift binds tighter than the comparison, so no
      // parentheses are needed.
      if (rows < WaveTable::levelSize >> level) {
        EXPECT_EQ(field, std::to_string(expected.level(level)[rows])) << rows << " " << level;
      } else {
        // Finished levels leave an empty cell but keep their comma, so later columns stay in
        // place. After the last comma getline finds nothing and fails, but it has already cleared
        // field.
        EXPECT_EQ(field, "") << rows << " " << level;
      }
    }
    ++rows;
  }
  // Level 0 is the longest column and sets the number of rows.
  EXPECT_EQ(rows, WaveTable::levelSize);
}

TEST(Commands, WaveSvgDrawsAPeriodAndItsSpectrum) {
  TempFolder folder;
  const Outcome r = run({"wave", "--width", "0", "--svg", folder.file("w.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = readFile(folder.file("w.svg"));
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // The plain ramp (the default settings) is a sawtooth: harmonic k has 1/k of the first.
  const std::unique_ptr<WaveTable> table = generateWave(WaveSettings{});
  const std::vector<double> amplitudes = harmonicAmplitudes(table->level(0));
  ASSERT_EQ(amplitudes.size(), 128u);
  // Entry k - 1 holds harmonic k. Harmonic 4 should have a quarter of the first one's amplitude,
  // so multiplying by 4 and dividing by the first gives 1, within one percent.
  for (std::size_t k = 2; k <= 16; ++k)
    EXPECT_NEAR(amplitudes[k - 1] * static_cast<double>(k) / amplitudes[0], 1.0, 0.01) << k;
}

TEST(Commands, ParamsListsEveryParameterWithItsDefaultText) {
  const Outcome r = run({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream table(r.out);
  std::string line;
  int lines = 0;
  std::string cutoff;
  while (std::getline(table, line)) {
    // The spaces on both sides keep out longer names that merely contain Filter1Cut.
    if (line.find(" Filter1Cut ") != std::string::npos) cutoff = line;
    ++lines;
  }
  // One header line and 73 parameters; adding or removing a parameter means changing this number.
  EXPECT_EQ(lines, 1 + 73);
  EXPECT_NE(cutoff.find("word    0..32767"), std::string::npos) << cutoff;
  EXPECT_NE(cutoff.find("32767"), std::string::npos) << cutoff;
}

#ifdef VORN_BINARY
TEST(Commands, TheBinaryRendersASongEndToEnd) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSong);
  // The command changes into the temporary folder first, because without -o the output lands in
  // the current one. The quotes keep paths with spaces whole, and && stops the render if the
  // folder cannot be entered.
  const std::string command = std::string("cd '") + folder.path().string() + "' && '" +
                              VORN_BINARY +
                              "' render short.vsong --threads 1 --sample pcm16 "
                              "> out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << readFile(folder.file("err.txt"));
  // No -o: the song's base name with the format's extension, in the current folder.
  const std::vector<float> samples = readAudio(folder.file("short.wav"));
  // The four-row pattern plays twice, and a row lasts 60 / (140 * 4) seconds, so the song takes
  // about 0.86 s; half a second of samples is a floor that leaves room.
  EXPECT_GT(samples.size(), 44100u / 2);
  EXPECT_NE(readFile(folder.file("out.txt")).find("short.wav"), std::string::npos);
  EXPECT_EQ(readFile(folder.file("err.txt")), "");  // no terminal: no progress line

  const std::string bad = std::string("'") + VORN_BINARY + "' render '" +
                          folder.file("nothing.vsong") + "' 2> /dev/null";
  // On POSIX systems std::system returns a wait status, not the exit code, so the code must be
  // unpacked before it is compared with 2.
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
}
#endif

}  // namespace
}  // namespace vorn
