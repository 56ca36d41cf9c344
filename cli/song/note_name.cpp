// Note names and note bytes.
#include "cli/song/note_name.h"

#include <array>
#include <cctype>

#include "session/note_byte.h"

namespace vorn {
namespace {

// Semitone names 1..12 as two characters: letter, then '-' or '#'.
constexpr std::array<const char*, 12> semitoneNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                       "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

// noteByteOfKey answers a key it has no note for with noteByteNone; turning that into an empty
// optional keeps callers from storing it as a byte.
std::optional<int> noteByteFromMidiKey(int key) noexcept {
  const int byte = noteByteOfKey(key);
  if (byte == noteByteNone) return std::nullopt;
  return byte;
}

std::optional<int> parseNoteName(std::string_view text) noexcept {
  if (text.size() != 3) return std::nullopt;
  // toupper is undefined for negative values, so the character is widened as unsigned first.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  const char accidental = text[1];
  const char octave = text[2];
  // For "a#5" the letter becomes 'A', the table matches at index 10, and the result is 5 << 4 | 11
  // = 0x5B.
  if (octave < '0' || octave > '9' || (accidental != '-' && accidental != '#')) return std::nullopt;
  for (std::size_t i = 0; i < semitoneNames.size(); ++i) {
    if (semitoneNames[i][0] == letter && semitoneNames[i][1] == accidental)
      return noteByte(octave - '0', static_cast<int>(i) + 1);
  }
  return std::nullopt;  // E# and B# do not exist
}

std::string noteName(int noteByte) {
  if (noteByte == noteRelease) return "off";
  const int octave = noteByte >> 4;
  const int semitone = noteByte & 15;
  // The range check comes before the table is indexed: 0x5B gives octave 5 and semitone 11, so
  // entry 10 and "A#5", while byte 0 has semitone 0 and gives "?".
  if (noteByte < 0 || octave > highestOctave || semitone < 1 || semitone > 12) return "?";
  return std::string(semitoneNames[static_cast<std::size_t>(semitone - 1)]) +
         static_cast<char>('0' + octave);
}

}  // namespace vorn
