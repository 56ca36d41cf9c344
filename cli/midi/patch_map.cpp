// Program map files.
#include "cli/midi/patch_map.h"

#include <deque>
#include <filesystem>

#include "cli/input_error.h"
#include "cli/patch_choice.h"
#include "cli/song/song_lexer.h"

namespace vorn {
namespace {

// A program or key number: 0..127 as MIDI counts them.
constexpr int highestNumber = 127;

// The words from first on as one piece of the line (blanks kept as written), without quotes.
std::string patchWords(const SourceLine& line, std::size_t first) {
  const Token& from = line.tokens[first];
  const Token& to = line.tokens.back();
  std::string_view text(from.text.data(), static_cast<std::size_t>(to.text.data() + to.text.size() -
                                                                   from.text.data()));
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  return std::string(text);
}

// A patch name, else a .vpatch path relative to the map's folder.
const Patch* entryPatch(const std::string& words, const std::string& source) {
  const std::filesystem::path path(words);
  if (path.extension() != ".vpatch" || path.is_absolute()) return lastingPatchNamed(words);
  return lastingPatchNamed((std::filesystem::path(source).parent_path() / path).string());
}

}  // namespace

GmPatchMap parsePatchMap(std::string_view text, const std::string& source) {
  SongLexer lexer(text, source);
  GmPatchMap map;
  SourceLine line;
  while (lexer.next(line)) {
    const Token& kind = line.tokens[0];
    const bool program = kind.text == "program";
    if (!program && kind.text != "drum") lexer.fail(line, kind, "program or drum");
    const char* what = program ? "a program number" : "a drum key";
    if (line.tokens.size() < 2) lexer.failAtEnd(line, what);
    const int number = lexer.whole(line, line.tokens[1], 0, highestNumber, what);
    if (line.tokens.size() < 3)
      lexer.failAtEnd(line, "a patch name as 'vorn patches' lists it, or a .vpatch file");
    std::map<int, const Patch*>& entries = program ? map.programs : map.drums;
    if (entries.count(number) != 0) lexer.fail(line, line.tokens[1], "each number once");
    try {
      entries[number] = entryPatch(patchWords(line, 2), source);
    } catch (const InputError& e) {
      throw InputError(source + ":" + std::to_string(line.number) + ":" +
                       std::to_string(line.tokens[2].column) + ": " + e.what());
    }
  }
  return map;
}

const GmPatchMap* lastingPatchMap(const std::string& path) {
  std::string text;
  try {
    text = readPatchText(path);
  } catch (const PatchError& e) {
    throw InputError(e.what());
  }
  // A deque keeps its elements where they are; one command reads one map.
  static std::deque<GmPatchMap> maps;
  return &maps.emplace_back(parsePatchMap(text, path));
}

}  // namespace vorn
