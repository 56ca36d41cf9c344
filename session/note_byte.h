// MIDI keys and velocities as the machine's track values: the note byte holds the octave in its
// high four bits and the semitone 1..12 (1 = C) in its low four, so that the machine's note
// number equals the MIDI key; the velocity byte runs 0..128.
#pragma once

namespace vorn {

inline constexpr int noteByteNone = 0;
inline constexpr int noteByteOff = 255;
inline constexpr int highestNoteKey = 119;  // B-9: octave 9 is the highest the byte holds

// The note byte of MIDI key 0..119; noteByteNone for keys the byte cannot hold.
constexpr int noteByteOfKey(int key) noexcept {
  return key < 0 || key > highestNoteKey ? noteByteNone : (key / 12) << 4 | (key % 12 + 1);
}

// MIDI velocity 1..127 onto the machine's 1..128, rounded, so that 127 is the full 128.
constexpr int velocityByteOf(int velocity) noexcept { return (velocity * 128 + 63) / 127; }

}  // namespace vorn
