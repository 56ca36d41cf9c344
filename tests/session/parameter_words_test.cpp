// What a plugin host shows of the parameters: every global's title and section, its values as
// text, and typed text read back to the value a person meant.
#include "session/parameter_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vorn {
namespace {

const ParameterSlot& slotOf(std::string_view name) {
  return *ParameterLayout::linked().findGlobal(name);
}

TEST(ParameterTitles, EveryGlobalHasATitleInWordsAndAKnownSection) {
  const auto globals = ParameterLayout::linked().globals();
  const auto titles = parameterTitles();
  ASSERT_EQ(titles.size(), globals.size());
  const auto sections = parameterSections();
  std::set<std::string_view> seenTitles, usedSections;
  for (const ParameterSlot& slot : globals) {
    SCOPED_TRACE(std::string(slot.name()));
    const ParameterTitle* title = parameterTitle(slot.name());
    ASSERT_NE(title, nullptr);
    // The table is in table order, so a host lists the controls as the machine does.
    EXPECT_EQ(title, &titles[static_cast<std::size_t>(slot.index)]);
    EXPECT_TRUE(seenTitles.insert(title->title).second) << "title used twice: " << title->title;
    if (slot.name() != "Touch") {
      EXPECT_NE(title->title, slot.name());
    }
    if (!title->section.empty()) {
      EXPECT_NE(std::find(sections.begin(), sections.end(), title->section), sections.end());
      usedSections.insert(title->section);
    }
  }
  EXPECT_EQ(usedSections.size(), sections.size()) << "a section with no parameter";
  EXPECT_EQ(parameterTitle("Osc2DblPitchLin")->title, "Oscillator 2 double pitch, linear");
  EXPECT_EQ(parameterTitle("Filter1Cut")->title, "Filter cutoff");
  EXPECT_EQ(parameterTitle("Velocity"), nullptr);  // a track parameter, not a control
}

// Every text a value shows reads back to a value that shows the same text (rounded texts are
// shared by neighbouring values, so the text is compared, not the value). Word parameters are
// sampled on a stride that is prime to their ranges, with both ends.
TEST(ParameterTexts, EveryShownTextReadsBackToTheSameText) {
  for (const ParameterSlot& slot : ParameterLayout::linked().globals()) {
    const int min = slot.info->minValue, max = slot.info->maxValue;
    const int step = max - min > 200 ? 97 : 1;
    for (int v = min; v <= max; v = v == max ? max + 1 : std::min(v + step, max)) {
      const std::string text = valueText(slot, v);
      const std::optional<int> back = valueOfText(slot, text);
      ASSERT_TRUE(back.has_value()) << slot.name() << " " << v << " '" << text << "'";
      ASSERT_EQ(valueText(slot, *back), text)
          << slot.name() << " " << v << " came back as " << *back;
    }
  }
}

TEST(ParameterTexts, TypedTextsReadAsMeant) {
  struct Case {
    const char* parameter;
    const char* typed;
    std::optional<int> value;  // the raw value, or
    const char* shows;         // the text the value read back must show
  };
  const Case cases[] = {
      {"Filter1Mode", "highpass", 2, nullptr},  // names, any case, spaces around
      {"Filter1Mode", "  Bandpass ", 1, nullptr},
      {"Filter1Mode", "1", 1, nullptr},  // names only: a number is the raw value
      {"PitchWave", "ramp up", 2, nullptr},
      {"Osc1Mode", "////", 0, nullptr},  // the word ends of a numeric range
      {"Osc1Mode", "^_^_", 128, nullptr},
      {"Osc1Mode", "0.5", 64, nullptr},
      {"Osc1Mix", "-inf", 0, nullptr},
      {"Osc1Mix", "-6 dB", std::nullopt, "-6.000 dB"},  // a number in the text's unit
      {"Osc1Mix", "+20 dB", 32767, nullptr},            // past the end: clamped
      {"Attack", "0.1 ms", 0, nullptr},
      // 0.1 ms x 100000^(1.08 v / 127) = 10 s at v = 117.6; 118 shows 10406 ms, 117 9436 ms.
      {"Attack", "10000", 118, nullptr},
      {"Osc1Pitch", "+12 st", std::nullopt, "+12.0000 st"},
      {"Osc1Pitch", "+0.0000 st", std::nullopt, "+0.0000 st"},  // not its -0.0000 neighbour
      {"Osc1Pitch", "-0.0000 st", std::nullopt, "-0.0000 st"},
      {"Filter1Cut", "0.5", std::nullopt, "0.5000"},
      {"PitchDepth", "64", 64, nullptr},  // no unit: the raw number, clamped
      {"PitchDepth", "999", 127, nullptr},
      {"PitchDepth", "-5", 0, nullptr},
      {"Osc1Mix", "banana", std::nullopt, nullptr},  // no number: nothing
      {"Attack", "", std::nullopt, nullptr},
      {"Filter1Mode", "notch", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parameter) + " '" + c.typed + "'");
    const ParameterSlot& slot = slotOf(c.parameter);
    const std::optional<int> value = valueOfText(slot, c.typed);
    if (c.shows) {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(valueText(slot, *value), c.shows);
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ParameterTexts, WavesAreWordsAndUnitlessValuesAreNumbers) {
  EXPECT_EQ(valueText(slotOf("AmpWave"), 0), "Sine");
  EXPECT_EQ(valueText(slotOf("Filter1LfoWave"), 1), "Ramp down");
  EXPECT_EQ(valueText(slotOf("PitchSpeed"), 40), "40");
  EXPECT_EQ(valueText(slotOf("Attack"), 0), "0.100 ms");
  EXPECT_EQ(valueText(slotOf("Filter1Mode"), 2), "Highpass");
}

}  // namespace
}  // namespace vorn
