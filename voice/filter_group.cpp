// Filters of several voices side by side: the recurrence of 2 or 4 voices per pass in SSE2
// lanes (and of 8 in AVX lanes, in the 32-bit build where the AVX2 copies run), over the whole
// chunk, with each voice's block coefficients made a block ahead.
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
// keeps its states in registers by hand, and two quads of voices in ymm registers go first:
// filter_pairs_i686.h).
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

#if VORN_FILTER_PAIRS_I686
// Lane l of v.
inline double& lane(DoublePair& v, int l) noexcept { return reinterpret_cast<double*>(&v.v)[l]; }
inline double& lane(DoubleQuad& v, int l) noexcept { return v.v[l]; }

// The 32-bit pass with the recurrences in filterLaneBlockI686 (where the AVX2 copies run): two
// registers of lanes (two pairs or two quads), each lane a task, all with filter mode Mode, over
// a whole chunk in blocks of voiceBlock, each block's coefficients made before the block ahead
// of them runs. The states stay in the frame from block to block; the inputs go in scaled before
// each block and the selected outputs come out after it.
template <class Lanes, int Mode>
class FrameRun {
 public:
  static constexpr int width = lanesOf<Lanes>;  // tasks per register; 2 * width in all

  FrameRun(const FilterTask* tasks, int count) noexcept : tasks_(tasks), count_(count) {}

  void run() noexcept {
    static_assert(VoiceFilter::voiceBlock < LaneFrame<Lanes>::maxRows);
    constexpr int block = VoiceFilter::voiceBlock;
    makeTerms(0, frame_.terms);
    loadStates();
    for (int start = 0; start < count_; start += block) {
      const int next = start + block;
      const int length = std::min(block, count_ - start);
      FilterTerms<Lanes> nextTerms[2];
      if (next < count_) makeTerms(next, nextTerms);
      loadInputs(start, length);
      filterLaneBlockI686<Mode>(frame_, length);
      if constexpr (Mode >= 0 && Mode <= 2) storeOutputs(start, length);
      frame_.rows[0] = frame_.rows[length];
      raiseTinyInFrame();
      if (next < count_) {
        frame_.terms[0] = nextTerms[0];
        frame_.terms[1] = nextTerms[1];
      }
    }
    storeStates();
  }

 private:
  const FilterTask& task(int r, int l) const noexcept { return tasks_[width * r + l]; }

  void makeTerms(int start, FilterTerms<Lanes>* terms) noexcept {
    const int length = std::min(VoiceFilter::voiceBlock, count_ - start);
    for (int r = 0; r < 2; ++r) {
      for (int l = 0; l < width; ++l) {
        const FilterTask& t = task(r, l);
        const FilterTerms<double> c = t.filter->beginBlock(length, t.envelope + start);
        lane(terms[r].g, l) = c.g;
        lane(terms[r].k, l) = c.k;
        lane(terms[r].ga, l) = c.ga;
        lane(terms[r].gk, l) = c.gk;
        lane(terms[r].halfG, l) = c.halfG;
      }
    }
  }

  void loadStates() noexcept {
    for (int r = 0; r < 2; ++r) {
      for (int l = 0; l < width; ++l) {
        const VoiceFilter& f = *task(r, l).filter;
        lane(frame_.rows[0].x[r], l) = f.previousInput;
        lane(frame_.band2[r], l) = 2.0 * f.band;
        lane(frame_.low2[r], l) = 2.0 * f.low;
      }
    }
  }

  void loadInputs(int start, int length) noexcept {
    for (int i = 0; i < length; ++i) {
      for (int r = 0; r < 2; ++r) {
        for (int l = 0; l < width; ++l) {
          lane(frame_.rows[1 + i].x[r], l) =
              static_cast<double>(task(r, l).samples[start + i]) * filterInputScale;
        }
      }
    }
  }

