// MIDI to song: routes each note to its instance (session/gm_router.h: programs, banks, the
// drum kit) and gives every instance its messages at their ticks (its notes; its channel's
// controllers, bend and mix; the tempo), which the render plays. The rows beside them place
// every event on a song tick and a delay inside it, assign tracks per instance (lowest free,
// oldest stolen), turn volume, expression and pan into the channel's mix settings, and keep only
// the rows that hold something, with idle runs between them.
#include "cli/midi/midi_import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "cli/input_error.h"
#include "cli/midi/midi_score.h"
#include "cli/song/note_name.h"
#include "session/gm_drum_kit.h"
#include "session/gm_router.h"
#include "session/note_byte.h"
#include "session/send_effects.h"
#include "session/track_allocator.h"

namespace vorn {
namespace {

constexpr int delaySteps = 128;                 // the delay byte counts 128ths of a tick
constexpr std::uint32_t defaultTempo = 500000;  // 120 bpm until the file says otherwise
constexpr std::uint64_t maxRows = 10'000'000;

// Where an event lands: a song row and the delay byte (nearest of 0..127) inside it.
struct Place {
  std::uint64_t row = 0;
  int delay = 0;
};

Place placeOf(std::uint64_t tick, int ticksPerQuarter) noexcept {
  // Song position in rows = tick * 24 / ticksPerQuarter; the fraction, in 128ths, rounded.
  const std::uint64_t scaled = tick * midiTicksPerBeat;
  const std::uint64_t q = static_cast<std::uint64_t>(ticksPerQuarter);
  Place place{scaled / q, static_cast<int>(((scaled % q) * delaySteps * 2 + q) / (2 * q))};
  if (place.delay == delaySteps) {
    ++place.row;
    place.delay = 0;
  }
  return place;
}

// One instance's notes (a MIDI channel's, or one patch of a channel under General MIDI): its
// tracks and the events it has put into rows.
struct ChannelNotes {
  explicit ChannelNotes(int trackCount) noexcept : tracks(trackCount) {}

  TrackAllocator tracks;
  // (row, track) -> event; at most one event per track and row, as the value block holds one.
  std::map<std::pair<std::uint64_t, int>, NoteEvent> events;

  bool hasEvent(std::uint64_t row, int track) const { return events.count({row, track}) != 0; }

  // Tracks that already hold an event in this row: a new note goes elsewhere if it can.
  std::uint32_t takenIn(std::uint64_t row) const {
    std::uint32_t taken = 0;
    for (auto at = events.lower_bound({row, 0}); at != events.end() && at->first.first == row; ++at)
      taken |= 1u << at->first.second;
    return taken;
  }

  void noteOn(const Place& place, int key, int velocity) {
    const int track = tracks.noteOn(key, takenIn(place.row));
    const int velocityByte = velocityByteOf(velocity);
    events[{place.row, track}] =
        NoteEvent{0, track, *noteByteFromMidiKey(key), velocityByte, place.delay};
  }

  void noteOff(Place place, int key) {
    const int track = tracks.noteOff(key);
    if (track == TrackAllocator::none) return;  // stolen, or never started
    // A note that starts in this same row must sound first: release it at the next row.
    if (hasEvent(place.row, track)) place = Place{place.row + 1, 0};
    events[{place.row, track}] = NoteEvent{0, track, noteRelease, 255, place.delay};
  }

  // Releases every track that has no event in this row (a closed hi-hat choking the open one).
  void releaseAll(const Place& place) {
    for (int t = 0; t < tracks.tracksUsed(); ++t) {
      if (!hasEvent(place.row, t))
        events[{place.row, t}] = NoteEvent{0, t, noteRelease, 255, place.delay};
    }
  }
};

// The mix settings one channel's controllers ask for, by row: volume (CC7) and expression
// (CC11) each scale the level by (value / 127)^2, 40 log10(value / 127) dB as General MIDI
// devices take them; pan (CC10) 0..127 with 64 in the middle.
struct ChannelMix {
  int volume = 127;
  int expression = 127;
  std::map<std::uint64_t, std::vector<std::pair<MixTarget, double>>> changes;

