// The wave picture.
#include "ui/wave_view.h"

#include <algorithm>
#include <cmath>

#include "ui/paint.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

WaveView::WaveView(DGL_NAMESPACE::Widget* parent, int width, int height) : CairoSubWidget(parent) {
  setSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void WaveView::setShape(const WaveShape& shape) {
  if (shape == shape_) return;
  shape_ = shape;
  stale_ = true;
  repaint();
}

void WaveView::onCairoDisplay(const CairoGraphicsContext& context) {
  if (stale_) {
    period_ = picture_.make(shape_);
    stale_ = false;
  }
  cairo_t* cr = context.handle;
  const double w = getWidth(), h = getHeight();
  setColour(cr, screen);
  roundedRect(cr, 0, 0, w, h, 3);
  cairo_fill(cr);
  setColour(cr, grid);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, 0, h / 2 + 0.5);
  cairo_line_to(cr, w, h / 2 + 0.5);
  cairo_stroke(cr);

  // The period fills the height at its own peak: the generator gives every table one energy,
  // so the shape, not the level, is what differs between settings.
  const std::int16_t* period = period_;
  int peak = 1;
  for (int i = 0; i < WaveTable::levelSize; ++i) peak = std::max(peak, std::abs(int(period[i])));
  const double yScale = (h / 2 - 4) / peak;
  setColour(cr, accent);
  cairo_set_line_width(cr, 1.5);
  for (int i = 0; i <= WaveTable::levelSize; ++i) {
    const double x = 2 + (w - 4) * i / WaveTable::levelSize;
    const double y = h / 2 - period[i % WaveTable::levelSize] * yScale;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
}

}  // namespace vorn::ui
