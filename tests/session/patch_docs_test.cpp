// docs/patches.md lists the library, the program table and the drum kit as the code has them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "session/gm_drum_kit.h"
#include "session/gm_programs.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

// Searches the raw text of the document for table rows built from the compiled-in data, so
// spacing, cell order and spelling must match exactly. The path comes from VORN_SOURCE_DIR. docs()
// returns an empty string both when the variable is unset and when the file cannot be read, so the
// test asks for the variable again: unset skips, unreadable fails.
std::string docs() {
  const char* dir = std::getenv("VORN_SOURCE_DIR");
  if (dir == nullptr) return {};
  std::ifstream file(std::filesystem::path(dir) / "docs" / "patches.md");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(PatchDocs, ListEveryPatchEveryProgramAndEveryDrum) {
  const std::string text = docs();
  if (std::getenv("VORN_SOURCE_DIR") == nullptr) GTEST_SKIP() << "VORN_SOURCE_DIR is not set";
  ASSERT_FALSE(text.empty());
  for (const Patch& patch : factoryPatches()) {
    // The row ends at the family cell, so other columns may follow it; the description is then
    // looked up separately, anywhere in the text.
    const std::string row = "| " + patch.name + " | " + patch.family + " | ";
    EXPECT_NE(text.find(row), std::string::npos) << row;
    EXPECT_NE(text.find(" | " + patch.description + " |"), std::string::npos) << patch.name;
  }
  for (std::size_t p = 0; p < gmPrograms().size(); ++p) {
    // Programs are numbered from 0 here, as in gmPrograms().
    const std::string row = "| " + std::to_string(p) + " | " + std::string(gmPrograms()[p].name) +
                            " | " + std::string(gmPrograms()[p].patch) + " |";
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
  for (const GmDrum& drum : gmDrumKit()) {
    const std::string row = "| " + std::to_string(drum.key) + " | " + std::string(drum.name) +
                            " | " + std::string(drum.patch) + " | ";
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace vorn
