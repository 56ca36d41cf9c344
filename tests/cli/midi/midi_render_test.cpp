// What a MIDI render sounds like from outside: stereo at a peak of -1 dBFS by default, mono on
// request, --velocity off as if every note were played at full velocity, and a warning when
// --gain pushes a float render past full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace vorn::test;

// A chord and a line at the velocities given, with a pan in the middle (so that the file alone
// would not ask for stereo).
Bytes tune(std::uint8_t loud, std::uint8_t soft) {
  Bytes body;
  append(body, event(0, {0xB0, 10, 64}));
  append(body, event(0, {0x90, 60, loud}));
  append(body, event(0, {0x90, 64, soft}));
  append(body, event(240, {0x90, 67, soft}));
  append(body, event(480, {0x80, 60, 0}));
  append(body, event(0, {0x80, 64, 0}));
  append(body, event(0, {0x80, 67, 0}));
  return concat({header(0, 1, 480), track(body)});
}

AudioRead renderTune(const TempFolder& folder, const Bytes& midi, std::vector<std::string> options,
                     std::string* err = nullptr) {
  writeFile(folder.file("tune.mid"), std::string(midi.begin(), midi.end()));
  std::vector<std::string> args = {
      "render", folder.file("tune.mid"), "-o", folder.file("tune.wav"), "--threads", "1"};
  args.insert(args.end(), options.begin(), options.end());
  const Outcome r = runVorn(args);
  EXPECT_EQ(r.status, 0) << r.err;
  if (err != nullptr) *err = r.err;
  return readAudioFile(folder.file("tune.wav"));
}

float peakOf(const std::vector<float>& s) {
  float peak = 0.0f;
  for (const float x : s) peak = std::max(peak, std::fabs(x));
  return peak;
}

TEST(MidiRender, DefaultsToStereoPeakingAtMinusOneDbfs) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> options;
    int channels;
    double peakDbfs;  // NAN: whatever the patch gives
  };
  const Case cases[] = {
      {{}, 2, -1.0},
      {{"--channels", "1"}, 1, -1.0},
      {{"--normalize", "-6"}, 2, -6.0},
      {{"--gain", "0"}, 2, NAN},
  };
  for (const Case& c : cases) {
    const AudioRead audio = renderTune(folder, tune(127, 90), c.options);
    ASSERT_EQ(audio.info.channels, c.channels);
    const double peak = 20.0 * std::log10(peakOf(audio.samples));
    if (!std::isnan(c.peakDbfs)) {
      EXPECT_LE(peak, c.peakDbfs);
      EXPECT_GT(peak, c.peakDbfs - 0.01);
    } else {
      EXPECT_LT(peak, -3.0);  // a patch alone sits well below full scale: the default lifts it
    }
  }
}

TEST(MidiRender, VelocityOffPlaysEveryNoteAtFullVelocity) {
  TempFolder folder;
  const std::vector<std::string> plain = {"--gain", "0"};
  const AudioRead full = renderTune(folder, tune(127, 127), plain);
  ASSERT_GT(peakOf(full.samples), 0.01f);
  std::vector<std::string> off = plain;
  off.insert(off.end(), {"--velocity", "off"});
  EXPECT_EQ(renderTune(folder, tune(127, 30), off).samples, full.samples);
  EXPECT_NE(renderTune(folder, tune(127, 30), plain).samples, full.samples);
}

TEST(MidiRender, WarnsWhenTheGainPutsAFloatRenderAboveFullScale) {
  TempFolder folder;
  std::string err;
  const AudioRead loud = renderTune(folder, tune(127, 127), {"--gain", "40"}, &err);
  EXPECT_GT(peakOf(loud.samples), 1.0f);  // float keeps it
  EXPECT_NE(err.find("above full scale"), std::string::npos) << err;
  renderTune(folder, tune(127, 127), {"--gain", "0"}, &err);
  EXPECT_EQ(err.find("above full scale"), std::string::npos) << err;
}

}  // namespace
}  // namespace vorn
