// Where the editor puts its sections: three rows of boxes, each with its title, its pictures
// along the top and its knobs in a grid below. Sizes in editor units (1x pixels); the host's
// scale factor multiplies all of them.
#pragma once

#include <span>
#include <string_view>

namespace vorn::ui {

inline constexpr int editorWidth = 1240;
inline constexpr int editorHeight = 620;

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
// The top-left corner of knob number k (0, 1, ... in the section's order) in its section.
Box knobPlace(const SectionBox& section, int k) noexcept;
// Picture number p of the section.
Box picturePlace(const SectionBox& section, int p) noexcept;
// Where a section's own content (browser, meter) goes, under its title.
Box contentPlace(const SectionBox& section) noexcept;

}  // namespace vorn::ui
