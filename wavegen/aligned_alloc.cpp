// Aligned heap blocks with the block's own address stored just before the aligned result.
#include "wavegen/aligned_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorn {
namespace {

// Test hooks: both are touched only when allocating or releasing, never on the audio path.
std::atomic<int> failureCountdown{0};
std::atomic<std::int64_t> liveBlocks{0};

// True when this call is the one the failure countdown picked.
bool injectedFailure() noexcept {
  int left = failureCountdown.load(std::memory_order_relaxed);
  while (left > 0 &&
         !failureCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 1;
}

}  // namespace

void* alignedAlloc(std::size_t size, std::size_t alignment) noexcept {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // The stored address needs a pointer-sized slot before the result: with an alignment below
  // the pointer size the block's slack (2 * alignment) would not hold it.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  if (size > SIZE_MAX - 2 * alignment) return nullptr;
  if (injectedFailure()) return nullptr;
  void* block = std::malloc(size + 2 * alignment);
  if (block == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t result = (start + alignment + sizeof(void*) - 1) & ~(alignment - 1);
  std::memcpy(reinterpret_cast<void*>(result - sizeof(void*)), &block, sizeof block);
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<void*>(result);
}

void alignedFree(void* p) noexcept {
  if (p == nullptr) return;
  void* block = nullptr;
  std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof block);
  std::free(block);
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void setAlignedAllocFailureCountdown(int n) noexcept {
  failureCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

std::int64_t alignedAllocLiveCount() noexcept { return liveBlocks.load(std::memory_order_relaxed); }

}  // namespace vorn
