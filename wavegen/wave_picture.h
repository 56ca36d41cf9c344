// One oscillator's wave as the machine makes it, for a picture: the same wave generator, from
// the oscillator's mode, shape, strength, width and shift, level 0 of the table (one period,
// full band). For the editor and the web page, on their own threads; never the audio path.
#pragma once

#include <cstdint>
#include <memory>

#include "wavegen/wave_table.h"

namespace vorn {

struct RealFft;
struct WaveGenerator;

// The generator's five shape inputs in the machine's raw values.
struct WaveShape {
  int mode = 0, shape = 0, strength = 0, width = 32767, shift = 0;
  bool operator==(const WaveShape&) const = default;
};

// A transform, a generator and a table of its own (about 20 kB, allocated once here), so that
// a picture never touches a running machine's.
class WavePicture {
 public:
  static constexpr int size = WaveTable::levelSize;  // samples in one period of level 0

  WavePicture();
  ~WavePicture();
  WavePicture(const WavePicture&) = delete;
  WavePicture& operator=(const WavePicture&) = delete;

  // Level 0 of the table for shape: size 16-bit samples, valid until the next call.
  // Allocation-free; a full synthesis each call (a fraction of a millisecond).
  const std::int16_t* make(const WaveShape& shape) noexcept;

 private:
  std::unique_ptr<RealFft> fft_;
  std::unique_ptr<WaveGenerator> generator_;
  std::unique_ptr<WaveTable> table_;
};

}  // namespace vorn
