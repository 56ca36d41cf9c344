// Factory patches and patch files named by a song.
#include "cli/song/song_patch.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli/input_error.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

// Resolves the patch clause of a machine line to parameter values. songPatchValues takes the name
// as written, tries the factory patches first and falls back to a .vpatch file only for an
// unquoted name. When neither fits, patchNameHint adds the closest factory name to the message.
bool endsWith(std::string_view text, std::string_view end) noexcept {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The words from first on as one piece of the line (blanks kept as written).
std::string_view span(const SourceLine& line, std::size_t first) noexcept {
  // Both words must view the same text: the distance between their pointers is what brings in the
  // blanks between them.
  const Token& from = line.tokens[first];
  const Token& to = line.tokens.back();
  return {from.text.data(),
          static_cast<std::size_t>(to.text.data() + to.text.size() - from.text.data())};
}

}  // namespace

std::string patchNameHint(std::string_view name) {
  const Patch* nearest = nullptr;
  std::size_t best = static_cast<std::size_t>(-1);
  for (const Patch& patch : factoryPatches()) {
    const std::size_t d = nameDistance(name, patch.name);
    // Strictly less, so the first of equally near names wins.
    if (d < best) {
      best = d;
      nearest = &patch;
    }
  }
  // The limit grows with the factory name: 8 letters allow a distance of 2, 12 letters allow 4.
  if (nearest == nullptr || best > std::max<std::size_t>(2, nearest->name.size() / 3)) return {};
  return " (did you mean '" + nearest->name + "'?)";
}

std::vector<int> songPatchValues(const SongLexer& lexer, const SourceLine& line,
                                 std::size_t first) {
  if (line.tokens.size() <= first + 1)
    lexer.failAtEnd(line, "a patch name as 'vorn patches' lists it, or a .vpatch file");
  const Token& at = line.tokens[first + 1];
  std::string_view name = span(line, first + 1);
  // The size test keeps a lone quote character from counting as both opening and closing quote.
  const bool inQuotes = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (inQuotes) {
    name = name.substr(1, name.size() - 2);
  } else if (line.tokens.size() > first + 2) {
    lexer.fail(line, line.tokens[first + 2],
               "end of line (a patch name with blanks goes in double quotes)");
  }
  if (const Patch* patch = findPatch(name)) return patch->values;
  if (inQuotes || !endsWith(name, ".vpatch")) {
    lexer.fail(
        line.number, at.column, "unknown patch " + quoted(name),
        "a patch name as 'vorn patches' lists it" + patchNameHint(name) + ", or a .vpatch file");
  }
  std::filesystem::path path(name);
  // With the song "songs/a.vsong", "sounds/my.vpatch" becomes "songs/sounds/my.vpatch"; an
  // absolute path is used as given.
  if (path.is_relative()) path = std::filesystem::path(lexer.source()).parent_path() / path;
  try {
    return readPatchFile(path.string()).values;
  } catch (const PatchError& e) {
    // Converted with its text unchanged, so that a bad patch file reaches the caller as the same
    // exception type as a bad song.
    throw InputError(e.what());
  }
}

}  // namespace vorn
