// One sample of the voice filter's recurrence, written once over the lane type: a double (a
// voice alone), a pair or a quad of doubles (voices side by side, voice/filter_lanes.h). Each
// lane performs exactly the operations of the scalar step in exactly its order, each rounded as
// one IEEE double operation, so a voice filtered in lanes gives the same bits as a voice alone.
#pragma once

#include <cstdint>

#include "voice/filter_lanes.h"

namespace vorn {

inline constexpr double filterInputScale = 1.0 / 32768.0;  // audio scale +-32768 -> +-1
inline constexpr double filterOutputScale = 32768.0;
inline constexpr double filterStateLimit = 10.0;  // both integrator states stay in +-10

// The coefficients of one block, as scalars or lanes: g the integrators' gain at the
// pre-warped cutoff (tan pi fc), k the damping, ga = g / (1 + g (g + k)) which solves the
// implicit step for the band state, gk = g + k and halfG = g / 2.
template <class V>
struct FilterTerms {
  V g, k, ga, gk, halfG;
};

// Twice v limited to [-10, 10], without a branch: |v + 10| - |v - 10|.
template <class V>
[[gnu::always_inline]] inline V twiceLimited(V v) noexcept {
  return absolute(v + V(filterStateLimit)) - absolute(v - V(filterStateLimit));
}

// Twice the band state after the saturation: the limited saturated value, or the limited bp
// where saturated lands beyond a limit (NaN counts as within). Within the limits
// saturated + 10 >= 0 >= saturated - 10, so |saturated + 10| - |saturated - 10| is the sum of
// the two, the same rounded operation without the magnitudes; the rare other case is a branch
// the processor predicts away, off the band's chain.
template <class V>
[[gnu::always_inline]] inline V limitedBand(V saturated, V bp) noexcept {
  const V limit(filterStateLimit);
  const V within = (saturated + limit) + (saturated - limit);
  const auto beyond = greaterThan(absolute(saturated), limit);
  if (anyLane(beyond)) [[unlikely]]
    return select(beyond, twiceLimited(bp), within);
  return within;
}

// One step from the states prev (x[n-1]), band2 (2 bp[n-1]) and low2 (2 lp[n-1]) with the
// scaled input x; gives the three outputs, scaled to +-1, and leaves the next states. Always
// inlined: as a call its states would travel through memory, on the very chain that sets the
// filter's speed.
//
// The states travel doubled because the limit is a difference of two magnitudes halved: the
// halving is exact, so keeping the unhalved difference saves it on the band's chain, where the
// step needs 2 (g + k) bp[n-1] = (g + k) band2 and 2 lp[n-1] = low2; the halves, wanted only
// as addends, are made on the side. Every result is the same double as the step written plainly
// with 2 (g + k), 8 g and a limit that halves: a factor of 2^n moves a rounding to another
// binade without changing it, and no value of the filter comes near the ends of the double range.
template <class V>
[[gnu::always_inline]] inline void filterStep(V x, const FilterTerms<V>& c, V& prev, V& band2,
                                              V& low2, V& lp, V& bp, V& hp) noexcept {
  const V bd = band2 * V(0.5);
  const V lw = low2 * V(0.5);
  bp = bd + c.ga * (x + prev - c.gk * band2 - low2);
  lp = lw + c.g * (bd + bp);
  hp = x - c.k * bp - lp;
  // Soft saturation of the stored band state only, bp - g (bp^2 / 2 + bp^3): the outputs stay
  // clean, the resonance is tamed as the band level grows. Here as bp - (g / 2) (s + 2 s bp)
  // with s = bp^2, the rounding of each step being that of -(s / 16) + 2 (-(s / 16)) bp times
  // 8 g.
  const V s = bp * bp;
  const V saturated = bp - c.halfG * (s + s * (bp + bp));
  // The step is explicit: at a high cutoff (g near 3) a loud band overshoots past the opposite
  // limit, and band -10 then yields bp near +10, which saturates back to -10: a state that
  // holds a constant 10x full scale even at ordinary damping, until the cutoff drops. Where
  // the step would land beyond a limit the band keeps its own (limited) value instead.
  band2 = limitedBand(saturated, bp);
  low2 = twiceLimited(lp);
  prev = x;
}

// Which output of the filter a voice hears. The setting is a plain integer (any value beyond
// highpass passes the input through, the filter still running); filterModeOf reads it once per
// chunk, and the block loops take the mode as a template argument.
enum class FilterMode : std::uint8_t { lowpass, bandpass, highpass, unfiltered };

inline FilterMode filterModeOf(std::int32_t setting) noexcept {
  return setting >= 0 && setting <= 2 ? static_cast<FilterMode>(setting) : FilterMode::unfiltered;
}

// The output of Mode among the step's three; meaningless for FilterMode::unfiltered.
template <FilterMode Mode, class V>
[[gnu::always_inline]] inline V selectedOutput(V lp, V bp, V hp) noexcept {
  if constexpr (Mode == FilterMode::lowpass) return lp;
  if constexpr (Mode == FilterMode::bandpass) return bp;
  return hp;
}

}  // namespace vorn