  static double squared(int value) noexcept {
    const double v = value / 127.0;
    return v * v;
  }
  static double panOf(int value) noexcept {
    return value >= 64 ? (value - 64) / 63.0 : (value - 64) / 64.0;
  }

  // True when the controller is one of the mixer's.
  bool controller(std::uint64_t row, int number, int value) {
    if (number == midiVolume)
      volume = value;
    else if (number == midiExpression)
      expression = value;
    if (number == midiVolume || number == midiExpression) {
      changes[row].emplace_back(MixTarget::level, squared(volume) * squared(expression));
    } else if (number == midiPan) {
      changes[row].emplace_back(MixTarget::pan, panOf(value));
    } else {
      return false;
    }
    return true;
  }
};

// Rows that hold something, by row number; the rows between them are played as idle runs.
using RowMap = std::map<std::uint64_t, SongRow>;

void addTempos(const MidiFile& file, const std::string& source, RowMap& rows, Song& song) {
  for (const MidiEvent& event : file.events) {
    if (event.kind != MidiEventKind::tempo) continue;
    const Place place = placeOf(event.tick, file.ticksPerQuarter);
    const TickDuration duration =
        TickDuration::fromMicrosPerBeat(event.microsPerBeat, midiTicksPerBeat);
    // A change inside a row takes effect at the row's start when it lands there, else next.
    rows[place.row + (place.delay > 0 ? 1 : 0)].tempo = duration;
    song.tempos.push_back(TempoMark{duration, source + ": byte " + std::to_string(event.offset)});
  }
}

// The play order over the rows that hold something, up to rowCount rows.
void addPlayOrder(RowMap& rows, std::uint64_t rowCount, Song& song) {
  std::uint64_t next = 0;
  for (auto& [index, row] : rows) {
    if (index >= rowCount) break;  // a tempo change after the end
    if (index > next) song.play.push_back(PlaySpan{PlaySpan::idle, index - next, 1, std::nullopt});
    song.play.push_back(PlaySpan{song.rows.size(), 1, 1, std::nullopt});
    song.rows.push_back(std::move(row));
    next = index + 1;
  }
  if (rowCount > next)
    song.play.push_back(PlaySpan{PlaySpan::idle, rowCount - next, 1, std::nullopt});
}

// The live path's messages: each instance's notes, and what concerns a whole channel (its
// controllers, bend and mix, the tempo for every channel) handed to every instance of that
// channel, each cue keyed by its event's place in the file's order.
struct CueBook {
  using Keyed = std::pair<std::size_t, MidiCue>;
  std::vector<std::vector<Keyed>> notes;      // by instance
  std::vector<std::pair<int, Keyed>> shared;  // (channel, -1: every channel)

  static MidiCue message(std::uint64_t tick, int status, int a, int b, int size) {
    MidiCue cue;
    cue.tick = tick;
    cue.bytes = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(a),
                 static_cast<std::uint8_t>(b)};
    cue.size = size;
    return cue;
  }
  void note(std::size_t instance, std::size_t order, const MidiCue& cue) {
    if (notes.size() <= instance) notes.resize(instance + 1);
    notes[instance].emplace_back(order, cue);
  }
  void channel(int channel, std::size_t order, const MidiCue& cue) {
    shared.emplace_back(channel, Keyed{order, cue});
  }

