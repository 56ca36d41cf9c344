// Songs that start machines from patches: factory names, patch files beside the song, the
// overrides in the block, and the messages for what cannot be found or read.
#include "cli/song_patch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/input_error.h"
#include "cli/song_format.h"
#include "cli/song_loader.h"
#include "session/parameter_layout.h"
#include "session/patch_library.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

std::string song(const std::string& machineLine, const std::string& block = "") {
  return "tempo 120\nticks-per-beat 4\n" + machineLine + "\n" + block +
         "end\npattern p\n  .\nend\nsequence p\n";
}

// The name must be a global parameter of the layout, because the lookup result is dereferenced
// unchecked.
std::size_t indexOf(std::string_view name) {
  return static_cast<std::size_t>(ParameterLayout::linked().findGlobal(name)->index);
}

TEST(SongPatch, AMachineStartsFromAFactoryPatchAndItsLinesOverrideIt) {
  const Patch& saw = *findPatch("Saw Lead");
  // Quoted names match whatever their letter case, and extra blanks or a trailing comment change
  // nothing.
  for (const char* line : {"machine lead 4 patch \"Saw Lead\"", "machine lead 4 patch \"saw LEAD\"",
                           "machine lead 4   patch   \"Saw Lead\"   # a comment"}) {
    SCOPED_TRACE(line);
    const Song parsed = parseSong(song(line), "s.vsong");
    ASSERT_EQ(parsed.machines.size(), 1u);
    EXPECT_EQ(parsed.machines[0].tracks, 4);
    EXPECT_EQ(parsed.machines[0].values, saw.values);
  }
  const Song bare = parseSong(song("machine keys 2 patch Clavinet"), "s.vsong");
  EXPECT_EQ(bare.machines[0].values, findPatch("Clavinet")->values);

  const Song changed = parseSong(song("machine lead 1 patch \"Saw Lead\"", "  Release 100\n"), "s");
  // Starting from a full copy shows that the override touches Release and leaves the other values
  // as the patch has them.
  std::vector<int> expected = saw.values;
  expected[indexOf("Release")] = 100;
  EXPECT_EQ(changed.machines[0].values, expected);
}

TEST(SongPatch, APatchFileIsReadRelativeToTheSong) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "sounds");
  // The unnamed stream closes at the end of the statement, so the file is complete before the song
  // is loaded.
  std::ofstream(folder.file("sounds/mine.vpatch"))
      << "name Mine\nfamily Leads\ndescription d\nOsc1Mix 1234\n";
  std::ofstream(folder.file("song.vsong")) << song("machine m 1 patch sounds/mine.vpatch");
  const Song loaded = loadSong(folder.file("song.vsong"));
  EXPECT_EQ(loaded.machines[0].values[indexOf("Osc1Mix")], 1234);
  // The patch file does not list Osc2Mix, which then reads 0.
  EXPECT_EQ(loaded.machines[0].values[indexOf("Osc2Mix")], 0);
}

TEST(SongPatch, NamesThatCannotBeFoundOrReadAreRefusedWithTheirPlace) {
  test::TempFolder folder;
  std::ofstream(folder.file("bad.vpatch")) << "name Bad\nfamily Leads\ndescription d\nOsc1Mix x\n";
  struct Case {
    std::string line;
    std::string message;
  };
  const std::string expected =
      "expected a patch name as 'vorn patches' lists it, or a .vpatch file";
  // Columns count from 1: 'machine m 1 patch ' takes 18 characters, so the name starts at 19, and
  // in Saw Lead the second word starts at 23.
  const Case cases[] = {
      {"machine m 1 patch \"No Such\"", "s:3:19: found unknown patch 'No Such', " + expected},
      {"machine m 1 patch Nothing", "s:3:19: found unknown patch 'Nothing', " + expected},
      {"machine m 1 patch \"saw leed\"",
       "s:3:19: found unknown patch 'saw leed', expected a patch name as 'vorn patches' lists "
       "it (did you mean 'Saw Lead'?), or a .vpatch file"},
      {"machine m 1 patch", "s:3:18: found end of line, " + expected},
      {"machine m 1 patch Saw Lead",
       "s:3:23: found 'Lead', expected end of line (a patch name with blanks goes in double "
       "quotes)"},
      {"machine m 1 patch " + folder.file("bad.vpatch"),
       folder.file("bad.vpatch") + ":4:9: found 'x', expected a whole number: a value of "
                                   "Osc1Mix in 0..32767"},
      {"machine m 1 patch " + folder.file("missing.vpatch"),
       "cannot read '" + folder.file("missing.vpatch") + "': No such file or directory"},
      {"machine m 1 voice", "s:3:13: found 'voice', expected end of line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      parseSong(song(c.line), "s");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vorn
