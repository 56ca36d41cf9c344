// `vorn wave`: one wave table made by the engine's wave generator from raw settings, shown as
// CSV (the eight levels) or drawn as SVG (the level-0 wave and its harmonic spectrum).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wavegen/wave_table.h"

namespace vorn {

struct WaveSettings {
  int mode = 0;               // 0..128
  int shape = 0;              // 0..32767
  int strength = 0;           // 0..32767
  int width = 32767;          // 0..32767
  int shift = 0;              // 0..32767
  float lookupOffset = 0.0f;  // 0 <= offset < 16384
};

// Runs the generator once for these settings; the table stays with the caller.
std::unique_ptr<WaveTable> generateWave(const WaveSettings& settings);

// "index,level0,...,level7" then 256 rows; level L has 256 >> L entries, the rest are empty.
std::string waveCsv(const WaveTable& table);

// Amplitudes of harmonics 1..128 of one period of 256 samples (a direct Fourier sum).
std::vector<double> harmonicAmplitudes(const std::int16_t* period);

// A drawing of level 0 (one period) above its harmonic spectrum in decibels.
std::string waveSvg(const WaveTable& table, const WaveSettings& settings);

}  // namespace vorn
