// The command line in the user's words: every error starts with "vorn: ", versions, repeated and
// unknown options, numbers that are not finite, inputs that are no song files, byte-order marks,
// RIFF MIDI files, and vorn params with ranges and values as the machine shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "cli/commands.h"
#include "session/machine_instance.h"
#include "session/parameter_layout.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace test;

// Drives the command line through runVorn with lists of arguments and compares exit status, error
// text and any output file. Status 1 stands for a command line that is refused, status 2 for an
// input or output that fails once the arguments are accepted. Tests that need files create their
// own TempFolder. renderBytes and riffMidi serve the later tests: one turns input bytes into the
// bytes of a rendered WAV, the other wraps a MIDI file in a RIFF container, so two inputs count as
// the same song when their renders are byte for byte equal.
TEST(CommandLine, ErrorsArePlainAndStartWithVorn) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Messages are compared whole, including which help page they point to: a command's own page
  // once the command is known, otherwise 'vorn --help'. The params value errors carry no hint. No
  // x.vsong is created here, and a missing song gives status 2, so status 1 also shows that the
  // arguments are checked before the song is opened.
  const Case cases[] = {
      {{"render", "x.vsong", "--bogus"},
       "vorn: unknown option --bogus (see 'vorn render --help')\n"},
      {{"render", "x.vsong", "y.vsong"},
       "vorn: unexpected argument y.vsong (see 'vorn render --help')\n"},
      {{"render", "x.vsong", "--rate", "44100", "--rate", "48000"},
       "vorn: --rate is given more than once (see 'vorn render --help')\n"},
      {{"bogus"},
       "vorn: unknown command 'bogus'; the commands are demo, render, params, patches, wave and "
       "version "
       "(see 'vorn --help')\n"},
      {{"--bogus"}, "vorn: unknown option --bogus (see 'vorn --help')\n"},
      {{},
       "vorn: a command is required: demo, render, params, patches, wave or version (see 'vorn "
       "--help')\n"},
      {{"render", "x.vsong", "--tail", "nan"},
       "vorn: --tail: 'nan' is not a finite number (see 'vorn render --help')\n"},
      {{"render", "x.vsong", "--preroll", "inf"},
       "vorn: --preroll: 'inf' is not a finite number (see 'vorn render --help')\n"},
      {{"render", "x.vsong", "--gain", "-nan"},
       "vorn: --gain: '-nan' is not a finite number (see 'vorn render --help')\n"},
      {{"demo", "--normalize", "infinity"},
       "vorn: --normalize: 'infinity' is not a finite number (see 'vorn demo --help')\n"},
      {{"wave", "--csv", "--offset", "NaN"},
       "vorn: --offset: 'NaN' is not a finite number (see 'vorn wave --help')\n"},
      {{"wave", "--csv", "--offset", "16384"},
       "vorn: --offset: 16384 is not in 0 <= x < 16384 (see 'vorn wave --help')\n"},
      {{"render", "x.vsong", "--gain", "1", "--normalize"},
       "vorn: --gain and --normalize exclude each other (see 'vorn render --help')\n"},
      {{"params", "Atack=3"}, "vorn: params: unknown parameter 'Atack' (did you mean 'Attack'?)\n"},
      {{"params", "Attack=129"}, "vorn: params: Attack=129: expected a whole number in 0..128\n"},
      {{"params", "Attack=nan"}, "vorn: params: Attack=nan: expected a whole number in 0..128\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = runVorn(c.args);
    // The case without arguments has no args[0], so the label must test for empty first.
    EXPECT_EQ(r.status, 1) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, VersionThreeWaysAndOffsetsAsTheHelpSays) {
  for (const char* asked : {"--version", "-V", "version"}) {
    const Outcome r = runVorn({asked});
    EXPECT_EQ(r.status, 0) << asked;
    // The version macro must expand to a string literal, because it is joined to its neighbours by
    // literal concatenation.
    EXPECT_EQ(r.out, "vorn " VORN_TEST_VERSION "\n") << asked;
  }
  // 16383.9995 probes the excluded upper end. The nearest float is 16383.9990234375, still below
  // 16384; from about 16383.99951 upwards, rounding to float would give 16384 itself, which is
  // refused.
  for (const char* offset : {"0", "16383.9995", "77.5"}) {
    const Outcome r = runVorn({"wave", "--csv", "--offset", offset});
    EXPECT_EQ(r.status, 0) << offset << r.err;
  }
}

TEST(CommandLine, InputsThatAreNoSongFilesGetAClearError) {
  TempFolder folder;
  // "tempo " takes six characters, so the value starts in column 7, the position expected in the
  // messages below.
  writeFile(folder.file("nan.vsong"), "tempo nan\n");
  writeFile(folder.file("inf.vsong"), "tempo inf\n");
  struct Case {
    std::string song;
    std::string err;
  };
  // The first two messages are complete; the last two stop after the found word, so the wording of
  // what was expected instead is left open. /dev/zero has no end, so a program that tried to read
  // it whole would never return.
  const Case cases[] = {
      {folder.path().string(),
       "vorn: cannot read '" + folder.path().string() + "': it is a folder, not a song\n"},
      {"/dev/zero", "vorn: cannot read '/dev/zero': it is a device, not a song file\n"},
      {folder.file("nan.vsong"), "vorn: " + folder.file("nan.vsong") + ":1:7: found 'nan', "},
      {folder.file("inf.vsong"), "vorn: " + folder.file("inf.vsong") + ":1:7: found 'inf', "},
  };
  for (const Case& c : cases) {
    const Outcome r = runVorn({"render", c.song, "-o", folder.file("out.wav")});
    EXPECT_EQ(r.status, 2) << c.song;
    // Cutting the actual text to the expected length makes this a comparison of beginnings. For
    // the folder and device cases, text added after the newline would go unnoticed.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  // All cases share one output path, so a single check at the end covers every one of them.
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav")));
}

TEST(CommandLine, AnAudioFileGivenAsTheSongIsNamedAsOne) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);
  for (const char* kind : {"wav", "flac", "aiff", "ogg", "mp3"}) {
    const std::string audio = folder.file(std::string("render.") + kind);
    // The audio files are made by the program itself, so each format is tried with a real header.
    // ASSERT stops here on failure, since a missing file would also give status 2 below and hide
    // the cause.
    ASSERT_EQ(runVorn({"render", folder.file("short.vsong"), "-o", audio, "--tail", "0.2"}).status,
              0);
    const Outcome r = runVorn({"render", audio, "-o", folder.file("again.wav")});
    EXPECT_EQ(r.status, 2) << kind;
    EXPECT_NE(r.err.find("vorn: " + audio + ": this is an audio file"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("again.wav")));
}

TEST(CommandLine, NormalizeTakesALevelButNeverTheSong) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);
  const std::string song = folder.file("short.vsong");
  const std::string out = folder.file("out.wav");
  struct Case {
    std::vector<std::string> args;
    double peakDbfs;
  };
  // The level is optional. A song path or -o after --normalize is not taken as the level and
  // leaves the default of -1 dBFS, while -6 is taken as a number although it begins with a dash.
  // The form with an equals sign works too.
  const Case cases[] = {
      {{"render", "--normalize", song, "-o", out}, -1.0},
      {{"render", song, "--normalize", "-o", out}, -1.0},
      {{"render", "--normalize", "-6", song, "-o", out}, -6.0},
      {{"render", song, "-o", out, "--normalize", "-6"}, -6.0},
      {{"render", song, "-o", out, "--normalize=-3"}, -3.0},
  };
  // The case is copied, not referenced, because the array is const and the loop appends options to
  // the arguments.
  for (Case c : cases) {
    c.args.insert(c.args.end(), {"--threads", "1", "--tail", "0.5"});
    const Outcome r = runVorn(c.args);
    ASSERT_EQ(r.status, 0) << c.args[1] << " " << c.args[2] << ": " << r.err;
    float peak = 0.0f;
    for (const float v : readAudioFile(out).samples) peak = std::max(peak, std::fabs(v));
    // Full scale 1.0 is 0 dBFS, so -6 dBFS means a peak near 0.501. The tolerance of 0.01 dB is
    // about 0.1 percent of amplitude. A silent file gives minus infinity and fails.
    EXPECT_NEAR(20.0 * std::log10(peak), c.peakDbfs, 0.01) << c.args[1] << " " << c.args[2];
  }
}

