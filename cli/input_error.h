// The one error type of the command-line host: bad input or a failed render, with a message that
// is ready for the user (file, line and column where there is one).
#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

// Thrown by the song reader, the MIDI reader, the audio writer and the session; the command
// prints what() and exits with status 2. Never thrown into or out of the machine.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vorn
