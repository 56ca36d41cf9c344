// Reading a fuzz input as a stream of choices, and the check that turns a broken promise into a
// crash that libFuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn::fuzz {

// Aborts with a message when a checked promise does not hold; libFuzzer saves the input.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The input's bytes in order; past the end every read gives zeros, so any input is complete.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  bool empty() const noexcept { return at_ >= size_; }

  std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }

  std::uint32_t bits(int bytes) noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }

  // Copies up to size bytes into out and fills the rest with fill.
  void copy(void* out, std::size_t size, std::uint8_t fill) noexcept {
    const std::size_t available = at_ < size_ ? size_ - at_ : 0;
    const std::size_t taken = available < size ? available : size;
    if (taken > 0) std::memcpy(out, data_ + at_, taken);
    std::memset(static_cast<std::uint8_t*>(out) + taken, fill, size - taken);
    at_ += taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace vorn::fuzz
