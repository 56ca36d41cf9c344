// MIDI to song: places every event on a song tick and a delay inside it, assigns tracks per
// channel (lowest free, oldest stolen) and builds the rows with the tempo in force at each.
#include "cli/midi_import.h"

#include <algorithm>
#include <map>

#include "cli/input_error.h"
#include "cli/note_name.h"
#include "session/track_allocator.h"

namespace vorn {
namespace {

constexpr int maxTracks = TrackAllocator::maxTracks;
constexpr int delaySteps = 128;              // the delay byte counts 128ths of a tick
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

// One MIDI channel: its tracks and the events it has put into rows.
struct ChannelNotes {
  TrackAllocator tracks;
  // (row, track) -> event; at most one event per track and row, as the value block holds one.
  std::map<std::pair<std::uint64_t, int>, NoteEvent> events;

  bool hasEvent(std::uint64_t row, int track) const { return events.count({row, track}) != 0; }

  // Tracks that already hold an event in this row: a new note goes elsewhere if it can.
  std::uint32_t takenIn(std::uint64_t row) const {
    std::uint32_t taken = 0;
    for (int t = 0; t < maxTracks; ++t)
      if (hasEvent(row, t)) taken |= 1u << t;
    return taken;
  }

  void noteOn(const Place& place, int key, int velocity) {
    const int track = tracks.noteOn(key, takenIn(place.row));
    const int velocityByte = (velocity * 128 + 63) / 127;  // 1..127 onto 1..128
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
};

std::string machineName(int channel) { return "ch" + std::to_string(channel + 1); }

}  // namespace

Song importMidi(const MidiFile& file, const std::string& source) {
  std::map<int, ChannelNotes> channels;  // by MIDI channel
  std::vector<int> channelOrder;         // channels in order of their first note
  std::map<std::uint64_t, std::uint32_t> tempoAt;  // row -> tempo from that row on
  std::uint64_t lastRow = 0;
  int skipped = 0;
  for (const MidiEvent& event : file.events) {
    const Place place = placeOf(event.tick, file.ticksPerQuarter);
    if (place.row >= maxRows) throw InputError(source + ": the notes run past 10000000 ticks");
    if (event.kind == MidiEventKind::tempo) {
      // A change inside a row takes effect at the row's start when it lands there, else next.
      tempoAt[place.row + (place.delay > 0 ? 1 : 0)] = event.microsPerBeat;
      continue;
    }
    if (!noteByteFromMidiKey(event.key)) {
      if (event.kind == MidiEventKind::noteOn) ++skipped;
      continue;
    }
    if (channels.count(event.channel) == 0) {
      if (event.kind != MidiEventKind::noteOn) continue;
      channelOrder.push_back(event.channel);
    }
    ChannelNotes& notes = channels[event.channel];
    if (event.kind == MidiEventKind::noteOn) {
      notes.noteOn(place, event.key, event.velocity);
    } else {
      notes.noteOff(place, event.key);
    }
    lastRow = std::max(lastRow, place.row + 1);  // a moved note off may lie one row later
  }
  if (channelOrder.empty())
    throw InputError(source + ": found no notes, expected a MIDI file that plays notes");

  Song song;
  song.source = source;
  song.ticksPerBeat = midiTicksPerBeat;
  if (skipped > 0) {
    song.warnings.push_back(source + ": skipped " + std::to_string(skipped) +
                            " notes above B-9 (MIDI key 119), which the note byte cannot hold");
  }
  song.rows.resize(lastRow + 1);
  std::uint32_t tempo = defaultTempo;
  for (std::uint64_t r = 0; r < song.rows.size(); ++r) {
    if (const auto change = tempoAt.find(r); change != tempoAt.end()) tempo = change->second;
    song.rows[r].duration = TickDuration::fromMicrosPerBeat(tempo, midiTicksPerBeat);
  }
  for (std::size_t m = 0; m < channelOrder.size(); ++m) {
    const ChannelNotes& notes = channels[channelOrder[m]];
    song.machines.push_back(defaultMachine(machineName(channelOrder[m]), notes.tracks.tracksUsed()));
    for (const auto& [where, event] : notes.events) {
      NoteEvent placed = event;
      placed.machine = static_cast<int>(m);
      song.rows[where.first].notes.push_back(placed);
    }
  }
  return song;
}

}  // namespace vorn
