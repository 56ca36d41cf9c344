// Format, coding and gain choices.
#include "cli/audio/output_choice.h"

#include <cmath>

namespace vorn {

// Turns the option words and the output path into a format, a sample coding and a rate, throwing
// BadCommandLine where they contradict each other. The format has to be settled first, since the
// coding and the rate both depend on it. An empty word stands for an option that was not given.
AudioFormat chooseFormat(const std::string& word, const std::string& output) {
  const std::string extension = output == "-" ? std::string() : extensionOfPath(output);
  const std::optional<AudioFormat> named = formatOfExtension(output);
  if (!word.empty()) {
    const std::optional<AudioFormat> asked = formatNamed(word);
    if (!asked)
      throw BadCommandLine("--format " + word +
                           ": expected one of wav, flac, aiff, "
                           "ogg, opus, mp3");
    // Compares formats, not spellings, so "a.aif" agrees with --format aiff. An extension that
    // names no format raises no conflict, and the word decides.
    if (named && *named != *asked && output != "-") {
      throw BadCommandLine("-o " + output + " names a " + nameOf(*named) + " file but --format " +
                           word + " asks for " + nameOf(*asked) +
                           "; change the extension or leave --format out");
    }
    return *asked;
  }
  // Has to precede the !named test, because a path without an extension names no format either.
  if (extension.empty() || output.empty()) return AudioFormat::wav;
  if (!named) {
    throw BadCommandLine("-o " + output + ": vorn cannot write ." + extension + " files; name a " +
                         knownExtensions() + " file, or give --format");
  }
  return *named;
}

SampleFormat chooseSamples(const std::string& word, AudioFormat format) {
  const bool lossy =
      format == AudioFormat::ogg || format == AudioFormat::opus || format == AudioFormat::mp3;
  if (lossy) {
    if (!word.empty())
      throw BadCommandLine("--sample " + word + ": " + nameOf(format) +
                           " files have their own coding; leave --sample out");
    return SampleFormat::codec;
  }
  if (word == "pcm16") return SampleFormat::pcm16;
  if (word == "pcm24") return SampleFormat::pcm24;
  // Float is the default elsewhere, but for FLAC an empty word picks 24-bit PCM.
  if (format == AudioFormat::flac) {
    if (word.empty()) return SampleFormat::pcm24;
    throw BadCommandLine("--sample float: FLAC files hold pcm16 or pcm24 samples");
  }
  return SampleFormat::float32;
}

int rateForFormat(AudioFormat format, int planned) noexcept {
  constexpr int opusRate = 48000;
  // Only Opus gets a substitute: 44100 becomes 48000 and 24000 stays. An MP3 rate comes back as
  // planned, even one that rateProblem() rejects.
  if (format == AudioFormat::opus && !rateProblem(format, planned).empty()) return opusRate;
  return planned;
}

}  // namespace vorn
