// Random patches for datasets of (parameters, sound) pairs: a factory patch as the starting
// point, then about half of the parameters moved by up to a quarter of their range. Starting
// from sounds that work keeps most draws audible and unclipped, while the moves reach far past
// the library. Drawn with integer arithmetic only, so a seed gives the same patch everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::python {

// Every global parameter's raw value, in table order. family: one of the library's families
// (ASCII case ignored) to start from its patches only. Throws UnknownName for another family.
std::vector<int> randomPatchValues(std::uint64_t seed, const std::optional<std::string>& family);

}  // namespace vorn::python
