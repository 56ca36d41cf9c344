// Filters of several voices side by side: the recurrence of 2 or 4 voices per pass in SSE2
// lanes, over the whole chunk, with each voice's block coefficients made a block ahead.
#include "voice/filter_group.h"

#include <algorithm>

#include "voice/avx2_copy.h"
#include "voice/filter_pairs_i686.h"
#include "voice/filter_step.h"

namespace vorn {

namespace {

#if defined(__SSE2__)
// Pairs interleaved per pass: the chains of several pairs overlap in the processor, so each
// pass costs little more than one chain. Measured at -O3 with bench/module_timing_host.c (20
// voices): on x86-64 two, three and four pairs are within 3 % of each other; on i686 two pairs
// are 10 % faster than one, although there the 8 xmm registers make the compiler keep the
// coefficients and part of the states in memory (where the AVX2 copies run, the two pairs' pass
// keeps its states in registers by hand: filter_pairs_i686.h).
constexpr int pairsPerPass = 2;

// The scaled output of mode (0 lowpass, 1 bandpass, 2 highpass) of both lanes, as float32,
// into each task's samples; any other mode leaves them as they were.
template <int Mode>
void storeSelected(float* first, float* second, DoublePair lp, DoublePair bp,
                   DoublePair hp) noexcept {
  if constexpr (Mode >= 0 && Mode <= 2) {
    const DoublePair y = Mode == 0 ? lp : Mode == 1 ? bp : hp;
    const __m128 f = _mm_cvtpd_ps((DoublePair(filterOutputScale) * y).v);
    _mm_store_ss(first, f);
    _mm_store_ss(second, _mm_shuffle_ps(f, f, 1));
  }
}

// Per lane, v raised to floor where |v| < floor: what storing a state off the denormal range
// and loading it again gives (VoiceFilter::storeStates). Rare while voices sound, so a branch
// the processor predicts away, off the states' chain.
void raiseTiny(DoublePair& v, double floor) noexcept {
  const __m128d tiny = _mm_cmplt_pd(absolute(v).v, _mm_set1_pd(floor));
  if (_mm_movemask_pd(tiny) != 0) [[unlikely]]
    v = DoublePair(_mm_or_pd(_mm_and_pd(tiny, _mm_set1_pd(floor)), _mm_andnot_pd(tiny, v.v)));
}

// A pair's states after a block, as storing and loading them again would leave them: the
// previous input and the doubled band and low raised off the denormal range.
void raiseTinyStates(DoublePair& prev, DoublePair& band2, DoublePair& low2) noexcept {
  raiseTiny(prev, VoiceFilter::stateFloor);
  raiseTiny(band2, 2.0 * VoiceFilter::stateFloor);
  raiseTiny(low2, 2.0 * VoiceFilter::stateFloor);
}

// 2 * Pairs tasks, all with filter mode Mode, over a whole chunk in blocks of voiceBlock. As for
// a voice alone, each block's coefficients are made before the block ahead of them runs, so
// that their tangents overlap its recurrence, and the states stay in registers from block to
// block; only the selected output is written.
template <int Pairs, int Mode>
class PairRun {
 public:
  PairRun(const FilterTask* tasks, int count) noexcept : tasks_(tasks), count_(count) {}

  void run() noexcept {
#if VORN_FILTER_PAIRS_I686
    // Two pairs in 32-bit code, where the AVX2 copies run (the kernel is VEX encoded).
    if constexpr (Pairs == 2) {
      if (avx2Copies.load(std::memory_order_relaxed)) return runInFrame();
    }
#endif
    constexpr int block = VoiceFilter::voiceBlock;
    makeTerms(0, terms_);
    loadStates();
    for (int start = 0; start < count_; start += block) {
      const int next = start + block;
      FilterTerms<DoublePair> nextTerms[Pairs];
      if (next < count_) makeTerms(next, nextTerms);
      runBlock(start, std::min(block, count_ - start));
      for (int p = 0; p < Pairs; ++p) {
        raiseTinyStates(prev_[p], band2_[p], low2_[p]);
        if (next < count_) terms_[p] = nextTerms[p];
      }
    }
    storeStates();
  }

 private:
  VoiceFilter& filter(int t) const noexcept { return *tasks_[t].filter; }

  void makeTerms(int start, FilterTerms<DoublePair>* terms) noexcept {
    const int length = std::min(VoiceFilter::voiceBlock, count_ - start);
    for (int p = 0; p < Pairs; ++p) {
      const FilterTask& ta = tasks_[2 * p];
      const FilterTask& tb = tasks_[2 * p + 1];
      const FilterTerms<double> a = ta.filter->beginBlock(length, ta.envelope + start);
      const FilterTerms<double> b = tb.filter->beginBlock(length, tb.envelope + start);
      terms[p] = {{a.g, b.g}, {a.k, b.k}, {a.ga, b.ga}, {a.gk, b.gk}, {a.halfG, b.halfG}};
    }
  }

  void loadStates() noexcept {
    for (int p = 0; p < Pairs; ++p) {
      const VoiceFilter& a = filter(2 * p);
      const VoiceFilter& b = filter(2 * p + 1);
      prev_[p] = DoublePair(a.previousInput, b.previousInput);
      band2_[p] = DoublePair(2.0 * a.band, 2.0 * b.band);
      low2_[p] = DoublePair(2.0 * a.low, 2.0 * b.low);
    }
  }

