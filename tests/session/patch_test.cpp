// The patch text format: what it reads, what it refuses and with which message, and the text a
// patch writes back.
#include "session/patch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "session/parameter_layout.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

constexpr const char* header =
    "name Test Sound\nfamily Leads\ndescription A sound for the tests.\n";

// Position of a global in Patch::values. The lookup result is dereferenced unchecked, so name must
// be a global parameter; a track parameter such as Note has no place here.
int globalIndex(std::string_view name) { return ParameterLayout::linked().findGlobal(name)->index; }

TEST(PatchText, ReadsTextsAndValuesOverTheDefaults) {
  // One text exercises the lenient side of the reader: leading spaces and a tab, a run of spaces
  // inside the name that shrinks to one, trailing comments, a CRLF line end, a comment line and an
  // empty line.
  const Patch patch = parsePatch(
      "# a comment line\n"
      "  name   Saw   Lead  # trailing comment\r\n"
      "family Leads\n"
      "description Two saws, a few cents apart.\n"
      "\n"
      "Osc1Mix 20000\n"
      "\tFilter1Mode 2   # highpass\n"
      "Touch 32768\n",
      "test.vpatch");
  EXPECT_EQ(patch.name, "Saw Lead");
  EXPECT_EQ(patch.family, "Leads");
  EXPECT_EQ(patch.description, "Two saws, a few cents apart.");
  // Comparing the whole vector, not just the three set values, also shows that every parameter the
  // text leaves out keeps its default.
  std::vector<int> expected = defaultGlobalValues();
  expected[static_cast<std::size_t>(globalIndex("Osc1Mix"))] = 20000;
  expected[static_cast<std::size_t>(globalIndex("Filter1Mode"))] = 2;
  expected[static_cast<std::size_t>(globalIndex("Touch"))] = 32768;
  EXPECT_EQ(patch.values, expected);
  EXPECT_EQ(patch.values.size(), ParameterLayout::linked().globals().size());
}

