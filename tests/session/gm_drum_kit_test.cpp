// The drum kit's key map as a player meets it: the whole range of keys a General MIDI or GS file
// strikes, the hats' choke group through the router, and pairs of keys sharing one patch.
#include "session/gm_drum_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "session/gm_programs.h"
#include "session/gm_router.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

TEST(GmDrumKitKeys, EveryKeyFromHighQToOpenSurdoHasItsOwnEntry) {
  // The extended keys files use most: the GS clicks below the kit and the shaker..surdo above.
  struct Case {
    int key;
    const char* name;
  };
  const Case cases[] = {{27, "High Q"},
                        {31, "Sticks"},
                        {33, "Metronome Click"},
                        {34, "Metronome Bell"},
                        {35, "Acoustic Bass Drum"},
                        {81, "Open Triangle"},
                        {82, "Shaker"},
                        {85, "Castanets"},
                        {87, "Open Surdo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gmDrum(c.key).key, c.key);
    EXPECT_EQ(gmDrum(c.key).name, c.name);
  }
  // None of the extended keys falls back on the kick, as they did when the kit began at 35.
  for (int key = gmFirstDrumKey; key < 35; ++key) {
    EXPECT_NE(gmDrum(key).patch, gmDrum(35).patch) << key;
    EXPECT_NE(gmDrum(key).patch, gmDrum(36).patch) << key;
  }
}

TEST(GmDrumKitKeys, OnlyTheOpenHatIsChokedAndOnlyByTheClosedAndPedalHats) {
  // The router chokes by instance, one instance a patch: a patch the open hat shared with any
  // other key would be cut off by every closed hat too.
  const std::string_view openHat = gmDrum(gmOpenHatKey).patch;
  for (const GmDrum& drum : gmDrumKit()) {
    SCOPED_TRACE(std::string(drum.name));
    if (drum.key != gmOpenHatKey) {
      EXPECT_NE(drum.patch, openHat);
    }
    EXPECT_EQ(gmChokesOpenHat(drum.key), drum.key == 42 || drum.key == 44);
  }
  GmRouter router{GmOptions{}};
  const int open = router.noteOn(gmDrumChannel, gmOpenHatKey).instance;
  const int tambourine = router.noteOn(gmDrumChannel, 54).instance;
  const int closed = router.noteOn(gmDrumChannel, 42).instance;
  EXPECT_NE(open, tambourine);
  EXPECT_NE(open, closed);
  EXPECT_EQ(router.chokedBy(gmDrumChannel, 42), open);
  EXPECT_EQ(router.chokedBy(gmDrumChannel, 44), open);
  EXPECT_FALSE(router.chokedBy(gmDrumChannel, 46));
  EXPECT_FALSE(router.chokedBy(gmDrumChannel, 54));
}

TEST(GmDrumKitKeys, APatchSharedByAPairOfKeysPlaysThemAtDifferentPitches) {
  // Two keys on one patch at one pitch would be one sound under two names; the only such pairs
  // are the hats that differ by how they are played (closed and pedal) and the clap and slap.
  std::map<std::pair<std::string_view, int>, int> firstKey;
  for (const GmDrum& drum : gmDrumKit()) {
    const auto [at, added] = firstKey.try_emplace({drum.patch, drum.pitchKey}, drum.key);
    if (added) continue;
    const std::pair<int, int> pair{at->second, drum.key};
    const bool allowed = pair == std::pair{42, 44} || pair == std::pair{28, 39};
    EXPECT_TRUE(allowed) << at->second << " and " << drum.key << " both play " << drum.patch
                         << " at key " << drum.pitchKey;
  }
}

}  // namespace
}  // namespace vorn
