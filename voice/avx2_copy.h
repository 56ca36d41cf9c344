// The hot loops of the voice compiled twice: once for every x86-64 processor and once for those
// with AVX2, the copy a processor can run chosen when the library is loaded (an indirect
// function, resolved once).
//
// Both copies are the same C++ compiled to the same IEEE operations in the same order: AVX2
// brings no fused multiply-add (that is FMA, a separate extension, and contraction is off in the
// engine anyway) and the compiler reorders no floating-point arithmetic, so they compute the same
// bits. What the AVX2 copy changes is the encoding: three-operand instructions need none of the
// register copies of the two-operand SSE forms, so a serial chain such as the filter's
// recurrence occupies fewer places in the processor's window, and more of the independent work
// around it proceeds alongside. flatten puts everything the function calls inside its own unit
// into each copy, so the copies hold their whole loops.
//
// Only where GCC makes indirect functions (ELF on x86-64); the 32-bit DLL, Clang (which takes
// no flatten beside target_clones) and other targets have the one plain copy.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define VORN_WITH_AVX2_COPY __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VORN_WITH_AVX2_COPY
#endif
