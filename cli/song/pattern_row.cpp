// Pattern rows, cells and parameter changes.
#include "cli/song/pattern_row.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cli/song/note_name.h"
#include "session/parameter_words.h"

namespace vorn {
namespace {

// The 255 that stands for "not set" lies outside this range, so a song cannot write it as a
// velocity.
constexpr int maxVelocity = 128;
constexpr int maxDelay = 127;
constexpr const char* noteExpected = "a note (C-4, A#5), off or '.'";
constexpr long long maxTempo = 1000;  // beats per minute
constexpr long long minLevelDb = -96;
constexpr long long maxLevelDb = 12;
constexpr long long panRange = 100;  // pan -100 (left) .. 100 (right)

// Used both for a whole row made of one such word and for the first word of a cell, where it means
// no note.
bool isEmptyCell(std::string_view text) noexcept {
  return text == "." || text == "..." || text == "---";
}

// The '=' is what ends the note part of the last cell; the words of a note part never hold one.
bool isChange(std::string_view text) noexcept { return text.find('=') != std::string_view::npos; }

}  // namespace

// The index found is also the machine number stored in columns, notes and changes, so the order of
// the list must not change once rows refer to it.
std::optional<int> RowReader::findMachine(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < machines_->size(); ++i)
    if ((*machines_)[i].name == name) return static_cast<int>(i);
  return std::nullopt;
}

// Nothing is returned after fail, here and in the lookups below: they rely on it leaving by an
// exception.
int RowReader::machineNamed(const SourceLine& line, const Token& at) const {
  if (const std::optional<int> index = findMachine(at.text)) return *index;
  lexer_->fail(line.number, at.column, "unknown machine " + quoted(at.text),
               "the name of a machine defined above");
}

const ParameterSlot& RowReader::globalParameter(const SourceLine& line, const Token& at) const {
  const GlobalLookup found = findGlobalWord(ParameterLayout::linked(), at.text,
                                            "notes, velocities and delays go in pattern cells");
  // The problem has to be ruled out before slot is dereferenced.
  if (found.problem)
    lexer_->fail(line.number, at.column, found.problem->found, found.problem->expected);
  return *found.slot;
}

int RowReader::parameterValue(const SourceLine& line, const Token& at,
                              const ParameterSlot& slot) const {
  const ValueLookup found = parameterValueWord(slot, at.text);
  if (found.problem)
    lexer_->fail(line.number, at.column, found.problem->found, found.problem->expected);
  return found.value;
}

double RowReader::mixValue(const SourceLine& line, const Token& at, MixTarget target) const {
  // The sign is taken off here and only the magnitude goes to parseDecimal. The text can be empty,
  // as in "bass.level=", so its first character is looked at only after that check.
  const bool negative = !at.text.empty() && at.text[0] == '-';
  const std::optional<Decimal> magnitude = parseDecimal(at.text.substr(negative ? 1 : 0));
  const long long low = target == MixTarget::level ? minLevelDb : -panRange;
  const long long high = target == MixTarget::level ? maxLevelDb : panRange;
  // A level of "-6" becomes -6.0 and then a gain of 10^(-6/20), about 0.501; a pan of "-50"
  // becomes -0.5. The 0.0 for unreadable text is only a filler, as the check below refuses that
  // case by the missing magnitude.
  const double value = magnitude
                           ? (negative ? -1.0 : 1.0) * static_cast<double>(magnitude->numerator) /
                                 static_cast<double>(magnitude->denominator)
                           : 0.0;
  if (!magnitude || value < static_cast<double>(low) || value > static_cast<double>(high)) {
    lexer_->fail(line, at,
                 target == MixTarget::level
                     ? "a level in dB from -96 to 12 (at most three decimals)"
                     : "a pan from -100 (left) to 100 (right) (at most three decimals)");
  }
  // 0 dB is a gain of exactly 1: pow(10, 0) is exact, so an unchanged level changes no bit.
  return target == MixTarget::level ? std::pow(10.0, value / 20.0) : value / panRange;
}

TempoWord RowReader::tempoValue(const SourceLine& line, const Token& at) const {
  const std::optional<Decimal> value = parseDecimal(at.text);
  // The upper bound is compared in whole numbers, without rounding: 1000001/1000 is refused
  // because 1000001 > 1000 * 1000. Zero is refused as it would give a tick without end.
  if (!value || value->numerator == 0 || value->numerator > maxTempo * value->denominator)
    lexer_->fail(line, at, "beats per minute above 0 and up to 1000 (at most three decimals)");
  // The exact fraction is kept along with its place in the text, because the tick length is worked
  // out only after the whole song is read.
  return TempoWord{*value, line.number, at.column};
}

Column RowReader::column(const SourceLine& line, const Token& at) const {
  // The first dot ends the machine name, since the song reader allows no dots in names.
  const std::size_t dot = at.text.find('.');
  if (dot == std::string_view::npos) lexer_->fail(line, at, "a column machine.track");
  const int machine = machineNamed(line, Token{at.text.substr(0, dot), at.column});
  const MachineSetup& setup = (*machines_)[static_cast<std::size_t>(machine)];
  // The upper bound is the track count of the machine just found: with two tracks, "bass.2" passes
  // and is stored as track 1, and "bass.3" fails.
  const int track =
      lexer_->whole(line, tokenTail(at, dot + 1), 1, setup.tracks, "a track of " + setup.name);
  return Column{machine, track - 1};
}

