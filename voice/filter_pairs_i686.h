// One block of two voice pairs' filter recurrences in hand-placed AVX registers, for the 32-bit
// build.
//
// The x86-64 build keeps the states of both pairs, their coefficients and the constants in its
// 16 xmm registers. In 32-bit code only 8 exist, and the compiler then keeps one pair's band
// state in memory: a store and a load on the very chain that sets the speed of the pass (the
// band's recurrence, twelve dependent operations a sample), so that pair lags the other. Here
// the four states (each pair's doubled band and low) own xmm0-xmm3 for the whole block, the
// coefficients and constants are memory operands, and four registers are left for each step's
// values. The inputs come in, and the selected output goes out, through a small frame, so that
// the loop needs only four general registers.
//
// Each lane performs filterStep's operations in its order, each one IEEE double operation with
// the same operands (filter_step.h); the results are its bits. The code is VEX encoded, so it
// runs only where the AVX2 copies run.
#pragma once

#include <cstddef>

#include "voice/filter_step.h"

#if defined(__i386__) && defined(__GNUC__) && defined(__SSE2__)
#define VORN_FILTER_PAIRS_I686 1
#else
#define VORN_FILTER_PAIRS_I686 0
#endif

namespace vorn {

#if VORN_FILTER_PAIRS_I686

// One sample of both pairs: the scaled inputs, then the selected outputs as float32 (pair 0's
// two lanes, then pair 1's).
struct PairSample {
  DoublePair x[2];
  float out[4];
};

// What the block's loop reads and leaves. rows[0] holds the inputs of the sample before the
// block (the states' previous input); rows[1..length] the block's.
struct PairFrame {
  static constexpr int maxRows = 9;
  FilterTerms<DoublePair> terms[2];
  DoublePair half{0.5};
  DoublePair limit{filterStateLimit};
  DoublePair magnitudeMask{DoublePair(_mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)))};
  DoublePair outputScale{filterOutputScale};
  DoublePair band2[2];
  DoublePair low2[2];
  PairSample rows[maxRows];
};

// The offsets the code below is written with.
static_assert(sizeof(DoublePair) == 16 && sizeof(FilterTerms<DoublePair>) == 80);
static_assert(offsetof(FilterTerms<DoublePair>, g) == 0 &&
              offsetof(FilterTerms<DoublePair>, k) == 16 &&
              offsetof(FilterTerms<DoublePair>, ga) == 32 &&
              offsetof(FilterTerms<DoublePair>, gk) == 48 &&
              offsetof(FilterTerms<DoublePair>, halfG) == 64);
static_assert(sizeof(PairSample) == 48 && offsetof(PairSample, out) == 32);
static_assert(offsetof(PairFrame, half) == 160 && offsetof(PairFrame, limit) == 176 &&
              offsetof(PairFrame, magnitudeMask) == 192 &&
              offsetof(PairFrame, outputScale) == 208 &&
              offsetof(PairFrame, band2) == 224 && offsetof(PairFrame, low2) == 256 &&
              offsetof(PairFrame, rows) == 288);

// Operands: %[f] the frame, %[r] the sample's row, %[end] the row after the block, %[m] a
// scratch register.
#define VORN_F(offset) offset "(%[f])"
#define VORN_R(offset) offset "(%[r])"

// The output of the mode (0 lowpass in xmm7, 1 bandpass in xmm5, 2 highpass made into xmm4),
// scaled and rounded to float32, into the row at OUT.
#define VORN_OUT_0(TERMS, OUT) VORN_STORE("%%xmm7", OUT)
#define VORN_OUT_1(TERMS, OUT) VORN_STORE("%%xmm5", OUT)
#define VORN_OUT_2(TERMS, OUT)                          \
  "vmulpd " VORN_F(TERMS "+16") ", %%xmm5, %%xmm6\n\t" \
  "vsubpd %%xmm6, %%xmm4, %%xmm4\n\t"                   \
  "vsubpd %%xmm7, %%xmm4, %%xmm4\n\t" VORN_STORE("%%xmm4", OUT)
