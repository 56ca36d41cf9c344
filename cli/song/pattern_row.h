// The rows of a pattern: track cells (note, velocity, delay) under the pattern's columns and
// parameter changes (machine.Name=value), mixer settings (machine.level=dB, machine.pan=P) and
// tempo changes (tempo=BPM), checked against the song's machines and the machine's
// parameter table.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cli/song/song.h"
#include "cli/song/song_lexer.h"
#include "session/parameter_layout.h"

namespace vorn {

// One column of a pattern: a track of a machine (both 0-based).
struct Column {
  int machine = 0;
  int track = 0;
};

// A tempo written in the song (a row's or the sequence's tempo=BPM), turned into a tick length
// once the song's ticks per beat are known.
struct TempoWord {
  Decimal beatsPerMinute;
  int line = 0;
  int column = 0;
};

struct PatternRow {
  std::vector<NoteEvent> notes;
  std::vector<ValueChange> changes;
  std::vector<MixChange> mix;
  std::optional<TempoWord> tempo;
};

class RowReader {
 public:
  // machines is the song's list, still growing while machine blocks are read.
  RowReader(const SongLexer& lexer, const std::vector<MachineSetup>& machines) noexcept
      : lexer_(&lexer), machines_(&machines) {}

  // A row: one cell per column separated by '|', then changes; a lone '.' is an empty row.
  PatternRow row(const SourceLine& line, const std::vector<Column>& columns) const;
  // A column word "machine.track" (track counted from 1).
  Column column(const SourceLine& line, const Token& at) const;

  // The global parameter named at, or a failure with the nearest name as a hint.
  const ParameterSlot& globalParameter(const SourceLine& line, const Token& at) const;
  // A raw value within the parameter's range.
  int parameterValue(const SourceLine& line, const Token& at, const ParameterSlot& slot) const;
  std::optional<int> findMachine(std::string_view name) const noexcept;
  // A mixer setting: level in dB (-96..12) as a linear gain, or pan (-100..100) as -1..1.
  double mixValue(const SourceLine& line, const Token& at, MixTarget target) const;
  // tempo=BPM's value: above 0, up to 1000, at most three decimals.
  TempoWord tempoValue(const SourceLine& line, const Token& at) const;

 private:
  int machineNamed(const SourceLine& line, const Token& at) const;
  // Reads the note part of one cell; returns how many of its words it used.
  std::size_t cell(const SourceLine& line, const std::vector<Token>& words, const Column& column,
                   bool last, PatternRow& row) const;
  void change(const SourceLine& line, const Token& word, PatternRow& row) const;

  const SongLexer* lexer_;
  const std::vector<MachineSetup>* machines_;
};

}  // namespace vorn
