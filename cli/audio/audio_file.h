// Audio files through libsndfile, written into an OutputFile: a regular file appears only when
// complete; devices, FIFOs and standard output are written as the samples come. A WAV file that
// could outgrow the 4 GiB that its 32-bit sizes can count is written as RF64 instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cli/audio/audio_format.h"
#include "cli/audio/output_file.h"

struct sf_private_tag;
struct SF_INFO;

namespace vorn {

struct AudioFileSpec {
  AudioFormat format = AudioFormat::wav;
  SampleFormat samples = SampleFormat::float32;
  int sampleRate = 44100;
  int channels = 1;
  // The most frames the render can reach (rows and the whole tail); decides WAV or RF64.
  std::int64_t expectedFrames = 0;
};

// The largest WAV data chunk: its RIFF size (the bytes after the first 8) must fit in 32 bits.
inline constexpr std::uint64_t wavDataLimit = 0xFFFFFFFFull - 4096;

class AudioFileWriter {
 public:
  // Opens the output and writes the header. Throws InputError naming the path when it cannot be
  // opened or the format cannot hold the samples. unnamed as for OutputFile.
  AudioFileWriter(const OutputTarget& target, const AudioFileSpec& spec, bool unnamed = true);
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;
  // Without commit(): no file appears (a direct target keeps what was written).
  ~AudioFileWriter();

  // Appends interleaved samples (whole frames), full scale 1.0 (PCM formats clip beyond it).
  // Throws InputError.
  void write(std::span<const float> samples);
  // Finishes the file and puts it into place. Throws InputError.
  void commit();

  // True when the file is RF64 (it may still come out as WAV when it stays small).
  bool rf64() const noexcept { return rf64_; }
  const OutputFile& output() const noexcept { return output_; }

 private:
  void open(const AudioFileSpec& spec);
  void openStream(const AudioFileSpec& spec);
  [[noreturn]] void failWrite();
  void closeFile() noexcept;

  // Where libsndfile writes when the output is a stream it must not seek in: bytes go out in
  // order, and a seek anywhere but the current end fails the stream (errno ESPIPE) instead of
  // landing the rewritten header at the end of an appended file.
  struct Stream {
    int descriptor = -1;
    std::int64_t written = 0;  // bytes, from where the stream began
    int error = 0;             // errno of the first failure; 0 while it is whole
  };
  void openSequential(SF_INFO& info);

  OutputFile output_;
  Stream stream_;
  sf_private_tag* file_ = nullptr;
  bool rf64_ = false;
  bool wavLimited_ = false;  // a plain WAV: refuse to write past wavDataLimit
  std::uint64_t dataBytes_ = 0;
  int bytesPerSample_ = 4;
};

}  // namespace vorn
