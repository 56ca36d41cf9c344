// The choices a render makes from its command line before any sound: the file format (from
// --format or the output's extension, never contradicting it), the sample coding, and the
// output gain (--gain, --normalize, or a MIDI render's default peak).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "cli/audio_format.h"
#include "cli/output_target.h"

namespace vorn {

// A combination that CLI11's checks cannot see: exit status 1.
class BadCommandLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format for --format word (empty: absent) and the output as given (empty: the default
// name, which takes the format's extension; "-": standard output). Throws BadCommandLine for an
// extension that names another format than --format, or, without --format, one vorn cannot write.
AudioFormat chooseFormat(const std::string& word, const std::string& output);

// The coding for --sample word (empty: absent): float for WAV and AIFF, pcm24 for FLAC, the
// codec's own for Ogg Vorbis, Opus and MP3. Throws BadCommandLine for a coding the format lacks.
SampleFormat chooseSamples(const std::string& word, AudioFormat format);

// The rate a render into format uses when no --rate is given and the song's (or 44100 Hz) is
// planned: Opus codes at 48 kHz and the rates that divide it, never at 44.1 kHz, so a rate it
// cannot hold becomes 48000; every other format keeps planned.
int rateForFormat(AudioFormat format, int planned) noexcept;

}  // namespace vorn