TEST(PatchText, RefusesWhatItDoesNotUnderstandWithFileLineAndColumn) {
  struct Case {
    std::string body;  // after the three text lines, which are lines 1..3
    std::string message;
  };
  // Columns count from 1 and point at the offending word. In 'Filter1Cut 40000' the name fills
  // columns 1 to 10 and the space is 11, so the value is reported at 12. A missing value is
  // reported just past the name: 'Osc1Mode' has 8 characters, hence column 9.
  const Case cases[] = {
      {"Filter1Cutt 100\n",
       "p.vpatch:4:1: found unknown parameter 'Filter1Cutt', expected a parameter name as "
       "'vorn params' lists it (did you mean 'Filter1Cut'?)"},
      {"Note 40\n",
       "p.vpatch:4:1: found track parameter 'Note', expected a global parameter (a patch "
       "holds no notes)"},
      {"Filter1Cut 40000\n",
       "p.vpatch:4:12: found '40000', expected a value of Filter1Cut in "
       "0..32767"},
      {"Filter1Cut -1\n", "p.vpatch:4:12: found '-1', expected a value of Filter1Cut in 0..32767"},
      {"Osc1Mode 1.5\n",
       "p.vpatch:4:10: found '1.5', expected a whole number: a value of Osc1Mode in 0..128"},
      {"Osc1Mode\n", "p.vpatch:4:9: found end of line, expected a raw value for 'Osc1Mode'"},
      {"Osc1Mode 3 4\n", "p.vpatch:4:12: found '4', expected end of line"},
      {"Osc1Mode 3\nOsc1Mode 4\n",
       "p.vpatch:5:1: found a second 'Osc1Mode', expected each parameter once"},
      {"family Pads\n", "p.vpatch:4:1: found 'family', expected one 'family' line only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      parsePatch(header + c.body, "p.vpatch");
      // Reached only when parsePatch returns without throwing. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const PatchError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(PatchText, NeedsItsThreeTextsAndAPlainName) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A missing line is only known at the end of the text, so it is reported on the line after the
  // last one: two lines read, position 3:1. The overlong name has 29 characters against the 24
  // allowed.
  const Case cases[] = {
      {"family Leads\ndescription d\n", "p:3:1: found end of file, expected a 'name' line"},
      {"name N\ndescription d\n", "p:3:1: found end of file, expected a 'family' line"},
      {"name N\nfamily Leads\n", "p:3:1: found end of file, expected a 'description' line"},
      {"name\n", "p:1:5: found end of line, expected text after 'name'"},
      {"name Say \"hi\"\n",
       "p:1:6: found 'Say \"hi\"', expected a name of printable ASCII without '\"'"},
      {"name A name far longer than a menu\n",
       "p:1:6: found 'A name far longer than a menu', expected a name of at most 24 "
       "characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parsePatch(c.text, "p");
      ADD_FAILURE() << "accepted";
    } catch (const PatchError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(PatchText, WritesTextThatReadsBackToTheSamePatch) {
  const Patch patch = parsePatch(std::string(header) + "Osc2Mix 100\nTouch 0\nAttack 6\n", "p");
  const std::string text = patchText(patch);
  // Only values that differ from their defaults are sure to matter in the text: Attack is set to
  // its default and left out, yet the comparison of all values below must still hold.
  EXPECT_NE(text.find("Osc2Mix 100\n"), std::string::npos);
  EXPECT_EQ(text.find("Attack"), std::string::npos);  // 6 is its default
  const Patch back = parsePatch(text, "again");
  EXPECT_EQ(back.name, patch.name);
  EXPECT_EQ(back.family, patch.family);
  EXPECT_EQ(back.description, patch.description);
  EXPECT_EQ(back.values, patch.values);
}

TEST(PatchText, NamesCompareIgnoringCase) {
  EXPECT_TRUE(samePatchName("Saw Lead", "saw LEAD"));
  EXPECT_FALSE(samePatchName("Saw Lead", "Saw Leads"));
  // Only case is ignored; punctuation still tells two names apart.
  EXPECT_FALSE(samePatchName("Saw Lead", "Saw-Lead"));
}

TEST(PatchText, UnreadableFileIsAPatchError) {
  EXPECT_THROW(readPatchFile("/nonexistent/folder/x.vpatch"), PatchError);
}

// What is not a regular file of a patch's size is refused before it is read: a device would
// never end, a FIFO would wait for a writer for ever, a folder reads as a stream error.
TEST(PatchText, OnlyARegularFileOfAPatchsSizeIsRead) {
  const test::TempFolder folder;
  const auto file = [&](const char* name) { return folder.file(name); };
  std::filesystem::create_symlink("/dev/zero", file("zero.vpatch"));
  // Fatal on failure, because without the FIFO the refusal below would be tested against a missing
  // file.
  ASSERT_EQ(mkfifo(file("fifo.vpatch").c_str(), 0600), 0);
  std::filesystem::create_directory(file("folder.vpatch"));
  // A real patch padded with comment lines, once just within the limit and once past it.
  const auto padded = [&](const char* name, std::size_t size) {
    // The setting comes before the padding, so cutting the end cannot remove it, and reading it
    // back proves the content was parsed.
    std::string text = std::string(header) + "Attack 9\n";
    while (text.size() < size) text += "# " + std::string(78, '-') + "\n";
    // The loop overshoots by up to 80 bytes, as each padding line has 81. Cutting to size - 1 and
    // adding the newline gives exactly size bytes, with the cut inside the comments.
    text.resize(size - 1);
    text += '\n';
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps the byte count exact.
    std::ofstream(file(name), std::ios::binary) << text;
  };
  // The limit is inclusive: maxPatchBytes is accepted, one byte more is refused.
  padded("largest.vpatch", maxPatchBytes);
  padded("too-long.vpatch", maxPatchBytes + 1);
  const std::pair<const char*, const char*> refused[] = {
      {"zero.vpatch", "it is not a regular file"},
      {"fifo.vpatch", "it is not a regular file"},
      {"folder.vpatch", "it is a folder, not a patch file"},
      {"too-long.vpatch", "it is longer than 256 KiB"},
  };
  for (const auto& [name, reason] : refused) {
    try {
      readPatchFile(file(name));
      ADD_FAILURE() << name << " was read";
    } catch (const PatchError& e) {
      // rfind with position 0 matches only at the start, so this is a prefix test and the message
      // may go on after the reason.
      EXPECT_EQ(std::string(e.what()).rfind("cannot read '" + file(name) + "': " + reason, 0), 0u)
          << e.what();
    }
  }
  const Patch largest = readPatchFile(file("largest.vpatch"));
  EXPECT_EQ(largest.values[static_cast<std::size_t>(globalIndex("Attack"))], 9);
}

}  // namespace
}  // namespace vorn
