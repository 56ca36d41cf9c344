// What a player's controls do to a live session: velocity sets a note's level by the square
// law (as far as the sensitivity says), the bend range follows registered parameter 0, the
// sustain pedal holds released notes, and the all-off messages end them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "session/live_session.h"
#include "session/parameter_layout.h"
#include "support/machine_rig.h"

namespace vorn {
namespace {

using Message = std::vector<std::uint8_t>;

struct Played {
  std::vector<float> samples;
  bool soundedLast = false;  // the last render call reported sound
};

// A session at rate on one processor (no wave worker: the same samples every run), the
// messages sent before the first sample, then seconds of sound.
class Session {
 public:
  explicit Session(int rate) : rate_(rate), session_(ParameterLayout::linked(), rate) {
    session_.preroll();
  }
  void send(std::initializer_list<Message> messages) {
    for (const Message& m : messages) session_.midi(m.data(), static_cast<int>(m.size()));
  }
  Played play(double seconds) {
    Played out;
    out.samples.resize(static_cast<std::size_t>(seconds * rate_));
    for (std::size_t at = 0; at < out.samples.size(); at += 256) {
      const int n = static_cast<int>(std::min<std::size_t>(256, out.samples.size() - at));
      out.soundedLast = session_.render(out.samples.data() + at, n);
    }
    return out;
  }
  LiveSession& live() { return session_; }

 private:
  test::SingleProcessor pinned_;
  int rate_;
  LiveSession session_;
};

double rms(const std::vector<float>& s) {
  double sum = 0.0;
  for (const float x : s) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

std::vector<float> noteAt(int velocity, double sensitivity) {
  Session s(44100);
  s.live().setVelocitySensitivity(sensitivity);
  s.send({{0x90, 69, static_cast<std::uint8_t>(velocity)}});
  return s.play(0.4).samples;
}

TEST(LiveSession, VelocitySetsTheLevelAsFarAsTheSensitivitySays) {
  const std::vector<float> loudest = noteAt(127, 1.0);
  ASSERT_GT(rms(loudest), 1e-3);
  struct Case {
    int velocity;
    double sensitivity;
    double decibels;  // against velocity 127: 40 log10(velocity / 127) x sensitivity
  };
  const Case cases[] = {{64, 1.0, -11.905},
                        {16, 1.0, -35.988},
                        {1, 1.0, -84.152},
                        {16, 0.5, -17.994},
                        {100, 1.0, -4.152}};
  for (const Case& c : cases) {
    EXPECT_NEAR(decibels(rms(noteAt(c.velocity, c.sensitivity)) / rms(loudest)), c.decibels, 0.005)
        << "velocity " << c.velocity << ", sensitivity " << c.sensitivity;
  }
  // Without sensitivity every velocity plays the patch's own samples, those of velocity 127.
  for (const int velocity : {1, 64, 126}) EXPECT_EQ(noteAt(velocity, 0.0), loudest) << velocity;
}

// The pitch of a stretch in Hz: the shortest lag whose normalised correlation comes within 3%
// of the best (so that a period's multiples do not win), refined by a parabola through it.
double pitchOf(const std::vector<float>& x, int rate) {
  const std::size_t longest = static_cast<std::size_t>(rate / 100);
  std::vector<double> score(longest + 2, 0.0);
  for (std::size_t lag = rate / 2000; lag <= longest + 1; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i + lag < x.size(); ++i) {
      xy += static_cast<double>(x[i]) * x[i + lag];
      xx += static_cast<double>(x[i]) * x[i];
      yy += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    score[lag] = xy / std::sqrt(xx * yy);
  }
  const double best = *std::max_element(score.begin(), score.end());
  for (std::size_t lag = rate / 2000 + 1; lag <= longest; ++lag) {
    if (score[lag] >= 0.97 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
      const double a = score[lag - 1], b = score[lag], c = score[lag + 1];
      const double shift = 0.5 * (a - c) / (a - 2 * b + c);
      return rate / (static_cast<double>(lag) + shift);
    }
  }
  return 0.0;
}

TEST(LiveSession, TheBendReachesTheRangeThatRegisteredParameterZeroSets) {
  constexpr int rate = 96000;
  const Message rpn0[] = {{0xB0, 101, 0}, {0xB0, 100, 0}};
  struct Case {
    const char* name;
    std::vector<Message> messages;
    double semitones;  // expected pitch against A-4 (440 Hz)
  };
  const Case cases[] = {
      {"the default two semitones", {{0xE0, 0x7F, 0x7F}}, 2.0},
      {"an octave", {rpn0[0], rpn0[1], {0xB0, 6, 12}, {0xE0, 0x7F, 0x7F}}, 12.0},
      {"seven and a half down",
       {rpn0[0], rpn0[1], {0xB0, 6, 7}, {0xB0, 38, 50}, {0xE0, 0, 0}},
       -7.5},
      {"half way up an octave", {rpn0[0], rpn0[1], {0xB0, 6, 12}, {0xE0, 0, 0x60}}, 6.0},
      {"data entry for a non-registered parameter",
       {{0xB0, 99, 0}, {0xB0, 98, 0}, {0xB0, 6, 12}, {0xE0, 0x7F, 0x7F}},
       2.0},
      {"reset controllers: the bend centred",
       {rpn0[0], rpn0[1], {0xB0, 6, 12}, {0xE0, 0x7F, 0x7F}, {0xB0, 121, 0}},
       0.0},
  };
  for (const Case& c : cases) {
    Session s(rate);
    for (const Message& m : c.messages) s.send({m});
    s.send({{0x90, 69, 127}});
    const std::vector<float> sound = s.play(0.5).samples;
    const std::vector<float> late(sound.begin() + rate / 4, sound.begin() + rate / 4 + rate / 20);
    EXPECT_NEAR(12.0 * std::log2(pitchOf(late, rate) / 440.0), c.semitones, 0.1) << c.name;
  }
}

TEST(LiveSession, ThePedalHoldsReleasedNotesAndTheAllOffMessagesEndThem) {
  struct Case {
    const char* name;
    std::vector<Message> after;  // sent once the note is released under the pedal
    bool sounding;               // two seconds later
  };
  const Case cases[] = {
      {"the pedal held", {}, true},
      {"the pedal up", {{0xB0, 64, 0}}, false},
      {"reset controllers", {{0xB0, 121, 0}}, false},
      {"all notes off", {{0xB0, 123, 0}}, false},
      {"all sound off", {{0xB0, 120, 0}}, false},
  };
  for (const Case& c : cases) {
    Session s(44100);
    s.send({{0xB0, 64, 127}, {0x90, 60, 100}});
    s.play(0.2);
    s.send({{0x80, 60, 0}});
    s.play(0.2);
    for (const Message& m : c.after) s.send({m});
    EXPECT_EQ(s.play(2.0).soundedLast, c.sounding) << c.name;
  }
  // All sound off cuts the release short: silent within 10 ms, where the pedal's release rings.
  Session cut(44100);
  cut.send({{0x90, 60, 100}});
  cut.play(0.2);
  cut.send({{0xB0, 120, 0}});
  EXPECT_FALSE(cut.play(0.01).soundedLast);
}

}  // namespace
}  // namespace vorn
