// Song to memory.
#include "python/array_render.h"

#include <cmath>

#include "cli/audio/output_choice.h"
#include "cli/audio/output_level.h"
#include "cli/input_error.h"
#include "cli/render_file.h"

namespace vorn::python {
namespace {

void require(bool ok, const std::string& message) {
  if (!ok) throw InputError(message);
}

bool finiteIn(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// The session `vorn render` plays for the same options.
SessionOptions sessionOptions(const Song& song, const ArrayRenderOptions& options) {
  RenderSettings settings;
  settings.sampleRate = options.sampleRate;
  settings.blockSize = options.blockSize;
  settings.tailSeconds = options.tailSeconds;
  settings.prerollSeconds = options.prerollSeconds;
  settings.threads = options.threads;
  settings.channels = options.channels;
  settings.velocity = options.velocity;
  settings.effects = options.effects;
  return sessionOptionsOf(song, settings);
}

}  // namespace

void checkOptions(const ArrayRenderOptions& o) {
  require(o.sampleRate == 0 || (o.sampleRate >= 8000 && o.sampleRate <= 192000),
          "rate " + std::to_string(o.sampleRate) + " is not in 8000..192000");
  require(o.channels >= 0 && o.channels <= 2,
          "channels " + std::to_string(o.channels) + " is not 1 or 2");
  require(o.blockSize >= 1 && o.blockSize <= SessionOptions::maxBlockSize,
          "block " + std::to_string(o.blockSize) + " is not in 1..256");
  require(o.threads >= 0 && o.threads <= 64,
          "threads " + std::to_string(o.threads) + " is not in 1..64");
  require(finiteIn(o.tailSeconds, 0.0, 3600.0), "tail is not in 0..3600 seconds");
  require(o.prerollSeconds < 0.0 || finiteIn(o.prerollSeconds, 0.0, 600.0),
          "preroll is not in 0..600 seconds");
  require(!o.gainDb || finiteIn(*o.gainDb, -120.0, 60.0), "gain is not in -120..60 dB");
  require(!o.normalizeDbfs || finiteIn(*o.normalizeDbfs, -120.0, 0.0),
          "normalize is not in -120..0 dBFS");
  require(!(o.gainDb && o.normalizeDbfs), "gain and normalize exclude each other");
}

ArrayRender renderToArray(const Song& song, const ArrayRenderOptions& options) {
  checkOptions(options);
  const SessionOptions session = sessionOptions(song, options);
  song.checkTempos(session.sampleRate);
  ArrayRender out;
  out.sampleRate = session.sampleRate;
  out.channels = HostSession::channelsFor(song, session);
  RenderSettings level;
  chooseLevel(song, options.gainDb, options.normalizeDbfs, level);
  out.gain = gainFactor(level.gainDb);
  HostSession host(song, session);
  // Room for the longest the render can be, so that it is never copied while it grows; the
  // pages past its end are never touched and so never cost memory.
  const double longest = song.seconds() * 1.01 + session.tailSeconds + 1.0;
  out.samples.reserve(static_cast<std::size_t>(std::ceil(longest * session.sampleRate)) *
                      static_cast<std::size_t>(out.channels));
  out.report = host.render([&out](std::span<const float> s) {
    out.samples.insert(out.samples.end(), s.begin(), s.end());
  });
  if (level.normalizeDbfs) out.gain = normalizingFactor(out.report.peak, *level.normalizeDbfs);
  // Float output never clips, so the command's level stage only multiplies each sample by the
  // gain: done here in place, the same product, without a second copy of the render.
  if (out.gain != 1.0f)
    for (float& sample : out.samples) sample *= out.gain;
  return out;
}

}  // namespace vorn::python
