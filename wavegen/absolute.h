// |v| for doubles as one AND with the sign mask, in every build.
//
// mingw's i686 <math.h> defines fabs as a volatile x87 asm: each call moves the value from its
// SSE2 register through memory onto the x87 stack and back, and the compiler may not merge or
// reorder it. On a loop-carried chain (the voice filter's limits) that costs the 32-bit DLL a
// large share of its time. The builtin is the same exact operation, so no result changes.
#pragma once

namespace vorn {

inline double absolute(double v) noexcept { return __builtin_fabs(v); }

}  // namespace vorn
