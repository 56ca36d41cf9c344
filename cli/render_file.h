// One render from a song to an audio file: the session, the writer and the figures that the
// command prints (length, peak, RMS).
#pragma once

#include <string>

#include "cli/audio_file.h"
#include "cli/host_session.h"
#include "cli/song.h"

namespace vorn {

struct RenderSettings {
  std::string output;                       // target path
  AudioFormat format = AudioFormat::wav;
  SampleFormat samples = SampleFormat::float32;
  int sampleRate = 0;                       // 0: the song's rate, else 44100
  int blockSize = SessionOptions::maxBlockSize;
  double tailSeconds = 10.0;
  double prerollSeconds = -1.0;             // below 0: SessionOptions::defaultPrerollBlocks
  int threads = 0;                          // render threads; 0: one per instance (SessionOptions)
  int channels = 0;                         // 1, 2; 0: stereo when the song pans a machine
};

struct RenderSummary {
  std::string path;
  int sampleRate = 0;
  RenderReport report;
  double seconds() const noexcept { return static_cast<double>(report.frames) / sampleRate; }
};

inline constexpr int defaultSampleRate = 44100;

// The sample rate a render uses: the settings', else the song's, else 44100.
int renderRate(const Song& song, const RenderSettings& settings) noexcept;

// Renders song into settings.output. The file appears only when the render succeeded. Throws
// InputError.
RenderSummary renderToFile(const Song& song, const RenderSettings& settings,
                           const ProgressCallback& progress = {});

}  // namespace vorn