PatternRow RowReader::row(const SourceLine& line, const std::vector<Column>& columns) const {
  // Starting with one cell and adding one per '|' keeps empty cells in the count, so "C-4 | | E-4"
  // makes three and cell() can refuse the middle one.
  std::vector<std::vector<Token>> cells(1);
  for (const Token& token : line.tokens) {
    if (token.text == "|")
      cells.emplace_back();
    else
      cells.back().push_back(token);
  }
  PatternRow row;
  // This has to come before the count check, so that a lone '.' stands for an empty row however
  // many columns the pattern has.
  if (cells.size() == 1 && cells[0].size() == 1 && isEmptyCell(cells[0][0].text)) return row;
  // A pattern without columns still has one cell, which then holds nothing but changes.
  const std::size_t expected = std::max<std::size_t>(1, columns.size());
  if (cells.size() != expected) {
    lexer_->fail(line.number, line.tokens[0].column,
                 "a row of " + std::to_string(cells.size()) + " cells",
                 std::to_string(expected) + " cells separated by '|', one per column");
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const bool last = c + 1 == cells.size();
    std::size_t used = 0;
    if (!columns.empty()) used = cell(line, cells[c], columns[c], last, row);
    // Only the last cell can have words left over, because cell() stops early just there and
    // otherwise uses every word or fails. Without columns used stays 0 and each word is read as a
    // change.
    for (std::size_t i = used; i < cells[c].size(); ++i) change(line, cells[c][i], row);
  }
  return row;
}

std::size_t RowReader::cell(const SourceLine& line, const std::vector<Token>& words,
                            const Column& column, bool last, PatternRow& row) const {
  // In a last cell "C-4 v100 d64 bass.level=-6" this adds note 0x41 with velocity 100 and delay 64
  // and returns 3, the index of the first change. The first word must be a note, off or an empty
  // mark, so a cell with changes alone still starts with '.'.
  if (words.empty()) lexer_->fail(line.number, line.endColumn, "an empty cell", noteExpected);
  NoteEvent event{column.machine, column.track, noteNone, 255, 0};
  const Token& first = words[0];
  if (first.text == "off")
    event.note = noteRelease;
  else if (const std::optional<int> note = parseNoteName(first.text))
    event.note = *note;
  else if (!isEmptyCell(first.text))
    lexer_->fail(line, first, noteExpected);
  bool velocity = false;
  bool delay = false;
  std::size_t i = 1;
  for (; i < words.size(); ++i) {
    const Token& word = words[i];
    // Tested before the first letter is, since a change may begin with 'v' or 'd' too, as for a
    // machine named "vox".
    if (last && isChange(word.text)) break;  // the row's changes begin
    const char kind = word.text[0];
    // The flag sends a second velocity to the failure below instead of letting it replace the
    // first; delays work the same way.
    if (kind == 'v' && !velocity && word.text.size() > 1) {
      event.velocity = lexer_->whole(line, tokenTail(word, 1), 0, maxVelocity, "a velocity");
      velocity = true;
    } else if (kind == 'd' && !delay && word.text.size() > 1) {
      event.delay =
          lexer_->whole(line, tokenTail(word, 1), 0, maxDelay, "a delay in 128ths of a tick");
      delay = true;
    } else {
      lexer_->fail(line, word,
                   last ? "a velocity vN, a delay dN or a change machine.Name=value"
                        : "a velocity vN, a delay dN or '|'");
    }
  }
  // A delay needs something to postpone: ". d64" is refused, while ". v80 d64" is accepted.
  if (delay && event.note == noteNone && !velocity)
    lexer_->fail(line, first, "a note or off before a delay");
  // An empty cell adds no event, but ". v80" adds one with note 0 and velocity 80.
  if (event.note != noteNone || velocity) row.notes.push_back(event);
  return i;
}

// machine.Name=value, or Name=value when the song has a single machine; machine.level=dB and
// machine.pan=P for the mix; tempo=BPM for the song.
void RowReader::change(const SourceLine& line, const Token& word, PatternRow& row) const {
  const std::size_t equals = word.text.find('=');
  if (equals == std::string_view::npos) lexer_->fail(line, word, "a change machine.Name=value");
  // tempo belongs to the song, so it is handled before the machine prefix is looked for and needs
  // none even with several machines.
  if (word.text.substr(0, equals) == "tempo") {
    if (row.tempo) lexer_->fail(line, word, "one tempo=BPM per row");
    row.tempo = tempoValue(line, tokenTail(word, equals + 1));
    return;
  }
  // Only the part before '=' is searched, because the value may hold a dot of its own, as in
  // "level=-1.5".
  const std::size_t dot = word.text.substr(0, equals).find('.');
  // Without a prefix the change goes to machine 0, which is allowed only while the song has a
  // single machine.
  int machine = 0;
  std::size_t nameStart = 0;
  if (dot != std::string_view::npos) {
    machine = machineNamed(line, Token{word.text.substr(0, dot), word.column});
    nameStart = dot + 1;
  } else if (machines_->size() > 1) {
    lexer_->fail(line, word, "a change machine.Name=value (the song has several machines)");
  }
  // For "bass.level=-6" nameStart is 5 and equals is 10, so the name is "level" and its column
  // moves on by 5 for messages.
  const Token name{word.text.substr(nameStart, equals - nameStart),
                   word.column + static_cast<int>(nameStart)};
  // These two words are taken for the mix before the parameter table is asked.
  if (name.text == "level" || name.text == "pan") {
    const MixTarget target = name.text == "level" ? MixTarget::level : MixTarget::pan;
    row.mix.push_back(
        MixChange{machine, target, mixValue(line, tokenTail(word, equals + 1), target)});
    return;
  }
  const ParameterSlot& slot = globalParameter(line, name);
  const int value = parameterValue(line, tokenTail(word, equals + 1), slot);
  row.changes.push_back(ValueChange{machine, slot.index, value});
}

}  // namespace vorn
