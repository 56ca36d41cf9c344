// The wave picture's samples.
#include "wavegen/wave_picture.h"

#include "wavegen/real_fft.h"
#include "wavegen/wave_generator.h"

namespace vorn {

WavePicture::WavePicture()
    : fft_(std::make_unique<RealFft>()),
      generator_(std::make_unique<WaveGenerator>(*fft_)),
      table_(std::make_unique<WaveTable>()) {}

WavePicture::~WavePicture() = default;

// A note starts reading its table at lookup offset 0; the touch phase and the sweeps move the
// wave while the note plays, which the picture leaves out.
const std::int16_t* WavePicture::make(const WaveShape& shape) noexcept {
  WaveGenerator& g = *generator_;
  g.mode = shape.mode;
  g.shape = shape.shape;
  g.strength = shape.strength;
  g.width = shape.width;
  g.shift = shape.shift;
  g.lookupOffset = 0.0f;
  g.table = table_.get();
  g.destination = nullptr;  // no player waits for it: the table stays here
  g.busy = true;
  g.synthesize();
  return table_->level(0);
}

}  // namespace vorn