  void runBlock(int start, int length) noexcept {
    for (int i = start; i < start + length; ++i) {
      for (int p = 0; p < Pairs; ++p) {
        float* sa = tasks_[2 * p].samples;
        float* sb = tasks_[2 * p + 1].samples;
        const DoublePair x = DoublePair(sa[i], sb[i]) * DoublePair(filterInputScale);
        DoublePair lp, bp, hp;
        filterStep(x, terms_[p], prev_[p], band2_[p], low2_[p], lp, bp, hp);
        storeSelected<Mode>(sa + i, sb + i, lp, bp, hp);
      }
    }
  }

  void storeStates() noexcept {
    for (int p = 0; p < Pairs; ++p) {
      filter(2 * p).storeStates(prev_[p].lane0(), band2_[p].lane0(), low2_[p].lane0());
      filter(2 * p + 1).storeStates(prev_[p].lane1(), band2_[p].lane1(), low2_[p].lane1());
    }
  }

#if VORN_FILTER_PAIRS_I686
  // run() with each block's recurrence in filterPairBlockI686 (32-bit code with the AVX2
  // copies): the states stay in the frame from block to block, the inputs go in scaled before
  // each block and the selected outputs come out after it.
  void runInFrame() noexcept {
    static_assert(Pairs == 2 && VoiceFilter::voiceBlock < PairFrame::maxRows);
    constexpr int block = VoiceFilter::voiceBlock;
    PairFrame frame;
    makeTerms(0, frame.terms);
    loadStates();
    for (int p = 0; p < Pairs; ++p) {
      frame.rows[0].x[p] = prev_[p];
      frame.band2[p] = band2_[p];
      frame.low2[p] = low2_[p];
    }
    for (int start = 0; start < count_; start += block) {
      const int next = start + block;
      const int length = std::min(block, count_ - start);
      FilterTerms<DoublePair> nextTerms[Pairs];
      if (next < count_) makeTerms(next, nextTerms);
      for (int i = 0; i < length; ++i) {
        for (int p = 0; p < Pairs; ++p) {
          const float* a = tasks_[2 * p].samples + start;
          const float* b = tasks_[2 * p + 1].samples + start;
          frame.rows[1 + i].x[p] = DoublePair(a[i], b[i]) * DoublePair(filterInputScale);
        }
      }
      filterPairBlockI686<Mode>(frame, length);
      if constexpr (Mode >= 0 && Mode <= 2) {
        for (int i = 0; i < length; ++i) {
          for (int t = 0; t < 2 * Pairs; ++t)
            tasks_[t].samples[start + i] = frame.rows[1 + i].out[t];
        }
      }
      frame.rows[0] = frame.rows[length];
      for (int p = 0; p < Pairs; ++p) {
        raiseTinyStates(frame.rows[0].x[p], frame.band2[p], frame.low2[p]);
        if (next < count_) frame.terms[p] = nextTerms[p];
      }
    }
    for (int p = 0; p < Pairs; ++p) {
      prev_[p] = frame.rows[0].x[p];
      band2_[p] = frame.band2[p];
      low2_[p] = frame.low2[p];
    }
    storeStates();
  }
#endif

  const FilterTask* tasks_;
  int count_;
  FilterTerms<DoublePair> terms_[Pairs];
  DoublePair prev_[Pairs], band2_[Pairs], low2_[Pairs];
};

template <int Pairs>
void runPairs(const FilterTask* tasks, int count, int mode) noexcept {
  switch (mode) {
    case 0: PairRun<Pairs, 0>(tasks, count).run(); break;
    case 1: PairRun<Pairs, 1>(tasks, count).run(); break;
    case 2: PairRun<Pairs, 2>(tasks, count).run(); break;
    default: PairRun<Pairs, -1>(tasks, count).run(); break;
  }
}

// Whether the n tasks from `first` share one filter mode (those of one machine do: its voices
// share their settings).
bool oneMode(const FilterTask* first, int n) noexcept {
  for (int t = 1; t < n; ++t) {
    if (first[t].filter->settings->mode != first[0].filter->settings->mode) return false;
  }
  return true;
}

// As many tasks as fit in lanes, over the whole chunk; returns how many were filtered.
int runLanes(const FilterTask* tasks, int n, int count) noexcept {
  int done = 0;
  auto take = [&](int size) {
    if (done + size > n || !oneMode(tasks + done, size)) return false;
    const int mode = tasks[done].filter->settings->mode;
    if (size == 2) {
      runPairs<1>(tasks + done, count, mode);
    } else {
      runPairs<pairsPerPass>(tasks + done, count, mode);
    }
    done += size;
    return true;
  };
  while (take(2 * pairsPerPass)) {
  }
  // What is left: one pair, then a voice alone (filterSideBySide).
  if (pairsPerPass > 1) take(2);
  return done;
}
#else
int runLanes(const FilterTask*, int, int) noexcept { return 0; }
#endif

}  // namespace

void filterSideBySide(const FilterTask* tasks, int n, int count) noexcept {
  const int paired = withAvx2Copy<runLanes>(tasks, n, count);
  // A task left over without a partner runs alone.
  for (int t = paired; t < n; ++t)
    tasks[t].filter->processChunk(tasks[t].samples, count, tasks[t].envelope);
}

}  // namespace vorn
