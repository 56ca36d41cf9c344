// Audio files through libsndfile, written to a temporary file beside the target and renamed
// into place only when complete, so that a failed render leaves no partial file behind.
#pragma once

#include <span>
#include <string>

struct sf_private_tag;

namespace vorn {

enum class AudioFormat { wav, flac };
enum class SampleFormat { float32, pcm16, pcm24 };

// File extension of a format, without the dot ("wav", "flac").
const char* extensionOf(AudioFormat format) noexcept;

class AudioFileWriter {
 public:
  // Opens a temporary file in the target's folder for samples at sampleRate, channels (1 or 2)
  // per frame. Throws InputError naming path when it cannot be created or the format cannot
  // hold the samples.
  AudioFileWriter(std::string path, AudioFormat format, SampleFormat samples, int sampleRate,
                  int channels = 1);
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AudioFileWriter();

  // Appends interleaved frames, full scale 1.0 (PCM formats clip beyond it). Throws InputError.
  void write(std::span<const float> samples);
  // Finishes the file and renames it to the target path. Throws InputError.
  void commit();

  const std::string& path() const noexcept { return path_; }

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  void discard() noexcept;

  std::string path_;
  std::string temporary_;
  sf_private_tag* file_ = nullptr;
  int channels_ = 1;
};

}  // namespace vorn
