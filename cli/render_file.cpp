// Song to file.
#include "cli/render_file.h"

#include <cmath>

#include "cli/audio/float_spool.h"

namespace vorn {
namespace {

// The most frames the render can reach: the rows (with a margin for rounding of tick lengths),
// the whole tail and a second. Only decides WAV or RF64, so erring long is harmless.
std::int64_t longestFrames(const Song& song, const SessionOptions& options) {
  const double seconds = song.seconds() * 1.01 + options.tailSeconds + 1.0;
  return static_cast<std::int64_t>(std::ceil(seconds * options.sampleRate));
}

}  // namespace

SessionOptions sessionOptionsOf(const Song& song, const RenderSettings& settings) {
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
  options.velocity = settings.velocity;
  options.effects = settings.effects;
  return options;
}

void chooseLevel(const Song& song, std::optional<double> gainDb,
                 std::optional<double> normalizeDbfs, RenderSettings& settings) noexcept {
  settings.gainDb = gainDb.value_or(0.0);
  settings.normalizeDbfs = normalizeDbfs;
  if (!gainDb && !normalizeDbfs && song.fromMidi) settings.normalizeDbfs = midiPeakDbfs;
}

int renderRate(const Song& song, const RenderSettings& settings) noexcept {
  if (settings.sampleRate > 0) return settings.sampleRate;
  return song.sampleRate > 0 ? song.sampleRate : defaultSampleRate;
}

int renderThreadCount(const std::string& word) { return word == "auto" ? 0 : std::stoi(word); }

RenderSummary renderToFile(const Song& song, const RenderSettings& settings,
                           const ProgressCallback& progress) {
  const SessionOptions options = sessionOptionsOf(song, settings);
  AudioFileSpec spec;
  spec.format = settings.format;
  spec.samples = settings.samples;
  spec.sampleRate = options.sampleRate;
  const int channels = HostSession::channelsFor(song, options);  // the machines are mono
  spec.channels = channels;
  spec.expectedFrames = longestFrames(song, options);
  // The writer first: an output that cannot be created fails before any work is done.
  AudioFileWriter writer(settings.target, spec, settings.unnamedTemporary);
  HostSession session(song, options);
  RenderSummary summary{settings.target,
                        options.sampleRate,
                        channels,
                        writer.rf64(),
                        gainFactor(settings.gainDb),
                        {},
                        {}};
  const bool clip = clipsAtFullScale(settings.samples);
  if (!settings.normalizeDbfs) {
    OutputLevel level(summary.gain, clip);
    summary.report =
        session.render([&](std::span<const float> s) { writer.write(level.apply(s)); }, progress);
    summary.level = level.report();
  } else {
    // Two passes over the samples, the first into a spool: the peak must be known before the
    // first sample is written.
    FloatSpool spool;
    summary.report =
        session.render([&spool](std::span<const float> s) { spool.write(s); }, progress);
    summary.gain = normalizingFactor(summary.report.peak, *settings.normalizeDbfs);
    OutputLevel level(summary.gain, clip);
    spool.replay(static_cast<std::size_t>(options.blockSize) * 16,
                 [&](std::span<const float> s) { writer.write(level.apply(s)); });
    summary.level = level.report();
  }
  writer.commit();
  return summary;
}

}  // namespace vorn
