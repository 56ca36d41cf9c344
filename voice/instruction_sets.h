// Which x86 instruction sets the engine's hand-vectorised code may use, decided once from the
// compiler's target: every unit that chooses a code path by instruction set reads it here.
//
//  VORN_SSE2          SSE2 intrinsics (every x86-64 build; i686 built with -msse2, as the DLL is)
//  VORN_AVX2_COPIES   the hot loops are also compiled for AVX2 and the copy picked at load
//                     (voice/avx2_copy.h): GCC or Clang on x86 with SSE2
//  VORN_FILTER_ASM    the 32-bit build's hand-placed AVX filter kernel (voice/filter_lanes_i686.h);
//                     the build option VORN_FILTER_ASM=OFF defines it as 0, so that the C++
//                     step runs there too
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VORN_SSE2 1
#else
#define VORN_SSE2 0
#endif

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && VORN_SSE2
#define VORN_AVX2_COPIES 1
#else
#define VORN_AVX2_COPIES 0
#endif

#if !defined(VORN_FILTER_ASM)
#if defined(__i386__) && defined(__GNUC__) && VORN_SSE2
#define VORN_FILTER_ASM 1
#else
#define VORN_FILTER_ASM 0
#endif
#elif VORN_FILTER_ASM && !(defined(__i386__) && defined(__GNUC__) && VORN_SSE2)
#error "VORN_FILTER_ASM: the filter kernel is written for 32-bit x86 with SSE2 and GCC's asm"
#endif
