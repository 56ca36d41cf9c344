// Format names, extensions and libsndfile codes.
#include "cli/audio/audio_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vorn {
namespace {

// Maps each file format to its extension, display name and libsndfile major type through one
// table, so the lookups in both directions and the list of extensions in messages stay in step. A
// lookup by format falls back to the first row, while a lookup by word or path gives an empty
// result when no row matches. The table leaves out the coding, which is added from the format
// itself for the lossy ones and from the sample format for the rest. Nothing here keeps state, so
// the functions can be called in any order.
struct FormatEntry {
  AudioFormat format;
  const char* extension;  // the canonical one, also the --format word
  const char* alias;      // a second extension that names the same format, or null
  const char* name;
  int major;
};

// The first row doubles as the fallback in entryOf(), and the row order is the order in which
// knownExtensions() lists them. Ogg Vorbis and Opus share a major type, so only the coding added
// in libsndfileFormat() tells them apart.
constexpr FormatEntry formats[] = {
    {AudioFormat::wav, "wav", "wave", "WAV", SF_FORMAT_WAV},
    {AudioFormat::flac, "flac", nullptr, "FLAC", SF_FORMAT_FLAC},
    {AudioFormat::aiff, "aiff", "aif", "AIFF", SF_FORMAT_AIFF},
    {AudioFormat::ogg, "ogg", "oga", "Ogg Vorbis", SF_FORMAT_OGG},
    {AudioFormat::opus, "opus", nullptr, "Opus", SF_FORMAT_OGG},
    {AudioFormat::mp3, "mp3", nullptr, "MP3", SF_FORMAT_MPEG},
};

const FormatEntry& entryOf(AudioFormat format) noexcept {
  for (const FormatEntry& entry : formats)
    if (entry.format == format) return entry;
  return formats[0];
}

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

const char* extensionOf(AudioFormat format) noexcept { return entryOf(format).extension; }

const char* nameOf(AudioFormat format) noexcept { return entryOf(format).name; }

const char* describe(SampleFormat samples) noexcept {
  switch (samples) {
    case SampleFormat::pcm16:
      return "16-bit PCM";
    case SampleFormat::pcm24:
      return "24-bit PCM";
    case SampleFormat::codec:
      return "lossy";
    case SampleFormat::float32:
      break;
  }
  return "32-bit float";
}

// Matches the canonical word exactly: "wav" is found, but "WAV" and the alias "wave" are not,
// although formatOfExtension() accepts both.
std::optional<AudioFormat> formatNamed(std::string_view name) noexcept {
  for (const FormatEntry& entry : formats)
    if (name == entry.extension) return entry.format;
  return std::nullopt;
}

std::string extensionOfPath(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // extension() keeps the dot, so "take.wav" gives ".wav" and then "wav". A path ending in a bare
  // dot gives "." and comes out empty, like one without an extension.
  return extension.size() > 1 ? extension.substr(1) : std::string();
}

std::optional<AudioFormat> formatOfExtension(const std::string& path) {
  const std::string extension = lowered(extensionOfPath(path));
  for (const FormatEntry& entry : formats) {
    // The null test has to come first, since comparing a std::string with a null pointer is
    // undefined.
    if (extension == entry.extension || (entry.alias != nullptr && extension == entry.alias))
      return entry.format;
  }
  return std::nullopt;
}

bool clipsAtFullScale(SampleFormat samples) noexcept { return samples != SampleFormat::float32; }

int libsndfileFormat(AudioFormat format, SampleFormat samples) noexcept {
  const int major = entryOf(format).major;
  // The lossy formats return from this switch, so samples has no effect on their code.
  switch (format) {
    case AudioFormat::ogg:
      return major | SF_FORMAT_VORBIS;
    case AudioFormat::opus:
      return major | SF_FORMAT_OPUS;
    case AudioFormat::mp3:
      return major | SF_FORMAT_MPEG_LAYER_III;
    default:
      break;
  }
  switch (samples) {
    case SampleFormat::pcm16:
      return major | SF_FORMAT_PCM_16;
    case SampleFormat::pcm24:
      return major | SF_FORMAT_PCM_24;
    default:
      break;
  }
  return major | SF_FORMAT_FLOAT;
}

std::string rateProblem(AudioFormat format, int sampleRate) {
  // Opus codes at 48 kHz and the rates that divide it; MP3 (MPEG-1, 2 and 2.5) at nine rates.
  static constexpr int opusRates[] = {8000, 12000, 16000, 24000, 48000};
  static constexpr int mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  if (format == AudioFormat::opus &&
      std::find(std::begin(opusRates), std::end(opusRates), sampleRate) == std::end(opusRates))
    return "Opus files hold 8000, 12000, 16000, 24000 or 48000 Hz (try --rate 48000)";
  if (format == AudioFormat::mp3 &&
      std::find(std::begin(mp3Rates), std::end(mp3Rates), sampleRate) == std::end(mp3Rates))
    return "MP3 files hold 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz";
  return {};
}

std::string knownExtensions() {
  std::string text;
  const std::size_t count = std::size(formats);
  for (std::size_t i = 0; i < count; ++i) {
    // The separator goes before each entry but the first, and " or " only before the last.
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += std::string(".") + formats[i].extension;
  }
  return text;
}

}  // namespace vorn
