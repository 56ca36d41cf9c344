// The file formats vorn writes through libsndfile, and how a format and its sample coding follow
// from --format, --sample and the output's extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class AudioFormat { wav, flac, aiff, ogg, opus, mp3 };
// Integer and float codings of uncompressed and lossless files; the lossy formats (Ogg Vorbis,
// Opus, MP3) have their own coding and take none.
enum class SampleFormat { float32, pcm16, pcm24, codec };

// File extension of a format, without the dot ("wav", "flac", "aiff", "ogg", "opus", "mp3").
const char* extensionOf(AudioFormat format) noexcept;
// The name the summary shows ("WAV", "FLAC", "AIFF", "Ogg Vorbis", "Opus", "MP3").
const char* nameOf(AudioFormat format) noexcept;
const char* describe(SampleFormat samples) noexcept;

// The format of a --format word (lower case), or empty.
std::optional<AudioFormat> formatNamed(std::string_view name) noexcept;
// The format an output path's extension names, case-insensitive, or empty when the path has no
// extension or one that names no format.
std::optional<AudioFormat> formatOfExtension(const std::string& path);
// The extension of path, without the dot, as written; empty when it has none.
std::string extensionOfPath(const std::string& path);

// True when the samples go through a coding that stops at full scale: integer PCM and the lossy
// formats. Only float WAV and AIFF files keep peaks above 1.0.
bool clipsAtFullScale(SampleFormat samples) noexcept;

// The libsndfile format code (major type | coding).
int libsndfileFormat(AudioFormat format, SampleFormat samples) noexcept;

// Sample rates the format can hold: empty when any; a message naming those it can otherwise.
std::string rateProblem(AudioFormat format, int sampleRate);

// The formats and their extensions, for messages: ".wav, .flac, .aiff, .ogg, .opus or .mp3".
std::string knownExtensions();

}  // namespace vorn
