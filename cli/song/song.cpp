// Play order, song length and tempo checks.
#include "cli/song/song.h"

#include <cmath>
#include <cstdio>

#include "cli/input_error.h"
#include "session/parameter_layout.h"

namespace vorn {
namespace {

// Shared by all idle runs: RowCursor::next hands out its address, so empty rows take no storage.
// It has no tempo, so the one in force carries on.
const SongRow emptyRow{};

// Seconds of one pass of a run starting at tempo; leaves tempo at what the pass ends with.
double passSeconds(const Song& song, const PlaySpan& span, TickDuration& tempo) noexcept {
  // Empty rows cannot change the tempo, so one product is enough; a run that only sets the tempo
  // has length 0 and adds nothing.
  if (span.first == PlaySpan::idle) return static_cast<double>(span.length) * tempo.seconds();
  double total = 0.0;
  for (std::uint64_t r = 0; r < span.length; ++r) {
    const SongRow& row = song.rows[span.first + r];
    // A row's tempo applies to its own tick, so it is taken over before the tick is added.
    if (row.tempo) tempo = *row.tempo;
    total += tempo.seconds();
  }
  return total;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::uint64_t Song::rowCount() const noexcept {
  std::uint64_t total = 0;
  // Empty rows count as well, and runs that only set the tempo add 0.
  for (const PlaySpan& span : play) total += span.length * span.repeats;
  return total;
}

double Song::seconds() const noexcept {
  // Every pass of a run after the first starts at the tempo the run ends with, so two passes
  // tell the length of any number of them.
  TickDuration current = tempo;
  double total = 0.0;
  for (const PlaySpan& span : play) {
    // Applied even when the run has no passes, so its tempo still reaches the runs after it.
    if (span.tempo) current = *span.tempo;
    if (span.repeats == 0) continue;
    total += passSeconds(*this, span, current);
    // Two rows entered at 0.1 s per tick, the second setting 0.2 s, last 0.3 s in the first pass
    // and 0.4 s in each later one; three repeats make 0.3 + 2 * 0.4 = 1.1 s.
    if (span.repeats > 1) total += (span.repeats - 1) * passSeconds(*this, span, current);
  }
  return total;
}

void Song::checkTempos(int sampleRate) const {
  for (const TempoMark& mark : tempos) {
    if (TickClock::fits(sampleRate, mark.duration)) continue;
    const double samples = mark.duration.seconds() * sampleRate;
    // The accepted range starts at one sample, so a refused tick of at least one sample must be
    // over the upper end.
    const bool tooLong = samples >= 1.0;
    throw InputError(mark.where + ": found a tick of " +
                     formatted("%.6g", mark.duration.seconds()) + " s (" +
                     formatted("%.6g", samples) + " samples at " + std::to_string(sampleRate) +
                     " Hz), expected a tick of 1 to " +
                     std::to_string(TickClock::maxSamplesPerTick) + " samples (" +
                     (tooLong ? "a faster tempo or more ticks per beat" : "a slower tempo") + ")");
  }
}

// The pointer returned leads into the song's rows or to emptyRow, so the song must outlive the
// cursor and keep its rows in place.
const SongRow* RowCursor::next() noexcept {
  const std::vector<PlaySpan>& play = song_->play;
  while (span_ < play.size()) {
    const PlaySpan& span = play[span_];
    // Only the first row of the first pass takes the run's tempo. Later passes keep what the pass
    // before ended with, as Song::seconds also assumes.
    if (repeat_ == 0 && offset_ == 0 && span.tempo) duration_ = *span.tempo;
    if (repeat_ < span.repeats && offset_ < span.length) {
      const SongRow* row =
          span.first == PlaySpan::idle ? &emptyRow : &song_->rows[span.first + offset_];
      if (row->tempo) duration_ = *row->tempo;
      // The position moves on before the row is returned. With length 2 and 2 repeats the (repeat,
      // offset) pairs are (0,0), (0,1), (1,0), (1,1), and then the next run begins.
      if (++offset_ == span.length) {
        offset_ = 0;
        ++repeat_;
      }
      if (repeat_ >= span.repeats) {  // on to the next run
        repeat_ = 0;
        offset_ = 0;
        ++span_;
      }
      return row;
    }
    // No row is returned here: the loop goes straight on to the next run, and a tempo set above
    // stays in force for it.
    repeat_ = 0;  // a run that only sets the tempo
    offset_ = 0;
    ++span_;
  }
  return nullptr;
}

std::string longRenderNotice(const Song& song, double tailSeconds) {
  constexpr double hour = 3600.0;
  const double seconds = song.seconds();
  if (seconds <= hour) return {};
  // Fractions of a second are dropped: 3725.8 s becomes 3725 and prints as 1:02:05.
  const auto whole = static_cast<long long>(seconds);
  char text[128];
  std::snprintf(text, sizeof text,
                "rendering %lld:%02lld:%02lld of song (%llu rows) and up to %g s of tail",
                whole / 3600, whole / 60 % 60, whole % 60,
                static_cast<unsigned long long>(song.rowCount()), tailSeconds);
  return text;
}

MachineSetup defaultMachine(std::string name, int tracks) {
  MachineSetup setup;
  setup.name = std::move(name);
  setup.tracks = tracks;
  // The values follow the order of globals(), and the song reader later overwrites them by
  // slot.index, so the two orders must agree.
  for (const ParameterSlot& slot : ParameterLayout::linked().globals())
    setup.values.push_back(slot.info->defaultValue);
  return setup;
}

}  // namespace vorn
