// General MIDI routing: programs pick instances, note offs follow their notes, channel 10 and
// the rhythm bank play drums at their pitches, and the options that turn it off.
#include "session/gm_router.h"

#include <gtest/gtest.h>

#include "session/gm_drum_kit.h"
#include "session/gm_programs.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

// Instances are numbered in the order their first notes arrive, one for each pairing of channel
// and patch used here, so the indices checked below depend on the order of these calls.
TEST(GmRouter, ProgramsPickInstancesAndNoteOffsFollowTheirNotes) {
  GmRouter router{GmOptions{}};
  const GmRouter::Note piano = router.noteOn(0, 60);  // no program change: the piano
  // The change affects later notes only: the piano note already sounding keeps instance 0, and the
  // lead's instance appears with the next note on.
  router.program(0, 81);                              // Lead 2 (sawtooth)
  const GmRouter::Note lead = router.noteOn(0, 60);
  const GmRouter::Note other = router.noteOn(1, 40);  // another channel: its own instance
  // An assertion that stops the test, because the lines below index three entries.
  ASSERT_EQ(router.instances().size(), 3u);
  EXPECT_EQ(router.instances()[0].patch, &gmProgramPatch(0));
  EXPECT_EQ(router.instances()[0].name, "ch1-soft-piano");
  EXPECT_EQ(router.instances()[1].patch, findPatch("Saw Lead"));
  EXPECT_EQ(router.instances()[2].name, "ch2-soft-piano");
  EXPECT_EQ(piano.instance, 0);
  EXPECT_EQ(lead.instance, 1);
  EXPECT_EQ(other.instance, 2);
  EXPECT_EQ(lead.key, 60);
  // Both keys 60 sound: the first note off releases the older one, on the piano.
  EXPECT_EQ(router.noteOff(0, 60)->instance, 0);
  EXPECT_EQ(router.noteOff(0, 60)->instance, 1);
  // Both notes on key 60 are released by now, so a third note off finds nothing to match and
  // returns an empty result.
  EXPECT_FALSE(router.noteOff(0, 60));
  router.program(0, 0);
  EXPECT_EQ(router.noteOn(0, 62).instance, 0);  // back to the piano's instance
}

TEST(GmRouter, TheDrumChannelPlaysOneInstancePerDrumPatchAtItsPitch) {
  GmRouter router{GmOptions{}};
  const GmRouter::Note kick = router.noteOn(gmDrumChannel, 36);
  const GmRouter::Note lowTom = router.noteOn(gmDrumChannel, 41);
  const GmRouter::Note highTom = router.noteOn(gmDrumChannel, 50);
  // A drum note selects a sound, and the key played comes from the drum's table entry instead of
  // the incoming note number.
  EXPECT_EQ(kick.key, gmDrum(36).pitchKey);
  EXPECT_EQ(lowTom.instance, highTom.instance);  // one tom patch at two pitches
  EXPECT_NE(lowTom.key, highTom.key);
  EXPECT_NE(kick.instance, lowTom.instance);
  const GmRouter::Instance& drum = router.instances()[static_cast<std::size_t>(kick.instance)];
  EXPECT_TRUE(drum.drum);
  EXPECT_EQ(drum.patch, findPatch("Punch Kick"));
  EXPECT_EQ(drum.maxTracks, GmRouter::drumTracks);
  EXPECT_FALSE(router.noteOff(gmDrumChannel, 36));  // drums ring out
  router.program(gmDrumChannel, 81);                // a program change picks no kit here
  // The same program number gave channel 0 a new instance in the first test; here the kick stays
  // where it was.
  EXPECT_EQ(router.noteOn(gmDrumChannel, 36).instance, kick.instance);
}

TEST(GmRouter, ClosedHatsChokeTheOpenHatOnceItExists) {
  GmRouter router{GmOptions{}};
  // Asking about a choke before note 46 has played yields an empty result, which must stay
  // distinct from index 0, a valid instance.
  EXPECT_FALSE(router.chokedBy(gmDrumChannel, 42));
  const int open = router.noteOn(gmDrumChannel, 46).instance;
  EXPECT_EQ(router.chokedBy(gmDrumChannel, 42), open);
  EXPECT_EQ(router.chokedBy(gmDrumChannel, 44), open);
  EXPECT_FALSE(router.chokedBy(gmDrumChannel, 38));
}

TEST(GmRouter, BanksAndOptionsChangeWhoPlaysDrums) {
  struct Case {
    const char* what;
    GmOptions options;
    int channel;
    int bank;  // -1: none sent
    bool drum;
  };
  const Patch* organ = findPatch("Drawbar Organ");
  // The options are positional: General MIDI on, drums on, then a patch for every channel or null.
  // The last case shows that such a patch does not displace the drums on the drum channel.
  const Case cases[] = {
      {"rhythm bank on channel 4", GmOptions{}, 3, gmRhythmBank, true},
      {"melody bank on channel 10", GmOptions{}, gmDrumChannel, gmMelodyBank, false},
      {"drums off", GmOptions{true, false, nullptr}, gmDrumChannel, -1, false},
      {"gm off", GmOptions{false, true, nullptr}, gmDrumChannel, -1, false},
      {"a patch for every channel", GmOptions{true, true, organ}, gmDrumChannel, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GmRouter router{c.options};
    // Controller 0 is MIDI bank select; it goes out before the note because routing is decided at
    // note on.
    if (c.bank >= 0) router.controller(c.channel, 0, c.bank);
    const GmRouter::Note note = router.noteOn(c.channel, 38);
    EXPECT_EQ(router.instances()[0].drum, c.drum);
    // Checks both directions: a melodic note keeps key 38, while a drum must have moved to its own
    // pitch key.
    EXPECT_EQ(note.key == 38, !c.drum);
  }
}

TEST(GmRouter, WithGmOffEveryChannelIsOneInstanceOfOnePatch) {
  // The cast gives both list elements one type; a bare nullptr beside a Patch pointer would not
  // deduce.
  for (const Patch* patch : {static_cast<const Patch*>(nullptr), findPatch("Saw Lead")}) {
    GmRouter router{GmOptions{false, true, patch}};
    router.noteOn(2, 60);
    router.program(2, 40);
    router.noteOn(2, 62);
    router.noteOn(0, 50);
    // Three notes make two instances: program 40 does not split channel index 2, whose notes 60
    // and 62 share one.
    ASSERT_EQ(router.instances().size(), 2u);
    EXPECT_EQ(router.instances()[0].name, "ch3");
    EXPECT_EQ(router.instances()[1].name, "ch1");
    EXPECT_EQ(router.instances()[0].patch, patch);
  }
  GmRouter override{GmOptions{true, true, findPatch("Saw Lead")}};
  override.program(0, 0);
  // A program change alone creates no instance; the first note does, and the override patch then
  // wins over program 0.
  EXPECT_EQ(override.instances().size(), 0u);
  override.noteOn(0, 60);
  EXPECT_EQ(override.instances()[0].patch, findPatch("Saw Lead"));
}

}  // namespace
}  // namespace vorn
