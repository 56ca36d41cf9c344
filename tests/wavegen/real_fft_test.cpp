// The real FFT: its tables against their closed forms, known spectra, a direct double-precision
// DFT, and bit identity with a plain transcription of the staged algorithm.
#include "wavegen/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using vorn::RealFft;
using Buffer = std::vector<float>;
// Checks a 256-point transform from two sides: tolerance tests show that the values are
// mathematically right, and the bit comparison then pins the order of operations. Spectra are
// half-complex throughout: entries 0 to 128 hold cosine sums, and entry 128 + k holds the sine sum
// of harmonic k for k from 1 to 127. Neither direction scales, so forward followed by inverse
// multiplies by 256. The plain stages read bitReverse and cosTable from the object under test, so
// they rely on the table test for those values.
constexpr double pi = 3.141592653589793;

// The stages written out as plainly as possible, one buffer pass per stage. The optimised
// transform must give exactly these bits.
constexpr float h2 = 0.70710678118654752f;

// x and F must not overlap, because the first pass writes F in order while it still reads x in
// bit-reversed order.
void plainForward(const RealFft& fft, const float* x, float* F) {
  float T[256];
  for (int q = 0; q < 64; ++q) {
    const int r = fft.bitReverse[q];
    const float s0 = x[r] + x[r + 128];
    const float s2 = x[r + 64] + x[r + 192];
    // Each group becomes a four-point half-complex block: constant, cosine 1, cosine 2, sine 1.
    // For q = 1, r is 32, so samples 32, 96, 160 and 224 are combined.
    F[4 * q] = s0 + s2;
    F[4 * q + 1] = x[r] - x[r + 128];
    F[4 * q + 2] = s0 - s2;
    F[4 * q + 3] = x[r + 64] - x[r + 192];
  }
  for (int b = 0; b < 256; b += 8) {
    T[b] = F[b] + F[b + 4];
    T[b + 4] = F[b] - F[b + 4];
    T[b + 2] = F[b + 2];
    T[b + 6] = F[b + 6];
    // Harmonic 1 of the second block is turned by 45 degrees, where cosine and sine both equal h2.
    float v = (F[b + 5] - F[b + 7]) * h2;
    T[b + 1] = F[b + 1] + v;
    T[b + 3] = F[b + 1] - v;
    v = (F[b + 5] + F[b + 7]) * h2;
    T[b + 5] = v + F[b + 3];
    T[b + 7] = v - F[b + 3];
  }
  float* S = T;
  float* D = F;
  // Five passes join pairs of n-entry blocks into blocks of 2n. The first writes F and the buffers
  // swap after each, so the odd count leaves the result in F.
  for (int n = 8; n <= 128; n *= 2) {
    const int half = n / 2, t = 128 / n;
    for (int b = 0; b < 256; b += 2 * n) {
      D[b] = S[b] + S[b + n];
      D[b + n] = S[b] - S[b + n];
      // At harmonic n / 2 the turn is 90 degrees, so the second block's middle entry becomes the
      // sine part without arithmetic.
      D[b + half] = S[b + half];
      D[b + n + half] = S[b + n + half];
      for (int i = 1; i < half; ++i) {
        // cosTable steps by pi / 128, so the sine of an angle is read as the cosine of its
        // complement. For n = 8, i = 1, t is 16: c is entry 16, cos(pi / 8), and s is entry 48,
        // sin(pi / 8).
        const float c = fft.cosTable[i * t], s = fft.cosTable[(half - i) * t];
        float v = S[b + n + i] * c - S[b + n + half + i] * s;
        D[b + i] = S[b + i] + v;
        D[b + n - i] = S[b + i] - v;
        v = S[b + n + i] * s + S[b + n + half + i] * c;
        D[b + n + i] = v + S[b + half + i];
        D[b + 2 * n - i] = v - S[b + half + i];
      }
    }
    std::swap(S, D);
  }
}

