// Lines and words of a song file, with their positions, and the one shape of error message:
// "file:line:column: found ..., expected ...".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct Token {
  std::string_view text;
  int column = 1;  // 1-based, in bytes
};

struct SourceLine {
  int number = 0;  // 1-based
  std::vector<Token> tokens;
  int endColumn = 1;  // column just after the last character, for "found end of line"
};

// Splits text into lines (LF or CRLF) and each line into words separated by blanks. A '|' is a
// word of its own wherever it stands; a word that begins with '#' starts a comment, which runs
// to the end of the line ("C#4" is a note, "# C#4" a comment).
class SongLexer {
 public:
  SongLexer(std::string_view text, std::string source);

  // The next line that holds at least one word; false at the end of the text.
  bool next(SourceLine& line);
  int lastLineNumber() const noexcept { return lineNumber_; }
  const std::string& source() const noexcept { return source_; }

  // Throws InputError "source:line:column: found <found>, expected <expected>".
  [[noreturn]] void fail(int line, int column, std::string_view found,
                         std::string_view expected) const;
  [[noreturn]] void fail(const SourceLine& line, const Token& at, std::string_view expected) const;
  // "found end of line" just after the line's last word.
  [[noreturn]] void failAtEnd(const SourceLine& line, std::string_view expected) const;

  // Fails unless line has exactly count words; missing names what the first absent word is.
  void arity(const SourceLine& line, std::size_t count, std::string_view missing) const;
  // The whole number at, which must lie in low..high; what names it in the message.
  int whole(const SourceLine& line, const Token& at, long long low, long long high,
            const std::string& what) const;

 private:
  std::string_view rest_;
  std::string source_;
  int lineNumber_ = 0;
};

// The part of token from offset on, with its column.
Token tokenTail(const Token& token, std::size_t offset) noexcept;

// 'text' with quotes, for messages.
std::string quoted(std::string_view text);

// A whole decimal number ("-12", "300"); empty for anything else or on overflow.
std::optional<long long> parseWhole(std::string_view text) noexcept;

// A positive decimal number with at most three decimals ("124", "87.5") as numerator over a
// power of ten; empty for anything else.
struct Decimal {
  long long numerator = 0;
  long long denominator = 1;
};
std::optional<Decimal> parseDecimal(std::string_view text) noexcept;

}  // namespace vorn
