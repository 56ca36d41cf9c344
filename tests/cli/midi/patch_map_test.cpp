// Program map files: what a map reads to, the message each bad line gets, and MIDI renders that
// play the map's patches for its programs and drum keys.
#include "cli/midi/patch_map.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/input_error.h"
#include "session/gm_drum_kit.h"
#include "session/patch_library.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace test;

TEST(PatchMap, ReadsProgramsAndDrumsWithFilesBesideTheMap) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("sounds"));
  Patch own = *findPatch("Clavinet");
  own.name = "My Clav";
  writeFile(folder.file("sounds/clav.vpatch"), patchText(own));
  const GmPatchMap map = parsePatchMap(
      "# my sounds\n"
      "program 0 Saw Lead        # blanks in a name need no quotes\n"
      "program 127 \"sine kick\"\n"
      "drum 36 sounds/clav.vpatch\n",
      folder.file("my.map"));
  ASSERT_EQ(map.programs.size(), 2u);
  EXPECT_EQ(map.programs.at(0), findPatch("Saw Lead"));
  EXPECT_EQ(map.programs.at(127), findPatch("Sine Kick"));
  ASSERT_EQ(map.drums.size(), 1u);
  EXPECT_EQ(map.drums.at(36)->name, "My Clav");
  EXPECT_EQ(map.drums.at(36)->values, own.values);
}

TEST(PatchMap, BadLinesAreRefusedWithTheirPlace) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"programme 1 Saw Lead\n", "m:1:1: found 'programme', expected program or drum"},
      {"program\n", "m:1:8: found end of line, expected a program number"},
      {"program 128 Saw Lead\n", "m:1:9: found '128', expected a program number in 0..127"},
      {"drum -1 Sine Kick\n", "m:1:6: found '-1', expected a drum key in 0..127"},
      {"drum 36\n",
       "m:1:8: found end of line, expected a patch name as 'vorn patches' lists it, or a .vpatch "
       "file"},
      {"program 1 Saw Lead\nprogram 1 Clavinet\n", "m:2:9: found '1', expected each number once"},
      {"\nprogram 1 Saw Leed\n",
       "m:2:11: unknown patch 'Saw Leed' (did you mean 'Saw Lead'?): 'vorn patches' lists the "
       "factory patches; a patch file ends in .vpatch"},
  };
  for (const Case& c : cases) {
    try {
      parsePatchMap(c.text, "m");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A MIDI render plays the map's patch where the map names the program or the drum key, and the
// General MIDI tables' everywhere else.
TEST(PatchMap, AMidiRenderPlaysTheMapsPatches) {
  TempFolder folder;
  Bytes midi = header(0, 1, 96);
  append(midi, track([] {
           Bytes events;
           append(events, event(0, {0x90, 60, 100}));  // channel 1, program 0
           append(events, event(0, {0x99, 36, 100}));  // channel 10, key 36
           append(events, event(96, {0x80, 60, 0}));
           return events;
         }()));
  writeFile(folder.file("tune.mid"), std::string(midi.begin(), midi.end()));
  const std::string kitKick(gmDrum(36).patch);
  const std::string otherKick = kitKick == "Sine Kick" ? "Punch Kick" : "Sine Kick";
  const auto render = [&](const std::string& name, const std::string& map,
                          std::vector<std::string> options) {
    const std::string out = folder.file(name + ".wav");
    std::vector<std::string> args = {
        "render", folder.file("tune.mid"), "-o", out, "--threads", "1", "--tail", "0.5"};
    if (!map.empty()) {
      writeFile(folder.file(name + ".map"), map);
      args.insert(args.end(), {"--map", folder.file(name + ".map")});
    }
    args.insert(args.end(), options.begin(), options.end());
    const Outcome r = runVorn(args);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return readFile(out);
  };
  const std::string plain = render("plain", "", {});
  ASSERT_FALSE(plain.empty());
  // Naming the tables' own choices changes nothing, nor do entries the file never plays; other
  // choices change the sound.
  EXPECT_EQ(render("same", "program 0 Soft Piano\ndrum 36 " + kitKick + "\n", {}), plain);
  EXPECT_NE(render("kick", "drum 36 " + otherKick + "\n", {}), plain);
  EXPECT_EQ(render("unused", "program 1 Saw Lead\ndrum 38 " + otherKick + "\n", {}), plain);
  // program 0 mapped to Saw Lead sounds as --patch "Saw Lead" does (drums stay drums in both).
  EXPECT_EQ(render("lead", "program 0 Saw Lead\n", {}),
            render("patch", "", {"--patch", "Saw Lead"}));
}

}  // namespace
}  // namespace vorn
