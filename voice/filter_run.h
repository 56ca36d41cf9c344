// The block loop of the voice filter over a chunk, written once for every way of running it: a
// voice alone (one double), voices side by side in lanes (pairs, quads) and the 32-bit build's
// assembly kernel. Per block of voiceBlock samples: the next block's coefficients, the block's
// recurrence, the states raised off the denormal range; the states are loaded before the first
// block and stored after the last. Only the pass, which runs one block's recurrence, differs.
//
// For the voice's engine units only (voice_filter.cpp, filter_group.cpp).
#pragma once

#include <algorithm>

#include "voice/filter_lanes.h"
#include "voice/filter_step.h"
#include "voice/voice_filter.h"

namespace vorn {

// The coefficients of the block of length samples from start for the lanesOf<V> tasks from
// `tasks`, one lane each: each task's filter advances its LFO over the block (beginBlock).
template <class V>
[[gnu::always_inline]] inline FilterTerms<V> gatherTerms(const FilterTask* tasks, int start,
                                                         int length) noexcept {
  if constexpr (lanesOf<V> == 1) {
    return tasks[0].filter->beginBlock(length, tasks[0].envelope + start);
  } else if constexpr (lanesOf<V> == 2) {
    // Straight from the two results into the lanes, as the pair passes always made them.
    const FilterTerms<double> a = tasks[0].filter->beginBlock(length, tasks[0].envelope + start);
    const FilterTerms<double> b = tasks[1].filter->beginBlock(length, tasks[1].envelope + start);
    return {{a.g, b.g}, {a.k, b.k}, {a.ga, b.ga}, {a.gk, b.gk}, {a.halfG, b.halfG}};
  } else {
    constexpr int w = lanesOf<V>;
    alignas(32) double g[w], k[w], ga[w], gk[w], halfG[w];
    for (int l = 0; l < w; ++l) {
      const FilterTerms<double> c = tasks[l].filter->beginBlock(length, tasks[l].envelope + start);
      g[l] = c.g;
      k[l] = c.k;
      ga[l] = c.ga;
      gk[l] = c.gk;
      halfG[l] = c.halfG;
    }
    V* lanes = nullptr;  // picks loadLanes for V
    return {loadLanes(g, lanes), loadLanes(k, lanes), loadLanes(ga, lanes), loadLanes(gk, lanes),
            loadLanes(halfG, lanes)};
  }
}

// Per lane, the states after a block as storing and loading them again would leave them
// (VoiceFilter::storeStates): the previous input and the doubled band and low raised off the
// denormal range.
template <class V>
[[gnu::always_inline]] inline void raiseTinyStates(V& prev, V& band2, V& low2) noexcept {
  raiseTiny(prev, VoiceFilter::stateFloor);
  raiseTiny(band2, 2.0 * VoiceFilter::stateFloor);
  raiseTiny(low2, 2.0 * VoiceFilter::stateFloor);
}

// The chunk of count (1..32) samples through pass, block by block. Each block's coefficients
// are made before the block ahead of them runs: they do not depend on the states, so the
// processor works out their tangents while that block's recurrence runs. A Pass has
//   Lanes, registers      its lane type and how many registers of lanes it runs side by side
//   tasks()               its lanesOf<Lanes> * registers tasks, register by register
//   terms()               the current block's coefficients, one FilterTerms per register
//   loadStates(), runBlock(start, length), raiseTinyStates(), storeStates()
template <class Pass>
[[gnu::always_inline]] inline void runFilterChunk(Pass& pass, int count) noexcept {
  using Lanes = typename Pass::Lanes;
  constexpr int block = VoiceFilter::voiceBlock;
  constexpr int width = lanesOf<Lanes>;
  auto gather = [&](int start, FilterTerms<Lanes>* into) {
    const int length = std::min(block, count - start);
    for (int r = 0; r < Pass::registers; ++r)
      into[r] = gatherTerms<Lanes>(pass.tasks() + width * r, start, length);
  };
  gather(0, pass.terms());
  pass.loadStates();
  for (int start = 0; start < count; start += block) {
    const int next = start + block;
    FilterTerms<Lanes> nextTerms[Pass::registers];
    if (next < count) gather(next, nextTerms);
    pass.runBlock(start, std::min(block, count - start));
    pass.raiseTinyStates();
    if (next < count) std::copy(nextTerms, nextTerms + Pass::registers, pass.terms());
  }
  pass.storeStates();
}

// The pass of the step written in C++: Registers registers of V, each lane a task, all in filter
// mode Mode; only the selected output is written. The states stay in registers from block to
// block (as locals of the inlined loop).
template <class V, int Registers, FilterMode Mode>
class LanePass {
 public:
  using Lanes = V;
  static constexpr int registers = Registers;
  static constexpr int width = lanesOf<V>;

