// One oscillator's wave as the machine makes it: the same wave generator, from the
// oscillator's mode, shape, strength, width and shift, level 0 of the table (one period, full
// band). Made on the editor's thread when a setting changed, at the next paint.
#pragma once

#include <array>
#include <memory>

#include "Cairo.hpp"
#include "wavegen/wave_generator.h"

namespace vorn::ui {

// The generator's five shape inputs in the machine's raw values.
struct WaveShape {
  int mode = 0, shape = 0, strength = 0, width = 32767, shift = 0;
  bool operator==(const WaveShape&) const = default;
};

class WaveView : public DGL_NAMESPACE::CairoSubWidget {
 public:
  WaveView(DGL_NAMESPACE::Widget* parent, int width, int height);

  void setShape(const WaveShape& shape);
  const WaveShape& shape() const noexcept { return shape_; }

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;

 private:
  void generate();

  WaveShape shape_;
  bool stale_ = true;  // the table does not show shape_ yet
  std::unique_ptr<RealFft> fft_;
  std::unique_ptr<WaveGenerator> generator_;
  std::unique_ptr<WaveTable> table_;
};

}  // namespace vorn::ui
