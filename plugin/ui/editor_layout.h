// Where the editor puts its sections: three rows of boxes, each with its title, its pictures
// along the top and its knobs in a grid below. Sizes in editor units (1x pixels); the host's
// scale factor multiplies all of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorn::ui {

inline constexpr int editorWidth = 1240;
inline constexpr int editorHeight = 620;
inline constexpr int knobWidth = 58;  // one knob with its label and value text
inline constexpr int knobHeight = 68;
inline constexpr int knobDialY = 39;      // the dial's centre below the knob's top
inline constexpr int browserWidth = 250;  // the patch browser's two lines
inline constexpr int browserHeight = 56;

struct Box {
  int x, y, w, h;
};

struct SectionBox {
  std::string_view name;  // a parameter section's name, or one of the editor's own below
  int row;
  int columns;   // knobs side by side
  int pictures;  // pictures side by side above the knobs
  Box box;       // placed by the layout
};

inline constexpr std::string_view touchSection = "Touch";  // the parameter with no section
inline constexpr std::string_view performanceSection = "Performance";  // the plugin's own
inline constexpr std::string_view patchesSection = "Patches";
inline constexpr std::string_view outputSection = "Output";

// Every box, placed.
std::span<const SectionBox> sectionBoxes() noexcept;
// The box of that name, or null.
const SectionBox* findSection(std::string_view name) noexcept;
// Where each parameter's knob goes: the machine's globals in table order, each in its
// section's box (Touch, which has none, in its own), then the plugin's own under Performance.
struct ParameterPlace {
  std::uint32_t index;  // the plugin's parameter index
  std::string_view section;
  std::string_view title;  // the title in words
  Box box;
};
std::vector<ParameterPlace> parameterPlaces();

// The top-left corner of knob number k (0, 1, ... in the section's order) in its section.
Box knobPlace(const SectionBox& section, int k) noexcept;
// Picture number p of the section.
Box picturePlace(const SectionBox& section, int p) noexcept;
// Where a section's own content (browser, meter) goes, under its title.
Box contentPlace(const SectionBox& section) noexcept;

}  // namespace vorn::ui