TEST(CommandLine, OpusRendersAt48KilohertzUnlessTheRateIsGiven) {
  TempFolder folder;
  writeFile(folder.file("short.vsong"), shortSongText);  // asks for no rate: 44100 elsewhere
  const std::string out = folder.file("out.opus");
  struct Case {
    std::vector<std::string> args;
    int status;
    int rate;
  };
  // Opus works at 48000, 24000, 16000, 12000 or 8000 Hz. An explicit 44100 is therefore an error,
  // not silently replaced, and auditioning a patch follows the same rule as rendering a song. The
  // rate 0 in failing rows is not read.
  const Case cases[] = {
      {{"render", folder.file("short.vsong"), "-o", out}, 0, 48000},
      {{"render", folder.file("short.vsong"), "-o", out, "--rate", "24000"}, 0, 24000},
      {{"render", folder.file("short.vsong"), "-o", out, "--rate", "44100"}, 2, 0},
      {{"patches", "--audition", "Clavinet", "-o", out}, 0, 48000},
      {{"patches", "--audition", "Clavinet", "-o", out, "--rate", "44100"}, 2, 0},
  };
  for (const Case& c : cases) {
    // A file from the previous case could otherwise pass for this one's output. Removing a path
    // that does not exist is no error.
    std::filesystem::remove(out);
    const Outcome r = runVorn(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(readAudioFile(out).info.samplerate, c.rate) << c.args.back();
    }
  }
  // The WAV render of the same song keeps its 44100 Hz.
  ASSERT_EQ(runVorn({"render", folder.file("short.vsong"), "-o", folder.file("o.wav")}).status, 0);
  EXPECT_EQ(readAudioFile(folder.file("o.wav")).info.samplerate, 44100);
}

