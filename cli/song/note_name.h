// Note names as a tracker writes them ("C-4", "A#5") and the host's note byte: octave in the high
// four bits, semitone 1..12 (1 = C) in the low four; 0 is no note and 255 is note off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr int noteNone = 0;
inline constexpr int noteRelease = 255;
inline constexpr int highestOctave = 9;

// octave 0..9, semitone 1..12 to the note byte ("C-4" is 0x41).
constexpr int noteByte(int octave, int semitone) noexcept { return octave << 4 | semitone; }

// The note byte of a MIDI key (0..127): octave key / 12, semitone key % 12 + 1, so that the
// machine's note number equals the key. Empty for keys above octave 9 (120..127).
std::optional<int> noteByteFromMidiKey(int key) noexcept;

// "C-4", "C#4" .. "B-9" (letter in either case) to the note byte; empty when text is not a note.
std::optional<int> parseNoteName(std::string_view text) noexcept;

// The tracker name of a note byte ("C-4", "A#5", "off"); "?" for bytes that are no note.
std::string noteName(int noteByte);

}  // namespace vorn
