// The machines of the songs we ship are factory patches: the library holds exactly their values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/song/demo_song.h"
#include "cli/song/song_format.h"
#include "cli/song/song_loader.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

// Compares the machines of the embedded demo and of two example songs with the patches in the
// library, value block against value block, so a change to the values on one side alone fails. The
// demo is parsed once from its embedded text; the other songs are loaded from the examples folder
// under VORN_SOURCE_DIR. An unset variable gives an empty path, which the test takes as the sign
// to skip.
std::filesystem::path sourceDir() {
  const char* dir = std::getenv("VORN_SOURCE_DIR");
  return dir != nullptr ? dir : "";
}

const MachineSetup& machineNamed(const Song& song, std::string_view name) {
  for (const MachineSetup& machine : song.machines)
    if (machine.name == name) return machine;
  throw std::runtime_error("no machine " + std::string(name));
}

TEST(SongPatches, TheShippedSongsMachinesAreFactoryPatches) {
  struct Case {
    const char* song;  // in examples/, or empty for the embedded demo
    const char* machine;
    const char* patch;
  };
  const Case cases[] = {
      {"", "pad", "Glass Pad"},
      {"", "bass", "Glide Bass"},
      {"", "lead", "Band Lead"},
      {"", "kick", "Sine Kick"},
      {"", "hats", "Noise Hat"},
      {"bassline.vsong", "acid", "Acid Bass"},
      {"chords.vsong", "strings", "Slow Strings"},
  };
  const Song demo = parseSong(demoSongText(), demoSongName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    const Patch* patch = findPatch(c.patch);
    ASSERT_NE(patch, nullptr);
    if (*c.song == '\0') {
      EXPECT_EQ(machineNamed(demo, c.machine).values, patch->values);
      continue;
    }
    // The demo rows come first in the table, so they have been compared by the time this ends the
    // test.
    if (sourceDir().empty()) GTEST_SKIP() << "VORN_SOURCE_DIR is not set (ctest sets it)";
    const Song song = loadSong((sourceDir() / "examples" / c.song).string());
    EXPECT_EQ(machineNamed(song, c.machine).values, patch->values);
  }
}

}  // namespace
}  // namespace vorn
