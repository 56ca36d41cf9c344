// The embedded text of examples/demo.vsong (generated as a raw string literal by the build).
#include "cli/song/demo_song.h"

namespace vorn {
namespace {

constexpr char text[] =
#include "demo_song.inc"
    ;

}  // namespace

std::string_view demoSongText() noexcept { return {text, sizeof text - 1}; }

}  // namespace vorn
