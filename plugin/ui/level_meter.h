// The output level: a bar from -60 to 0 dBFS with the peak held for a moment, fed by the
// editor's idle timer. It repaints only when what it shows changes (whole dB steps).
#pragma once

#include "Cairo.hpp"

namespace vorn::ui {

class LevelMeter : public DGL_NAMESPACE::CairoSubWidget {
 public:
  LevelMeter(DGL_NAMESPACE::Widget* parent, int width, int height, bool available);

  // The peak (linear) since the last call; called about 30 times a second.
  void show(float peak);

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;

 private:
  bool available_;  // the format lets the editor see the plugin's level
  double levelDb_;  // what the bar shows, falling 20 dB a second after a peak
  double heldDb_;   // the highest level of the last two seconds
  int heldTicks_ = 0;
  int shownLevel_ = -1000, shownHeld_ = -1000;  // what was last painted, whole dB
};

}  // namespace vorn::ui
