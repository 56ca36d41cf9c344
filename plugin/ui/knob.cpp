// The knob's drawing and its mouse and keyboard handling.
#include "ui/knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/paint.h"

namespace vorn::ui {

using DGL_NAMESPACE::CairoGraphicsContext;

namespace {

// Draws one parameter as a dial with label and value text, and turns drags, wheel notches, double
// clicks and typed text into new values. User changes pass through moveTo(), which reports them to
// the host object between gestureBegins() and gestureEnds(): a drag holds that pair open from
// press to release, while sendOnce() wraps a single change. A right click opens text entry, which
// Enter, Escape or another left press ends. Values are kept within the range, and whole ones are
// rounded.
constexpr double dragSpan = 250.0;    // pointer travel for the whole range (editor units)
constexpr double fineFactor = 0.1;    // with Shift or Ctrl
constexpr double wheelSteps = 100.0;  // wheel notches for the whole range
constexpr std::uint32_t doubleClickMs = 400;
constexpr double dialRadius = 14.0;
constexpr double dialY = knobDialY;
constexpr double startAngle = 0.75 * std::numbers::pi;  // the range runs clockwise over 270°
constexpr double sweepAngle = 1.5 * std::numbers::pi;
constexpr double labelSize = 8.5;
constexpr double valueSize = 8.5;

bool fine(unsigned mod) {
  return (mod & (DGL_NAMESPACE::kModifierShift | DGL_NAMESPACE::kModifierControl)) != 0;
}

// The label in at most two lines of about maxWidth, split at the space nearest the middle.
std::pair<std::string, std::string> splitLabel(cairo_t* cr, const std::string& text,
                                               double maxWidth) {
  if (textWidth(cr, text, labelSize) <= maxWidth) return {text, ""};
  std::size_t best = std::string::npos;
  for (std::size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1)) {
    // The casts matter: an unsigned difference would wrap for a space before the middle. "Filter
    // envelope amount" has 22 characters and spaces at 6 and 15, at distances 5 and 4 from 11, so
    // it splits before "amount".
    const auto distance = [&](std::size_t p) {
      return std::abs(static_cast<long>(p) - static_cast<long>(text.size() / 2));
    };
    if (best == std::string::npos || distance(i) < distance(best)) best = i;
  }
  if (best == std::string::npos) return {text, ""};
  return {text.substr(0, best), text.substr(best + 1)};
}

}  // namespace

Knob::Knob(DGL_NAMESPACE::Widget* parent, KnobHost& host, std::uint32_t index, std::string label,
           KnobRange range)
    : CairoSubWidget(parent),
      host_(host),
      index_(index),
      label_(std::move(label)),
      range_(range),
      value_(range.defaultValue) {
  setSize(width, height);
}

float Knob::clamped(float value) const noexcept {
  const float v = std::clamp(value, range_.minimum, range_.maximum);
  return range_.whole ? std::round(v) : v;
}

// Takes a value from outside without reporting it through valueMoved(), so that the host's own
// change isn't sent back to it. Only moveTo() reports.
void Knob::setValue(float value) {
  const float v = clamped(value);
  if (v == value_) return;
  value_ = v;
  repaint();
}

void Knob::moveTo(float value) {
  const float v = clamped(value);
  if (v == value_) return;
  value_ = v;
  host_.valueMoved(index_, v);
  repaint();
}

void Knob::sendOnce(float value) {
  host_.gestureBegins(index_);
  moveTo(value);
  host_.gestureEnds(index_);
}

bool Knob::onMouse(const MouseEvent& event) {
  // A release is handled before the position test, since a drag may end with the pointer outside
  // the knob and its gesture must still be closed.
  if (!event.press) {
    if (event.button != DGL_NAMESPACE::kMouseButtonLeft || !dragging_) return false;
    dragging_ = false;
    host_.gestureEnds(index_);
    return true;
  }
  if (!contains(event.pos)) {
    // A press elsewhere drops the typed text but returns false, so that the press stays free for
    // the widget under it.
    if (typing_) finishTyping(false);
    return false;
  }
  if (event.button == DGL_NAMESPACE::kMouseButtonRight) {
    typing_ = true;
    typed_.clear();
    repaint();
    return true;
  }
  if (event.button != DGL_NAMESPACE::kMouseButtonLeft) return false;
  if (typing_) finishTyping(false);
  // The first press of a double click has opened a gesture of its own, closed by its release, so
  // the reset sends a separate one and starts no drag. Clearing lastPress_ keeps a third quick
  // press from counting as another double click.
  if (lastPress_ != 0 && event.time - lastPress_ < doubleClickMs) {
    lastPress_ = 0;
    sendOnce(range_.defaultValue);
    return true;
  }
  lastPress_ = event.time;
  dragging_ = true;
  dragY_ = event.pos.getY();
  dragValue_ = value_;
  host_.gestureBegins(index_);
  return true;
}

