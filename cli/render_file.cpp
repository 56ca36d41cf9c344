// Song to file.
#include "cli/render_file.h"

#include <cmath>

namespace vorn {

int renderRate(const Song& song, const RenderSettings& settings) noexcept {
  if (settings.sampleRate > 0) return settings.sampleRate;
  return song.sampleRate > 0 ? song.sampleRate : defaultSampleRate;
}

RenderSummary renderToFile(const Song& song, const RenderSettings& settings,
                           const ProgressCallback& progress) {
  SessionOptions options;
  options.sampleRate = renderRate(song, settings);
  options.blockSize = settings.blockSize;
  options.tailSeconds = settings.tailSeconds;
  if (settings.prerollSeconds >= 0.0) {
    options.prerollBlocks = static_cast<int>(
        std::ceil(settings.prerollSeconds * options.sampleRate / settings.blockSize));
  }
  options.threads = settings.threads;
  options.channels = settings.channels;
  // The writer first: an output that cannot be created fails before any work is done.
  AudioFileWriter writer(settings.output, settings.format, settings.samples, options.sampleRate,
                         HostSession::channelsFor(song, options));
  HostSession session(song, options);
  RenderSummary summary{settings.output, options.sampleRate, {}};
  summary.report = session.render([&writer](std::span<const float> s) { writer.write(s); },
                                  progress);
  writer.commit();
  return summary;
}

}  // namespace vorn
