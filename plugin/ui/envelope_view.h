// One envelope's shape from its attack, decay, sustain and release: the machine's own envelope
// run through a note held for a while and let go, on a time axis in milliseconds.
#pragma once

#include <string>
#include <vector>

#include "Cairo.hpp"

namespace vorn::ui {

// The four parameter bytes of one envelope.
struct EnvelopeShape {
  int attack = 0, decay = 0, sustain = 127, release = 0;
  bool operator==(const EnvelopeShape&) const = default;
};

// The curve: levels 0..1 at even time steps, the step in ms, and where the note is let go.
struct EnvelopeCurve {
  std::vector<float> levels;
  double stepMs = 0.0;
  std::size_t releaseAt = 0;  // index of the first released sample
};

// Runs the envelope for its attack, two decay times (about 94 % of the way to the sustain
// level) and a hold, then two release times; about points samples in all.
EnvelopeCurve envelopeCurve(const EnvelopeShape& shape, int points);

class EnvelopeView : public DGL_NAMESPACE::CairoSubWidget {
 public:
  EnvelopeView(DGL_NAMESPACE::Widget* parent, std::string name, int width, int height);

  void setShape(const EnvelopeShape& shape);
  const EnvelopeShape& shape() const noexcept { return shape_; }

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;

 private:
  std::string name_;
  EnvelopeShape shape_;
  EnvelopeCurve curve_;
};

}  // namespace vorn::ui
