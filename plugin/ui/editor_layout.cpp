// The section boxes, laid out once.
#include "ui/editor_layout.h"

#include <array>

#include "plugin_parameters.h"
#include "session/parameter_layout.h"
#include "session/parameter_words.h"

namespace vorn::ui {

namespace {

// Turns a table of section names, rows and column counts into boxes in editor units, and works out
// from a box where its knobs, pictures or other content go. The boxes are computed once, on first
// use, and kept in one static array, so pointers from findSection() stay valid and can be turned
// back into array positions. parameterPlaces() relies on that to count the knobs of each section
// while it walks the parameters.
constexpr int margin = 8;   // around the window and between boxes
constexpr int padding = 8;  // inside a box
constexpr int titleHeight = 20;
constexpr int pictureHeight = 78;
constexpr int pictureGap = 6;
// Heights and margins add up to the window: 246 + 246 + 96 + 4 * 8 = 620. A 246 row holds two knob
// rows under pictures (20 + 78 + 6 + 2 * 68 = 240) or three without them (224).
constexpr std::array<int, 3> rowHeights = {246, 246, 96};

constexpr int widthOf(int columns) { return columns * knobWidth + 2 * padding; }

// Boxes of one row go left to right in this order and must fit the window's width; the first row
// fills it exactly: 20 * 58 + 3 * 16 + 4 * 8 = 1240.
constexpr std::array<SectionBox, 12> unplaced = {{
    {"Oscillator 1", 0, 8, 2, {}},
    {"Oscillator 2", 0, 9, 2, {}},
    {"Noise", 0, 3, 1, {}},
    {"Filter", 1, 5, 1, {}},
    {"Envelopes", 1, 4, 2, {}},
    {"Pitch", 1, 1, 0, {}},
    {"Amplitude", 1, 4, 1, {}},
    {touchSection, 1, 1, 0, {}},
    {performanceSection, 1, 3, 0, {}},
    {"LFOs", 2, 15, 0, {}},
    {patchesSection, 2, 0, 0, {}},
    {outputSection, 2, 0, 0, {}},
}};

int boxWidth(const SectionBox& s) {
  if (s.name == patchesSection) return browserWidth + 2 * padding;
  // The meter takes what the LFOs and the browser leave of the last row.
  if (s.name == outputSection)
    return editorWidth - 4 * margin - widthOf(15) - (browserWidth + 2 * padding);
  return widthOf(s.columns);
}

std::array<SectionBox, unplaced.size()> place() {
  std::array<SectionBox, unplaced.size()> boxes = unplaced;
  std::array<int, rowHeights.size()> nextX{margin, margin, margin};
  for (SectionBox& s : boxes) {
    int y = margin;
    for (int r = 0; r < s.row; ++r) y += rowHeights[static_cast<std::size_t>(r)] + margin;
    auto& x = nextX[static_cast<std::size_t>(s.row)];
    s.box = {x, y, boxWidth(s), rowHeights[static_cast<std::size_t>(s.row)]};
    x += s.box.w + margin;
  }
  return boxes;
}

const std::array<SectionBox, unplaced.size()>& placed() {
  static const auto boxes = place();
  return boxes;
}

}  // namespace

std::span<const SectionBox> sectionBoxes() noexcept { return placed(); }

const SectionBox* findSection(std::string_view name) noexcept {
  for (const SectionBox& s : placed())
    if (s.name == name) return &s;
  return nullptr;
}

std::vector<ParameterPlace> parameterPlaces() {
  std::vector<ParameterPlace> places;
  std::vector<int> counts(placed().size(), 0);
  const auto add = [&](std::string_view section, std::string_view title) {
    const SectionBox* box = findSection(section);
    // The box's position in the array picks its knob counter, so parameters of different sections
    // may alternate and each grid still fills without gaps.
    const auto at = static_cast<std::size_t>(box - placed().data());
    places.push_back(
        {static_cast<std::uint32_t>(places.size()), section, title, knobPlace(*box, counts[at]++)});
  };
  for (const ParameterSlot& slot : ParameterLayout::linked().globals()) {
    const ParameterTitle* t = parameterTitle(slot.name());
    add(t && !t->section.empty() ? t->section : touchSection, t ? t->title : slot.name());
  }
  // These must follow the globals, because a place's index is the number of places added before
  // it.
  for (const PluginParameter& p : pluginParameters()) add(performanceSection, p.name);
  return places;
}

Box knobPlace(const SectionBox& s, int k) noexcept {
  const int top = s.box.y + titleHeight + (s.pictures > 0 ? pictureHeight + pictureGap : 0);
  // Boxes without knobs have 0 columns, which must not reach the division below.
  const int columns = s.columns > 0 ? s.columns : 1;
  return {s.box.x + padding + (k % columns) * knobWidth, top + (k / columns) * knobHeight,
          knobWidth, knobHeight};
}

Box picturePlace(const SectionBox& s, int p) noexcept {
  const int count = s.pictures > 0 ? s.pictures : 1;
  const int inner = s.box.w - 2 * padding;
  // Two pictures in a box 480 wide get (464 - 6) / 2 = 229 each.
  const int w = (inner - (count - 1) * pictureGap) / count;
  return {s.box.x + padding + p * (w + pictureGap), s.box.y + titleHeight, w, pictureHeight};
}

Box contentPlace(const SectionBox& s) noexcept {
  return {s.box.x + padding, s.box.y + titleHeight, s.box.w - 2 * padding,
          s.box.h - titleHeight - padding};
}

}  // namespace vorn::ui