// Renders song bytes pinned and returns the file's bytes (empty on failure, with the error).
std::string renderBytes(const TempFolder& folder, const std::string& name, const std::string& bytes,
                        std::string* err = nullptr) {
  writeFile(folder.file(name), bytes);
  // The output name is built from the input name, so several renders can share a folder without
  // overwriting each other. One thread and a fixed tail keep the results comparable.
  const Outcome r = runVorn({"render", folder.file(name), "-o", folder.file(name + ".wav"),
                             "--threads", "1", "--tail", "0.5"});
  if (err != nullptr) *err = r.err;
  return r.status == 0 ? readFile(folder.file(name + ".wav")) : std::string();
}

TEST(CommandLine, AByteOrderMarkIsNotPartOfTheSong) {
  TempFolder folder;
  const std::string plain = renderBytes(folder, "plain.vsong", shortSongText);
  // A failed render returns an empty string, and two failures would compare equal; the reference
  // must therefore be known to hold data first.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(renderBytes(folder, "bom.vsong", "\xEF\xBB\xBF" + std::string(shortSongText)), plain);
  // Columns count from after the mark.
  std::string err;
  // The hex escape ends at the 't' because that is no hex digit; a letter from a to f right after
  // the mark would become part of the escape.
  renderBytes(folder, "bad.vsong", "\xEF\xBB\xBFtempo x\n", &err);
  // rfind with position 0 matches only at the start of the text. Counting the three bytes of the
  // mark would have given column 10 instead of 7.
  EXPECT_EQ(err.rfind("vorn: " + folder.file("bad.vsong") + ":1:7: found 'x'", 0), 0u) << err;
}

