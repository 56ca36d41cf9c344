// One block of the filter recurrences of two lane registers of voices in hand-placed AVX
// registers, for the 32-bit build: two pairs of voices (two lanes in each xmm register) or two
// quads (four lanes in each ymm register).
//
// The x86-64 build keeps the states of both pairs, their coefficients and the constants in its
// 16 xmm registers. In 32-bit code only 8 exist, and the compiler then keeps one pair's band
// state in memory: a store and a load on the very chain that sets the speed of the pass (the
// band's recurrence, twelve dependent operations a sample), so that pair lags the other. Here
// the four states (each register's doubled band and low) own registers 0-3 for the whole block,
// the coefficients and constants are memory operands, and four registers are left for each
// step's values. The inputs come in, and the selected output goes out, through a small frame,
// so that the loop needs only four general registers.
//
// The pass is as fast as one voice's chain allows, whatever the width of its registers: the two
// quads filter eight voices in about the time the two pairs take for four.
//
// Each lane performs filterStep's operations in its order, each one IEEE double operation with
// the same operands (filter_step.h); the results are its bits. The code is VEX encoded, so it
// runs only where the AVX2 copies run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "voice/filter_lanes.h"
#include "voice/filter_step.h"
#include "voice/instruction_sets.h"

namespace vorn {

#if VORN_FILTER_ASM

// One sample of both registers of voices: the scaled inputs, then the selected outputs as
// float32 (the first register's lanes, then the second's).
template <class Lanes>
struct LaneSample {
  Lanes x[2];
  float out[2 * lanesOf<Lanes>];
};

// What the block's loop reads and leaves. rows[0] holds the inputs of the sample before the
// block (the states' previous input); rows[1..length] the block's.
template <class Lanes>
struct LaneFrame {
  static constexpr int maxRows = 9;
  FilterTerms<Lanes> terms[2];
  Lanes half = Lanes(0.5);
  Lanes limit = Lanes(filterStateLimit);
  Lanes magnitudeMask = Lanes(std::bit_cast<double>(0x7fffffffffffffffULL));
  Lanes outputScale = Lanes(filterOutputScale);
  Lanes band2[2];
  Lanes low2[2];
  LaneSample<Lanes> rows[maxRows];
};

using PairFrame = LaneFrame<DoublePair>;
using QuadFrame = LaneFrame<DoubleQuad>;

// The code below is written with offsets in units of one register of lanes (S bytes): terms[p]
// at 5p (g +0, k +1, ga +2, gk +3, halfG +4), half at 10, limit 11, magnitudeMask 12,
// outputScale 13, band2[p] at 14 + p, low2[p] at 16 + p, rows from 18; in a row x[p] at p and
// the outputs at 2, the second register's half a unit further.
template <class Lanes>
constexpr bool laidOutInUnits() noexcept {
  constexpr std::size_t s = sizeof(Lanes);
  using Frame = LaneFrame<Lanes>;
  return sizeof(FilterTerms<Lanes>) == 5 * s && offsetof(FilterTerms<Lanes>, k) == s &&
         offsetof(FilterTerms<Lanes>, ga) == 2 * s && offsetof(FilterTerms<Lanes>, gk) == 3 * s &&
         offsetof(FilterTerms<Lanes>, halfG) == 4 * s && sizeof(LaneSample<Lanes>) == 3 * s &&
         offsetof(LaneSample<Lanes>, out) == 2 * s && offsetof(Frame, half) == 10 * s &&
         offsetof(Frame, limit) == 11 * s && offsetof(Frame, magnitudeMask) == 12 * s &&
         offsetof(Frame, outputScale) == 13 * s && offsetof(Frame, band2) == 14 * s &&
         offsetof(Frame, low2) == 16 * s && offsetof(Frame, rows) == 18 * s;
}
static_assert(sizeof(DoublePair) == 16 && laidOutInUnits<DoublePair>());
static_assert(sizeof(DoubleQuad) == 32 && laidOutInUnits<DoubleQuad>());

// Operands: %[f] the frame, %[r] the sample's row, %[end] the row after the block, %[m] a
// scratch register. W names the registers ("x" or "y"), S is the unit in bytes, MOVE the store
// of one register's outputs (two or four floats).
#define VORN_F(offset) offset "(%[f])"
#define VORN_R(offset) offset "(%[r])"
#define VORN_REG(W, n) "%%" W "mm" #n

// The output of the mode (0 lowpass in register 7, 1 bandpass in 5, 2 highpass made into 4),
// scaled and rounded to float32, into the row at OUT.
#define VORN_OUT_0(W, S, MOVE, TERMS, OUT) VORN_STORE(W, S, MOVE, VORN_REG(W, 7), OUT)
#define VORN_OUT_1(W, S, MOVE, TERMS, OUT) VORN_STORE(W, S, MOVE, VORN_REG(W, 5), OUT)
#define VORN_OUT_2(W, S, MOVE, TERMS, OUT) \
  "vmulpd " VORN_F(TERMS "+" S) ", " VORN_REG(W, 5) ", " VORN_REG(W, 6) "\n\t"              \
  "vsubpd " VORN_REG(W, 6) ", " VORN_REG(W, 4) ", " VORN_REG(W, 4) "\n\t"                   \
  "vsubpd " VORN_REG(W, 7) ", " VORN_REG(W, 4) ", " VORN_REG(W, 4) "\n\t"                   \
  VORN_STORE(W, S, MOVE, VORN_REG(W, 4), OUT)
#define VORN_OUT_NONE(W, S, MOVE, TERMS, OUT) ""
#define VORN_STORE(W, S, MOVE, Y, OUT) \
  "vmulpd " VORN_F("13*" S) ", " Y ", " VORN_REG(W, 6) "\n\t"         \
  "vcvtpd2ps " VORN_REG(W, 6) ", %%xmm6\n\t"                          \
  MOVE " %%xmm6, " VORN_R(OUT) "\n\t"

// |V + 10| - |V - 10| into D, with T a scratch register.
#define VORN_TWICE_LIMITED(S, V, D, T)                                                             \
  "vaddpd " VORN_F("11*" S) ", " V ", " T                                                          \
                            "\n\t"                                                                 \
                            "vsubpd " VORN_F("11*" S) ", " V ", " D                                \
                                                      "\n\t"                                       \
                                                      "vandpd " VORN_F(                            \
                                                          "12*" S) ", " T ", " T                   \
                                                                   "\n\t"                          \
                                                                   "vandpd " VORN_F(               \
                                                                       "12*" S) ", " D ", " D      \
                                                                                "\n\t"             \
                                                                                "vsubpd " D ", " T \
                                                                                ", " D "\n\t"

// One step of the register of voices whose states are B (2 band) and L (2 low), coefficients at
// TERMS, input at X in the row, output at OUT; SLOW is the label of its limited-band case, BACK
// where that case returns to. Values: register 4 x, 5 bp, 6 scratch, 7 lp.
#define VORN_LANE_STEP(W, S, MOVE, B, L, TERMS, X, OUT, OUTPUT, SLOW, BACK) \
  "vmovapd " VORN_R(X) ", " VORN_REG(W, 4) "\n\t"                                               \
  "vaddpd " VORN_R(X "-3*" S) ", " VORN_REG(W, 4) ", " VORN_REG(W, 5) "\n\t" /* x + prev */     \
  "vmulpd " VORN_F(TERMS "+3*" S) ", " B ", " VORN_REG(W, 6) "\n\t"          /* gk band2 */     \
  "vsubpd " VORN_REG(W, 6) ", " VORN_REG(W, 5) ", " VORN_REG(W, 5) "\n\t"                       \
  "vsubpd " L ", " VORN_REG(W, 5) ", " VORN_REG(W, 5) "\n\t"                                    \
  "vmulpd " VORN_F(TERMS "+2*" S) ", " VORN_REG(W, 5) ", " VORN_REG(W, 5) "\n\t" /* ga (...) */ \
  "vmulpd " VORN_F("10*" S) ", " B ", " VORN_REG(W, 6) "\n\t"                /* bd */           \
  "vaddpd " VORN_REG(W, 5) ", " VORN_REG(W, 6) ", " VORN_REG(W, 5) "\n\t"    /* bp */           \
  "vaddpd " VORN_REG(W, 5) ", " VORN_REG(W, 6) ", " VORN_REG(W, 6) "\n\t"    /* bd + bp */      \
  "vmulpd " VORN_F(TERMS) ", " VORN_REG(W, 6) ", " VORN_REG(W, 6) "\n\t"     /* g (bd + bp) */  \
  "vmulpd " VORN_F("10*" S) ", " L ", " VORN_REG(W, 7) "\n\t"                /* lw */           \
  "vaddpd " VORN_REG(W, 6) ", " VORN_REG(W, 7) ", " VORN_REG(W, 7) "\n\t"    /* lp */           \
  OUTPUT(W, S, MOVE, TERMS, OUT)                                                                \
  "vmulpd " VORN_REG(W, 5) ", " VORN_REG(W, 5) ", " VORN_REG(W, 6) "\n\t"    /* s */            \
  "vaddpd " VORN_REG(W, 5) ", " VORN_REG(W, 5) ", " VORN_REG(W, 4) "\n\t"    /* bp + bp */      \
  "vmulpd " VORN_REG(W, 4) ", " VORN_REG(W, 6) ", " VORN_REG(W, 4) "\n\t"                       \
  "vaddpd " VORN_REG(W, 4) ", " VORN_REG(W, 6) ", " VORN_REG(W, 4) "\n\t"                       \
  "vmulpd " VORN_F(TERMS "+4*" S) ", " VORN_REG(W, 4) ", " VORN_REG(W, 4) "\n\t"                \
  "vsubpd " VORN_REG(W, 4) ", " VORN_REG(W, 5) ", " VORN_REG(W, 4) "\n\t"    /* saturated */    \
  "vaddpd " VORN_F("11*" S) ", " VORN_REG(W, 4) ", " VORN_REG(W, 6) "\n\t"                      \
  "vsubpd " VORN_F("11*" S) ", " VORN_REG(W, 4) ", " B "\n\t"                                   \
  "vaddpd " B ", " VORN_REG(W, 6) ", " B "\n\t"                              /* within */       \
  "vandpd " VORN_F("12*" S) ", " VORN_REG(W, 4) ", " VORN_REG(W, 6) "\n\t"                      \
  "vcmpgtpd " VORN_F("11*" S) ", " VORN_REG(W, 6) ", " VORN_REG(W, 6) "\n\t" /* beyond */       \
  "vmovmskpd " VORN_REG(W, 6) ", %[m]\n\t"                                                      \
  "test %[m], %[m]\n\t"                                                                         \
  "jnz " SLOW "f\n"                                                                             \
  BACK ":\n\t"                                                                                  \
  VORN_TWICE_LIMITED(S, VORN_REG(W, 7), L, VORN_REG(W, 6))

// The limited-band case of a register of voices: where the saturated band lands beyond a limit,
// the lane takes twice bp limited (register 5) instead, with the lane mask in register 6; L is
// free here.
#define VORN_LANE_SLOW(W, S, B, L, SLOW, BACK)                                                 \
  SLOW ":\n\t" VORN_TWICE_LIMITED(S, VORN_REG(W, 5), VORN_REG(W, 4), L) "vblendvpd " VORN_REG( \
      W, 6) ", " VORN_REG(W, 4) ", " B ", " B                                                  \
                                "\n\t"                                                         \
                                "jmp " BACK "b\n\t"

#define VORN_LANE_BLOCK(W, S, MOVE, OUTPUT) \
  "vmovapd " VORN_F("14*" S) ", " VORN_REG(W, 0) "\n\t"                                          \
  "vmovapd " VORN_F("16*" S) ", " VORN_REG(W, 1) "\n\t"                                          \
  "vmovapd " VORN_F("15*" S) ", " VORN_REG(W, 2) "\n\t"                                          \
  "vmovapd " VORN_F("17*" S) ", " VORN_REG(W, 3) "\n"                                            \
  "1:\n\t"                                                                                       \
  VORN_LANE_STEP(W, S, MOVE, VORN_REG(W, 0), VORN_REG(W, 1), "0", "0", "2*" S, OUTPUT, "4", "2") \
  VORN_LANE_STEP(W, S, MOVE, VORN_REG(W, 2), VORN_REG(W, 3), "5*" S, S, "5*" S "/2", OUTPUT,     \
                 "5", "3")                                                                       \
  "add $3*" S ", %[r]\n\t"                                                                       \
  "cmp %[end], %[r]\n\t"                                                                         \
  "jb 1b\n\t"                                                                                    \
  "jmp 6f\n\t"                                                                                   \
  VORN_LANE_SLOW(W, S, VORN_REG(W, 0), VORN_REG(W, 1), "4", "2")                                 \
  VORN_LANE_SLOW(W, S, VORN_REG(W, 2), VORN_REG(W, 3), "5", "3")                                 \
  "6:\n\t"                                                                                       \
  "vmovapd " VORN_REG(W, 0) ", " VORN_F("14*" S) "\n\t"                                          \
  "vmovapd " VORN_REG(W, 1) ", " VORN_F("16*" S) "\n\t"                                          \
  "vmovapd " VORN_REG(W, 2) ", " VORN_F("15*" S) "\n\t"                                          \
  "vmovapd " VORN_REG(W, 3) ", " VORN_F("17*" S) "\n\t"

// Samples 1..length (1..8) of the frame's rows through both registers' filters, the states in
// the frame carried from block to block; only the output of Mode is stored. Only where the AVX2
// copies run. The quads leave the upper halves of the registers clear (vzeroupper), as compiled
// code expects before it runs SSE instructions.
template <FilterMode Mode, class Lanes>
inline void filterLaneBlockI686(LaneFrame<Lanes>& frame, int length) noexcept {
  LaneSample<Lanes>* row = frame.rows + 1;
  LaneSample<Lanes>* const end = row + length;
  int mask;
#define VORN_LANE_ASM(W, S, MOVE, OUTPUT, AFTER)         \
  asm volatile(VORN_LANE_BLOCK(W, S, MOVE, OUTPUT) AFTER \
               : [r] "+r"(row), [m] "=&r"(mask)          \
               : [f] "r"(&frame), [end] "r"(end)         \
               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory")
#define VORN_LANE_MODES(W, S, MOVE, AFTER)             \
  if constexpr (Mode == FilterMode::lowpass) {         \
    VORN_LANE_ASM(W, S, MOVE, VORN_OUT_0, AFTER);      \
  } else if constexpr (Mode == FilterMode::bandpass) { \
    VORN_LANE_ASM(W, S, MOVE, VORN_OUT_1, AFTER);      \
  } else if constexpr (Mode == FilterMode::highpass) { \
    VORN_LANE_ASM(W, S, MOVE, VORN_OUT_2, AFTER);      \
  } else {                                             \
    VORN_LANE_ASM(W, S, MOVE, VORN_OUT_NONE, AFTER);   \
  }
  if constexpr (lanesOf<Lanes> == 2) {
    VORN_LANE_MODES("x", "16", "vmovlps", "")
  } else {
    VORN_LANE_MODES("y", "32", "vmovups", "vzeroupper\n\t")
  }
#undef VORN_LANE_MODES
#undef VORN_LANE_ASM
}

#undef VORN_F
#undef VORN_R
#undef VORN_REG
#undef VORN_OUT_0
#undef VORN_OUT_1
#undef VORN_OUT_2
#undef VORN_OUT_NONE
#undef VORN_STORE
#undef VORN_TWICE_LIMITED
#undef VORN_LANE_STEP
#undef VORN_LANE_SLOW
#undef VORN_LANE_BLOCK

#endif

}  // namespace vorn
