// Filters of several voices side by side: the recurrence of 2 or 4 voices per pass in SSE2
// lanes, and of 8 in AVX lanes where the AVX2 copies run, over the whole chunk, with each
// voice's block coefficients made a block ahead (the block loop of filter_run.h).
#include "voice/filter_group.h"

#include <algorithm>

#include "voice/avx2_copy.h"
#include "voice/filter_lanes_i686.h"
#include "voice/filter_run.h"
#include "voice/instruction_sets.h"

namespace vorn {

namespace {

#if VORN_SSE2
// Two registers of lanes per pass: the chains of their voices overlap in the processor, so a
// pass costs little more than one chain. Measured at -O3 with bench/module_timing_host.c (20
// voices): on x86-64 two, three and four pairs are within 3 % of each other; on i686 two pairs
// are 10 % faster than one, although there the 8 xmm registers make the compiler keep the
// coefficients and part of the states in memory (where the AVX2 copies run, the 32-bit build's
// pass of two registers keeps its states in registers by hand: filter_lanes_i686.h).
constexpr int registersPerPass = 2;

template <FilterMode Mode>
using OnePairPass = LanePass<DoublePair, 1, Mode>;
template <FilterMode Mode>
using PairsPass = LanePass<DoublePair, registersPerPass, Mode>;
template <FilterMode Mode>
using QuadsPass = LanePass<DoubleQuad, registersPerPass, Mode>;

#if VORN_FILTER_ASM
// The 32-bit pass of two registers of lanes (two pairs or two quads) whose recurrences run in
// filterLaneBlockI686. The states stay in the frame from block to block; the inputs go in
// scaled before each block and the selected outputs come out after it.
// Lane l of a register of the frame, which lives in memory throughout.
inline double& lane(DoublePair& v, int l) noexcept { return reinterpret_cast<double*>(&v.v)[l]; }
inline double& lane(DoubleQuad& v, int l) noexcept { return reinterpret_cast<double*>(&v.v)[l]; }

template <class V, FilterMode Mode>
class FramePass {
 public:
  using Lanes = V;
  static constexpr int registers = 2;
  static constexpr int width = lanesOf<V>;

  explicit FramePass(const FilterTask* tasks) noexcept : tasks_(tasks) {}

  const FilterTask* tasks() const noexcept { return tasks_; }
  FilterTerms<V>* terms() noexcept { return frame_.terms; }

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

  void runBlock(int start, int length) noexcept {
    static_assert(VoiceFilter::voiceBlock < LaneFrame<V>::maxRows);
    for (int i = 0; i < length; ++i) {
      for (int r = 0; r < 2; ++r) {
        for (int l = 0; l < width; ++l) {
          lane(frame_.rows[1 + i].x[r], l) =
              static_cast<double>(task(r, l).samples[start + i]) * filterInputScale;
        }
      }
    }
    filterLaneBlockI686<Mode>(frame_, length);
    if constexpr (Mode != FilterMode::unfiltered) {
      for (int i = 0; i < length; ++i) {
        for (int t = 0; t < 2 * width; ++t)
          tasks_[t].samples[start + i] = frame_.rows[1 + i].out[t];
      }
    }
    frame_.rows[0] = frame_.rows[length];
  }

  void raiseTinyStates() noexcept {
    for (int r = 0; r < 2; ++r)
      vorn::raiseTinyStates(frame_.rows[0].x[r], frame_.band2[r], frame_.low2[r]);
  }

  void storeStates() noexcept {
    for (int r = 0; r < 2; ++r) {
      for (int l = 0; l < width; ++l) {
        task(r, l).filter->storeStates(lane(frame_.rows[0].x[r], l), lane(frame_.band2[r], l),
                                       lane(frame_.low2[r], l));
      }
    }
  }

 private:
  const FilterTask& task(int r, int l) const noexcept { return tasks_[width * r + l]; }

  const FilterTask* tasks_;
  LaneFrame<V> frame_;
};

template <FilterMode Mode>
using QuadsFramePass = FramePass<DoubleQuad, Mode>;
template <FilterMode Mode>
using PairsFramePass = FramePass<DoublePair, Mode>;
static_assert(registersPerPass == 2, "a frame pass takes two registers of lanes");
#endif

// The filter mode of a task.
FilterMode modeOf(const FilterTask& t) noexcept { return filterModeOf(t.filter->settings->mode); }

// Whether the n tasks from `first` share one filter mode (those of one machine do: its voices
// share their settings).
bool oneMode(const FilterTask* first, int n) noexcept {
  for (int t = 1; t < n; ++t) {
    if (modeOf(first[t]) != modeOf(first[0])) return false;
  }
  return true;
}

// As many tasks as fit in lanes, over the whole chunk; returns how many were filtered. Where the
// AVX2 copies run, eight voices a pass in two registers of quads go first (in the 32-bit build
// through its assembly kernel, which also takes the passes of two pairs).
int runLanes(const FilterTask* tasks, int n, int count) noexcept {
  const bool wide = VORN_AVX2_COPIES && avx2Copies.load(std::memory_order_relaxed);
  constexpr int pairs = 2 * registersPerPass;
  constexpr int quads = 4 * registersPerPass;
  int done = 0;
  auto take = [&](int size) {
    if (done + size > n || !oneMode(tasks + done, size)) return false;
    const FilterTask* at = tasks + done;
    const FilterMode mode = modeOf(*at);
    if (size == 2) {
      runInMode<OnePairPass>(mode, at, count);
    } else if (size == quads) {
#if VORN_FILTER_ASM
      runInMode<QuadsFramePass>(mode, at, count);
#else
      runInMode<QuadsPass>(mode, at, count);
#endif
    } else {
#if VORN_FILTER_ASM
      if (wide) {
        runInMode<PairsFramePass>(mode, at, count);
      } else {
        runInMode<PairsPass>(mode, at, count);
      }
#else
      runInMode<PairsPass>(mode, at, count);
#endif
    }
    done += size;
    return true;
  };
  if (wide) {
    while (take(quads)) {
    }
  }
  while (take(pairs)) {
  }
  // What is left: one pair, then a voice alone (filterSideBySide).
  take(2);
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
