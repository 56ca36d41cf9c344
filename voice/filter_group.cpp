// Filters of several voices side by side: block coefficients per voice, then the recurrence of
// 2 or 4 voices per pass in SSE2 lanes.
#include "voice/filter_group.h"

#include <algorithm>

#include "voice/avx2_copy.h"
#include "voice/filter_step.h"

namespace vorn {

namespace {

#if defined(__SSE2__)
// Pairs interleaved per pass: the chains of several pairs overlap in the processor, so each
// pass costs little more than one chain. Measured at -O3 with bench/module_timing_host.c (20
// voices): on x86-64 two, three and four pairs are within 3 % of each other; on i686 two pairs
// are 10 % faster than one, although there the 8 xmm registers make the compiler keep the
// coefficients and part of the states in memory.
constexpr int pairsPerPass = 2;

// The three outputs of both lanes, as float32, stored into each filter's output arrays.
void storeLanes(VoiceFilter& a, VoiceFilter& b, int i, DoublePair lp, DoublePair bp,
                DoublePair hp) noexcept {
  const DoublePair scale(filterOutputScale);
  auto store = [i](float* first, float* second, DoublePair v) {
    const __m128 f = _mm_cvtpd_ps(v.v);
    _mm_store_ss(first + i, f);
    _mm_store_ss(second + i, _mm_shuffle_ps(f, f, 1));
  };
  store(a.lowpass, b.lowpass, scale * lp);
  store(a.bandpass, b.bandpass, scale * bp);
  store(a.highpass, b.highpass, scale * hp);
}

// One block of count samples from `start` for 2 * Pairs tasks.
template <int Pairs>
void runPairs(const FilterTask* tasks, int start, int count) noexcept {
  FilterTerms<DoublePair> terms[Pairs];
  DoublePair prev[Pairs], band2[Pairs], low2[Pairs];
  for (int p = 0; p < Pairs; ++p) {
    VoiceFilter& a = *tasks[2 * p].filter;
    VoiceFilter& b = *tasks[2 * p + 1].filter;
    const FilterTerms<double> ta = a.beginBlock(count, tasks[2 * p].envelope + start);
    const FilterTerms<double> tb = b.beginBlock(count, tasks[2 * p + 1].envelope + start);
    terms[p] = {{ta.g, tb.g}, {ta.k, tb.k}, {ta.ga, tb.ga}, {ta.gk, tb.gk},
                {ta.halfG, tb.halfG}};
    prev[p] = DoublePair(a.previousInput, b.previousInput);
    band2[p] = DoublePair(2.0 * a.band, 2.0 * b.band);
    low2[p] = DoublePair(2.0 * a.low, 2.0 * b.low);
  }
  for (int i = 0; i < count; ++i) {
    for (int p = 0; p < Pairs; ++p) {
      const float* sa = tasks[2 * p].samples + start;
      const float* sb = tasks[2 * p + 1].samples + start;
      const DoublePair x = DoublePair(sa[i], sb[i]) * DoublePair(filterInputScale);
      DoublePair lp, bp, hp;
      filterStep(x, terms[p], prev[p], band2[p], low2[p], lp, bp, hp);
      storeLanes(*tasks[2 * p].filter, *tasks[2 * p + 1].filter, i, lp, bp, hp);
    }
  }
  for (int p = 0; p < Pairs; ++p) {
    tasks[2 * p].filter->endBlock(tasks[2 * p].samples + start, count, prev[p].lane0(),
                                  band2[p].lane0(), low2[p].lane0());
    tasks[2 * p + 1].filter->endBlock(tasks[2 * p + 1].samples + start, count, prev[p].lane1(),
                                      band2[p].lane1(), low2[p].lane1());
  }
}

// As many tasks as fit in lanes; returns how many were filtered.
int runLanes(const FilterTask* tasks, int n, int start, int count) noexcept {
  int done = 0;
  for (; done + 2 * pairsPerPass <= n; done += 2 * pairsPerPass)
    runPairs<pairsPerPass>(tasks + done, start, count);
  // What is left: one pair, then a voice alone (filterSideBySide).
  if (pairsPerPass > 1 && done + 2 <= n) {
    runPairs<1>(tasks + done, start, count);
    done += 2;
  }
  return done;
}
#else
int runLanes(const FilterTask*, int, int, int) noexcept { return 0; }
#endif

}  // namespace

VORN_WITH_AVX2_COPY
void filterSideBySide(const FilterTask* tasks, int n, int count) noexcept {
  constexpr int block = VoiceFilter::voiceBlock;
  int paired = 0;
  for (int start = 0; start < count; start += block)
    paired = runLanes(tasks, n, start, std::min(block, count - start));
  // A task left over without a partner runs alone, over the whole chunk.
  for (int t = paired; t < n; ++t)
    tasks[t].filter->processChunk(tasks[t].samples, count, tasks[t].envelope);
}

}  // namespace vorn
