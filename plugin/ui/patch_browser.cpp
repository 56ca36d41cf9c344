// The patch browser.
#include "ui/patch_browser.h"

#include "session/patch_library.h"
#include "ui/paint.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

namespace {

constexpr double lineHeight = 24.0;  // each of the two lines: arrows and a name
constexpr double arrowWidth = 24.0;
constexpr double textSize = 11.0;

// The remainder of a negative number is negative in C++, so n is added before the second one: at
// 0, by -1, count 5 gives -1, then 4. The count must not be 0.
std::size_t wrapped(std::size_t at, int by, std::size_t count) {
  const long n = static_cast<long>(count);
  return static_cast<std::size_t>(((static_cast<long>(at) + by) % n + n) % n);
}

}  // namespace

std::vector<BrowserFamily> browserFamilies() {
  std::vector<BrowserFamily> families{{"Init", {0}}};
  const auto patches = factoryPatches();
  for (const std::string_view family : patchFamilies()) {
    BrowserFamily f{std::string(family), {}};
    // Program 0 is Init, so the patch at p becomes program p + 1; programName takes the 1 off
    // again.
    for (std::size_t p = 0; p < patches.size(); ++p)
      if (patches[p].family == family) f.programs.push_back(static_cast<std::uint32_t>(p + 1));
    // A family without patches is left out, so each family listed has a first program for
    // stepFamily to land on and a count that wrapped can divide by.
    if (!f.programs.empty()) families.push_back(std::move(f));
  }
  return families;
}

std::string programName(std::uint32_t program) {
  return program == 0 ? "Init" : factoryPatches()[program - 1].name;
}

PatchBrowser::PatchBrowser(DGL_NAMESPACE::Widget* parent, std::function<void(std::uint32_t)> load)
    : CairoSubWidget(parent), families_(browserFamilies()), load_(std::move(load)) {
  // The browser starts on Init without calling load_; only a step loads a program.
  setSize(width, height);
}

std::uint32_t PatchBrowser::program() const noexcept { return families_[family_].programs[patch_]; }

// The patch goes back to 0 before program() is read, because the old place may lie past the end of
// the new family's list. Stepping past the last family returns to Init.
void PatchBrowser::stepFamily(int by) {
  family_ = wrapped(family_, by, families_.size());
  patch_ = 0;
  load_(program());
  repaint();
}

// Wraps inside the current family and never moves to the next. In a family of one patch, such as
// Init, a step lands on the same program and loads it again.
void PatchBrowser::stepPatch(int by) {
  patch_ = wrapped(patch_, by, families_[family_].programs.size());
  load_(program());
  repaint();
}

bool PatchBrowser::onMouse(const MouseEvent& event) {
  if (!event.press || event.button != DGL_NAMESPACE::kMouseButtonLeft || !contains(event.pos))
    return false;
  const double x = event.pos.getX(), y = event.pos.getY();
  // The arrows' columns are the outer 24 units on either side, the full height of a line, so a
  // click need not hit the triangle itself.
  const int by = x < arrowWidth ? -1 : x > width - arrowWidth ? 1 : 0;
  // A click on a name does nothing but still counts as handled.
  if (by == 0) return true;
  if (y < lineHeight)
    stepFamily(by);
  else
    stepPatch(by);
  return true;
}

// The wheel works anywhere on a line, names included, and moves one step per event whatever the
// size of its delta.
bool PatchBrowser::onScroll(const ScrollEvent& event) {
  if (!contains(event.pos) || event.delta.getY() == 0.0) return false;
  const int by = event.delta.getY() > 0 ? -1 : 1;  // wheel up: the one before
  if (event.pos.getY() < lineHeight)
    stepFamily(by);
  else
    stepPatch(by);
  return true;
}

void PatchBrowser::drawLine(cairo_t* cr, double y, const std::string& text) const {
  setColour(cr, screen);
  roundedRect(cr, 0, y, width, lineHeight - 4, 3);
  cairo_fill(cr);
  setColour(cr, accent);
  const double mid = y + (lineHeight - 4) / 2;
  for (const double x : {arrowWidth * 0.65, width - arrowWidth * 0.65}) {
    // d points from the arrow's centre to its tip, so its sign turns the left triangle to the left
    // and mirrors the right one.
    const double d = x < width / 2.0 ? -4.0 : 4.0;
    cairo_move_to(cr, x + d, mid);
    cairo_line_to(cr, x - d, mid - 5);
    cairo_line_to(cr, x - d, mid + 5);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  setColour(cr, title);
  centredText(cr, text, width / 2.0, mid + 4, textSize);
}

void PatchBrowser::onCairoDisplay(const CairoGraphicsContext& context) {
  cairo_t* cr = context.handle;
  const BrowserFamily& f = families_[family_];
  drawLine(cr, 0, f.name);
  // patch_ counts from 0 and the text from 1: the first of eight patches reads "(1/8)".
  drawLine(cr, lineHeight,
           programName(program()) + "  (" + std::to_string(patch_ + 1) + "/" +
               std::to_string(f.programs.size()) + ")");
}

}  // namespace vorn::ui
