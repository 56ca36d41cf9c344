// One parameter's control: a rotary knob under its label, the value's text beneath. Drag up or
// down to turn it (Shift or Ctrl: ten times finer), turn the wheel (Shift: the smallest step),
// double click for the default, right click to type a value (Enter takes it, Escape leaves).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Cairo.hpp"
#include "ui/editor_layout.h"

namespace vorn::ui {

// What a knob needs from the editor: the texts of the parameter's values and a way to hand a
// change to the host.
class KnobHost {
 public:
  virtual ~KnobHost() = default;
  virtual void gestureBegins(std::uint32_t index) = 0;
  virtual void valueMoved(std::uint32_t index, float value) = 0;
  virtual void gestureEnds(std::uint32_t index) = 0;
  virtual std::string textOf(std::uint32_t index, float value) = 0;
  virtual std::optional<float> valueOfText(std::uint32_t index, const std::string& text) = 0;
};

struct KnobRange {
  float minimum, maximum, defaultValue;
  bool whole;  // only whole numbers (the machine's raw values)
};

class Knob : public DGL_NAMESPACE::CairoSubWidget {
 public:
  static constexpr int width = knobWidth;
  static constexpr int height = knobHeight;

  Knob(DGL_NAMESPACE::Widget* parent, KnobHost& host, std::uint32_t index, std::string label,
       KnobRange range);

  std::uint32_t index() const noexcept { return index_; }
  float value() const noexcept { return value_; }
  // The host's value (automation, a preset): shown, not sent back.
  void setValue(float value);
  bool typing() const noexcept { return typing_; }

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;
  bool onMouse(const MouseEvent& event) override;
  bool onMotion(const MotionEvent& event) override;
  bool onScroll(const ScrollEvent& event) override;
  bool onKeyboard(const KeyboardEvent& event) override;
  bool onCharacterInput(const CharacterInputEvent& event) override;

 private:
  float clamped(float value) const noexcept;
  // Sends value as one complete gesture (wheel, double click, typed entry).
  void sendOnce(float value);
  void moveTo(float value);
  void finishTyping(bool take);
  void drawDial(cairo_t* cr) const;
  void drawLabel(cairo_t* cr) const;

  KnobHost& host_;
  std::uint32_t index_;
  std::string label_;
  KnobRange range_;
  float value_;
  bool dragging_ = false;
  double dragY_ = 0.0;           // pointer height where the drag last moved the value
  float dragValue_ = 0.0f;       // the unrounded value the drag has reached
  std::uint32_t lastPress_ = 0;  // time of the last left press (ms), for double clicks
  bool typing_ = false;
  std::string typed_;
};

}  // namespace vorn::ui
