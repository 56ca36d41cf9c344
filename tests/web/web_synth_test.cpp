// The web page's machine: a message queued at a frame of the next render sounds exactly as if
// the render had been split there by hand, in frame order and, at one frame, in the order
// queued; the queue refuses what it cannot hold; the patch list starts with the defaults.
#include "web/web_synth.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/patch_library.h"

namespace vorn {
namespace {

constexpr int rate = 48000;
constexpr int frames = 256;

struct Timed {
  int frame;
  std::array<std::uint8_t, 3> bytes;
};

// The same messages applied by splitting the render at each frame, on a plain live session.
std::vector<float> splitByHand(std::vector<Timed> messages) {
  LiveSession session(ParameterLayout::linked(), rate);
  session.preroll();
  std::vector<float> out(2 * frames);
  int done = 0;
  for (const Timed& m : messages) {
    const int at = std::min(m.frame, frames);
    if (at > done) session.render(out.data() + done, at - done);
    done = std::max(done, at);
    session.midi(m.bytes.data(), 3);
  }
  // The rest of the first render, then the second as one call, as the queued side makes them:
  // the machine's settings move once per block, so the blocks must be the same too.
  if (done < frames) session.render(out.data() + done, frames - done);
  session.render(out.data() + frames, frames);
  return out;
}

// Queued in the order given, then two renders of `frames`.
std::vector<float> queued(const std::vector<Timed>& messages) {
  WebSynth synth(rate);
  synth.session().preroll();
  for (const Timed& m : messages) EXPECT_TRUE(synth.queueMidi(m.frame, m.bytes.data(), 3));
  std::vector<float> out(2 * frames);
  synth.render(out.data(), frames);
  synth.render(out.data() + frames, frames);
  return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float peak(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::abs(v));
  return p;
}

TEST(WebSynth, QueuedMessagesSoundAsARenderSplitAtTheirFrames) {
  const std::array<std::uint8_t, 3> a4{0x90, 69, 100}, e5{0x90, 76, 90}, a4Off{0x80, 69, 0};
  struct Case {
    const char* what;
    std::vector<Timed> queue;  // in the order queued
    std::vector<Timed> split;  // in the order the render meets them
  };
  const std::vector<Case> cases = {
      {"at the first sample", {{0, a4}}, {{0, a4}}},
      {"at the second", {{1, a4}}, {{1, a4}}},
      {"at the last", {{frames - 1, a4}}, {{frames - 1, a4}}},
      {"at the end: after the render", {{frames, a4}}, {{frames, a4}}},
      {"past the end: after the render", {{5000, a4}}, {{frames, a4}}},
      {"queued out of order", {{200, e5}, {30, a4}}, {{30, a4}, {200, e5}}},
      {"one frame, the order queued",
       {{90, a4}, {90, a4Off}, {90, e5}},
       {{90, a4}, {90, a4Off}, {90, e5}}},
  };
  for (const Case& c : cases) {
    const std::vector<float> reference = splitByHand(c.split);
    EXPECT_GT(peak(reference), 0.01f) << c.what << ": the reference is silent";
    EXPECT_TRUE(sameBits(queued(c.queue), reference)) << c.what;
  }
}

TEST(WebSynth, AFullQueueRefusesAndTheRenderEmptiesIt) {
  WebSynth synth(rate);
  const std::uint8_t on[3]{0x90, 60, 100};
  for (int i = 0; i < WebSynth::maxQueued; ++i) ASSERT_TRUE(synth.queueMidi(i % frames, on, 3));
  EXPECT_FALSE(synth.queueMidi(0, on, 3));
  EXPECT_FALSE(WebSynth(rate).queueMidi(0, on, 0)) << "an empty message was queued";
  std::vector<float> out(frames);
  synth.render(out.data(), frames);
  EXPECT_TRUE(synth.queueMidi(0, on, 3)) << "the render left the queue full";
}

TEST(WebSynth, ThePatchListStartsWithTheDefaults) {
  WebSynth synth(rate);
  const auto globals = ParameterLayout::linked().globals();
  ASSERT_EQ(WebSynth::patchCount(), static_cast<int>(factoryPatches().size()) + 1);
  ASSERT_TRUE(synth.applyPatch(1));
  const Patch& first = factoryPatches()[0];
  for (std::size_t g = 0; g < globals.size(); ++g)
    ASSERT_EQ(synth.session().parameter(static_cast<int>(g)), first.values[g]) << g;
  ASSERT_TRUE(synth.applyPatch(0));
  for (std::size_t g = 0; g < globals.size(); ++g)
    ASSERT_EQ(synth.session().parameter(static_cast<int>(g)), globals[g].info->defaultValue) << g;
  EXPECT_FALSE(synth.applyPatch(-1));
  EXPECT_FALSE(synth.applyPatch(WebSynth::patchCount()));
}

}  // namespace
}  // namespace vorn