#define VORN_OUT_NONE(TERMS, OUT) ""
#define VORN_STORE(Y, OUT)                           \
  "vmulpd " VORN_F("208") ", " Y ", %%xmm6\n\t"      \
  "vcvtpd2ps %%xmm6, %%xmm6\n\t"                     \
  "vmovlps %%xmm6, " VORN_R(OUT) "\n\t"

// |V + 10| - |V - 10| into D, with T a scratch register.
#define VORN_TWICE_LIMITED(V, D, T)                 \
  "vaddpd " VORN_F("176") ", " V ", " T "\n\t"      \
  "vsubpd " VORN_F("176") ", " V ", " D "\n\t"      \
  "vandpd " VORN_F("192") ", " T ", " T "\n\t"      \
  "vandpd " VORN_F("192") ", " D ", " D "\n\t"      \
  "vsubpd " D ", " T ", " D "\n\t"

// One step of the pair whose states are B (2 band) and L (2 low), coefficients at TERMS, input
// at X in the row, output at OUT; SLOW is the label of its limited-band case, BACK where that
// case returns to. Values: xmm4 x, xmm5 bp, xmm6 scratch, xmm7 lp.
#define VORN_PAIR_STEP(B, L, TERMS, X, OUT, OUTPUT, SLOW, BACK)            \
  "vmovapd " VORN_R(X) ", %%xmm4\n\t"                                     \
  "vaddpd " VORN_R(X "-48") ", %%xmm4, %%xmm5\n\t"  /* x + prev */         \
  "vmulpd " VORN_F(TERMS "+48") ", " B ", %%xmm6\n\t" /* gk band2 */       \
  "vsubpd %%xmm6, %%xmm5, %%xmm5\n\t"                                     \
  "vsubpd " L ", %%xmm5, %%xmm5\n\t"                                      \
  "vmulpd " VORN_F(TERMS "+32") ", %%xmm5, %%xmm5\n\t" /* ga (...) */      \
  "vmulpd " VORN_F("160") ", " B ", %%xmm6\n\t"       /* bd */             \
  "vaddpd %%xmm5, %%xmm6, %%xmm5\n\t"                 /* bp */             \
  "vaddpd %%xmm5, %%xmm6, %%xmm6\n\t"                 /* bd + bp */        \
  "vmulpd " VORN_F(TERMS) ", %%xmm6, %%xmm6\n\t"      /* g (bd + bp) */    \
  "vmulpd " VORN_F("160") ", " L ", %%xmm7\n\t"       /* lw */             \
  "vaddpd %%xmm6, %%xmm7, %%xmm7\n\t"                 /* lp */             \
  OUTPUT(TERMS, OUT)                                                       \
  "vmulpd %%xmm5, %%xmm5, %%xmm6\n\t"                 /* s */              \
  "vaddpd %%xmm5, %%xmm5, %%xmm4\n\t"                 /* bp + bp */        \
  "vmulpd %%xmm4, %%xmm6, %%xmm4\n\t"                                     \
  "vaddpd %%xmm4, %%xmm6, %%xmm4\n\t"                                     \
  "vmulpd " VORN_F(TERMS "+64") ", %%xmm4, %%xmm4\n\t"                    \
  "vsubpd %%xmm4, %%xmm5, %%xmm4\n\t"                 /* saturated */      \
  "vaddpd " VORN_F("176") ", %%xmm4, %%xmm6\n\t"                          \
  "vsubpd " VORN_F("176") ", %%xmm4, " B "\n\t"                           \
  "vaddpd " B ", %%xmm6, " B "\n\t"                   /* within */         \
  "vandpd " VORN_F("192") ", %%xmm4, %%xmm6\n\t"                          \
  "vcmpgtpd " VORN_F("176") ", %%xmm6, %%xmm6\n\t"    /* beyond */         \
  "vmovmskpd %%xmm6, %[m]\n\t"                                            \
  "test %[m], %[m]\n\t"                                                   \
  "jnz " SLOW "f\n"                                                       \
  BACK ":\n\t"                                                            \
  VORN_TWICE_LIMITED("%%xmm7", L, "%%xmm6")

