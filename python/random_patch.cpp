// The random patch draw.
#include "python/random_patch.h"

#include <algorithm>

#include "python/call_inputs.h"
#include "session/parameter_layout.h"
#include "session/patch_library.h"

namespace vorn::python {
namespace {

// splitmix64: one 64-bit state, a fixed sequence of integer steps on every machine.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) noexcept : state_(seed) {}
  std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0..n-1 (n >= 1); the modulo's bias is below 2^-40 for the ranges here.
  std::int64_t below(std::int64_t n) noexcept {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

std::vector<const Patch*> startingPoints(const std::optional<std::string>& family) {
  std::vector<const Patch*> out;
  for (const Patch& patch : factoryPatches())
    if (!family || samePatchName(patch.family, *family)) out.push_back(&patch);
  if (out.empty()) {
    std::string known;
    for (const std::string_view f : patchFamilies())
      known += (known.empty() ? "" : ", ") + std::string(f);
    throw UnknownName("unknown family '" + *family + "' (the families are " + known + ")");
  }
  return out;
}

}  // namespace

std::vector<int> randomPatchValues(std::uint64_t seed, const std::optional<std::string>& family) {
  const std::vector<const Patch*> starts = startingPoints(family);
  Draws draws(seed);
  std::vector<int> values =
      starts[static_cast<std::size_t>(draws.below(static_cast<std::int64_t>(starts.size())))]
          ->values;
  for (const ParameterSlot& slot : ParameterLayout::linked().globals()) {
    const CMachineParameter& p = *slot.info;
    const std::int64_t reach = (static_cast<std::int64_t>(p.maxValue) - p.minValue) / 4;
    // Both draws are made for every parameter, so that each one's draw stays where it is
    // whatever the others drew.
    const bool move = draws.below(2) == 0;
    const std::int64_t step = draws.below(2 * reach + 1) - reach;
    if (!move) continue;
    int& value = values[static_cast<std::size_t>(slot.index)];
    value = static_cast<int>(std::clamp<std::int64_t>(value + step, p.minValue, p.maxValue));
  }
  return values;
}

}  // namespace vorn::python
