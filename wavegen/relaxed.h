// A value that two threads share without ordering: always read and written whole.
// The worker thread reads some settings and player counters while the audio thread moves them;
// a torn read would only spoil one table, but a whole-value access is free on every target.
#pragma once

#include <atomic>

namespace vorn {

template <class T>
class Relaxed {
 public:
  static_assert(std::atomic<T>::is_always_lock_free, "shared values must be lock-free");

  constexpr Relaxed(T value = T{}) noexcept : value_(value) {}
  Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) noexcept {
    store(other.load());
    return *this;
  }
  Relaxed& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace vorn