void plainInverse(const RealFft& fft, const float* F, float* x) {
  float T[256];
  const float* S = F;
  float* D = x;
  // Takes the forward passes in reverse order. F is read only by the first pass; x and T then
  // alternate, so the fifth pass ends in x, where the next loop reads.
  for (int n = 128; n >= 8; n /= 2) {
    const int half = n / 2, t = 128 / n;
    for (int b = 0; b < 256; b += 2 * n) {
      D[b] = S[b] + S[b + n];
      D[b + n] = S[b] - S[b + n];
      // The sums and differences return twice the forward pass's inputs, so entries that were
      // merely copied are doubled to keep one common factor.
      D[b + half] = 2 * S[b + half];
      D[b + n + half] = 2 * S[b + n + half];
      for (int i = 1; i < half; ++i) {
        const float c = fft.cosTable[i * t], s = fft.cosTable[(half - i) * t];
        D[b + i] = S[b + i] + S[b + n - i];
        D[b + half + i] = S[b + n + i] - S[b + 2 * n - i];
        const float vr = S[b + i] - S[b + n - i];
        const float vi = S[b + n + i] + S[b + 2 * n - i];
        D[b + n + i] = vr * c + vi * s;
        D[b + n + half + i] = vi * c - vr * s;
      }
    }
    S = D;
    D = (D == x) ? T : x;
  }
  for (int b = 0; b < 256; b += 8) {
    T[b] = x[b] + x[b + 4];
    T[b + 4] = x[b] - x[b + 4];
    T[b + 2] = 2 * x[b + 2];
    T[b + 6] = 2 * x[b + 6];
    T[b + 1] = x[b + 1] + x[b + 3];
    T[b + 3] = x[b + 5] - x[b + 7];
    const float vr = x[b + 1] - x[b + 3];
    const float vi = x[b + 5] + x[b + 7];
    T[b + 5] = (vr + vi) * h2;
    T[b + 7] = (vi - vr) * h2;
  }
  for (int q = 0; q < 64; ++q) {
    const int r = fft.bitReverse[q];
    const float b0 = T[4 * q] + T[4 * q + 2];
    const float b2 = T[4 * q] - T[4 * q + 2];
    const float b1 = 2 * T[4 * q + 1];
    const float b3 = 2 * T[4 * q + 3];
    // This step undoes two halvings at once and so returns four times the sample. With the factor
    // 2 from each of the six passes before it, the total is 4 * 64 = 256.
    x[r] = b0 + b1;
    x[r + 128] = b0 - b1;
    x[r + 64] = b2 + b3;
    x[r + 192] = b2 - b3;
  }
}

// The textbook sums of the half-complex layout, in double precision.
std::vector<double> directForward(const Buffer& x) {
  std::vector<double> F(256, 0.0);
  for (int k = 0; k <= 128; ++k)
    for (int n = 0; n < 256; ++n) F[k] += x[n] * std::cos(2 * pi * k * n / 256);
  // Harmonics 0 and 128 have no sine entry because their sines are zero at every sample; index 128
  // already holds a cosine sum.
  for (int k = 1; k < 128; ++k)
    for (int n = 0; n < 256; ++n) F[128 + k] += x[n] * std::sin(2 * pi * k * n / 256);
  return F;
}

std::vector<double> directInverse(const Buffer& F) {
  std::vector<double> x(256);
  for (int n = 0; n < 256; ++n) {
    // Harmonics 0 and 128 count once, the latter as cos(pi n) = +1 or -1; the others count twice,
    // for themselves and their mirror 256 - k.
    double sum = F[0] + F[128] * ((n & 1) ? -1.0 : 1.0);
    for (int k = 1; k < 128; ++k)
      sum +=
          2 * (F[k] * std::cos(2 * pi * k * n / 256) + F[128 + k] * std::sin(2 * pi * k * n / 256));
    x[n] = sum;
  }
  return x;
}

Buffer randomBuffer(unsigned seed, float range) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-range, range);
  Buffer b(256);
  for (float& v : b) v = value(random);
  return b;
}

Buffer signal(double (*f)(int)) {
  Buffer b(256);
  for (int n = 0; n < 256; ++n) b[n] = static_cast<float>(f(n));
  return b;
}

// Comparing bytes tells -0.0 from +0.0, which == would not. Both buffers must hold 256 floats.
bool sameBits(const float* a, const float* b) {
  return std::memcmp(a, b, 256 * sizeof(float)) == 0;
}

TEST(RealFftTest, TablesFollowTheirClosedForms) {
  const RealFft fft;
  for (int i = 0; i < 64; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 6; ++bit) reversed |= ((i >> bit) & 1) << (5 - bit);
    EXPECT_EQ(fft.bitReverse[i], reversed) << i;
    EXPECT_EQ(fft.cosTable[i], static_cast<float>(std::cos(i * pi / 128))) << i;
  }
  for (int n = 8; n <= 128; n *= 2) {
    for (int i = 1; i < n / 2; ++i) {
      // Stage n keeps its factors at indices n / 2 + 1 to n - 1, so stages share one array without
      // overlap: 5 to 7 for n = 8, 9 to 15 for n = 16.
      EXPECT_EQ(fft.stageCos[n / 2 + i], static_cast<float>(std::cos(i * pi / n))) << n << " " << i;
      EXPECT_EQ(fft.stageSin[n / 2 + i], static_cast<float>(std::sin(i * pi / n))) << n << " " << i;
    }
  }
  EXPECT_EQ(fft.bitReverse[1], 32);
  EXPECT_EQ(fft.bitReverse[2], 16);
  EXPECT_EQ(fft.bitReverse[3], 48);
}

// Signals whose spectra are one or two known entries; everything else must vanish.
struct KnownSpectrum {
  const char* name;
  double (*signal)(int);
  // Pairs of half-complex index and value. A unit sine at harmonic 3 sums to 256 / 2 = 128 at
  // entry 128 + 3 = 131.
  std::vector<std::pair<int, float>> entries;
};

