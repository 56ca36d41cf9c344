// Heap blocks at a chosen alignment, for the records of the lock-free queue and node pool, whose
// 8-byte counted references must be aligned to be swapped as one unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Returns `size` bytes aligned to `alignment` (a power of two; smaller than a pointer counts as
// the pointer size), or null when the heap cannot supply them or the alignment is not a power of
// two. Takes size + 2 * alignment bytes from the general heap: the result is the highest multiple
// of the alignment not above block + alignment + sizeof(void*) - 1, and the block's own address
// sits in the pointer-sized slot just before it. Any thread; not for the audio path.
void* alignedAlloc(std::size_t size, std::size_t alignment) noexcept;

// Releases a result of alignedAlloc; null is allowed and does nothing.
void alignedFree(void* p) noexcept;

// Test hooks. After setAlignedAllocFailureCountdown(n) with n > 0, the n-th next call of
// alignedAlloc fails (returns null) and later calls succeed again; n <= 0 disarms the hook.
void setAlignedAllocFailureCountdown(int n) noexcept;
// Blocks handed out by alignedAlloc and not yet released, process-wide.
std::int64_t alignedAllocLiveCount() noexcept;

}  // namespace vorn