// The limited-band case of a pair: where the saturated band lands beyond a limit, the lane takes
// twice bp limited (xmm5) instead, with the lane mask in xmm6; L is free here.
#define VORN_PAIR_SLOW(B, L, SLOW, BACK)                 \
  SLOW ":\n\t"                                           \
  VORN_TWICE_LIMITED("%%xmm5", "%%xmm4", L)              \
  "vblendvpd %%xmm6, %%xmm4, " B ", " B "\n\t"           \
  "jmp " BACK "b\n\t"

#define VORN_PAIR_BLOCK(OUTPUT)                                                          \
  "vmovapd " VORN_F("224") ", %%xmm0\n\t"                                                \
  "vmovapd " VORN_F("256") ", %%xmm1\n\t"                                                \
  "vmovapd " VORN_F("240") ", %%xmm2\n\t"                                                \
  "vmovapd " VORN_F("272") ", %%xmm3\n"                                                  \
  "1:\n\t"                                                                               \
  VORN_PAIR_STEP("%%xmm0", "%%xmm1", "0", "0", "32", OUTPUT, "4", "2")                   \
  VORN_PAIR_STEP("%%xmm2", "%%xmm3", "80", "16", "40", OUTPUT, "5", "3")                 \
  "add $48, %[r]\n\t"                                                                    \
  "cmp %[end], %[r]\n\t"                                                                 \
  "jb 1b\n\t"                                                                            \
  "jmp 6f\n\t"                                                                           \
  VORN_PAIR_SLOW("%%xmm0", "%%xmm1", "4", "2")                                           \
  VORN_PAIR_SLOW("%%xmm2", "%%xmm3", "5", "3")                                           \
  "6:\n\t"                                                                               \
  "vmovapd %%xmm0, " VORN_F("224") "\n\t"                                                \
  "vmovapd %%xmm1, " VORN_F("256") "\n\t"                                                \
  "vmovapd %%xmm2, " VORN_F("240") "\n\t"                                                \
  "vmovapd %%xmm3, " VORN_F("272") "\n\t"

// Samples 1..length (1..8) of the frame's rows through both pairs' filters, the states in the
// frame carried from block to block; Mode as filterStep's callers select (any other mode stores
// no output). Only where the AVX2 copies run.
template <int Mode>
inline void filterPairBlockI686(PairFrame& frame, int length) noexcept {
  PairSample* row = frame.rows + 1;
  PairSample* const end = row + length;
  int mask;
#define VORN_PAIR_ASM(OUTPUT)                                          \
  asm volatile(VORN_PAIR_BLOCK(OUTPUT)                                 \
               : [r] "+r"(row), [m] "=&r"(mask)                        \
               : [f] "r"(&frame), [end] "r"(end)                       \
               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory")
  if constexpr (Mode == 0) {
    VORN_PAIR_ASM(VORN_OUT_0);
  } else if constexpr (Mode == 1) {
    VORN_PAIR_ASM(VORN_OUT_1);
  } else if constexpr (Mode == 2) {
    VORN_PAIR_ASM(VORN_OUT_2);
  } else {
    VORN_PAIR_ASM(VORN_OUT_NONE);
  }
#undef VORN_PAIR_ASM
}

#undef VORN_F
#undef VORN_R
#undef VORN_OUT_0
#undef VORN_OUT_1
#undef VORN_OUT_2
#undef VORN_OUT_NONE
#undef VORN_STORE
#undef VORN_TWICE_LIMITED
#undef VORN_PAIR_STEP
#undef VORN_PAIR_SLOW
#undef VORN_PAIR_BLOCK

#endif

}  // namespace vorn