TEST(RealFftTest, ForwardOfKnownSignals) {
  const std::vector<KnownSpectrum> cases = {
      {"constant", [](int) { return 1.0; }, {{0, 256.0f}}},
      {"alternating", [](int n) { return (n & 1) ? -1.0 : 1.0; }, {{128, 256.0f}}},
      {"cos harmonic 3", [](int n) { return std::cos(2 * pi * 3 * n / 256); }, {{3, 128.0f}}},
      {"sin harmonic 3", [](int n) { return std::sin(2 * pi * 3 * n / 256); }, {{131, 128.0f}}},
  };
  RealFft fft;
  for (const KnownSpectrum& c : cases) {
    const Buffer x = signal(c.signal);
    Buffer F(256);
    fft.forward(x.data(), F.data());
    Buffer expected(256, 0.0f);
    for (auto [k, value] : c.entries) expected[k] = value;
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(F[k], expected[k], 2e-4) << c.name << " entry " << k;
  }
}

TEST(RealFftTest, RampHasEqualConstantAndNyquistTerms) {
  RealFft fft;
  const Buffer ramp = signal([](int n) { return -8192.0 + 64.0 * n; });
  Buffer F(256);
  fft.forward(ramp.data(), F.data());
  // The samples sum to -8192 * 256 + 64 * 32640 = -8192. With alternating signs, 128 neighbouring
  // pairs give -64 each, again -8192. These sums are exact in float, so equality is required.
  EXPECT_EQ(F[0], -8192.0f);
  EXPECT_EQ(F[128], -8192.0f);
}

TEST(RealFftTest, BothDirectionsMatchTheDirectSums) {
  RealFft fft;
  for (unsigned seed : {1u, 2u, 3u}) {
    const Buffer x = randomBuffer(seed, 8192.0f);
    Buffer F(256), y(256);
    fft.forward(x.data(), F.data());
    // The same random values serve as a spectrum here, so the inverse is tested without depending
    // on the forward result.
    fft.inverse(x.data(), y.data());
    const std::vector<double> expectedF = directForward(x), expectedY = directInverse(x);
    // entries reach ~1e5; eight float32 stages leave errors of a few hundredths
    for (int k = 0; k < 256; ++k) {
      EXPECT_NEAR(F[k], expectedF[k], 0.25) << "forward, seed " << seed << " entry " << k;
      EXPECT_NEAR(y[k], expectedY[k], 0.25) << "inverse, seed " << seed << " entry " << k;
    }
  }
}

TEST(RealFftTest, RoundTripGives256TimesTheSignalAndRescaleUndoesIt) {
  RealFft fft;
  const Buffer x = randomBuffer(4, 1000.0f);
  Buffer F(256), y(256);
  fft.forward(x.data(), F.data());
  fft.inverse(F.data(), y.data());
  // An error of 0.25 at this scale is about 0.001 after division by 256, which matches the
  // tolerance used after rescale.
  for (int n = 0; n < 256; ++n) EXPECT_NEAR(y[n], 256.0f * x[n], 0.25f) << n;
  RealFft::rescale(y.data());
  for (int n = 0; n < 256; ++n) EXPECT_NEAR(y[n], x[n], 1e-3f) << n;
}

TEST(RealFftTest, InputIsLeftUnchanged) {
  RealFft fft;
  const Buffer x = randomBuffer(5, 100.0f);
  Buffer input = x, out(256);
  fft.forward(input.data(), out.data());
  EXPECT_TRUE(sameBits(input.data(), x.data()));
  fft.inverse(input.data(), out.data());
  EXPECT_TRUE(sameBits(input.data(), x.data()));
}

// Random inputs of several scales, and small integers with signed zeros (where a reordered sum
// would show in the sign bit), each transformed by the fast and the plain code. scratch is filled
// with NaN first so that no result can depend on what a previous call left there.
TEST(RealFftTest, BitIdenticalToThePlainStages) {
  RealFft fft;
  for (unsigned seed = 10; seed < 40; ++seed) {
    Buffer x = randomBuffer(seed, seed % 2 ? 8192.0f : 1.5f);
    // Even seeds here give mostly -1, 0 and 1, with small negatives rounding to -0.0; odd seeds
    // give whole numbers up to 8192 in size.
    if (seed % 3 == 0)
      for (float& v : x) v = std::round(v);
    Buffer fast(256), plain(256);
    std::fill(std::begin(fft.scratch), std::end(fft.scratch), std::nanf(""));
    fft.forward(x.data(), fast.data());
    plainForward(fft, x.data(), plain.data());
    EXPECT_TRUE(sameBits(fast.data(), plain.data())) << "forward, seed " << seed;
    std::fill(std::begin(fft.scratch), std::end(fft.scratch), std::nanf(""));
    fft.inverse(x.data(), fast.data());
    plainInverse(fft, x.data(), plain.data());
    EXPECT_TRUE(sameBits(fast.data(), plain.data())) << "inverse, seed " << seed;
  }
}

}  // namespace
