// One oscillator's wave as the machine makes it (WavePicture: level 0 of the table from the
// oscillator's mode, shape, strength, width and shift), drawn. Made on the editor's thread when
// a setting changed, at the next paint.
#pragma once

#include <cstdint>

#include "Cairo.hpp"
#include "wavegen/wave_picture.h"

namespace vorn::ui {

using WaveShape = vorn::WaveShape;

class WaveView : public DGL_NAMESPACE::CairoSubWidget {
 public:
  WaveView(DGL_NAMESPACE::Widget* parent, int width, int height);

  void setShape(const WaveShape& shape);
  const WaveShape& shape() const noexcept { return shape_; }

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;

 private:
  WaveShape shape_;
  bool stale_ = true;  // period_ does not show shape_ yet
  WavePicture picture_;
  const std::int16_t* period_ = nullptr;
};

}  // namespace vorn::ui
