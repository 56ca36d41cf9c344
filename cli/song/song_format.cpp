// The song reader: one pass over the lines, the header and the blocks checked as they come. The
// patterns' rows are kept once each and the sequence as runs over them, never expanded: a song of
// ten million rows takes the memory of its text.
#include "cli/song/song_format.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "cli/song/pattern_row.h"
#include "cli/song/song_lexer.h"
#include "cli/song/song_patch.h"

namespace vorn {
namespace {

constexpr int maxMachineTracks = 20;
constexpr int maxRepeats = 9999;
constexpr int maxTicksPerBeat = 96;
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 192000;

// A pattern's rows are Song::rows[first] .. [first + count).
struct Pattern {
  std::string name;
  std::vector<Column> columns;
  // A position rather than a pointer, since Song::rows may reallocate while later patterns are
  // read.
  std::size_t first = 0;
  std::size_t count = 0;
};

// A tempo=BPM waiting for the ticks per beat: of a row, or of a run of the sequence.
struct PendingTempo {
  TempoWord word;
  bool inSequence = false;
  // The entry it points at may not exist yet when this is recorded; it is the one pushed next.
  std::size_t index = 0;  // into Song::rows or Song::play
};

// Leaving out '.', '=', '*' and '|' lets columns, changes, repeat counts and cells be split at
// those characters without cutting a name.
bool isName(std::string_view text) noexcept {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Reads a song line by line, with block_ deciding which method gets the next line: a machine or
// pattern line opens a block and its "end" returns to the top level. Rows and runs go straight
// into song_, while tempos wait in pending_ until finish() can turn them into tick lengths. A
// failure leaves through the lexer with the place in the text.
class SongParser {
 public:
  SongParser(std::string_view text, const std::string& source, SongLimits limits)
      : lexer_(text, source), rows_(lexer_, song_.machines), limits_(limits) {
    song_.source = source;
  }

  Song parse() {
    SourceLine line;
    // The line methods read tokens[0] without a check, so they count on next() giving only lines
    // that have at least one word.
    while (lexer_.next(line)) {
      if (block_ == Block::machine)
        machineLine(line);
      else if (block_ == Block::pattern)
        patternLine(line);
      else
        topLevel(line);
    }
    finish();
    // A member is not moved from implicitly, hence the explicit move; it empties the parser, so
    // parse() is for one call only.
    return std::move(song_);
  }

 private:
  enum class Block { none, machine, pattern };

  void topLevel(const SourceLine& line) {
    const std::string_view word = line.tokens[0].text;
    if (word == "tempo")
      tempoLine(line);
    else if (word == "ticks-per-beat")
      ticksPerBeatLine(line);
    else if (word == "sample-rate")
      sampleRateLine(line);
    else if (word == "machine")
      machineStart(line);
    else if (word == "pattern")
      patternStart(line);
    else if (word == "sequence")
      sequenceLine(line);
    else
      lexer_.fail(line, line.tokens[0],
                  "tempo, ticks-per-beat, sample-rate, machine, pattern or sequence");
  }

  // Call it before the new value is stored, as the stored value is what tells that the line was
  // seen.
  void once(const SourceLine& line, bool seen) const {
    if (seen) {
      lexer_.fail(line, line.tokens[0], "one '" + std::string(line.tokens[0].text) + "' line only");
    }
  }

  void tempoLine(const SourceLine& line) {
    once(line, tempo_.has_value());
    lexer_.arity(line, 2, "the tempo in beats per minute");
    // Kept as written, because the ticks-per-beat line it depends on may come later.
    tempo_ = rows_.tempoValue(line, line.tokens[1]);
  }

  void ticksPerBeatLine(const SourceLine& line) {
    once(line, ticksPerBeat_.has_value());
    lexer_.arity(line, 2, "the number of ticks per beat");
    ticksPerBeat_ = lexer_.whole(line, line.tokens[1], 1, maxTicksPerBeat, "ticks per beat");
  }

  void sampleRateLine(const SourceLine& line) {
    // 0 can stand for "not seen" because the lowest rate accepted is above it.
    once(line, song_.sampleRate != 0);
    lexer_.arity(line, 2, "the sample rate in Hz");
    song_.sampleRate =
        lexer_.whole(line, line.tokens[1], minSampleRate, maxSampleRate, "a sample rate");
  }

  void checkNewName(const SourceLine& line, const Token& at, bool taken) const {
    // The form is checked first, so a malformed name is reported as such and not as taken.
    if (!isName(at.text)) lexer_.fail(line, at, "a name (letters, digits, '_' and '-')");
    if (taken) lexer_.fail(line, at, "a name not used before");
  }

  void machineStart(const SourceLine& line) {
    // Rows are checked against the machine list as they are read, and with a single machine a
    // change may leave out its name. A machine added after such rows would make them ambiguous.
    if (!patterns_.empty()) lexer_.fail(line, line.tokens[0], "machines before the patterns");
    // "machine bass 2 patch ..." has the word at index 3; any other line is held to three words.
    const bool patch = line.tokens.size() > 3 && line.tokens[3].text == "patch";
    if (!patch) {
      lexer_.arity(line, 3,
                   line.tokens.size() < 2 ? "a machine name" : "the machine's track count");
    }
    checkNewName(line, line.tokens[1], rows_.findMachine(line.tokens[1].text).has_value());
    const int tracks = lexer_.whole(line, line.tokens[2], 1, maxMachineTracks, "a track count");
    song_.machines.push_back(defaultMachine(std::string(line.tokens[1].text), tracks));
    // The patch replaces the whole list of defaults, so it must hold one value per global
    // parameter: machineLine then overwrites single entries by index.
    if (patch) song_.machines.back().values = songPatchValues(lexer_, line, 3);
    block_ = Block::machine;
  }

  // "Name value" inside a machine block, "level dB", "pan P", or its "end".
  void machineLine(const SourceLine& line) {
    const std::string_view word = line.tokens[0].text;
    // "end", "level" and "pan" are recognised before the parameter table is searched.
    if (word == "end") {
      lexer_.arity(line, 1, "");
      block_ = Block::none;
      return;
    }
    if (word == "level" || word == "pan") {
      lexer_.arity(line, 2, word == "level" ? "a level in dB" : "a pan from -100 to 100");
      MachineSetup& machine = song_.machines.back();
      if (word == "level") {
        machine.level = rows_.mixValue(line, line.tokens[1], MixTarget::level);
      } else {
        machine.pan = rows_.mixValue(line, line.tokens[1], MixTarget::pan);
        // Set by any pan line, even "pan 0", so the song is then treated as stereo.
        song_.panned = true;
      }
      return;
    }
    lexer_.arity(line, 2, "a raw value for " + quoted(line.tokens[0].text));
    const ParameterSlot& slot = rows_.globalParameter(line, line.tokens[0]);
    // A parameter given twice keeps its last value, and one never named keeps its default or the
    // patch's value.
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
    // The pattern begins at the current end of the rows. Only one block is open at a time, so its
    // rows stay next to each other and first plus count describe them.
    patterns_.push_back(Pattern{std::string(line.tokens[1].text), {}, song_.rows.size(), 0});
    block_ = Block::pattern;
  }

  void patternLine(const SourceLine& line) {
    Pattern& pattern = patterns_.back();
    const std::string_view word = line.tokens[0].text;
    if (word == "end") {
      lexer_.arity(line, 1, "");
      // With empty patterns refused, every pattern named in a sequence adds at least one row.
      if (pattern.count == 0) lexer_.fail(line, line.tokens[0], "at least one row");
      block_ = Block::none;
    } else if (word == "columns") {
      // Rows already read were split by the old columns, so the columns cannot change after the
      // first of them.
      if (pattern.count != 0 || !pattern.columns.empty())
        lexer_.fail(line, line.tokens[0], "'columns' once, before the first row");
      columnsLine(line, pattern);
    } else {
      // This limits the rows stored, over all patterns together; sequenceLine applies the same
      // limit to the rows played.
      if (song_.rows.size() >= limits_.rows)
        lexer_.fail(line, line.tokens[0], "at most " + std::to_string(limits_.rows) + " rows");
      addRow(rows_.row(line, pattern.columns));
      ++pattern.count;
    }
  }

  void addRow(PatternRow&& row) {
    // The index is the size before the push below, which is where this row will land, so this must
    // come first.
    if (row.tempo) pending_.push_back(PendingTempo{*row.tempo, false, song_.rows.size()});
    for (const MixChange& change : row.mix)
      if (change.target == MixTarget::pan) song_.panned = true;
    // The tempo stays empty here and is filled in by finish().
    song_.rows.push_back(
        SongRow{std::move(row.notes), std::move(row.changes), std::move(row.mix), std::nullopt});
  }

  void columnsLine(const SourceLine& line, Pattern& pattern) const {
    if (line.tokens.size() < 2) lexer_.failAtEnd(line, "columns like bass.1 lead.2");
    for (std::size_t i = 1; i < line.tokens.size(); ++i) {
      const Column column = rows_.column(line, line.tokens[i]);
      // Two cells of one row must not write to the same track; different tracks of one machine are
      // fine.
      for (const Column& c : pattern.columns) {
        if (c.machine == column.machine && c.track == column.track)
          lexer_.fail(line, line.tokens[i], "each column once");
      }
      pattern.columns.push_back(column);
    }
  }

  // "sequence a b*2 tempo=140 c ...": patterns in play order, each with a repeat count, and
  // tempo changes between them.
  void sequenceLine(const SourceLine& line) {
    if (line.tokens.size() < 2) lexer_.failAtEnd(line, "pattern names");
    for (std::size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& at = line.tokens[i];
      // No pattern name can contain '=', so this prefix cannot hide a pattern.
      if (at.text.substr(0, 6) == "tempo=") {
        pending_.push_back(
            PendingTempo{rows_.tempoValue(line, tokenTail(at, 6)), true, song_.play.size()});
        // A run of no rows that only carries the tempo. It is pushed after the pending entry,
        // whose index is the size of play before the push.
        song_.play.push_back(PlaySpan{PlaySpan::idle, 0, 1, std::nullopt});
        continue;
      }
      const std::size_t star = at.text.find('*');
      // Without a star the position is npos, and substr then gives the whole word. For "b*2" the
      // name is "b" and the repeat count 2.
      const std::string_view name = at.text.substr(0, star);
      // Only patterns above this line are found. Several sequence lines are allowed, each adding
      // to the end of the play order.
      const std::optional<std::size_t> pattern = findPattern(name);
      if (!pattern) {
        lexer_.fail(line.number, at.column, "unknown pattern " + quoted(name),
                    "the name of a pattern defined above");
      }
      int repeats = 1;
      if (star != std::string_view::npos)
        repeats = lexer_.whole(line, tokenTail(at, star + 1), 1, maxRepeats, "a repeat count");
      const Pattern& p = patterns_[*pattern];
      // The count is multiplied in 64 bits and compared after every word, so the failure points at
      // the word that crosses the limit: 64 rows played twice add 128.
      playedRows_ += p.count * static_cast<std::uint64_t>(repeats);
      if (playedRows_ > limits_.rows) {
        lexer_.fail(line.number, at.column,
                    "a sequence of " + std::to_string(playedRows_) + " rows so far",
                    "at most " + std::to_string(limits_.rows) + " rows");
      }
      song_.play.push_back(
          PlaySpan{p.first, p.count, static_cast<std::uint32_t>(repeats), std::nullopt});
    }
  }

  void checkComplete() const {
    // What is missing at the end is reported one line past the last, column 1.
    const int end = lexer_.lastLineNumber() + 1;
    // An unclosed block is reported first, since it may have swallowed the very lines the checks
    // below would miss.
    if (block_ == Block::machine)
      lexer_.fail(end, 1, "end of file", "'end' closing machine " + song_.machines.back().name);
    if (block_ == Block::pattern)
      lexer_.fail(end, 1, "end of file", "'end' closing pattern " + patterns_.back().name);
    if (!tempo_) lexer_.fail(end, 1, "end of file", "a 'tempo' line");
    if (!ticksPerBeat_) lexer_.fail(end, 1, "end of file", "a 'ticks-per-beat' line");
    if (song_.machines.empty()) lexer_.fail(end, 1, "end of file", "a machine");
    // Tempo words alone also fill play, so a sequence without any pattern passes here and is
    // caught by the row count in finish().
    if (song_.play.empty()) lexer_.fail(end, 1, "end of file", "a 'sequence' line");
  }

  TickDuration durationOf(const TempoWord& word) {
    // At 120 beats per minute and 4 ticks per beat a tick lasts 60 / (120 * 4) = 0.125 s.
    const TickDuration duration = TickDuration::fromTempo(
        word.beatsPerMinute.numerator, word.beatsPerMinute.denominator, *ticksPerBeat_);
    // Each converted tempo leaves a mark with its line and column, so that Song::checkTempos can
    // name the place once the sample rate is known.
    song_.tempos.push_back(TempoMark{duration, lexer_.source() + ":" + std::to_string(word.line) +
                                                   ":" + std::to_string(word.column)});
    return duration;
  }

  // The tick lengths, now that the ticks per beat are known, and the check for a silent song.
  void finish() {
    // Has to run first: the lines below dereference tempo_ and ticksPerBeat_, which it makes sure
    // are set.
    checkComplete();
    song_.ticksPerBeat = *ticksPerBeat_;
    // Converted before the pending ones, so the song's opening tempo is the first mark and the
    // first to be checked.
    song_.tempo = durationOf(*tempo_);
    // The stored indexes still hold, since rows and runs have only ever been added at the end.
    for (const PendingTempo& p : pending_) {
      if (p.inSequence)
        song_.play[p.index].tempo = durationOf(p.word);
      else
        song_.rows[p.index].tempo = durationOf(p.word);
    }
    // The row limits were checked while reading (patternLine, sequenceLine).
    if (song_.rowCount() == 0)
      lexer_.fail(lexer_.lastLineNumber() + 1, 1, "a sequence of no rows",
                  "a sequence that plays a pattern");
  }

  // Members are built in the order declared, and rows_ keeps pointers to lexer_ and
  // song_.machines, so both must stay above it. The same pointers mean that a parser must not be
  // copied or moved.
  SongLexer lexer_;
  Song song_;
  RowReader rows_;
  Block block_ = Block::none;
  std::vector<Pattern> patterns_;
  std::vector<PendingTempo> pending_;
  std::optional<TempoWord> tempo_;
  std::optional<int> ticksPerBeat_;
  SongLimits limits_;
  std::uint64_t playedRows_ = 0;  // the sequence's rows up to the word being read
};

}  // namespace

// Each call builds its own parser, so no state carries over from one song to the next.
Song parseSong(std::string_view text, const std::string& source, SongLimits limits) {
  return SongParser(text, source, limits).parse();
}

}  // namespace vorn
