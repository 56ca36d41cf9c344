// std::bit_cast for a standard library that lacks it (the libc++ of Debian's emscripten 3.1.6),
// from the compiler's builtin, which every C++20 compiler we build with has. Included ahead of
// every source of the WebAssembly build; where the library has it, this adds nothing.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
// The builtin itself refuses types of different sizes or that are not trivially copyable.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
