// Shared drawing steps.
#include "ui/paint.h"

#include <numbers>
#include <string>

namespace vorn::ui {

namespace {

// Cairo measures and draws with the context's current font, so textWidth and leftText both set it
// first rather than rely on what an earlier call left.
void useFont(cairo_t* cr, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

void setColour(cairo_t* cr, Colour c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

double textWidth(cairo_t* cr, std::string_view text, double size) {
  useFont(cr, size);
  // Cairo needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string s(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, s.c_str(), &extents);
  return extents.x_advance;
}

void centredText(cairo_t* cr, std::string_view text, double x, double y, double size) {
  leftText(cr, text, x - textWidth(cr, text, size) / 2, y, size);
}

void leftText(cairo_t* cr, std::string_view text, double x, double y, double size) {
  useFont(cr, size);
  const std::string s(text);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double quarter = std::numbers::pi / 2;
  // Starts afresh so that no line runs in from an earlier current point. Cairo joins each arc to
  // the end of the one before, which draws the straight sides; the caller fills or strokes the
  // path.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -quarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, quarter);
  cairo_arc(cr, x + r, y + h - r, r, quarter, 2 * quarter);
  cairo_arc(cr, x + r, y + r, r, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

}  // namespace vorn::ui
