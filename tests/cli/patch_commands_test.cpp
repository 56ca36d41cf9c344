// vorn patches: the listing, and auditions written as playable files of the phrase's length.
#include "cli/patch_commands.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command_line.h"
#include "cli/patch_audition.h"
#include "session/patch_library.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using test::Outcome;

Outcome run(std::vector<std::string> args) { return test::runVorn(std::move(args)); }

// One channel is enough for the tests here, and it makes samples.size() the frame count, so
// dividing by rate gives the length in seconds.
struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // the first channel
};

// Reads a whole file through libsndfile. A file that cannot be opened gives a default Audio with
// rate 0, which the caller's check of the rate turns into a test failure.
Audio readAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  // libsndfile counts frames, each holding one sample per channel, so the buffer needs frames x
  // channels floats.
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  Audio audio{info.samplerate, info.channels, {}};
  // The samples are interleaved: stepping by the channel count keeps the first channel, indices 0,
  // 2, 4 and so on for stereo.
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
    audio.samples.push_back(frames[i]);
  return audio;
}

double rms(const std::vector<float>& s, double from, double to, int rate) {
  double sum = 0.0;
  const auto a = static_cast<std::size_t>(from * rate);
  const auto b = std::min(s.size(), static_cast<std::size_t>(to * rate));
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

// Reads the listing in step with factoryPatches(): a header line, then one line per patch in the
// library's order. A missing, extra or reordered line fails.
TEST(PatchCommands, ListsEveryPatchWithItsFamilyAndDescription) {
  const Outcome r = run({"patches"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  // rfind with position 0 can match only at the start of the line, so this tests a prefix.
  EXPECT_EQ(line.rfind("name", 0), 0u);
  for (const Patch& patch : factoryPatches()) {
    ASSERT_TRUE(std::getline(lines, line));
    // The space after the name makes it end there: "Saw Lead" does not match a line that starts
    // with "Saw Leads".
    EXPECT_EQ(line.rfind(patch.name + " ", 0), 0u) << line;
    EXPECT_NE(line.find(" " + patch.family + " "), std::string::npos) << line;
    EXPECT_NE(line.find(patch.description), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(PatchCommands, AnAuditionIsAPlayableFileOfThePhrasesLength) {
  test::TempFolder folder;
  struct Case {
    std::string patch;  // a factory name, or a file written below
    bool drums;
  };
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(folder.file("mine.vpatch"))
      << "name Mine\nfamily Leads\ndescription d\nAttack 0\nRelease 30\n";
  // The lower-case "saw lead" also checks that a factory name is found whatever its case.
  for (const Case& c : {Case{"saw lead", false}, Case{"Punch Kick", true},
                        Case{folder.file("mine.vpatch"), false}}) {
    SCOPED_TRACE(c.patch);
    const std::string output = folder.file("audition.wav");
    const Outcome r = run({"patches", "--audition", c.patch, "-o", output, "--threads", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote "), std::string::npos);
    const Audio audio = readAudio(output);
    // An ASSERT, because the length below divides by this rate, which is 0 when the file could not
    // be read.
    ASSERT_EQ(audio.rate, 44100);
    // The expected length comes from the same patch's own audition song, so a change to the phrase
    // needs no new number here.
    const Patch patch = c.patch.ends_with(".vpatch") ? readPatchFile(c.patch) : *findPatch(c.patch);
    const double phrase = auditionSong(patch).seconds();
    const double seconds = static_cast<double>(audio.samples.size()) / audio.rate;
    EXPECT_GE(seconds, phrase);
    EXPECT_LE(seconds, phrase + 3.1);  // the audition's tail is at most 3 s
    // Sound in the first beat and, for pitched patches, in the held chord.
    EXPECT_GT(rms(audio.samples, 0.0, 0.4, audio.rate), 0.003);
    if (!c.drums) {
      EXPECT_GT(rms(audio.samples, 2.6, 4.3, audio.rate), 0.01);
    }
  }
}

// An unknown patch or an unreadable file ends with status 2, a wrong combination of options with
// status 1.
TEST(PatchCommands, UnknownPatchesAndStrayOptionsAreRefused) {
  test::TempFolder folder;
  const Outcome unknown = run({"patches", "--audition", "No Such", "-o", folder.file("x.wav")});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "vorn: unknown patch 'No Such': 'vorn patches' lists the factory "
            "patches; a patch file ends in .vpatch\n");
  // A slip of the keyboard gets the name it missed, with the same status.
  const Outcome slip =
      run({"patches", "--audition", "Electric Pianno", "-o", folder.file("x.wav")});
  EXPECT_EQ(slip.status, 2);
  EXPECT_EQ(slip.err,
            "vorn: unknown patch 'Electric Pianno' (did you mean 'Electric Piano'?): "
            "'vorn patches' lists the factory patches; a patch file ends in .vpatch\n");
  const Outcome missing =
      run({"patches", "--audition", folder.file("gone.vpatch"), "-o", folder.file("x.wav")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  // The three refused auditions must leave nothing behind, not even an empty output file. The run
  // below comes after this check and is not covered by it.
  EXPECT_TRUE(folder.entries().empty());
  EXPECT_EQ(run({"patches", "-o", folder.file("x.wav")}).status, 1);  // -o needs --audition
}

// --patch for MIDI files takes a .vpatch file as auditions and songs do: a file holding a factory
// patch's text renders the same bits as the factory name, another file another sound.
TEST(PatchCommands, AMidiRenderTakesAPatchFileAsItTakesAName) {
  test::TempFolder folder;
  using namespace test;
  // Format 0, one track, 96 ticks per quarter: the note below lasts 96 ticks, one quarter.
  Bytes midi = header(0, 1, 96);
  append(midi, track([] {
           Bytes events;
           append(events, event(0, {0x90, 60, 100}));
           append(events, event(96, {0x80, 60, 0}));
           return events;
         }()));
  writeFile(folder.file("tune.mid"), std::string(midi.begin(), midi.end()));
  writeFile(folder.file("saw.vpatch"), patchText(*findPatch("Saw Lead")));
  writeFile(folder.file("clav.vpatch"), patchText(*findPatch("Clavinet")));
  // Returns the bytes of the written file, so the comparisons below are exact and include the
  // file's header.
  const auto render = [&](const std::string& patch) {
    const std::string out = folder.file(patch + ".wav");
    const Outcome r = run({"render", folder.file("tune.mid"), "-o", out, "--patch", patch,
                           "--threads", "1", "--tail", "0.5"});
    EXPECT_EQ(r.status, 0) << patch << ": " << r.err;
    return readFile(out);
  };
  const std::string byName = render("Saw Lead");
  // Two empty results would compare equal, so the reference must have content before it is used.
  ASSERT_FALSE(byName.empty());
  EXPECT_EQ(render(folder.file("saw.vpatch")), byName);
  EXPECT_NE(render(folder.file("clav.vpatch")), byName);
  struct Bad {
    std::string patch;
    std::string err;
  };
  // Unlike the audition's messages, these name the option, --patch, before the reason.
  const Bad refused[] = {
      {"Saw Leed",
       "vorn: --patch: unknown patch 'Saw Leed' (did you mean 'Saw Lead'?): 'vorn "
       "patches' lists the factory patches; a patch file ends in .vpatch\n"},
      {folder.file("gone.vpatch"), "vorn: --patch: cannot read '" + folder.file("gone.vpatch") +
                                       "': No such file or "
                                       "directory\n"},
  };
  for (const Bad& c : refused) {
    const Outcome r =
        run({"render", folder.file("tune.mid"), "-o", folder.file("x.wav"), "--patch", c.patch});
    EXPECT_EQ(r.status, 2) << c.patch;
    EXPECT_EQ(r.err, c.err);
  }
  // Both refused renders were given this output path, so one check after the loop covers them.
  EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
}

}  // namespace
}  // namespace vorn
