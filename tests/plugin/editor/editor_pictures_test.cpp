// The editor's layout and the sums behind its pictures, without a screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "plugin_parameters.h"
#include "session/parameter_layout.h"
#include "session/patch_library.h"
#include "ui/editor_layout.h"
#include "ui/envelope_view.h"
#include "ui/filter_view.h"
#include "ui/patch_browser.h"
#include "voice/envelope.h"

namespace vorn::ui {
namespace {

bool inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every parameter has one knob, inside its section's box, and no two knobs or pictures share
// a pixel: a section given more parameters than its box holds fails here, not on screen.
TEST(EditorLayout, EveryParameterHasItsOwnPlaceInsideItsSection) {
  const std::vector<ParameterPlace> places = parameterPlaces();
  ASSERT_EQ(places.size(), pluginParameterCount());
  const Box editor{0, 0, editorWidth, editorHeight};
  std::vector<Box> taken;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const ParameterPlace& p = places[i];
    EXPECT_EQ(p.index, i);
    const SectionBox* section = findSection(p.section);
    ASSERT_NE(section, nullptr) << p.title;
    EXPECT_TRUE(inside(p.box, section->box)) << p.title << " outside " << p.section;
    taken.push_back(p.box);
  }
  for (const SectionBox& s : sectionBoxes()) {
    EXPECT_TRUE(inside(s.box, editor)) << s.name;
    for (int n = 0; n < s.pictures; ++n) {
      EXPECT_TRUE(inside(picturePlace(s, n), s.box)) << s.name;
      taken.push_back(picturePlace(s, n));
    }
  }
  for (std::size_t a = 0; a < taken.size(); ++a)
    for (std::size_t b = a + 1; b < taken.size(); ++b)
      EXPECT_FALSE(overlap(taken[a], taken[b])) << "places " << a << " and " << b;
}

// The machine's envelope through a held note and its release: it rises from silence (its
// attack covers three quarters of the way to the top in the attack time), settles on the
// sustain level before the release and ends near silence; the picture holds the whole attack.
TEST(EnvelopePicture, FollowsTheStagesOfTheMachinesEnvelope) {
  struct Case {
    EnvelopeShape shape;
    double sustain;  // the level held before the release
  };
  const Case cases[] = {
      {{0, 0, 127, 0}, 1.0},           // instant, full sustain
      {{40, 60, 64, 50}, 64 / 127.0},  // the usual shape
      {{0, 0, 127, 100}, 1.0},         // a short attack before a long release still shows
      {{100, 30, 0, 0}, 0.0},          // a long attack into no sustain
  };
  for (const Case& c : cases) {
    const EnvelopeCurve curve = envelopeCurve(c.shape, 400);
    ASSERT_GT(curve.levels.size(), 300u);
    ASSERT_GT(curve.releaseAt, curve.levels.size() / 4);
    ASSERT_LT(curve.releaseAt, curve.levels.size() * 3 / 4);
    const float peak = *std::max_element(curve.levels.begin(), curve.levels.end());
    EXPECT_GT(peak, 0.7f);
    if (c.shape.attack > 0) {
      EXPECT_LT(curve.levels.front(), 0.5f * peak);
    }
    EXPECT_NEAR(curve.levels[curve.releaseAt - 1], c.sustain, 0.07);
    EXPECT_LT(curve.levels.back(), 0.25f * std::max(0.01, c.sustain) + 0.01);
    const double attackMs = envelopeTimeMs(c.shape.attack);
    EXPECT_GE(curve.stepMs * double(curve.releaseAt), attackMs);
  }
}

// The state-variable filter's response: lowpass passes the bass and cuts the top, highpass the
// other way round, bandpass peaks at its cutoff, and emphasis raises the gain there.
TEST(FilterPicture, ResponseOfEachMode) {
  const double rate = 48000.0;
  FilterShape shape{0, 16384, 0, rate};  // cutoff in the middle of its range
  const double fc = std::pow(566.6666666666666, 16384 / 32767.0) * 30.0;  // Hz
  EXPECT_NEAR(filterGain(shape, 20.0), 1.0, 0.01);
  EXPECT_LT(filterGain(shape, fc * 8), 0.03);
  shape.mode = 2;
  EXPECT_LT(filterGain(shape, 20.0), 0.01);
  EXPECT_NEAR(filterGain(shape, 20000.0), 1.0, 0.05);
  shape.mode = 1;
  const double atCutoff = filterGain(shape, fc);
  EXPECT_GT(atCutoff, filterGain(shape, fc / 4));
  EXPECT_GT(atCutoff, filterGain(shape, fc * 4));
  shape.emphasis = 30000;
  EXPECT_GT(filterGain(shape, fc), 3 * atCutoff);
}

// The browser: Init alone first, then every factory patch exactly once, each under its own
// family, in the library's order.
TEST(PatchBrowserList, InitThenEveryPatchOnceByFamily) {
  const std::vector<BrowserFamily> families = browserFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_EQ(families[0].name, "Init");
  EXPECT_EQ(families[0].programs, std::vector<std::uint32_t>{0});
  EXPECT_EQ(programName(0), "Init");
  std::set<std::uint32_t> seen;
  std::uint32_t last = 0;
  for (std::size_t f = 1; f < families.size(); ++f)
    for (const std::uint32_t program : families[f].programs) {
      EXPECT_GT(program, last);
      last = program;
      EXPECT_TRUE(seen.insert(program).second);
      EXPECT_EQ(factoryPatches()[program - 1].family, families[f].name);
    }
  EXPECT_EQ(seen.size(), factoryPatches().size());
}

}  // namespace
}  // namespace vorn::ui
