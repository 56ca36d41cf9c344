// The demo song that `vorn demo` plays: examples/demo.vsong, embedded at build time.
#pragma once

#include <string_view>

namespace vorn {

inline constexpr const char* demoSongName = "demo.vsong";
inline constexpr const char* demoOutputStem = "vorn-demo";  // plus the format's extension

std::string_view demoSongText() noexcept;

}  // namespace vorn
