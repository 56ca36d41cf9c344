// The words of a "Name value" line, checked against the parameter table: shared by the song
// reader and the patch reader, so both refuse the same things with the same messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/parameter_layout.h"

namespace vorn {

// Why a word was refused, as the two halves of "found <found>, expected <expected>".
struct WordProblem {
  std::string found;
  std::string expected;
};

// The global parameter named word (exact, case-sensitive). Otherwise a problem naming the
// nearest parameter as a hint, or saying that a track parameter cannot be set there.
// trackHint completes "expected a global parameter (...)" for track parameter names.
struct GlobalLookup {
  const ParameterSlot* slot = nullptr;
  std::optional<WordProblem> problem;
};
GlobalLookup findGlobalWord(const ParameterLayout& layout, std::string_view word,
                            std::string_view trackHint);

// The raw value in word, a whole number inside slot's range (never clamped).
struct ValueLookup {
  int value = 0;
  std::optional<WordProblem> problem;
};
ValueLookup parameterValueWord(const ParameterSlot& slot, std::string_view word);

// A whole decimal number ("-12", "300"); empty for anything else or on overflow.
std::optional<long long> wholeNumber(std::string_view text) noexcept;

// 'text' with quotes, for messages; bytes outside printable ASCII escaped, long text cut short.
std::string quotedWord(std::string_view text);

}  // namespace vorn
