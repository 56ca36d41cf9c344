// Line and word splitting of song files, number reading and error messages.
#include "cli/song/song_lexer.h"

#include "cli/input_error.h"
#include "session/parameter_words.h"

namespace vorn {
namespace {

// Turns song text into lines of words that remember where they stood, so that a fault can be
// reported by line and column. SongLexer::next takes one line at a time off the front of the
// remaining text, counts it and splits it, skipping lines without words; arity and whole then
// check the line it gave and throw through fail. Tokens are views into the caller's text, which
// must outlive them.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<Token> splitWords(std::string_view line) {
  std::vector<Token> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    const std::size_t start = i;
    // A bar also ends the word before it, so "a|b" gives a, | and b at columns 1, 2 and 3.
    if (line[i] == '|') {
      ++i;
    } else {
      while (i < line.size() && !isBlank(line[i]) && line[i] != '|') ++i;
    }
    words.push_back(Token{line.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return words;
}

}  // namespace

SongLexer::SongLexer(std::string_view text, std::string source)
    : rest_(text), source_(std::move(source)) {
  // Editors on some systems start UTF-8 files with a byte-order mark: not part of line 1.
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (rest_.substr(0, byteOrderMark.size()) == byteOrderMark)
    rest_.remove_prefix(byteOrderMark.size());
}

bool SongLexer::next(SourceLine& line) {
  while (!rest_.empty()) {
    const std::size_t newline = rest_.find('\n');
    const std::string_view text = rest_.substr(0, newline);
    rest_ = newline == std::string_view::npos ? std::string_view{} : rest_.substr(newline + 1);
    // Counted before the test for words, so that blank and comment lines keep the numbering true.
    ++lineNumber_;
    std::vector<Token> words = splitWords(text);
    if (words.empty()) continue;
    // A comment cuts the line: its end is just after the last word before the comment.
    const Token& last = words.back();
    // Taken before words is moved away below. A last word of 3 bytes at column 5 gives 8.
    const int end = last.column + static_cast<int>(last.text.size());
    line = SourceLine{lineNumber_, std::move(words), end};
    return true;
  }
  return false;
}

void SongLexer::fail(int line, int column, std::string_view found,
                     std::string_view expected) const {
  throw InputError(source_ + ":" + std::to_string(line) + ":" + std::to_string(column) +
                   ": found " + std::string(found) + ", expected " + std::string(expected));
}

void SongLexer::fail(const SourceLine& line, const Token& at, std::string_view expected) const {
  fail(line.number, at.column, quoted(at.text), expected);
}

void SongLexer::failAtEnd(const SourceLine& line, std::string_view expected) const {
  fail(line.number, line.endColumn, "end of line", expected);
}

// Too few words are reported just after the last one, too many at the first extra one.
void SongLexer::arity(const SourceLine& line, std::size_t count, std::string_view missing) const {
  if (line.tokens.size() < count) failAtEnd(line, missing);
  if (line.tokens.size() > count) fail(line, line.tokens[count], "end of line");
}

int SongLexer::whole(const SourceLine& line, const Token& at, long long low, long long high,
                     const std::string& what) const {
  const std::optional<long long> value = parseWhole(at.text);
  const std::string range = what + " in " + std::to_string(low) + ".." + std::to_string(high);
  if (!value) fail(line, at, "a whole number: " + range);
  if (*value < low || *value > high) fail(line, at, range);
  // The cast loses nothing as long as the caller's low..high fits in an int.
  return static_cast<int>(*value);
}

// offset may equal the token's length, which gives an empty text, but must not exceed it. Offset 2
// of "b*2" at column 12 gives "2" at column 14.
Token tokenTail(const Token& token, std::size_t offset) noexcept {
  return Token{token.text.substr(offset), token.column + static_cast<int>(offset)};
}

std::string quoted(std::string_view text) { return quotedWord(text); }

std::optional<long long> parseWhole(std::string_view text) noexcept { return wholeNumber(text); }

std::optional<Decimal> parseDecimal(std::string_view text) noexcept {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // A sign is refused here because parseWhole accepts a minus, while the decimals below are added
  // without regard to sign.
  if (whole.empty() || whole.front() == '-' || whole.front() == '+' || fraction.size() > 3)
    return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  const std::optional<long long> integer = parseWhole(whole);
  // With at most three decimals, this bound keeps the numerator at 1000000999 or less.
  if (!integer || *integer > 1000000) return std::nullopt;
  Decimal result{*integer, 1};
  // "87.5" starts as 87/1 and becomes 875/10.
  for (const char digit : fraction) {
    if (digit < '0' || digit > '9') return std::nullopt;
    result.numerator = result.numerator * 10 + (digit - '0');
    result.denominator *= 10;
  }
  return result;
}

}  // namespace vorn
