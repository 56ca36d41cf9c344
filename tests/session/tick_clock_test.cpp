// The tick clock against tick starts computed independently, in one fixed unit of time per map:
// a tempo change must not stall or rush the ticks that follow it.
#include "session/tick_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace vorn {
namespace {

// Tick starts for MIDI tempos (microseconds per quarter, 24 ticks per quarter): a tick lasts
// micros / 24 microseconds, so time counted in 1/24 us is the plain sum of the tempos.
std::vector<std::int64_t> midiStarts(const std::vector<std::int64_t>& micros, int rate) {
  std::vector<std::int64_t> starts;
  __int128 time = 0;  // in 1/24 microseconds
  for (const std::int64_t m : micros) {
    starts.push_back(static_cast<std::int64_t>(time * rate / (__int128{24} * 1000000)));
    time += m;
  }
  starts.push_back(static_cast<std::int64_t>(time * rate / (__int128{24} * 1000000)));
  return starts;
}

std::vector<std::int64_t> clockStarts(const std::vector<TickDuration>& ticks, int rate) {
  TickClock clock(rate);
  std::vector<std::int64_t> starts{0};
  for (const TickDuration& d : ticks) {
    clock.next(d);
    starts.push_back(clock.elapsed());
  }
  return starts;
}

TEST(TickClock, FollowsMidiTempoMapsToTheSample) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, int>> map;  // (micros per quarter, ticks at it)
    int rate;
  };
  const std::vector<Case> cases = {
      {"140 then 120 bpm", {{428571, 96}, {500000, 96}}, 44100},
      {"many changes",
       {{500000, 7},
        {428571, 13},
        {612245, 5},
        {333333, 29},
        {1000000, 3},
        {250000, 17},
        {476190, 11},
        {500001, 23},
        {666667, 2},
        {300000, 41}},
       48000},
      {"odd rate", {{545454, 50}, {500000, 1}, {461538, 77}, {400000, 9}}, 22051},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> micros;
    std::vector<TickDuration> ticks;
    for (int repeat = 0; repeat < 40; ++repeat) {  // the map again and again: thousands of ticks
      for (const auto& [tempo, count] : c.map) {
        for (int i = 0; i < count; ++i) {
          micros.push_back(tempo);
          ticks.push_back(TickDuration::fromMicrosPerBeat(tempo, 24));
        }
      }
    }
    EXPECT_EQ(clockStarts(ticks, c.rate), midiStarts(micros, c.rate)) << c.name;
  }
}

TEST(TickClock, FollowsSongTempoChangesToTheSample) {
  // Song tempos in whole bpm at 4 ticks per beat: a tick lasts 60 / (4 bpm) s; counted in
  // 1 / (4 x lcm of the tempos) s every tick is a whole number.
  const std::vector<std::int64_t> tempos = {140, 120, 87, 133, 140, 61, 120, 97};
  std::int64_t lcm = 1;
  for (const std::int64_t t : tempos) lcm = std::lcm(lcm, t);
  const std::int64_t unitsPerSecond = 4 * lcm;
  std::vector<TickDuration> ticks;
  std::vector<std::int64_t> expected{0};
  __int128 time = 0;
  for (int repeat = 0; repeat < 25; ++repeat) {
    for (const std::int64_t bpm : tempos) {
      for (int i = 0; i < 19; ++i) {
        ticks.push_back(TickDuration::fromTempo(bpm, 1, 4));
        time += 60 * lcm / bpm;
        expected.push_back(static_cast<std::int64_t>(time * 44100 / unitsPerSecond));
      }
    }
  }
  EXPECT_EQ(clockStarts(ticks, 44100), expected);
}

TEST(TickClock, TicksThatFitTheMachine) {
  struct Case {
    TickDuration tick;
    int rate;
    bool fits;
  };
  const Case cases[] = {
      {TickDuration::fromTempo(120, 1, 4), 44100, true},
      {TickDuration::fromTempo(1, 1000, 1), 44100, false},  // tempo 0.001: 60000 s a tick
      {TickDuration{48695, 1}, 44100, true},                // 2147449500 samples
      {TickDuration{48696, 1}, 44100, false},               // 2147493600 samples
      {TickDuration{1, 88200}, 44100, false},               // half a sample
      {TickDuration{1, 44100}, 44100, true},                // one sample
      {TickDuration{0, 1}, 44100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TickClock::fits(c.rate, c.tick), c.fits)
        << c.tick.numerator << "/" << c.tick.denominator;
}

TEST(TickClock, TimingCarriesTheTempo) {
  TickClock clock(44100);
  const TickTiming timing = clock.nextTiming(TickDuration::fromTempo(140, 1, 4), 4);
  EXPECT_EQ(timing.beatsPerMinute, 140);
  EXPECT_EQ(timing.ticksPerBeat, 4);
  EXPECT_EQ(timing.samplesPerTick, 4725);  // 44100 x 60 / 560
  EXPECT_FLOAT_EQ(timing.ticksPerSecond, 560.0f / 60.0f);
}

}  // namespace
}  // namespace vorn
