// Standard MIDI File reader: header chunk, track chunks with running status, variable-length
// numbers, system-exclusive and meta events.
#include "cli/midi/midi_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/input_error.h"

namespace vorn {
namespace {

constexpr std::uint8_t metaEvent = 0xFF;
constexpr std::uint8_t metaTempo = 0x51;
constexpr std::uint8_t metaEndOfTrack = 0x2F;
constexpr std::uint8_t sysex = 0xF0;
constexpr std::uint8_t sysexEscape = 0xF7;

// A RIFF MIDI file (.rmi): "RIFF", size, "RMID", then chunks, one of them "data" holding a
// Standard MIDI File. The reader reads that chunk in place, so byte offsets in messages are
// offsets in the file as it is on disk.
bool isStandardMidi(std::span<const std::uint8_t> bytes) noexcept {
  return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "MThd");
}

bool isRiffMidi(std::span<const std::uint8_t> bytes) noexcept {
  return bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
         std::equal(bytes.begin() + 8, bytes.begin() + 12, "RMID");
}

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Where the Standard MIDI File inside an RMID file begins and ends; {0, size} for a plain one.
std::pair<std::size_t, std::size_t> midiData(std::span<const std::uint8_t> bytes,
                                             const std::string& source) {
  if (!isRiffMidi(bytes)) return {0, bytes.size()};
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = little32(bytes, at + 4);
    if (size > bytes.size() - at - 8) {
      throw InputError(source + ": byte " + std::to_string(at + 4) + ": found a RIFF chunk of " +
                       std::to_string(size) + " bytes with " +
                       std::to_string(bytes.size() - at - 8) +
                       " left in the file, expected a chunk that fits in the file "
                       "(truncated file?)");
    }
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4, "data"))
      return {at + 8, at + 8 + size};
    at += 8 + size + (size & 1);
  }
  throw InputError(source +
                   ": byte 12: found a RIFF MIDI file without a 'data' chunk, "
                   "expected a Standard MIDI File inside it");
}

std::string hexByte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// Reads forward through the whole file; every read checks the end of the current limit (the
// file, or the track chunk being read).
class MidiReader {
 public:
  // Reads the Standard MIDI File at bytes[start..]; bytes ends where that file ends.
  MidiReader(std::span<const std::uint8_t> bytes, std::size_t start, const std::string& source)
      : bytes_(bytes), source_(source), start_(start), limit_(bytes.size()) {}

  MidiFile read() {
    MidiFile file;
    readHeader(file);
    int tracksRead = 0;
    while (position_ < bytes_.size() && tracksRead < file.trackCount) {
      const std::size_t chunkStart = position_;
      const std::uint32_t type = number(4, "a chunk type");
      const std::uint32_t length = number(4, "a chunk length");
      if (length > bytes_.size() - position_) {
        fail(chunkStart + 4,
             "a chunk length of " + std::to_string(length) + " bytes with " +
                 std::to_string(bytes_.size() - position_) + " left in the file",
             "a chunk that fits in the file (truncated file?)");
      }
      const std::size_t end = position_ + length;
      if (type == fourCharacters("MTrk")) {
        readTrack(file, end);
        ++tracksRead;
      }
      position_ = end;  // alien chunks are skipped whole
    }
    if (tracksRead < file.trackCount) {
      fail(position_, std::to_string(tracksRead) + " track chunks",
           "the " + std::to_string(file.trackCount) + " that the header announces");
    }
    std::stable_sort(file.events.begin(), file.events.end(), [](const auto& a, const auto& b) {
      return a.tick != b.tick ? a.tick < b.tick : order(a.kind) < order(b.kind);
    });
    return file;
  }

 private:
  static constexpr std::uint32_t fourCharacters(const char* text) noexcept {
    return static_cast<std::uint32_t>(text[0]) << 24 | static_cast<std::uint32_t>(text[1]) << 16 |
           static_cast<std::uint32_t>(text[2]) << 8 | static_cast<std::uint32_t>(text[3]);
  }

  // Note offs free tracks before the note ons of the same tick take them, and what the
  // controllers set holds for those notes.
  static int order(MidiEventKind kind) noexcept { return static_cast<int>(kind); }

  [[noreturn]] void fail(std::size_t at, const std::string& found,
                         const std::string& expected) const {
    throw InputError(source_ + ": byte " + std::to_string(at) + ": found " + found + ", expected " +
                     expected);
  }

  std::uint8_t byte(const char* what) {
    if (position_ >= limit_) {
      fail(position_, limit_ == bytes_.size() ? "end of file" : "end of track chunk", what);
    }
    return bytes_[position_++];
  }

