// std::bit_cast for a standard library that lacks it (the libc++ of Debian's emscripten 3.1.6),
// from the compiler's builtin, which every C++20 compiler we build with has. Included ahead of
// every source of the WebAssembly build; where the library has it, this adds nothing.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
           is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
