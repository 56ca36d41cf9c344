// The flag that picks the AVX2 copies of the hot loops.
#include "voice/avx2_copy.h"

#include "platform/entry_point.h"

namespace vorn {

namespace {

// Runs while the library is loaded, called from the system's loader.
VORN_ENTRY_POINT bool processorHasAvx2() noexcept {
#if VORN_AVX2_COPIES
  // libgcc's check includes the system's support: AVX registers saved with the thread.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace

std::atomic<bool> avx2Copies{processorHasAvx2()};

}  // namespace vorn
