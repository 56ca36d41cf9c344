// Wave tables as CSV and SVG.
#include "cli/wave_plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "wavegen/real_fft.h"
#include "wavegen/wave_generator.h"

namespace vorn {
namespace {

// Makes one wave table with the engine's generator and turns tables into text. generateWave copies
// the settings into a fresh generator and hands back the table it ran on. waveCsv prints the
// levels of such a table side by side, while waveSvg draws level 0 as a curve and passes the same
// samples to harmonicAmplitudes for the bars below it. No state is kept between calls.
constexpr int periodLength = WaveTable::levelSize;  // 256 samples in level 0
constexpr int harmonics = periodLength / 2;         // 1..128
// Must stay negative: waveSvg divides by -floorDb to turn decibels into bar height, and gives this
// value to a harmonic of amplitude zero.
constexpr double floorDb = -80.0;                   // the spectrum's bottom line

// Drawing geometry, in SVG user units.
constexpr double width = 800.0;
constexpr double margin = 40.0;
constexpr double waveTop = 40.0;
constexpr double waveHeight = 240.0;
constexpr double spectrumTop = 340.0;
constexpr double spectrumHeight = 200.0;
constexpr double height = 580.0;
constexpr double sampleLimit = 32768.0;

}  // namespace

std::unique_ptr<WaveTable> generateWave(const WaveSettings& settings) {
  // The generator and its transform are large and only live for this one job.
  auto fft = std::make_unique<RealFft>();
  // The generator is built on the transform, so fft is declared first and destroyed after it.
  auto generator = std::make_unique<WaveGenerator>(*fft);
  auto table = std::make_unique<WaveTable>();
  generator->mode = settings.mode;
  generator->shape = settings.shape;
  generator->strength = settings.strength;
  generator->width = settings.width;
  generator->shift = settings.shift;
  generator->lookupOffset = settings.lookupOffset;
  // A borrowed pointer: the unique_ptr keeps ownership, and returning it does not move the table
  // itself.
  generator->table = table.get();
  generator->destination = nullptr;  // no player waits for it: the table stays here
  generator->busy = true;
  generator->synthesize();
  return table;
}

std::string waveCsv(const WaveTable& table) {
  std::ostringstream out;
  out << "index";
  for (int l = 0; l < WaveTable::levels; ++l) out << ",level" << l;
  out << '\n';
  for (int i = 0; i < periodLength; ++i) {
    out << i;
    for (int l = 0; l < WaveTable::levels; ++l) {
      out << ',';
      // Level 7 fills only rows 0 and 1; the comma above is written regardless, which keeps the
      // columns aligned where a level has run out.
      if (i < periodLength >> l) out << table.level(l)[i];
    }
    out << '\n';
  }
  return out.str();
}

std::vector<double> harmonicAmplitudes(const std::int16_t* period) {
  std::vector<double> amplitudes(harmonics);
  for (int k = 1; k <= harmonics; ++k) {
    double c = 0.0;
    double s = 0.0;
    for (int n = 0; n < periodLength; ++n) {
      // The product starts with a double, so k * n is never formed as an integer. The two sums
      // together catch the harmonic at whatever phase it has.
      const double phase = 2.0 * std::numbers::pi * k * n / periodLength;
      c += period[n] * std::cos(phase);
      s += period[n] * std::sin(phase);
    }
    // A sine of amplitude a gives a sum of a * N / 2 (harmonic N/2 has no sine part: a * N).
    const double scale = k == harmonics ? 1.0 / periodLength : 2.0 / periodLength;
    amplitudes[static_cast<std::size_t>(k - 1)] = std::hypot(c, s) * scale;
  }
  return amplitudes;
}

std::string waveSvg(const WaveTable& table, const WaveSettings& settings) {
  std::ostringstream svg;
  svg.setf(std::ios::fixed);
  svg.precision(2);
  const double plotWidth = width - 2 * margin;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<g font-family=\"sans-serif\" font-size=\"13\">\n"
      << "<text x=\"" << margin << "\" y=\"24\">mode " << settings.mode << ", shape "
      << settings.shape << ", strength " << settings.strength << ", width " << settings.width
      << ", shift " << settings.shift << ", offset " << settings.lookupOffset
      << ": level 0, one period</text>\n"
      << "<text x=\"" << margin << "\" y=\"" << spectrumTop - 12
      << "\">harmonics 1..128, dB below the strongest (to " << floorDb << " dB)</text>\n</g>\n";
  // The wave: full scale ±32768 spans the box; the middle line is zero.
  const double middle = waveTop + waveHeight / 2;
  svg << "<line x1=\"" << margin << "\" y1=\"" << middle << "\" x2=\"" << width - margin
      << "\" y2=\"" << middle << "\" stroke=\"#bbb\"/>\n<polyline fill=\"none\" "
      << "stroke=\"#1f5fa8\" stroke-width=\"1.5\" points=\"";
  const std::int16_t* period = table.level(0);
  for (int n = 0; n < periodLength; ++n) {
    // Dividing by 255 puts the last sample exactly on the right margin, x = 760. SVG's y grows
    // downward, so the sample is subtracted: -32768 lands at 160 + 120 = 280.
    svg << margin + plotWidth * n / (periodLength - 1) << ','
        << middle - period[n] / sampleLimit * (waveHeight / 2) << ' ';
  }
  svg << "\"/>\n";
  // The spectrum: one bar per harmonic, height by level in dB above the floor.
  const std::vector<double> amplitudes = harmonicAmplitudes(period);
  const double strongest = *std::max_element(amplitudes.begin(), amplitudes.end());
  const double bar = plotWidth / harmonics;
  const double bottom = spectrumTop + spectrumHeight;
  svg << "<g fill=\"#c0392b\">\n";
  for (int k = 0; k < harmonics; ++k) {
    const double a = amplitudes[static_cast<std::size_t>(k)];
    // Both tests keep a zero out of the division and the logarithm; an all-zero wave gives bars of
    // no height.
    const double db = a > 0.0 && strongest > 0.0 ? 20.0 * std::log10(a / strongest) : floorDb;
    // A harmonic at a tenth of the strongest is at -20 dB and gets 200 * 60 / 80 = 150 units;
    // anything under the floor is clamped to height 0 instead of going negative.
    const double h = spectrumHeight * (std::max(db, floorDb) - floorDb) / -floorDb;
    svg << "<rect x=\"" << margin + bar * k << "\" y=\"" << bottom - h << "\" width=\"" << bar * 0.8
        << "\" height=\"" << h << "\"/>\n";
  }
  svg << "</g>\n<line x1=\"" << margin << "\" y1=\"" << bottom << "\" x2=\"" << width - margin
      << "\" y2=\"" << bottom << "\" stroke=\"#888\"/>\n</svg>\n";
  return svg.str();
}

}  // namespace vorn
