// The factory sound library: the patches in patches/, compiled in, in family order.
#pragma once

#include <span>
#include <string_view>

#include "session/patch.h"

namespace vorn {

// The families of the library in their listing order (roughly General MIDI's program order).
std::span<const std::string_view> patchFamilies() noexcept;

// Every factory patch, grouped by family in patchFamilies() order, by name inside a family.
// Read once, on the first call (thread-safe); the span stays valid for the program's life.
std::span<const Patch> factoryPatches();

// The factory patch of that name (ASCII case ignored), or null.
const Patch* findPatch(std::string_view name);

}  // namespace vorn
