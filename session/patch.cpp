// The patch text format: "Name value" lines as in a song's machine block, and three lines of
// text that name and describe the sound.
#include "session/patch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "session/parameter_words.h"

namespace vorn {
namespace {

// Longest name: short enough for a preset menu, and what `vorn patches` lines up.
constexpr std::size_t longestName = 24;

// The text is a view into the line being read, so that line's storage must outlive the word. The
// column serves error messages: in "Osc1Mix 20000" the words start at columns 1 and 9.
struct Word {
  std::string_view text;
  int column = 1;  // 1-based, in bytes
};

// '\r' counts as blank so that a line ending in "\r\n" leaves no stray byte on its last word.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line up to a word that begins with '#'.
std::vector<Word> splitWords(std::string_view line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    // Tested only where a word starts, so "C#4" stays one word while "C #4" ends after "C".
    if (line[i] == '#') break;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    words.push_back(Word{line.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return words;
}

// Reads one text in a single pass. The first failure throws, so a half-filled patch never gets
// out. The reader holds a view of the text and a reference to source, so both must outlive it.
class PatchReader {
 public:
  PatchReader(std::string_view text, const std::string& source) : rest_(text), source_(source) {
    // Starting from the defaults gives a value to parameters that no line names; set_ runs
    // parallel to the values and records which ones a line has named.
    patch_.values = defaultGlobalValues();
    set_.assign(patch_.values.size(), false);
  }

  // Good for one call, since it consumes rest_ and moves the patch out.
  Patch read() {
    while (!rest_.empty()) {
      const std::size_t newline = rest_.find('\n');
      const std::string_view text = rest_.substr(0, newline);
      // A last line without a newline takes everything left, and a text that ends in a newline
      // yields no extra empty line.
      rest_ = newline == std::string_view::npos ? std::string_view{} : rest_.substr(newline + 1);
      // Blank and comment-only lines count too, so that reported line numbers match the text.
      ++line_;
      const std::vector<Word> words = splitWords(text);
      if (!words.empty()) readLine(words);
    }
    requireText(name_, "a 'name' line");
    requireText(family_, "a 'family' line");
    requireText(description_, "a 'description' line");
    return std::move(patch_);
  }

 private:
  [[noreturn]] void fail(int column, std::string_view found, std::string_view expected) const {
    throw PatchError(source_ + ":" + std::to_string(line_) + ":" + std::to_string(column) +
                     ": found " + std::string(found) + ", expected " + std::string(expected));
  }

  void requireText(bool seen, std::string_view expected) {
    if (!seen) {
      ++line_;
      fail(1, "end of file", expected);
    }
  }

  void readLine(const std::vector<Word>& words) {
    const std::string_view first = words[0].text;
    if (first == "name")
      text(words, name_, patch_.name);
    else if (first == "family")
      text(words, family_, patch_.family);
    else if (first == "description")
      text(words, description_, patch_.description);
    else
      parameter(words);
  }

  // The rest of the line after the keyword, single-spaced.
  void text(const std::vector<Word>& words, bool& seen, std::string& into) {
    if (seen)
      fail(words[0].column, quotedWord(words[0].text),
           "one '" + std::string(words[0].text) + "' line only");
    // A keyword followed by nothing but a comment also ends here; past this check words[1] exists.
    if (words.size() < 2)
      fail(endColumn(words), "end of line", "text after " + quotedWord(words[0].text));
    seen = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (i > 1) into += ' ';
      into += words[i].text;
    }
    // Comparing addresses picks out the name, the only one of the three texts with limits. The
    // check runs on the joined text, so the single spaces count towards the 24 characters.
    if (&into == &patch_.name) checkName(words[1]);
  }

  void checkName(const Word& at) const {
    for (const char c : patch_.name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F || c == '"')
        fail(at.column, quotedWord(patch_.name), "a name of printable ASCII without '\"'");
    }
    if (patch_.name.size() > longestName)
      fail(at.column, quotedWord(patch_.name), "a name of at most 24 characters");
  }

  void parameter(const std::vector<Word>& words) {
    const GlobalLookup found =
        findGlobalWord(ParameterLayout::linked(), words[0].text, "a patch holds no notes");
    if (found.problem) fail(words[0].column, found.problem->found, found.problem->expected);
    if (words.size() < 2)
      fail(endColumn(words), "end of line", "a raw value for " + quotedWord(words[0].text));
    if (words.size() > 2) fail(words[2].column, quotedWord(words[2].text), "end of line");
    const auto index = static_cast<std::size_t>(found.slot->index);
    // A flag rather than a comparison with the default, so that a repeat is caught even when the
    // first line gave the default value.
    if (set_[index])
      fail(words[0].column, "a second " + quotedWord(words[0].text), "each parameter once");
    const ValueLookup value = parameterValueWord(*found.slot, words[1].text);
    if (value.problem) fail(words[1].column, value.problem->found, value.problem->expected);
    patch_.values[index] = value.value;
    set_[index] = true;
  }

  // The column just past the last word, where the missing text belongs: "Osc1Mix" alone gives 1 +
  // 7 = 8. The list must not be empty.
  static int endColumn(const std::vector<Word>& words) noexcept {
    return words.back().column + static_cast<int>(words.back().text.size());
  }

  std::string_view rest_;
  const std::string& source_;
  int line_ = 0;
  Patch patch_;
  std::vector<bool> set_;
  bool name_ = false;
  bool family_ = false;
  bool description_ = false;
};

std::string tooLong() {
  return "it is longer than " + std::to_string(maxPatchBytes >> 10) +
         " KiB, far more than a patch needs";
}

}  // namespace

Patch parsePatch(std::string_view text, const std::string& source) {
  return PatchReader(text, source).read();
}

std::string readPatchText(const std::string& path) {
  const auto refuse = [&path](const std::string& reason) {
    throw PatchError("cannot read '" + path + "': " + reason);
  };
  // Only a regular file is opened: a FIFO would block the open, a device (a link to /dev/zero)
  // would never end, a folder reads as a stream error.
  std::error_code error;
  // The error_code overloads report failure without throwing, so that refuse can turn it into a
  // PatchError. Links are followed, so a link to a regular file is accepted.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) refuse(error.message());
  if (std::filesystem::is_directory(status)) refuse("it is a folder, not a patch file");
  if (!std::filesystem::is_regular_file(status)) refuse("it is not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) refuse(error.message());
  if (size > maxPatchBytes) refuse(tooLong());
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(std::strerror(errno));
  // Read one byte past the limit: a file that grew since its size was taken is still refused.
  std::string text(maxPatchBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
  // badbit means that the read itself failed.
  if (in.bad()) refuse(std::strerror(errno));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > maxPatchBytes) refuse(tooLong());
  return text;
}

Patch readPatchFile(const std::string& path) { return parsePatch(readPatchText(path), path); }

std::string patchSlug(std::string_view name) {
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // isalnum and tolower need a value in unsigned char range, hence the cast. Runs of other
    // characters are not merged: "Lead 2 !" becomes "lead-2--".
    text += std::isalnum(byte) ? static_cast<char>(std::tolower(byte)) : '-';
  }
  return text;
}

std::vector<int> defaultGlobalValues() {
  std::vector<int> values;
  for (const ParameterSlot& slot : ParameterLayout::linked().globals())
    values.push_back(slot.info->defaultValue);
  return values;
}

std::string patchText(const Patch& patch) {
  std::string text = "name " + patch.name + "\nfamily " + patch.family + "\ndescription " +
                     patch.description + "\n";
  for (const ParameterSlot& slot : ParameterLayout::linked().globals()) {
    // The index is not checked, so patch.values must hold one value per global parameter.
    const int value = patch.values[static_cast<std::size_t>(slot.index)];
    // Leaving defaults out loses nothing, because the parser starts from them.
    if (value != slot.info->defaultValue)
      text += std::string(slot.name()) + ' ' + std::to_string(value) + '\n';
  }
  return text;
}

bool samePatchName(std::string_view a, std::string_view b) noexcept {
  // Equal lengths let one index serve both views in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace vorn
