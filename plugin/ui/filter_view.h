// The filter's response: gain in dB over frequency for its mode, cutoff and emphasis at the
// host's rate, before key tracking, envelope and LFO move the cutoff.
#pragma once

#include "Cairo.hpp"

namespace vorn::ui {

struct FilterShape {
  int mode = 0;    // 0 lowpass, 1 bandpass, 2 highpass
  int cutoff = 0;  // the machine's raw values
  int emphasis = 0;
  double sampleRate = 44100.0;
  bool operator==(const FilterShape&) const = default;
};

// The gain (linear) of the filter's selected output at frequency hz.
double filterGain(const FilterShape& shape, double hz);

class FilterView : public DGL_NAMESPACE::CairoSubWidget {
 public:
  FilterView(DGL_NAMESPACE::Widget* parent, int width, int height);

  void setShape(const FilterShape& shape);

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;

 private:
  FilterShape shape_;
};

}  // namespace vorn::ui