  void storeOutputs(int start, int length) noexcept {
    for (int i = 0; i < length; ++i) {
      for (int t = 0; t < 2 * width; ++t) tasks_[t].samples[start + i] = frame_.rows[1 + i].out[t];
    }
  }

  // As the pairs do after each block, two lanes at a time.
  void raiseTinyInFrame() noexcept {
    for (int r = 0; r < 2; ++r) {
      for (int l = 0; l < width; l += 2) {
        double* prev = &lane(frame_.rows[0].x[r], l);
        double* band2 = &lane(frame_.band2[r], l);
        double* low2 = &lane(frame_.low2[r], l);
        DoublePair p(_mm_load_pd(prev)), b(_mm_load_pd(band2)), w(_mm_load_pd(low2));
        raiseTinyStates(p, b, w);
        _mm_store_pd(prev, p.v);
        _mm_store_pd(band2, b.v);
        _mm_store_pd(low2, w.v);
      }
    }
  }

  void storeStates() noexcept {
    for (int r = 0; r < 2; ++r) {
      for (int l = 0; l < width; ++l) {
        task(r, l).filter->storeStates(lane(frame_.rows[0].x[r], l), lane(frame_.band2[r], l),
                                       lane(frame_.low2[r], l));
      }
    }
  }

  const FilterTask* tasks_;
  int count_;
  LaneFrame<Lanes> frame_;
};

template <int Mode>
using QuadRun = FrameRun<DoubleQuad, Mode>;
template <int Mode>
using FramePairRun = FrameRun<DoublePair, Mode>;
static_assert(pairsPerPass == 2, "a frame pass takes two registers of lanes");
#endif

// 2 * Pairs tasks, all with filter mode Mode, over a whole chunk in blocks of voiceBlock. As for
// a voice alone, each block's coefficients are made before the block ahead of them runs, so
// that their tangents overlap its recurrence, and the states stay in registers from block to
// block; only the selected output is written.
template <int Pairs, int Mode>
class PairRun {
 public:
  PairRun(const FilterTask* tasks, int count) noexcept : tasks_(tasks), count_(count) {}

  void run() noexcept {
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


  const FilterTask* tasks_;
  int count_;
  FilterTerms<DoublePair> terms_[Pairs];
  DoublePair prev_[Pairs], band2_[Pairs], low2_[Pairs];
};

template <int Mode>
using OnePairRun = PairRun<1, Mode>;
template <int Mode>
using PassRun = PairRun<pairsPerPass, Mode>;

// Run<mode> over the tasks, for the mode they share.
template <template <int> class Run>
void runInMode(const FilterTask* tasks, int count, int mode) noexcept {
  switch (mode) {
    case 0: Run<0>(tasks, count).run(); break;
    case 1: Run<1>(tasks, count).run(); break;
    case 2: Run<2>(tasks, count).run(); break;
    default: Run<-1>(tasks, count).run(); break;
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
#if VORN_FILTER_PAIRS_I686
  // 32-bit code with the AVX2 copies: the passes of two registers run in the VEX kernel (two
  // quads of voices first, then two pairs).
  const bool inFrame = avx2Copies.load(std::memory_order_relaxed);
#else
  constexpr bool inFrame = false;
#endif
  int done = 0;
  auto take = [&](int size) {
    if (done + size > n || !oneMode(tasks + done, size)) return false;
    const int mode = tasks[done].filter->settings->mode;
    if (size == 2) {
      runInMode<OnePairRun>(tasks + done, count, mode);
#if VORN_FILTER_PAIRS_I686
    } else if (inFrame) {
      if (size == 4 * pairsPerPass) {
        runInMode<QuadRun>(tasks + done, count, mode);
      } else {
        runInMode<FramePairRun>(tasks + done, count, mode);
      }
#endif
    } else {
      runInMode<PassRun>(tasks + done, count, mode);
    }
    done += size;
    return true;
  };
  if (inFrame) {
    while (take(4 * pairsPerPass)) {
    }
  }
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
