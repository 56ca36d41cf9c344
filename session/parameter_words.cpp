// Parameter names and raw values read from text.
#include "session/parameter_words.h"

#include <charconv>
#include <cstdio>

namespace vorn {

// Turns words of text into a parameter slot or a number, and returns a refusal as a WordProblem
// instead of throwing. A name is looked up among the globals first, and the whole table is
// searched only to explain a failure. A value must parse completely before its range is checked.
// Refused words pass through quotedWord, which keeps the messages printable.
GlobalLookup findGlobalWord(const ParameterLayout& layout, std::string_view word,
                            std::string_view trackHint) {
  if (const ParameterSlot* slot = layout.findGlobal(word)) return {slot, std::nullopt};
  const std::string_view nearest = layout.nearestName(word);
  // The hint search covers track parameters too, so an exact match after the global lookup failed
  // means that the word names a track parameter.
  if (nearest == word) {
    return {nullptr, WordProblem{"track parameter " + quotedWord(word),
                                 "a global parameter (" + std::string(trackHint) + ")"}};
  }
  return {nullptr, WordProblem{"unknown parameter " + quotedWord(word),
                               "a parameter name as 'vorn params' lists it (did you mean " +
                                   quotedWord(nearest) + "?)"}};
}

ValueLookup parameterValueWord(const ParameterSlot& slot, std::string_view word) {
  const std::string range = "a value of " + std::string(slot.name()) + " in " +
                            std::to_string(slot.info->minValue) + ".." +
                            std::to_string(slot.info->maxValue);
  const std::optional<long long> value = wholeNumber(word);
  if (!value) return {0, WordProblem{quotedWord(word), "a whole number: " + range}};
  // Compared as long long before the cast, so that 5000000000 is refused rather than narrowed to
  // some int.
  if (*value < slot.info->minValue || *value > slot.info->maxValue)
    return {0, WordProblem{quotedWord(word), range}};
  return {static_cast<int>(*value), std::nullopt};
}

std::optional<long long> wholeNumber(std::string_view text) noexcept {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // stop != end refuses trailing characters, as in "12a"; from_chars also takes no leading '+' or
  // blank.
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

std::string quotedWord(std::string_view text) {
  // Binary junk (a file that is no text at all) is shown escaped and cut short.
  constexpr std::size_t longest = 40;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  // The limit counts input bytes, not shown characters: 40 escaped bytes take 160.
  if (text.size() > longest) shown += "...";
  return "'" + shown + "'";
}

}  // namespace vorn