  std::uint32_t number(int size, const char* what) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | byte(what);
    return value;
  }

  // Variable-length quantity: 7 bits per byte, high bit set on all but the last, at most 4 bytes.
  std::uint32_t variableLength(const char* what) {
    const std::size_t start = position_;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = byte(what);
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return value;
    }
    fail(start, "a variable-length number of more than 4 bytes", what);
  }

  void readHeader(MidiFile& file) {
    if (!isStandardMidi(bytes_.subspan(start_)))
      fail(start_, "no 'MThd' header", "a Standard MIDI File");
    position_ = start_ + 4;
    const std::uint32_t length = number(4, "the header length");
    if (length < 6 || length > bytes_.size() - position_)
      fail(start_ + 4, "a header length of " + std::to_string(length),
           "6 bytes or more, within the file");
    const std::size_t end = position_ + length;
    file.format = static_cast<int>(number(2, "the file format"));
    file.trackCount = static_cast<int>(number(2, "the track count"));
    const std::uint32_t division = number(2, "the time division");
    if (file.format > 1) fail(start_ + 8, "format " + std::to_string(file.format), "format 0 or 1");
    if (file.format == 0 && file.trackCount != 1)
      fail(start_ + 10, std::to_string(file.trackCount) + " tracks", "1 track in a format 0 file");
    if ((division & 0x8000) != 0)
      fail(start_ + 12, "a time division in SMPTE frames", "ticks per quarter note");
    if (division == 0) fail(start_ + 12, "0 ticks per quarter note", "a positive number");
    file.ticksPerQuarter = static_cast<int>(division);
    position_ = end;
  }

  void readTrack(MidiFile& file, std::size_t end) {
    limit_ = end;
    std::uint64_t tick = 0;
    int runningStatus = -1;  // none until the first channel message
    while (position_ < end) {
      tick += variableLength("a delta time");
      const std::size_t eventStart = position_;
      int status = byte("an event");
      if (status < 0x80) {
        if (runningStatus < 0)
          fail(eventStart, "data byte " + hexByte(status) + " with no running status",
               "a status byte");
        status = runningStatus;
        --position_;  // the byte read was the first data byte
      }
      if (status == metaEvent) {
        runningStatus = -1;
        if (meta(file, tick, eventStart)) break;
      } else if (status == sysex || status == sysexEscape) {
        runningStatus = -1;
        skip(variableLength("a system-exclusive length"));
      } else if (status >= 0xF0) {
        fail(eventStart, "status " + hexByte(status), "a channel, system-exclusive or meta event");
      } else {
        runningStatus = status;
        channelMessage(file, tick, status, eventStart);
      }
    }
    // The end of track, or the last event of a track cut short without one.
    file.endTick = std::max(file.endTick, tick);
    limit_ = bytes_.size();
  }

  void skip(std::uint32_t count) {
    if (count > limit_ - position_) {
      fail(position_,
           std::to_string(count) + " bytes of data with " + std::to_string(limit_ - position_) +
               " left in the track chunk",
           "data that fits in its chunk");
    }
    position_ += count;
  }

  // Returns true at the end of the track.
  bool meta(MidiFile& file, std::uint64_t tick, std::size_t at) {
    const std::uint8_t type = byte("a meta event type");
    const std::size_t lengthAt = position_;
    const std::uint32_t length = variableLength("a meta event length");
    if (type == metaTempo) {
      if (length != 3) fail(lengthAt, "a tempo event of " + std::to_string(length) + " bytes", "3");
      MidiEvent event;
      event.tick = tick;
      event.kind = MidiEventKind::tempo;
      event.offset = at;
      event.microsPerBeat = number(3, "the tempo");
      if (event.microsPerBeat == 0) fail(lengthAt + 1, "a tempo of 0", "microseconds per beat");
      file.events.push_back(event);
      return false;
    }
    skip(length);
    return type == metaEndOfTrack;
  }

  std::uint8_t dataByte() {
    const std::size_t at = position_;
    const std::uint8_t value = byte("a data byte");
    if (value >= 0x80) fail(at, "status byte " + hexByte(value), "a data byte (below 0x80)");
    return value;
  }

  void channelMessage(MidiFile& file, std::uint64_t tick, int status, std::size_t at) {
    const int kind = status & 0xF0;
    MidiEvent event;
    event.tick = tick;
    event.channel = status & 0x0F;
    event.offset = at;
    event.key = dataByte();
    if (kind == 0xC0 || kind == 0xD0) {  // program change, channel pressure: one data byte
      if (kind == 0xD0) return;
      event.kind = MidiEventKind::program;
      file.events.push_back(event);
      return;
    }
    event.velocity = dataByte();
    switch (kind) {
      case 0x80:
        event.kind = MidiEventKind::noteOff;
        break;
      case 0x90:
        event.kind = event.velocity > 0 ? MidiEventKind::noteOn : MidiEventKind::noteOff;
        break;
      case 0xB0:
        event.kind = MidiEventKind::controller;
        break;
      case 0xE0:
        event.kind = MidiEventKind::pitchBend;
        break;
      default:
        return;  // key pressure
    }
    file.events.push_back(event);
  }

  std::span<const std::uint8_t> bytes_;
  const std::string& source_;
  std::size_t start_;
  std::size_t position_ = 0;
  std::size_t limit_;
};

}  // namespace

bool looksLikeMidi(std::span<const std::uint8_t> bytes) noexcept {
  return isStandardMidi(bytes) || isRiffMidi(bytes);
}

MidiFile readMidiFile(std::span<const std::uint8_t> bytes, const std::string& source) {
  const auto [start, end] = midiData(bytes, source);
  return MidiReader(bytes.first(end), start, source).read();
}

}  // namespace vorn
