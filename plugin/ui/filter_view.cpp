// The filter picture.
#include "ui/filter_view.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "host/global_decoder.h"
#include "ui/paint.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

namespace {

constexpr double lowestHz = 20.0;
constexpr double topDb = 24.0, bottomDb = -48.0;
// The voice keeps its cutoff between these fractions of the rate, and below 19 kHz.
constexpr double lowestFraction = 0.0001, highestFraction = 0.45, ceilingHz = 19000.0;

}  // namespace

// The filter is a state-variable filter with trapezoidal integrators: its analogue prototype
// 1, s, s^2 over s^2 + k s + 1 (lowpass, bandpass, highpass), with the bilinear map
// s = j tan(pi f / rate) / g, g = tan(pi fc) the pre-warped cutoff and k the damping.
double filterGain(const FilterShape& shape, double hz) {
  const double fc = std::clamp(cutoffFraction(shape.cutoff, shape.sampleRate), lowestFraction,
                               std::min(ceilingHz / shape.sampleRate, highestFraction));
  const double g = std::tan(std::numbers::pi * fc);
  const double k = dampingOf(shape.emphasis);
  const double w = std::tan(std::numbers::pi * std::min(hz / shape.sampleRate, 0.4999));
  const std::complex<double> s(0.0, w / g);
  const std::complex<double> d = s * s + k * s + 1.0;
  const std::complex<double> n = shape.mode == 0 ? 1.0 : shape.mode == 1 ? s : s * s;
  return std::abs(n / d);
}

FilterView::FilterView(DGL_NAMESPACE::Widget* parent, int width, int height)
    : CairoSubWidget(parent) {
  setSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void FilterView::setShape(const FilterShape& shape) {
  if (shape == shape_) return;
  shape_ = shape;
  repaint();
}

void FilterView::onCairoDisplay(const CairoGraphicsContext& context) {
  cairo_t* cr = context.handle;
  const double w = getWidth(), h = getHeight();
  setColour(cr, screen);
  roundedRect(cr, 0, 0, w, h, 3);
  cairo_fill(cr);
  const double nyquist = shape_.sampleRate / 2;
  const double octaves = std::log2(nyquist / lowestHz);
  const auto yOf = [&](double db) {
    return (topDb - std::clamp(db, bottomDb, topDb)) / (topDb - bottomDb) * h;
  };
  // Guides at 0 dB and at each decade from 100 Hz.
  setColour(cr, grid);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, 0, std::round(yOf(0)) + 0.5);
  cairo_line_to(cr, w, std::round(yOf(0)) + 0.5);
  for (double f = 100.0; f < nyquist; f *= 10.0) {
    const double x = std::round(std::log2(f / lowestHz) / octaves * w) + 0.5;
    cairo_move_to(cr, x, 0);
    cairo_line_to(cr, x, h);
  }
  cairo_stroke(cr);

  for (int i = 0; i <= static_cast<int>(w); ++i) {
    const double hz = lowestHz * std::exp2(octaves * i / w);
    const double y = yOf(20.0 * std::log10(std::max(filterGain(shape_, hz), 1e-6)));
    if (i == 0)
      cairo_move_to(cr, i, y);
    else
      cairo_line_to(cr, i, y);
  }
  setColour(cr, accent2);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  setColour(cr, label);
  leftText(cr, "20 Hz", 3, h - 3, 7.5);
  const char* top = "+24 dB";
  leftText(cr, top, w - 3 - textWidth(cr, top, 7.5), 9, 7.5);
}

}  // namespace vorn::ui