  void fill(std::span<const GmRouter::Instance> instances, MidiScore& score) const {
    score.cues.resize(instances.size());
    for (std::size_t m = 0; m < instances.size(); ++m) {
      std::vector<Keyed> merged = m < notes.size() ? notes[m] : std::vector<Keyed>{};
      for (const auto& [channel, keyed] : shared)
        if (channel < 0 || channel == instances[m].channel) merged.push_back(keyed);
      std::stable_sort(merged.begin(), merged.end(),
                       [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
      score.cues[m].reserve(merged.size());
      for (const Keyed& keyed : merged) score.cues[m].push_back(keyed.second);
      if (instances[m].drum)
        for (MidiCue& cue : score.cues[m])
          if (cue.kind == MidiCue::Kind::level) cue.value *= gmKitLevel;
    }
  }
};

void addChannelCue(const MidiEvent& event, std::size_t order, const ChannelMix& mix,
                   CueBook& book) {
  MidiCue cue;
  cue.tick = event.tick;
  if (event.kind == MidiEventKind::tempo) {
    cue.kind = MidiCue::Kind::tempo;
    cue.micros = event.microsPerBeat;
    return book.channel(-1, order, cue);
  }
  if (event.kind == MidiEventKind::pitchBend)
    return book.channel(event.channel, order,
                        CueBook::message(event.tick, 0xE0, event.key, event.velocity, 3));
  if (event.key == midiVolume || event.key == midiExpression) {
    cue.kind = MidiCue::Kind::level;
    cue.value = ChannelMix::squared(mix.volume) * ChannelMix::squared(mix.expression);
  } else if (event.key == midiPan) {
    cue.kind = MidiCue::Kind::pan;
    cue.value = ChannelMix::panOf(event.velocity);
  } else if (event.key == midiReverbSend || event.key == midiChorusSend) {
    cue.kind = event.key == midiReverbSend ? MidiCue::Kind::reverbSend : MidiCue::Kind::chorusSend;
    cue.value = sendOfController(event.velocity);
  } else {
    cue = CueBook::message(event.tick, 0xB0, event.key, event.velocity, 3);
  }
  book.channel(event.channel, order, cue);
}

}  // namespace

Song importMidi(const MidiFile& file, const std::string& source, const GmOptions& gm) {
  GmRouter router(gm);              // which instance plays each note
  std::vector<ChannelNotes> notes;  // by instance, in the router's order
  std::map<int, ChannelMix> mixes;  // by MIDI channel
  std::set<int> started;            // channels that have played a note
  std::uint64_t lastRow = 0;
  int skipped = 0;
  Song song;
  CueBook book;
  for (std::size_t order = 0; order < file.events.size(); ++order) {
    const MidiEvent& event = file.events[order];
    const Place place = placeOf(event.tick, file.ticksPerQuarter);
    if (place.row >= maxRows) throw InputError(source + ": the notes run past 10000000 ticks");
    if (event.kind == MidiEventKind::program) router.program(event.channel, event.key);
    if (event.kind == MidiEventKind::tempo || event.kind == MidiEventKind::pitchBend)
      addChannelCue(event, order, mixes[event.channel], book);
    if (event.kind == MidiEventKind::controller) {
      router.controller(event.channel, event.key, event.velocity);
      if (mixes[event.channel].controller(place.row, event.key, event.velocity) &&
          event.key == midiPan)
        song.panned = true;
      addChannelCue(event, order, mixes[event.channel], book);
      continue;
    }
    if (event.kind != MidiEventKind::noteOn && event.kind != MidiEventKind::noteOff) continue;
    // A drum plays at its own pitch, so any key reaches the kit.
    if (!router.playsDrums(event.channel) && !noteByteFromMidiKey(event.key)) {
      if (event.kind == MidiEventKind::noteOn) ++skipped;
      continue;
    }
    if (event.kind == MidiEventKind::noteOn) {
      started.insert(event.channel);
      const GmRouter::Note note = router.noteOn(event.channel, event.key);
      if (static_cast<std::size_t>(note.instance) == notes.size())
        notes.emplace_back(router.instances()[notes.size()].maxTracks);
      notes[static_cast<std::size_t>(note.instance)].noteOn(place, note.key, event.velocity);
      const auto instance = static_cast<std::size_t>(note.instance);
      book.note(instance, order, CueBook::message(event.tick, 0x90, note.key, event.velocity, 3));
      if (const std::optional<int> choked = router.chokedBy(event.channel, event.key)) {
        notes[static_cast<std::size_t>(*choked)].releaseAll(place);
        MidiCue release;
        release.tick = event.tick;
        release.kind = MidiCue::Kind::releaseAll;
        book.note(static_cast<std::size_t>(*choked), order, release);
      }
    } else {
      if (started.count(event.channel) == 0) continue;
      if (const std::optional<GmRouter::Note> note = router.noteOff(event.channel, event.key)) {
        notes[static_cast<std::size_t>(note->instance)].noteOff(place, note->key);
        book.note(static_cast<std::size_t>(note->instance), order,
                  CueBook::message(event.tick, 0x80, note->key, 0, 3));
      }
    }
    lastRow = std::max(lastRow, place.row + 1);  // a moved note off may lie one row later
  }
  if (notes.empty())
    throw InputError(source + ": found no notes, expected a MIDI file that plays notes");

  // The song lasts to the file's end (its last End of Track, rounded up to a whole row), so
  // trailing time is kept and a note without a note off sounds until then.
  const Place end = placeOf(file.endTick, file.ticksPerQuarter);
  const std::uint64_t rowCount = std::max(lastRow + 1, end.row + (end.delay > 0 ? 1 : 0));
  if (rowCount > maxRows) throw InputError(source + ": the file runs past 10000000 ticks");

  song.source = source;
  song.ticksPerBeat = midiTicksPerBeat;
  song.tempo = TickDuration::fromMicrosPerBeat(defaultTempo, midiTicksPerBeat);
  if (skipped > 0) {
    song.warnings.push_back(source + ": skipped " + std::to_string(skipped) +
                            " notes above B-9 (MIDI key 119), which the note byte cannot hold");
  }
  RowMap rows;
  addTempos(file, source, rows, song);
  for (std::size_t m = 0; m < notes.size(); ++m) {
    const GmRouter::Instance& instance = router.instances()[m];
    const int channel = instance.channel;
    song.machines.push_back(defaultMachine(instance.name, notes[m].tracks.tracksUsed()));
    song.machines.back().midiChannel = channel;
    if (instance.patch != nullptr) {
      song.machines.back().values = instance.patch->values;
      song.machines.back().patch = instance.patch->name;
    }
    for (const auto& [where, event] : notes[m].events) {
      NoteEvent placed = event;
      placed.machine = static_cast<int>(m);
      rows[where.first].notes.push_back(placed);
    }
    const double kit = instance.drum ? gmKitLevel : 1.0;  // every level of a drum instance
    song.machines.back().level = kit;
    for (const auto& [row, changes] : mixes[channel].changes) {
      for (const auto& [target, value] : changes) {
        MachineSetup& setup = song.machines.back();
        const double scaled = target == MixTarget::level ? value * kit : value;
        if (row == 0) {  // the channel starts there: no glide from the default
          (target == MixTarget::level ? setup.level : setup.pan) = scaled;
        } else {
          rows[row].mix.push_back(MixChange{static_cast<int>(m), target, scaled});
        }
      }
    }
  }
  addPlayOrder(rows, rowCount, song);
  auto score = std::make_shared<MidiScore>(file);
  book.fill(router.instances(), *score);
  song.midi = std::move(score);
  return song;
}

std::vector<std::string> channelPatches(const Song& song) {
  std::map<int, std::string> byChannel;  // in channel order; a channel's patches as they came
  for (const MachineSetup& machine : song.machines) {
    if (machine.midiChannel < 0) continue;
    const std::string patch = machine.patch.empty() ? "Init" : machine.patch;
    std::string& line = byChannel[machine.midiChannel];
    line += (line.empty() ? "" : ", ") + patch;
  }
  std::vector<std::string> lines;
  for (const auto& [channel, patches] : byChannel)
    lines.push_back("channel " + std::to_string(channel + 1) + ": " + patches);
  return lines;
}

}  // namespace vorn