  explicit LanePass(const FilterTask* tasks) noexcept : tasks_(tasks) {
    for (int t = 0; t < width * Registers; ++t) samples_[t] = tasks[t].samples;
  }

  const FilterTask* tasks() const noexcept { return tasks_; }
  FilterTerms<V>* terms() noexcept { return terms_; }

  void loadStates() noexcept {
    V* lanes = nullptr;  // picks loadLanes for V
    for (int r = 0; r < Registers; ++r) {
      alignas(32) double prev[width], band2[width], low2[width];
      for (int l = 0; l < width; ++l) {
        const VoiceFilter& f = *tasks_[width * r + l].filter;
        prev[l] = f.previousInput;
        band2[l] = 2.0 * f.band;
        low2[l] = 2.0 * f.low;
      }
      prev_[r] = loadLanes(prev, lanes);
      band2_[r] = loadLanes(band2, lanes);
      low2_[r] = loadLanes(low2, lanes);
    }
  }

  [[gnu::always_inline]] void runBlock(int start, int length) noexcept {
    for (int i = start; i < start + length; ++i) {
      for (int r = 0; r < Registers; ++r) {
        float* const* samples = samples_ + width * r;
        const V x = loadFloats(samples, i, static_cast<V*>(nullptr)) * V(filterInputScale);
        V lp, bp, hp;
        filterStep(x, terms_[r], prev_[r], band2_[r], low2_[r], lp, bp, hp);
        if constexpr (Mode != FilterMode::unfiltered)
          storeFloats(V(filterOutputScale) * selectedOutput<Mode>(lp, bp, hp), samples, i);
      }
    }
  }

  void raiseTinyStates() noexcept {
    for (int r = 0; r < Registers; ++r) vorn::raiseTinyStates(prev_[r], band2_[r], low2_[r]);
  }

  void storeStates() noexcept {
    for (int r = 0; r < Registers; ++r) {
      alignas(32) double prev[width], band2[width], low2[width];
      storeLanes(prev_[r], prev);
      storeLanes(band2_[r], band2);
      storeLanes(low2_[r], low2);
      for (int l = 0; l < width; ++l)
        tasks_[width * r + l].filter->storeStates(prev[l], band2[l], low2[l]);
    }
  }

 private:
  const FilterTask* tasks_;
  float* samples_[width * Registers];
  FilterTerms<V> terms_[Registers];
  V prev_[Registers], band2_[Registers], low2_[Registers];
};

// Pass<mode> over the tasks' chunk, for the mode they share: the one place where a filter mode
// becomes code.
template <template <FilterMode> class Pass>
[[gnu::always_inline]] inline void runInMode(FilterMode mode, const FilterTask* tasks,
                                             int count) noexcept {
  auto run = [&]<FilterMode M>() {
    Pass<M> pass(tasks);
    runFilterChunk(pass, count);
  };
  switch (mode) {
    case FilterMode::lowpass:
      run.template operator()<FilterMode::lowpass>();
      break;
    case FilterMode::bandpass:
      run.template operator()<FilterMode::bandpass>();
      break;
    case FilterMode::highpass:
      run.template operator()<FilterMode::highpass>();
      break;
    case FilterMode::unfiltered:
      run.template operator()<FilterMode::unfiltered>();
      break;
  }
}

}  // namespace vorn
