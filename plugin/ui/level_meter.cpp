// The level meter.
#include "ui/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/paint.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

namespace {

// Both the quietest level the meter tells apart and the bottom of its scale: a linear peak of
// 0.001 or less lands here.
constexpr double floorDb = -60.0;
constexpr double fallPerTick = 20.0 / 30.0;  // dB per call at about 30 calls a second
constexpr int holdTicks = 60;                // two seconds

}  // namespace

LevelMeter::LevelMeter(DGL_NAMESPACE::Widget* parent, int width, int height, bool available)
    : CairoSubWidget(parent), available_(available), levelDb_(floorDb), heldDb_(floorDb) {
  setSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void LevelMeter::show(float peak) {
  // A zero, negative or NaN peak fails the test and takes the floor, so log10 gets only positive
  // input; a peak of 0.5 gives about -6 dB.
  const double db = peak > 0.0f ? std::max(floorDb, 20.0 * std::log10(double(peak))) : floorDb;
  // Rises at once but falls by at most fallPerTick a call, so the way from 0 dB to the floor takes
  // 90 calls.
  levelDb_ = std::max(db, levelDb_ - fallPerTick);
  // A level equal to the held one restarts the hold. Otherwise the 61st lower call in a row drops
  // the mark to that call's peak, not to the falling bar.
  if (db >= heldDb_ || ++heldTicks_ > holdTicks) {
    heldDb_ = db;
    heldTicks_ = 0;
  }
  const int level = static_cast<int>(std::floor(levelDb_)),
            held = static_cast<int>(std::floor(heldDb_));
  if (level == shownLevel_ && held == shownHeld_) return;
  shownLevel_ = level;
  shownHeld_ = held;
  repaint();
}

void LevelMeter::onCairoDisplay(const CairoGraphicsContext& context) {
  cairo_t* cr = context.handle;
  const double w = getWidth(), h = getHeight();
  const double barTop = 2, barBottom = h - 14;
  setColour(cr, screen);
  roundedRect(cr, 0, 0, w, h, 3);
  cairo_fill(cr);
  if (!available_) {
    setColour(cr, label);
    centredText(cr, "--", w / 2, h / 2, 9);
    return;
  }
  // The clamp keeps the bar inside the frame: levels above 0 dB stop at the top, and the -1000
  // held before the first show() draws an empty bar. -30 dB lies halfway up.
  const auto yOf = [&](double db) {
    return barBottom - (barBottom - barTop) * (std::clamp(db, floorDb, 0.0) - floorDb) / -floorDb;
  };
  setColour(cr, grid);
  cairo_set_line_width(cr, 1.0);
  for (double db = 0; db >= floorDb; db -= 12) {
    cairo_move_to(cr, 2, std::round(yOf(db)) + 0.5);
    cairo_line_to(cr, w - 2, std::round(yOf(db)) + 0.5);
  }
  cairo_stroke(cr);
  // Whole dB come from floor, so -2.5 counts as -3 and keeps the normal colour; the change comes
  // at -2 dB.
  setColour(cr, shownLevel_ > -3 ? accent : accent2);
  cairo_rectangle(cr, w / 2 - 7, yOf(shownLevel_), 14, barBottom - yOf(shownLevel_));
  cairo_fill(cr);
  setColour(cr, title);
  cairo_rectangle(cr, w / 2 - 9, yOf(shownHeld_) - 1, 18, 2);
  cairo_fill(cr);
  char text[16];
  std::snprintf(text, sizeof text, shownHeld_ <= floorDb ? "-inf" : "%d dB", shownHeld_);
  setColour(cr, label);
  centredText(cr, text, w / 2, h - 3, 8);
}

}  // namespace vorn::ui
