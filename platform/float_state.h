// The floating-point state the engine computes in, whatever state its caller left.
//
// The engine's samples are the same bits in every build only if every SSE operation rounds to
// nearest with subnormals kept (no flush to zero, no denormals-are-zero) and, in the 32-bit
// build, the x87 unit (which still carries doubles returned from functions and 64-bit integer
// conversions) rounds to nearest at full precision. A host may leave any of that changed: a
// program built with Microsoft's compiler starts with 53-bit x87 precision, Direct3D-style code
// leaves 24 bits, audio hosts often turn on flush-to-zero. So each function that outside code
// calls (the same set that carries VORN_ENTRY_POINT) holds a FloatStateScope: it saves the
// caller's state, sets the engine's, and gives the caller's back, exception flags included, on
// the way out. About 20 cycles per call; no system call.
#pragma once

#include <cstdint>

namespace vorn::platform {

#if defined(__i386__) || defined(__x86_64__)

// MXCSR: every exception masked, round to nearest, no flush to zero, no denormals-are-zero.
inline constexpr std::uint32_t engineMxcsr = 0x1F80;
// x87 control word: every exception masked, 64-bit precision, round to nearest (the state
// fninit gives, in which glibc's and the test hosts' x87 code runs).
inline constexpr std::uint16_t engineX87Control = 0x037F;

class FloatStateScope {
 public:
  FloatStateScope() noexcept {
    __asm__ __volatile__("stmxcsr %0" : "=m"(callerMxcsr_));
    const std::uint32_t mxcsr = engineMxcsr;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
#if defined(__i386__)
    __asm__ __volatile__("fnstcw %0" : "=m"(callerX87Control_));
    const std::uint16_t control = engineX87Control;
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
#endif
  }
  ~FloatStateScope() {
#if defined(__i386__)
    __asm__ __volatile__("fldcw %0" : : "m"(callerX87Control_) : "memory");
#endif
    __asm__ __volatile__("ldmxcsr %0" : : "m"(callerMxcsr_) : "memory");
  }
  FloatStateScope(const FloatStateScope&) = delete;
  FloatStateScope& operator=(const FloatStateScope&) = delete;

 private:
  std::uint32_t callerMxcsr_ = 0;
  [[maybe_unused]] std::uint16_t callerX87Control_ = 0;
};

#else

// Elsewhere the engine runs in whatever state its caller keeps.
class FloatStateScope {
 public:
  FloatStateScope() noexcept {}
  ~FloatStateScope() {}
  FloatStateScope(const FloatStateScope&) = delete;
  FloatStateScope& operator=(const FloatStateScope&) = delete;
};

#endif

}  // namespace vorn::platform
