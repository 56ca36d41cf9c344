// The 256-point real FFT of the wave generator: radix-2 decimation in time, spectra in a
// half-complex layout, no scaling in either direction.
#pragma once

#include <cstdint>

namespace vorn {

// Half-complex layout of a spectrum F (256 floats): F[0] is the constant term, F[k] (k = 1..127)
// the cosine part and F[128 + k] the sine part of harmonic k, F[128] the cosine part of
// harmonic 128. forward gives F[k] = sum x[n] cos(2 pi k n / 256) and
// F[128 + k] = sum x[n] sin(2 pi k n / 256); inverse(forward(x)) = 256 x.
//
// Every stage stores float32 results, and the loops keep the exact order of operations of the
// plain staged algorithm (no fused multiply-adds, no reassociation), so the transform gives the
// same bits in every build. One call at a time per object: all of them use scratch.
struct RealFft {
  static constexpr int size = 256;

  std::int32_t bitReverse[64];  // 6-bit reversal of i (the 8-bit reversal of 4 i)
  float cosTable[64];           // cos(i pi / 128), the quarter period the stages draw from
  float scratch[size];          // work buffer; holds nothing between calls
  // The cosines and sines of the general stages, copied from cosTable: stage n (8..128) finds
  // cos(i pi / n) at stageCos[n / 2 + i] and sin(i pi / n) at stageSin[n / 2 + i], i = 1..n/2-1,
  // so that its loop reads them contiguously. The entries for i = 0 (4, 8, 16, 32, 64) and
  // 0..3 are unused and stay 0.
  float stageCos[128];
  float stageSin[128];

  RealFft() noexcept;  // builds the tables; scratch is cleared

  // x (256 samples, only read) to its spectrum F. x, F and scratch must not overlap.
  void forward(const float* x, float* F) noexcept;
  // Spectrum F (only read) to 256 times the signal it describes. F, x and scratch must not overlap.
  void inverse(const float* F, float* x) noexcept;
  // Multiplies the 256 entries by 1/256, the factor neither direction applies.
  static void rescale(float* buffer) noexcept;
};

}  // namespace vorn
