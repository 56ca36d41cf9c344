// The songs we ship and the example in the format's manual are valid songs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/song/demo_song.h"
#include "cli/song/song_format.h"
#include "cli/song/song_loader.h"

namespace vorn {
namespace {

// An unset variable gives an empty path, which the tests that read the source tree take as their
// cue to skip.
std::filesystem::path sourceDir() {
  const char* dir = std::getenv("VORN_SOURCE_DIR");
  return dir != nullptr ? dir : "";
}

TEST(Examples, EverySongInExamplesParses) {
  if (sourceDir().empty()) GTEST_SKIP() << "VORN_SOURCE_DIR is not set (ctest sets it)";
  int songs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "examples")) {
    if (entry.path().extension() != ".vsong") continue;
    const Song song = loadSong(entry.path().string());
    EXPECT_GT(song.rowCount(), 0u) << entry.path();
    ++songs;
  }
  // Without this floor a directory holding no .vsong file would pass, since the loop would check
  // nothing.
  EXPECT_GE(songs, 3);
}

TEST(Examples, TheDemoIsTheSongInExamplesAndRunsTwentyToSixtySeconds) {
  // These checks need only the built-in text, so they come before the skip and run without the
  // source tree.
  const Song demo = parseSong(demoSongText(), demoSongName);
  EXPECT_GE(demo.seconds(), 20.0);
  EXPECT_LE(demo.seconds(), 60.0);
  EXPECT_GE(demo.machines.size(), 3u);
  if (sourceDir().empty()) GTEST_SKIP() << "VORN_SOURCE_DIR is not set (ctest sets it)";
  // Binary mode keeps line endings as stored, so the comparison is byte for byte.
  std::ifstream file(sourceDir() / "examples" / demoSongName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, demoSongText());
}

TEST(Examples, TheCompleteExampleOfTheManualParses) {
  if (sourceDir().empty()) GTEST_SKIP() << "VORN_SOURCE_DIR is not set (ctest sets it)";
  std::ifstream file(sourceDir() / "docs" / "song-format.md");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::size_t heading = text.find("## A complete example");
  ASSERT_NE(heading, std::string::npos);
  // The 4 steps over the fence and its newline, so the next search finds the closing fence. The
  // opening fence must carry no language tag, or this would match the closing one.
  const std::size_t start = text.find("```\n", heading) + 4;
  const std::size_t end = text.find("```\n", start);
  const Song song = parseSong(text.substr(start, end - start), "song-format.md");
  EXPECT_EQ(song.machines.size(), 2u);
  // 44 rows: editing the manual's example means updating both counts.
  EXPECT_EQ(song.rowCount(), 5u * 8u + 4u);
}

}  // namespace
}  // namespace vorn
