// How far a typed name is from a known one, for "did you mean" hints (parameters, patches).
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// The edit distance between two names (insertions, deletions, substitutions), ASCII case
// ignored, so "filter1cut" is next to "Filter1Cut".
std::size_t nameDistance(std::string_view a, std::string_view b);

}  // namespace vorn
