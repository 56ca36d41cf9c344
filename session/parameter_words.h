// The words around the parameter table: a "Name value" line checked against it (shared by the
// song reader and the patch reader, so both refuse the same things with the same messages), and
// what a person reads in a plugin host: each global's title and section, its values as text, and
// typed text read back as a value.
#pragma once

#include <optional>
#include <span>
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

// A global parameter as people read it: its title in words and the section of the instrument it
// belongs to (empty for Touch, which moves both oscillators). Symbols stay the machine's names.
struct ParameterTitle {
  std::string_view symbol;   // the machine's name, "Osc2DblPitchLin"
  std::string_view title;    // "Oscillator 2 double pitch, linear"
  std::string_view section;  // one of parameterSections(), or empty
};

// The sections in the order a host lists them.
std::span<const std::string_view> parameterSections() noexcept;
// The title of the global parameter with that symbol, or null.
const ParameterTitle* parameterTitle(std::string_view symbol) noexcept;
// Every title, in the machine's table order.
std::span<const ParameterTitle> parameterTitles() noexcept;

// The text a person reads for a raw value: the machine's own display text with its unit, a word
// for the LFO wave choices, else the number itself. Host thread: the machine's texts share one
// buffer.
std::string valueText(const ParameterSlot& slot, int value);
// The raw value a typed text means: a value's text itself (ASCII case and surrounding spaces
// ignored), or a number in the text's unit ("250", "250 ms", "-6 dB") taken to the value whose
// text lies nearest, clamped to the range. Parameters without a unit read the raw number. Empty
// when the text holds no number.
std::optional<int> valueOfText(const ParameterSlot& slot, std::string_view text);

}  // namespace vorn