bool Knob::onMotion(const MotionEvent& event) {
  if (!dragging_) return false;
  const double span = range_.maximum - range_.minimum;
  const double perUnit = span / dragSpan * (fine(event.mod) ? fineFactor : 1.0);
  // The unrounded value is carried from event to event, or slow drags of whole parameters would
  // round back each time. Over 0 to 127, a fine drag gains 0.0508 a unit and needs about ten units
  // for the first step. Clamping lets a drag past the end respond at once when it turns back.
  dragValue_ = static_cast<float>(std::clamp(dragValue_ + (dragY_ - event.pos.getY()) * perUnit,
                                             double(range_.minimum), double(range_.maximum)));
  dragY_ = event.pos.getY();
  moveTo(dragValue_);
  return true;
}

bool Knob::onScroll(const ScrollEvent& event) {
  if (!contains(event.pos) || event.delta.getY() == 0.0) return false;
  const double span = range_.maximum - range_.minimum;
  double step = fine(event.mod) ? (range_.whole ? 1.0 : span / 1000.0) : span / wheelSteps;
  // Rounding alone could give a step of 0: a range of 0 to 3 has 3 / 100 = 0.03, raised here to 1,
  // while 0 to 127 gives 1.27, rounded to 1.
  if (range_.whole) step = std::max(1.0, std::round(step));
  sendOnce(static_cast<float>(value_ + (event.delta.getY() > 0 ? step : -step)));
  return true;
}

bool Knob::onKeyboard(const KeyboardEvent& event) {
  if (!typing_ || !event.press) return false;
  switch (event.key) {
    case '\r':
    case '\n':
      finishTyping(true);
      return true;
    case DGL_NAMESPACE::kKeyEscape:
      finishTyping(false);
      return true;
    case DGL_NAMESPACE::kKeyBackspace:
      if (!typed_.empty()) typed_.pop_back();
      repaint();
      return true;
    default:
      return false;
  }
}

bool Knob::onCharacterInput(const CharacterInputEvent& event) {
  if (!typing_) return false;
  const char c = event.string[0];
  // Only single printable ASCII characters are added, up to 24. Others are still consumed, so that
  // they don't act elsewhere during text entry.
  if (c < 0x20 || c > 0x7e || event.string[1] != '\0' || typed_.size() >= 24) return true;
  typed_ += c;
  repaint();
  return true;
}

void Knob::finishTyping(bool take) {
  typing_ = false;
  if (take) {
    // Text the host object can't turn into a value leaves the knob as it was, with no gesture
    // sent.
    if (const std::optional<float> v = host_.valueOfText(index_, typed_)) sendOnce(*v);
  }
  typed_.clear();
  repaint();
}

void Knob::drawDial(cairo_t* cr) const {
  const double cx = width / 2.0;
  const double span = range_.maximum - range_.minimum;
  // An empty range would divide by zero; it shows as the minimum.
  const double share = span > 0 ? (value_ - range_.minimum) / span : 0.0;
  cairo_new_path(cr);  // text leaves a current point, which an arc would join with a line
  cairo_set_line_width(cr, 4.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  setColour(cr, track);
  cairo_arc(cr, cx, dialY, dialRadius, startAngle, startAngle + sweepAngle);
  cairo_stroke(cr);
  setColour(cr, accent);
  // The small extra angle gives the arc some length even at the minimum, so its round caps still
  // show a dot there.
  cairo_arc(cr, cx, dialY, dialRadius, startAngle, startAngle + sweepAngle * share + 1e-3);
  cairo_stroke(cr);
  const double a = startAngle + sweepAngle * share;
  cairo_set_line_width(cr, 2.0);
  setColour(cr, title);
  cairo_move_to(cr, cx + std::cos(a) * dialRadius * 0.35, dialY + std::sin(a) * dialRadius * 0.35);
  cairo_line_to(cr, cx + std::cos(a) * dialRadius, dialY + std::sin(a) * dialRadius);
  cairo_stroke(cr);
}

void Knob::drawLabel(cairo_t* cr) const {
  setColour(cr, label);
  const double room = width - 2.0;
  const auto [first, second] = splitLabel(cr, label_, room);
  // A line too long for the knob's width is set smaller.
  const double widest = std::max(textWidth(cr, first, labelSize), textWidth(cr, second, labelSize));
  const double size = widest > room ? std::max(6.5, labelSize * room / widest) : labelSize;
  centredText(cr, first, width / 2.0, 9.0, size);
  if (!second.empty()) centredText(cr, second, width / 2.0, 18.0, size);
}

void Knob::onCairoDisplay(const CairoGraphicsContext& context) {
  cairo_t* cr = context.handle;
  drawLabel(cr);
  drawDial(cr);
  // During text entry the field takes the place of the value text, with an underscore as the
  // cursor.
  if (typing_) {
    setColour(cr, screen);
    roundedRect(cr, 1, height - 13, width - 2, 12, 2);
    cairo_fill_preserve(cr);
    setColour(cr, accent);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    setColour(cr, title);
    centredText(cr, typed_ + "_", width / 2.0, height - 4.0, valueSize);
    return;
  }
  setColour(cr, label);
  const std::string text = host_.textOf(index_, value_);
  const double wide = textWidth(cr, text, valueSize);
  centredText(cr, text, width / 2.0, height - 4.0,
              wide > width - 2.0 ? valueSize * (width - 2.0) / wide : valueSize);
}

}  // namespace vorn::ui
