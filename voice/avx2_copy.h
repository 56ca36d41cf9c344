// The hot loops of the voice compiled twice: once for every x86 processor and once for those
// with AVX2, the copy to run chosen by one flag set when the library is loaded.
//
// Both copies are the same C++ compiled to the same IEEE operations in the same order: AVX2
// brings no fused multiply-add (that is FMA, a separate extension, and contraction is off in the
// engine anyway) and the compiler reorders no floating-point arithmetic, so they compute the same
// bits. What the AVX2 copy changes is the encoding: three-operand instructions need none of the
// register copies of the two-operand SSE forms, so a serial chain such as the filter's
// recurrence occupies fewer places in the processor's window, and more of the independent work
// around it proceeds alongside. Each copy is flattened: everything its body calls inside the
// body's unit (with link-time optimisation, in any unit) is inlined into it, so the copies hold
// their whole loops; a callee too large for that is declared noinline.
//
// Where the compiler takes function targets for x86 (GCC and Clang, the 64-bit library and the
// 32-bit DLL alike); elsewhere the one plain copy runs.
#pragma once

#include <atomic>

#include "voice/instruction_sets.h"

namespace vorn {

// Whether the AVX2 copies run: set at load where the processor has AVX2 and the system keeps its
// registers. Tests clear it to run the plain copies and compare.
extern std::atomic<bool> avx2Copies;

namespace avx2_copy {

#if VORN_AVX2_COPIES
template <auto Body, class... Args>
[[gnu::target("avx2"), gnu::flatten]] auto wide(Args... args) noexcept {
  return Body(args...);
}
#endif

template <auto Body, class... Args>
[[gnu::flatten]] auto plain(Args... args) noexcept {
  return Body(args...);
}

}  // namespace avx2_copy

// Body(args...) through the copy the processor can run, with Body's result. Body belongs to one
// unit (a function of its anonymous namespace, or a private static member defined there), so
// each copy belongs to that unit alone.
template <auto Body, class... Args>
inline auto withAvx2Copy(Args... args) noexcept {
#if VORN_AVX2_COPIES
  if (avx2Copies.load(std::memory_order_relaxed)) return avx2_copy::wide<Body>(args...);
#endif
  return avx2_copy::plain<Body>(args...);
}

}  // namespace vorn
