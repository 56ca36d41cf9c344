// Speed of the 256-point real transform, ours next to FFTW's single-precision half-complex
// transforms (R2HC forward, HC2R inverse) when FFTW is available.
#include <benchmark/benchmark.h>

#include <random>

#include "wavegen/real_fft.h"

#ifdef VORN_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

struct Signal {
  alignas(16) float in[256];
  alignas(16) float out[256];
  Signal() noexcept : in{}, out{} {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> sample(-8192.0f, 8192.0f);
    for (float& v : in) v = sample(random);
  }
};

void BM_VornForward(benchmark::State& state) {
  vorn::RealFft fft;
  Signal s;
  for (auto _ : state) {
    fft.forward(s.in, s.out);
    benchmark::DoNotOptimize(s.out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VornForward);

void BM_VornInverse(benchmark::State& state) {
  vorn::RealFft fft;
  Signal s;
  for (auto _ : state) {
    fft.inverse(s.in, s.out);
    benchmark::DoNotOptimize(s.out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VornInverse);

#ifdef VORN_HAVE_FFTW
// FFTW's plans are made once, measured (FFTW_MEASURE), on buffers of its own allocator.
void runFftw(benchmark::State& state, fftwf_r2r_kind kind) {
  float* in = fftwf_alloc_real(256);
  float* out = fftwf_alloc_real(256);
  fftwf_plan plan = fftwf_plan_r2r_1d(256, in, out, kind, FFTW_MEASURE);
  Signal s;
  for (int i = 0; i < 256; ++i) in[i] = s.in[i];
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}

void BM_FftwForward(benchmark::State& state) { runFftw(state, FFTW_R2HC); }
BENCHMARK(BM_FftwForward);

void BM_FftwInverse(benchmark::State& state) { runFftw(state, FFTW_HC2R); }
BENCHMARK(BM_FftwInverse);
#endif

}  // namespace
