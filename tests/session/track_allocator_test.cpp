// Note to track allocation: lowest free track, the oldest stolen, the sustain pedal.
#include "session/track_allocator.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(TrackAllocator, LowestFreeTrackThenTheOldestIsStolen) {
  TrackAllocator tracks;
  for (int k = 0; k < 20; ++k) EXPECT_EQ(tracks.noteOn(40 + k), k);
  EXPECT_EQ(tracks.noteOff(45), 5);
  EXPECT_EQ(tracks.noteOn(70), 5);  // the freed track, the lowest
  EXPECT_EQ(tracks.noteOn(71), 0);  // all busy: track 0 holds the oldest note
  EXPECT_EQ(tracks.noteOn(72), 1);
  EXPECT_EQ(tracks.noteOff(40), TrackAllocator::none);  // its track was stolen
  EXPECT_EQ(tracks.keyOf(0), 71);
  EXPECT_EQ(tracks.tracksUsed(), 20);
}

TEST(TrackAllocator, SparesAvoidedTracksWhileOthersAreFree) {
  TrackAllocator tracks(3);
  EXPECT_EQ(tracks.noteOn(60, 0b001), 1);
  EXPECT_EQ(tracks.noteOn(61, 0b001), 2);
  EXPECT_EQ(tracks.noteOn(62, 0b001), 0);  // nothing else free
  EXPECT_EQ(tracks.noteOn(63), 1);         // three tracks only: track 1 had the oldest note
}

TEST(TrackAllocator, RepeatedKeyReleasesItsOldestNoteFirst) {
  TrackAllocator tracks;
  tracks.noteOn(60);
  tracks.noteOn(60);
  EXPECT_EQ(tracks.noteOff(60), 0);
  EXPECT_EQ(tracks.noteOff(60), 1);
  EXPECT_EQ(tracks.noteOff(60), TrackAllocator::none);
}

TEST(TrackAllocator, SustainHoldsNoteOffsUntilThePedalComesUp) {
  TrackAllocator tracks;
  tracks.noteOn(60);
  tracks.noteOn(64);
  tracks.noteOn(67);
  tracks.setSustain(true);
  EXPECT_EQ(tracks.noteOff(60), TrackAllocator::none);
  EXPECT_EQ(tracks.noteOff(67), TrackAllocator::none);
  EXPECT_TRUE(tracks.sounding(0));
  EXPECT_EQ(tracks.noteOn(72), 3);  // held tracks still sound: not free
  EXPECT_EQ(tracks.setSustain(false), 0b101u);
  EXPECT_FALSE(tracks.sounding(0));
  EXPECT_TRUE(tracks.sounding(1));
  EXPECT_EQ(tracks.noteOff(64), 1);  // pedal up: note offs act at once again
  EXPECT_EQ(tracks.releaseAll(), 0b1000u);
  EXPECT_EQ(tracks.noteOn(50), 0);
}

}  // namespace
}  // namespace vorn
