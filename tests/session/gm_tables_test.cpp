// The General MIDI program table and drum kit against the factory library.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "session/gm_drum_kit.h"
#include "session/gm_programs.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

TEST(GmPrograms, EveryProgramPlaysAFactoryPatchOfItsFamily) {
  ASSERT_EQ(gmPrograms().size(), 128u);
  for (int program = 0; program < 128; ++program) {
    const GmProgram& entry = gmPrograms()[static_cast<std::size_t>(program)];
    SCOPED_TRACE(std::string(entry.name));
    const Patch* patch = findPatch(entry.patch);
    ASSERT_NE(patch, nullptr) << entry.patch;
    EXPECT_EQ(&gmProgramPatch(program), patch);
    // Timpani and the percussive group (112..119) are pitched drums: they may play a drum
    // patch, at the key's pitch. Nothing else may.
    if (program != 47 && program < 112) {
      EXPECT_NE(patch->family, "Drums");
    }
  }
  // Whole General MIDI groups of eight that have one family of their own in the library.
  struct Group {
    int first;
    const char* family;
  };
  for (const Group group : {Group{0, "Keys"}, Group{16, "Organ"}, Group{32, "Bass"},
                            Group{56, "Brass"}, Group{64, "Reeds"}, Group{72, "Reeds"}}) {
    for (int p = group.first; p < group.first + 8; ++p) {
      if (p == 21 || p == 22 || p == 23 || p == 59 || p == 79) continue;  // reeds and ocarina
      EXPECT_EQ(gmProgramPatch(p).family, group.family)
          << gmPrograms()[static_cast<std::size_t>(p)].name;
    }
  }
  EXPECT_EQ(gmProgramPatch(0).family, "Keys");  // a channel without a program change
  EXPECT_EQ(&gmProgramPatch(-5), &gmProgramPatch(0));
  EXPECT_EQ(&gmProgramPatch(300), &gmProgramPatch(127));
}

// Every melodic patch is reached by a program, but for the sounds of the shipped songs: those
// keep the values the songs have (SongPatches checks that), and their programs play copies fitted
// to the General MIDI instrument.
TEST(GmPrograms, EveryMelodicPatchIsReachedByAProgram) {
  const std::set<std::string_view> songSounds = {"Glass Pad", "Glide Bass", "Band Lead",
                                                 "Acid Bass", "Slow Strings"};
  std::set<std::string_view> used;
  for (const GmProgram& entry : gmPrograms()) used.insert(entry.patch);
  for (const Patch& patch : factoryPatches()) {
    if (patch.family != "Drums" && !songSounds.count(patch.name)) {
      EXPECT_TRUE(used.count(patch.name)) << patch.name;
    }
  }
}

TEST(GmPrograms, ChannelTenAndTheRhythmBankPlayDrums) {
  EXPECT_TRUE(gmPlaysDrums(9, -1));
  EXPECT_FALSE(gmPlaysDrums(0, -1));
  EXPECT_FALSE(gmPlaysDrums(9, gmMelodyBank));
  EXPECT_TRUE(gmPlaysDrums(3, gmRhythmBank));
  EXPECT_TRUE(gmPlaysDrums(9, 0));  // other banks leave the channel as it is
  EXPECT_FALSE(gmPlaysDrums(3, 1));
}

TEST(GmDrumKit, EveryKeyPlaysADrumPatchAndEveryDrumPatchIsPlayed) {
  const auto kit = gmDrumKit();
  ASSERT_EQ(kit.size(), static_cast<std::size_t>(gmLastDrumKey - gmFirstDrumKey + 1));
  std::set<std::string_view> used;
  for (std::size_t i = 0; i < kit.size(); ++i) {
    SCOPED_TRACE(std::string(kit[i].name));
    EXPECT_EQ(kit[i].key, gmFirstDrumKey + static_cast<int>(i));
    const Patch* patch = findPatch(kit[i].patch);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->family, "Drums");
    EXPECT_GE(kit[i].pitchKey, 12);  // the machine's note byte holds keys 0..119
    EXPECT_LE(kit[i].pitchKey, 119);
    used.insert(kit[i].patch);
  }
  for (const Patch& patch : factoryPatches()) {
    if (patch.family == "Drums") {
      EXPECT_TRUE(used.count(patch.name)) << patch.name;
    }
  }
}

TEST(GmDrumKit, KeysOutsideTheKitPlayTheNearestDrum) {
  EXPECT_EQ(gmDrum(36).patch, "Punch Kick");
  EXPECT_EQ(gmDrum(38).patch, "Noise Snare");
  EXPECT_EQ(gmDrum(42).patch, "Closed Hat");
  EXPECT_EQ(gmDrum(46).patch, "Open Hat");
  EXPECT_EQ(gmDrum(26).key, 27);
  EXPECT_EQ(gmDrum(0).key, 27);
  EXPECT_EQ(gmDrum(88).key, 87);
  EXPECT_EQ(gmDrum(127).key, 87);
  EXPECT_EQ(gmDrumPitchKey("Punch Kick"), 31);
  EXPECT_EQ(gmDrumPitchKey("Saw Lead"), std::nullopt);
  EXPECT_TRUE(gmChokesOpenHat(42));
  EXPECT_TRUE(gmChokesOpenHat(44));
  EXPECT_FALSE(gmChokesOpenHat(46));
}

}  // namespace
}  // namespace vorn
