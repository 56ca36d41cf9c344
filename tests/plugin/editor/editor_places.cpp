// Prints where the editor puts everything, in editor units (scale 1), from the editor's own
// layout, so that the screen tests click and look where the controls really are:
//   editor W H
//   knob INDEX SYMBOL CX CY        (the dial's centre)
//   picture SECTION N X Y W H
//   browser X Y W H
//   meter X Y W H
//   section NAME X Y W H
#include <cstdio>
#include <string>

#include "session/parameter_layout.h"
#include "ui/editor_layout.h"

int main() {
  using namespace vorn::ui;
  std::printf("editor %d %d\n", editorWidth, editorHeight);
  const auto globals = vorn::ParameterLayout::linked().globals();
  for (const ParameterPlace& p : parameterPlaces()) {
    std::string symbol = p.index < globals.size() ? std::string(globals[p.index].name())
                                                  : "plugin" + std::to_string(p.index);
    std::printf("knob %u %s %d %d\n", p.index, symbol.c_str(), p.box.x + knobWidth / 2,
                p.box.y + knobDialY);
  }
  for (const SectionBox& s : sectionBoxes()) {
    std::string name(s.name);
    for (char& c : name)
      if (c == ' ') c = '_';
    std::printf("section %s %d %d %d %d\n", name.c_str(), s.box.x, s.box.y, s.box.w, s.box.h);
    for (int n = 0; n < s.pictures; ++n) {
      const Box b = picturePlace(s, n);
      std::printf("picture %s %d %d %d %d %d\n", name.c_str(), n, b.x, b.y, b.w, b.h);
    }
    if (s.name == patchesSection) {
      const Box b = contentPlace(s);
      std::printf("browser %d %d %d %d\n", b.x, b.y, browserWidth, browserHeight);
    }
    if (s.name == outputSection) {
      const Box b = contentPlace(s);
      std::printf("meter %d %d %d %d\n", b.x, b.y, b.w, b.h);
    }
  }
  return 0;
}
