// The envelope picture.
#include "ui/envelope_view.h"

#include <algorithm>
#include <cstdio>

#include "ui/paint.h"
#include "voice/envelope.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

namespace {

constexpr int chunk = 32;  // the envelope steps at most this many samples a call

// Steps env for count samples into out.
void run(Envelope& env, std::vector<float>& out, std::size_t count) {
  float block[chunk];
  while (count > 0) {
    const int n = static_cast<int>(std::min<std::size_t>(count, chunk));
    if (!env.advance(block, n)) std::fill(block, block + n, 0.0f);
    out.insert(out.end(), block, block + n);
    count -= static_cast<std::size_t>(n);
  }
}

std::string millisecondsText(double ms) {
  char text[32];
  if (ms >= 1000.0)
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  else
    std::snprintf(text, sizeof text, "%.0f ms", ms);
  return text;
}

}  // namespace

EnvelopeCurve envelopeCurve(const EnvelopeShape& shape, int points) {
  const double attack = envelopeTimeMs(shape.attack), decay = envelopeTimeMs(shape.decay),
               release = envelopeTimeMs(shape.release);
  // The hold shows the sustain level for a fifth of the note's part of the picture; the note
  // and its release each take at least a third of the picture, so that a short attack before a
  // long release (or the other way round) still shows.
  double held = (attack + 2 * decay) * 1.25, released = 2 * release;
  held = std::max(held, released * 0.5);
  released = std::max(released, held * 0.5);
  const double totalMs = held + released;
  // A rate that spreads the whole run over the points; the coefficients follow it, so the shape
  // is the one the machine plays at any rate.
  const double rate = points / (totalMs * 0.001);
  EnvelopeSettings settings;
  settings.update(shape.attack, shape.decay, shape.sustain, shape.release, rate);
  Envelope env(settings);
  EnvelopeCurve curve;
  curve.stepMs = 1000.0 / rate;
  curve.levels.reserve(static_cast<std::size_t>(points) + chunk * 2);
  env.start();
  run(env, curve.levels, static_cast<std::size_t>(held * 0.001 * rate + 0.5));
  curve.releaseAt = curve.levels.size();
  env.release();
  run(env, curve.levels,
      static_cast<std::size_t>(points) - std::min<std::size_t>(points, curve.releaseAt));
  return curve;
}

EnvelopeView::EnvelopeView(DGL_NAMESPACE::Widget* parent, std::string name, int width, int height)
    : CairoSubWidget(parent), name_(std::move(name)), curve_(envelopeCurve(shape_, width)) {
  setSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void EnvelopeView::setShape(const EnvelopeShape& shape) {
  if (shape == shape_) return;
  shape_ = shape;
  curve_ = envelopeCurve(shape_, static_cast<int>(getWidth()));
  repaint();
}

void EnvelopeView::onCairoDisplay(const CairoGraphicsContext& context) {
  cairo_t* cr = context.handle;
  const double w = getWidth(), h = getHeight();
  const double top = 12, bottom = h - 3;
  setColour(cr, screen);
  roundedRect(cr, 0, 0, w, h, 3);
  cairo_fill(cr);
  const std::size_t n = curve_.levels.size();
  if (n < 2) return;
  const double xStep = w / double(n - 1);
  const double releaseX = curve_.releaseAt * xStep;
  setColour(cr, grid);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, releaseX + 0.5, top);
  cairo_line_to(cr, releaseX + 0.5, bottom);
  cairo_stroke(cr);

  cairo_move_to(cr, 0, bottom);
  for (std::size_t i = 0; i < n; ++i)
    cairo_line_to(cr, i * xStep,
                  bottom - (bottom - top) * std::clamp(curve_.levels[i], 0.0f, 1.0f));
  cairo_line_to(cr, w, bottom);
  setColour(cr, accent, 0.25);
  cairo_fill_preserve(cr);
  setColour(cr, accent);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);

  setColour(cr, label);
  leftText(cr, name_, 4, 9, 8);
  const std::string span = millisecondsText(curve_.stepMs * double(n - 1));
  leftText(cr, span, w - 4 - textWidth(cr, span, 8), 9, 8);
}

}  // namespace vorn::ui
