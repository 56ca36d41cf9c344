// The factory library as compiled in: families, order, lookup, no two patches alike.
#include "session/patch_library.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "session/parameter_layout.h"

namespace vorn {
namespace {

// Checks the compiled-in patches against the family list, the linked parameter layout and each
// other. rankOf turns a family into its position in patchFamilies(), which the order test compares
// as a number. A family that is not in the list gets the list's size, one past the last valid
// rank, so a check against that size exposes it.
std::size_t rankOf(std::string_view family) {
  const auto families = patchFamilies();
  return static_cast<std::size_t>(std::find(families.begin(), families.end(), family) -
                                  families.begin());
}

TEST(PatchLibrary, EveryPatchHasAKnownFamilyInListingOrder) {
  const auto patches = factoryPatches();
  ASSERT_FALSE(patches.empty());
  for (std::size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE(patches[i].name);
    EXPECT_LT(rankOf(patches[i].family), patchFamilies().size());
    EXPECT_FALSE(patches[i].description.empty());
    if (i > 0) {
      const Patch& before = patches[i - 1];
      // Strictly less on the name also rules out two patches of one family sharing a name.
      EXPECT_TRUE(rankOf(before.family) < rankOf(patches[i].family) ||
                  (before.family == patches[i].family && before.name < patches[i].name));
    }
  }
}

TEST(PatchLibrary, ValuesAreInRangeAndNoTwoPatchesAreAlike) {
  const auto globals = ParameterLayout::linked().globals();
  const auto patches = factoryPatches();
  for (std::size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE(patches[i].name);
    // Must stop the test on a mismatch, because the loop below indexes values by slot.index.
    ASSERT_EQ(patches[i].values.size(), globals.size());
    for (const ParameterSlot& slot : globals) {
      const int value = patches[i].values[static_cast<std::size_t>(slot.index)];
      EXPECT_GE(value, slot.info->minValue) << slot.name();
      EXPECT_LE(value, slot.info->maxValue) << slot.name();
    }
    // Comparing with earlier patches only covers each pair once: patch 3 meets 0, 1 and 2.
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(patches[i].values, patches[j].values) << "same values as " << patches[j].name;
  }
}

TEST(PatchLibrary, FindsPatchesByNameIgnoringCase) {
  for (const Patch& patch : factoryPatches()) {
    std::string shouted = patch.name;
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compares addresses, so the lookup must return the library's own entry; two names differing
    // only in case would fail here.
    EXPECT_EQ(findPatch(shouted), &patch);
    EXPECT_EQ(findPatch(patch.name), &patch);
  }
  EXPECT_EQ(findPatch("No Such Sound"), nullptr);
  EXPECT_EQ(findPatch(""), nullptr);
}

}  // namespace
}  // namespace vorn
