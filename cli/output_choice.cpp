// Format, coding and gain choices.
#include "cli/output_choice.h"

#include <cmath>

namespace vorn {

AudioFormat chooseFormat(const std::string& word, const std::string& output) {
  const std::string extension = output == "-" ? std::string() : extensionOfPath(output);
  const std::optional<AudioFormat> named = formatOfExtension(output);
  if (!word.empty()) {
    const std::optional<AudioFormat> asked = formatNamed(word);
    if (!asked) throw BadCommandLine("--format " + word + ": expected one of wav, flac, aiff, "
                                     "ogg, opus, mp3");
    if (named && *named != *asked && output != "-") {
      throw BadCommandLine("-o " + output + " names a " + nameOf(*named) + " file but --format " +
                           word + " asks for " + nameOf(*asked) +
                           "; change the extension or leave --format out");
    }
    return *asked;
  }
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
  if (format == AudioFormat::flac) {
    if (word.empty()) return SampleFormat::pcm24;
    throw BadCommandLine("--sample float: FLAC files hold pcm16 or pcm24 samples");
  }
  return SampleFormat::float32;
}

double midiHeadroomDb(int voices) noexcept {
  // A note at full velocity peaks near -14 dBFS (0.2 of full scale), and notes that start
  // together in a chord add up almost in phase, so the peak grows with the number of notes that
  // sound at once, not with its square root. The gain keeps the most notes the file ever holds
  // (summed over its channels) near the peak of four: 0 dB up to four, -6 dB for eight, -20 dB
  // for forty. No limiter: the render is the plain mix, only quieter.
  constexpr double voicesAtFullScale = 4.0;
  return voices > voicesAtFullScale ? -20.0 * std::log10(voices / voicesAtFullScale) : 0.0;
}

int rateForFormat(AudioFormat format, int planned) noexcept {
  constexpr int opusRate = 48000;
  if (format == AudioFormat::opus && !rateProblem(format, planned).empty()) return opusRate;
  return planned;
}

}  // namespace vorn
