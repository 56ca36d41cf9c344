// Reading the bytes of a song file with the checks a user's path needs: a folder or a device is
// refused with a message, and no input (a FIFO fed without end) may make vorn read forever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// Songs and MIDI files are small: the largest real MIDI files are a few megabytes.
inline constexpr std::size_t maxSongBytes = std::size_t{64} << 20;

// The whole file. Throws InputError "cannot read 'path': ..." for a missing file, a folder, a
// device, a read error or more than maxSongBytes.
std::vector<std::uint8_t> readSongBytes(const std::string& path);

}  // namespace vorn