// Builds a RIFF file of form type RMID with the MIDI file as its data chunk. The bytes in `before`
// go in front of that chunk as they are, so they must be whole chunks with their own headers and
// an even length, since no padding is added.
Bytes riffMidi(const Bytes& smf, const Bytes& before) {
  Bytes body{'R', 'M', 'I', 'D'};
  append(body, before);
  append(body, {'d', 'a', 't', 'a'});
  // RIFF sizes are little-endian, unlike the big-endian lengths inside a MIDI file: a size of 300
  // is stored as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(smf.size() >> (8 * i)));
  append(body, smf);
  Bytes file{'R', 'I', 'F', 'F'};
  // The outer size counts the form type and all chunks, but not the eight bytes of "RIFF" and the
  // size itself.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  append(file, body);
  return file;
}

TEST(CommandLine, ARiffMidiFilePlaysItsDataChunkWithFileOffsets) {
  const Bytes smf = concat(
      {header(0, 1, 96), track(concat({event(0, {0x90, 69, 100}), event(96, {0x80, 69, 0})}))});
  const Bytes info{'I', 'N', 'F', 'O', 2, 0, 0, 0, 'x', 'y'};  // a chunk before the data
  TempFolder folder;
  const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  const std::string plain = renderBytes(folder, "plain.mid", text(smf));
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(renderBytes(folder, "wrapped.rmi", text(riffMidi(smf, info))), plain);
  // A broken header inside: the offset is the byte's place in the RMID file (the SMF starts at
  // byte 30 here: 12 bytes of RIFF header, 10 of the INFO chunk, 8 of the data chunk's header).
  Bytes broken = smf;
  // The format is a big-endian 16-bit word at bytes 8 and 9, after the chunk name and length, so
  // its low byte is changed. The message names the start of the word: 30 + 8 = 38.
  broken[9] = 2;  // format 2
  std::string err;
  renderBytes(folder, "broken.rmi", text(riffMidi(broken, info)), &err);
  EXPECT_EQ(err, "vorn: " + folder.file("broken.rmi") +
                     ": byte 38: found format 2, expected format 0 or 1\n");
  Bytes noData = riffMidi(smf, info);
  // The data chunk's name starts at byte 22, after 12 bytes of RIFF header and 10 of the INFO
  // chunk. Chunk names are case-sensitive.
  noData[22] = 'D';  // "Data": no data chunk any more
  renderBytes(folder, "nodata.rmi", text(noData), &err);
  EXPECT_NE(err.find("without a 'data' chunk"), std::string::npos) << err;
}

TEST(CommandLine, ParamsShowRangesAndValuesAsTheMachineDoes) {
  const ParameterLayout& layout = ParameterLayout::linked();
  // The expected texts come from a machine instance, not from literals, so the test follows the
  // machine if its wording changes.
  MachineInstance instance(layout, 44100, 1, TickTiming{});
  const auto shows = [&](int index, int value) {
    const char* text = instance.machine().DescribeValue(index, value);
    // A null text means the machine has no description for the value; a dash stands in for it, and
    // building a string from null would be undefined.
    return std::string(text != nullptr ? text : "-");
  };
  // Arguments with a value print one line each, in the order given; a bare name prints a table
  // with a header and the parameter's row.
  const Outcome r = runVorn({"params", "Attack=70", "Filter1Cut=0", "Filter1Cut"});
  ASSERT_EQ(r.status, 0) << r.err;
  int attack = -1, cutoff = -1;
  // Indices are looked up by name, so reordering the parameters does not break the test.
  for (const ParameterSlot& slot : layout.all()) {
    if (slot.name() == "Attack") attack = slot.index;
    if (slot.name() == "Filter1Cut") cutoff = slot.index;
  }
  ASSERT_GE(attack, 0);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Attack 70 shows " + shows(attack, 70));
  std::getline(lines, line);
  EXPECT_EQ(line, "Filter1Cut 0 shows " + shows(cutoff, 0));
  std::getline(lines, line);  // the table's header
  std::getline(lines, line);
  EXPECT_NE(line.find(shows(cutoff, 0) + " .. " + shows(cutoff, 32767)), std::string::npos) << line;
}

}  // namespace
}  // namespace vorn
