// The song reader: one pass over the lines, the header and the blocks checked as they come, the
// play sequence expanded into rows at the end.
#include "cli/song_format.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "cli/pattern_row.h"
#include "cli/song_lexer.h"
#include "cli/song_patch.h"

namespace vorn {
namespace {

// Builds a song from text in one pass and expands the play sequence only at the end. parse pulls
// lines from the lexer and sends each to the handler of the open block, or to topLevel when none
// is open; the start handlers open a block and its "end" closes it. Machines go straight into the
// song, while patterns and sequence entries are kept aside until finish has checked that nothing
// is missing and writes the rows. Names are resolved as they are read, so machines must come
// before patterns, and a pattern before the sequence line that plays it.
constexpr int maxMachineTracks = 20;
constexpr int maxRepeats = 9999;
// The message in tempoLine spells this limit out as text, so the two must change together.
constexpr long long maxTempo = 1000;  // beats per minute
constexpr int maxTicksPerBeat = 96;
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 192000;
constexpr std::size_t maxRows = 10'000'000;  // about 35 hours at 8 ticks per second

struct Pattern {
  std::string name;
  std::vector<Column> columns;
  std::vector<PatternRow> rows;
};

struct SequenceEntry {
  // An index into patterns_, not a pointer: patterns may follow a sequence line, and the vector
  // can move its elements as it grows.
  std::size_t pattern = 0;
  int repeats = 1;
};

// Keeps '*' out of names, which sequenceLine relies on to find the repeat count. "_a-1" is a name;
// "2nd" and an empty text are not.
bool isName(std::string_view text) noexcept {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Serves one text only: parse moves the song out, and the members keep what was read until then.
class SongParser {
 public:
  SongParser(std::string_view text, const std::string& source)
      : lexer_(text, source), rows_(lexer_, song_.machines) {
    song_.source = source;
  }

  Song parse() {
    SourceLine line;
    while (lexer_.next(line)) {
      if (block_ == Block::machine) machineLine(line);
      else if (block_ == Block::pattern) patternLine(line);
      else topLevel(line);
    }
    finish();
    return std::move(song_);
  }

 private:
  // Blocks do not nest. While one is open, its handler gets each line, so a header word such as
  // "tempo" has no header meaning there.
  enum class Block { none, machine, pattern };

  void topLevel(const SourceLine& line) {
    const std::string_view word = line.tokens[0].text;
    if (word == "tempo") tempoLine(line);
    else if (word == "ticks-per-beat") ticksPerBeatLine(line);
    else if (word == "sample-rate") sampleRateLine(line);
    else if (word == "machine") machineStart(line);
    else if (word == "pattern") patternStart(line);
    else if (word == "sequence") sequenceLine(line);
    else
      lexer_.fail(line, line.tokens[0],
                  "tempo, ticks-per-beat, sample-rate, machine, pattern or sequence");
  }

  // seen is the caller's proof that such a line was already accepted; the error points at the
  // repeated keyword.
  void once(const SourceLine& line, bool seen) const {
    if (seen) {
      lexer_.fail(line, line.tokens[0],
                  "one '" + std::string(line.tokens[0].text) + "' line only");
    }
  }

  void tempoLine(const SourceLine& line) {
    once(line, tempo_.has_value());
    lexer_.arity(line, 2, "the tempo in beats per minute");
    const std::optional<Decimal> value = parseDecimal(line.tokens[1].text);
    // Zero is refused here because parseDecimal lets it through. The upper limit is compared
    // without division: 1000.5 is 10005/10, and 10005 > 1000 * 10 fails, while 1000.0 passes.
    if (!value || value->numerator == 0 || value->numerator > maxTempo * value->denominator) {
      lexer_.fail(line, line.tokens[1],
                  "beats per minute above 0 and up to 1000 (at most three decimals)");
    }
    tempo_ = value;
  }

  void ticksPerBeatLine(const SourceLine& line) {
    once(line, ticksPerBeat_.has_value());
    lexer_.arity(line, 2, "the number of ticks per beat");
    ticksPerBeat_ = lexer_.whole(line, line.tokens[1], 1, maxTicksPerBeat, "ticks per beat");
  }

  void sampleRateLine(const SourceLine& line) {
    // An accepted rate is at least 8000, so a nonzero field shows that the line was already read.
    once(line, song_.sampleRate != 0);
    lexer_.arity(line, 2, "the sample rate in Hz");
    song_.sampleRate =
        lexer_.whole(line, line.tokens[1], minSampleRate, maxSampleRate, "a sample rate");
  }

  void checkNewName(const SourceLine& line, const Token& at, bool taken) const {
    if (!isName(at.text)) lexer_.fail(line, at, "a name (letters, digits, '_' and '-')");
    if (taken) lexer_.fail(line, at, "a name not used before");
  }

  void machineStart(const SourceLine& line) {
    if (!patterns_.empty()) lexer_.fail(line, line.tokens[0], "machines before the patterns");
    // A patch name may span several words, so the fixed word count is checked only without a patch
    // clause; songPatchValues checks the rest of the line otherwise.
    const bool patch = line.tokens.size() > 3 && line.tokens[3].text == "patch";
    if (!patch) {
      lexer_.arity(line, 3,
                   line.tokens.size() < 2 ? "a machine name" : "the machine's track count");
    }
    // Looked up before the machine is added below, or the new name would find itself.
    checkNewName(line, line.tokens[1], rows_.findMachine(line.tokens[1].text).has_value());
    const int tracks = lexer_.whole(line, line.tokens[2], 1, maxMachineTracks, "a track count");
    song_.machines.push_back(defaultMachine(std::string(line.tokens[1].text), tracks));
    // Replaces the default values as a whole. The lines of the block come later and so override
    // single values of the patch.
    if (patch) song_.machines.back().values = songPatchValues(lexer_, line, 3);
    block_ = Block::machine;
  }

  // "Name value" inside a machine block, or its "end".
  void machineLine(const SourceLine& line) {
    if (line.tokens[0].text == "end") {
      // The line holds at least the word "end", so only words after it can fail here.
      lexer_.arity(line, 1, "");
      block_ = Block::none;
      return;
    }
    lexer_.arity(line, 2, "a raw value for " + quoted(line.tokens[0].text));
    // The slot found for the name gives both the place to store the value and the rules
    // parameterValue reads it by.
    const ParameterSlot& slot = rows_.globalParameter(line, line.tokens[0]);
    song_.machines.back().values[static_cast<std::size_t>(slot.index)] =
        rows_.parameterValue(line, line.tokens[1], slot);
  }

  std::optional<std::size_t> findPattern(std::string_view name) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (patterns_[i].name == name) return i;
    return std::nullopt;
  }

  void patternStart(const SourceLine& line) {
    if (song_.machines.empty()) lexer_.fail(line, line.tokens[0], "a machine before patterns");
    lexer_.arity(line, 2, "a pattern name");
    checkNewName(line, line.tokens[1], findPattern(line.tokens[1].text).has_value());
    patterns_.push_back(Pattern{std::string(line.tokens[1].text), {}, {}});
    block_ = Block::pattern;
  }

  void patternLine(const SourceLine& line) {
    // The open pattern is the last one, since patternStart adds it and no other can start before
    // its "end".
    Pattern& pattern = patterns_.back();
    const std::string_view word = line.tokens[0].text;
    if (word == "end") {
      lexer_.arity(line, 1, "");
      if (pattern.rows.empty()) lexer_.fail(line, line.tokens[0], "at least one row");
      block_ = Block::none;
    } else if (word == "columns") {
      // An accepted "columns" line adds at least one column, so a filled list also means that the
      // line was seen.
      if (!pattern.rows.empty() || !pattern.columns.empty())
        lexer_.fail(line, line.tokens[0], "'columns' once, before the first row");
      columnsLine(line, pattern);
    } else {
      // Anything but "end" and "columns" is read as a row, against the columns known so far.
      pattern.rows.push_back(rows_.row(line, pattern.columns));
    }
  }

  void columnsLine(const SourceLine& line, Pattern& pattern) const {
    if (line.tokens.size() < 2) lexer_.failAtEnd(line, "columns like bass.1 lead.2");
    for (std::size_t i = 1; i < line.tokens.size(); ++i) {
      const Column column = rows_.column(line, line.tokens[i]);
      for (const Column& c : pattern.columns) {
        // Compares the resolved machine and track, not the spelling. Columns are added one by one,
        // so this also catches a repeat within the same line.
        if (c.machine == column.machine && c.track == column.track)
          lexer_.fail(line, line.tokens[i], "each column once");
      }
      pattern.columns.push_back(column);
    }
  }

  // "sequence a b*2 ...": patterns in play order, each with a repeat count.
  void sequenceLine(const SourceLine& line) {
    if (line.tokens.size() < 2) lexer_.failAtEnd(line, "pattern names");
    for (std::size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& at = line.tokens[i];
      // "b*2" splits into the name b and the count 2. Without a star, find gives npos, substr
      // keeps the whole word and the count stays 1.
      const std::size_t star = at.text.find('*');
      const std::string_view name = at.text.substr(0, star);
      const std::optional<std::size_t> pattern = findPattern(name);
      if (!pattern) {
        lexer_.fail(line.number, at.column, "unknown pattern " + quoted(name),
                    "the name of a pattern defined above");
      }
      int repeats = 1;
      if (star != std::string_view::npos)
        repeats = lexer_.whole(line, tokenTail(at, star + 1), 1, maxRepeats, "a repeat count");
      // Appended, so several sequence lines play one after another.
      sequence_.push_back(SequenceEntry{*pattern, repeats});
    }
  }

  void checkComplete() const {
    // Faults of the whole file are placed at column 1 of the line after the last one read.
    const int end = lexer_.lastLineNumber() + 1;
    // Open blocks are tested first: a forgotten "end" swallows the lines after it, and a message
    // about a missing tempo or sequence would mislead.
    if (block_ == Block::machine)
      lexer_.fail(end, 1, "end of file", "'end' closing machine " + song_.machines.back().name);
    if (block_ == Block::pattern)
      lexer_.fail(end, 1, "end of file", "'end' closing pattern " + patterns_.back().name);
    if (!tempo_) lexer_.fail(end, 1, "end of file", "a 'tempo' line");
    if (!ticksPerBeat_) lexer_.fail(end, 1, "end of file", "a 'ticks-per-beat' line");
    if (song_.machines.empty()) lexer_.fail(end, 1, "end of file", "a machine");
    if (sequence_.empty()) lexer_.fail(end, 1, "end of file", "a 'sequence' line");
  }

  // Expands the sequence into the song's rows, all at the song's one tempo.
  void finish() {
    // Must come first, as the optionals below are read without a test of their own.
    checkComplete();
    song_.ticksPerBeat = *ticksPerBeat_;
    // The tempo is passed as a fraction of whole numbers, so 87.5 arrives as 875 over 10 without
    // rounding.
    const TickDuration duration =
        TickDuration::fromTempo(tempo_->numerator, tempo_->denominator, *ticksPerBeat_);
    // Counted before any row is stored, so an oversized sequence is refused before memory is
    // reserved. A pattern of 16 rows and one of 32 played twice give 16 + 64 = 80.
    std::size_t total = 0;
    for (const SequenceEntry& entry : sequence_)
      total += patterns_[entry.pattern].rows.size() * static_cast<std::size_t>(entry.repeats);
    if (total > maxRows) {
      lexer_.fail(lexer_.lastLineNumber() + 1, 1, "a sequence of " + std::to_string(total) +
                  " rows", "at most 10000000 rows");
    }
    song_.rows.reserve(total);
    for (const SequenceEntry& entry : sequence_) {
      for (int r = 0; r < entry.repeats; ++r)
        for (const PatternRow& row : patterns_[entry.pattern].rows)
          song_.rows.push_back(SongRow{duration, row.notes, row.changes});
    }
  }

  SongLexer lexer_;
  Song song_;
  // Declared after lexer_ and song_ because members are built in this order and its constructor is
  // handed both.
  RowReader rows_;
  Block block_ = Block::none;
  std::vector<Pattern> patterns_;
  std::vector<SequenceEntry> sequence_;
  std::optional<Decimal> tempo_;
  std::optional<int> ticksPerBeat_;
};

}  // namespace

// Builds a new parser for each call. text must stay alive until the call returns, since the lexer
// only views it.
Song parseSong(std::string_view text, const std::string& source) {
  return SongParser(text, source).parse();
}

}  // namespace vorn
