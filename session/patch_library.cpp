// The factory patches: read from the texts the build embedded, checked, sorted once.
#include "session/patch_library.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vorn {
namespace {

struct EmbeddedPatch {
  const char* file;
  const char* text;
};

constexpr EmbeddedPatch embedded[] = {
#include "factory_patches.inc"
};

constexpr std::array<std::string_view, 13> families = {
    "Keys",  "Mallets", "Organ", "Plucks",     "Bass",    "Strings", "Brass",
    "Reeds", "Leads",   "Pads",  "Soundtrack", "Effects", "Drums"};

std::size_t familyRank(std::string_view family) noexcept {
  return static_cast<std::size_t>(std::find(families.begin(), families.end(), family) -
                                  families.begin());
}

// A factory patch that does not parse, names an unknown family or repeats a name is a build
// mistake that the library tests catch; failing loudly here keeps it from shipping quietly.
std::vector<Patch> readLibrary() {
  std::vector<Patch> patches;
  for (const EmbeddedPatch& entry : embedded) {
    const std::string source = std::string("patches/") + entry.file;
    Patch patch = parsePatch(entry.text, source);
    if (familyRank(patch.family) == families.size())
      throw PatchError(source + ": unknown family '" + patch.family + "'");
    for (const Patch& other : patches) {
      if (samePatchName(other.name, patch.name))
        throw PatchError(source + ": a second patch named '" + patch.name + "'");
    }
    patches.push_back(std::move(patch));
  }
  std::stable_sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
    const std::size_t ra = familyRank(a.family);
    const std::size_t rb = familyRank(b.family);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  return patches;
}

}  // namespace

std::span<const std::string_view> patchFamilies() noexcept { return families; }

std::span<const Patch> factoryPatches() {
  static const std::vector<Patch> patches = readLibrary();
  return patches;
}

const Patch* findPatch(std::string_view name) {
  for (const Patch& patch : factoryPatches())
    if (samePatchName(patch.name, name)) return &patch;
  return nullptr;
}

}  // namespace vorn
