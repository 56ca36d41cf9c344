// The reverb and chorus sends of a MIDI render: --effects off and sends of 0 give the dry bits,
// the reverb's tail grows with controller 91 as the square of the send, controller 93 widens a
// centred channel into stereo, and the bits do not depend on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace vorn::test;

// A centred chord on channel 1 (and, with second, a line on channel 2 panned left), with the
// sends each channel sets at the start (none: the default).
Bytes tune(std::optional<std::uint8_t> reverb, std::optional<std::uint8_t> chorus,
           bool second = false) {
  Bytes body;
  append(body, event(0, {0xB0, 10, 64}));
  if (second) {
    append(body, event(0, {0xC1, 33}));
    append(body, event(0, {0xB1, 10, 20}));
  }
  for (const std::uint8_t channel : {0, 1}) {
    if (reverb) append(body, event(0, {static_cast<std::uint8_t>(0xB0 | channel), 91, *reverb}));
    if (chorus) append(body, event(0, {static_cast<std::uint8_t>(0xB0 | channel), 93, *chorus}));
  }
  append(body, event(0, {0x90, 60, 100}));
  append(body, event(0, {0x90, 64, 100}));
  if (second) append(body, event(0, {0x91, 43, 110}));
  append(body, event(480, {0x80, 60, 0}));
  append(body, event(0, {0x80, 64, 0}));
  if (second) append(body, event(0, {0x81, 43, 0}));
  return concat({header(0, 1, 480), track(body)});
}

// The render at a fixed gain (so that renders compare sample by sample).
AudioRead render(const TempFolder& folder, const Bytes& midi, std::vector<std::string> options) {
  writeFile(folder.file("tune.mid"), std::string(midi.begin(), midi.end()));
  std::vector<std::string> args = {
      "render", folder.file("tune.mid"), "-o", folder.file("tune.wav"), "--gain", "0", "--sample",
      "float"};
  args.insert(args.end(), options.begin(), options.end());
  const Outcome r = runVorn(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return readAudioFile(folder.file("tune.wav"));
}

// Energy of the frames from `from` on, both channels.
double energyFrom(const AudioRead& audio, std::size_t from) {
  double sum = 0.0;
  for (std::size_t i = from * 2; i < audio.samples.size(); ++i)
    sum += static_cast<double>(audio.samples[i]) * audio.samples[i];
  return sum;
}

TEST(MidiEffects, OffAndZeroSendsGiveTheDryBits) {
  TempFolder folder;
  const AudioRead dry = render(folder, tune(std::nullopt, std::nullopt), {"--effects", "off"});
  ASSERT_FALSE(dry.samples.empty());
  struct Case {
    const char* what;
    Bytes midi;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"sends of 0, effects off", tune(0, 0), {"--effects", "off"}},
      {"sends of 127, effects off", tune(127, 127), {"--effects", "off"}},
      {"sends of 0, effects on", tune(0, 0), {}},
      {"sends of 0, effects on, 3 threads", tune(0, 0, false), {"--threads", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render(folder, c.midi, c.options).samples, dry.samples);
  }
  // The default reverb send (40) is on: the render differs and rings on past the dry end.
  const AudioRead wet = render(folder, tune(std::nullopt, std::nullopt), {});
  EXPECT_GT(wet.samples.size(), dry.samples.size());
}

TEST(MidiEffects, TheReverbTailGrowsWithItsSendSquared) {
  TempFolder folder;
  const std::size_t dryFrames = render(folder, tune(0, 0), {"--effects", "off"}).samples.size() / 2;
  // Past the dry end only the reverb sounds, and it is linear: its energy goes as the send's
  // square, 20 log10(127 / 40) = 10.0 dB from the default to the full send.
  const double standard = energyFrom(render(folder, tune(std::nullopt, 0), {}), dryFrames);
  const double full = energyFrom(render(folder, tune(127, 0), {}), dryFrames);
  const double half = energyFrom(render(folder, tune(64, 0), {}), dryFrames);
  ASSERT_GT(standard, 0.0);
  EXPECT_NEAR(10.0 * std::log10(full / standard), 20.0 * std::log10(127.0 / 40.0), 0.05);
  EXPECT_NEAR(10.0 * std::log10(full / half), 20.0 * std::log10(127.0 / 64.0), 0.05);
}

TEST(MidiEffects, TheChorusWidensACentredChannel) {
  TempFolder folder;
  const auto sidesDiffer = [](const AudioRead& audio) {
    double difference = 0.0, sum = 0.0;
    for (std::size_t i = 0; i + 1 < audio.samples.size(); i += 2) {
      const double l = audio.samples[i], r = audio.samples[i + 1];
      difference += (l - r) * (l - r);
      sum += (l + r) * (l + r);
    }
    return sum > 0.0 ? difference / sum : 0.0;
  };
  const AudioRead dry = render(folder, tune(0, 0), {});
  const AudioRead chorus = render(folder, tune(0, 127), {});
  EXPECT_EQ(sidesDiffer(dry), 0.0);  // centred: both sides the same samples
  EXPECT_GT(sidesDiffer(chorus), 0.01);
  // No feedback: the chorus ends within its longest delay (15 ms at 44.1 kHz) of the dry
  // sound, and the render with the next block of 256 frames.
  EXPECT_GT(chorus.samples.size(), dry.samples.size());
  EXPECT_LE(chorus.samples.size(), dry.samples.size() + 2 * (662 + 256));
}

TEST(MidiEffects, TheBitsDoNotDependOnTheThreads) {
  TempFolder folder;
  const Bytes midi = tune(100, 60, true);
  const AudioRead one = render(folder, midi, {"--threads", "1"});
  const AudioRead three = render(folder, midi, {"--threads", "3"});
  ASSERT_FALSE(one.samples.empty());
  EXPECT_EQ(one.samples, three.samples);
}

}  // namespace
}  // namespace vorn
