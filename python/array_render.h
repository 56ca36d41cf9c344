// A song rendered into memory instead of a file: the same session, the same output gain and the
// same default MIDI level as `vorn render` with float samples, so the array holds the bits that
// command writes. The options are checked against the command's own limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/play/host_session.h"
#include "cli/song/song.h"

namespace vorn::python {

struct ArrayRenderOptions {
  int sampleRate = 0;  // 0: the song's rate, else 44100
  int channels = 0;    // 1, 2; 0: stereo when the song pans a machine
  int blockSize = SessionOptions::maxBlockSize;
  double tailSeconds = 10.0;
  double prerollSeconds = -1.0;         // below 0: the session's default pre-roll
  int threads = 0;                      // 0: one per instance
  std::optional<double> gainDb;         // absent: 0 dB, a MIDI file its peak at -1 dBFS
  std::optional<double> normalizeDbfs;  // instead of the gain: bring the peak here
  bool velocity = true;                 // MIDI files: a note's velocity sets its level
  bool effects = true;                  // MIDI files: the reverb and chorus sends
};

struct ArrayRender {
  std::vector<float> samples;  // interleaved frames, full scale 1.0
  int channels = 1;
  int sampleRate = 0;
  float gain = 1.0f;    // the factor applied
  RenderReport report;  // the session's figures, before the gain
};

// Throws InputError naming the option for a value outside what `vorn render` accepts.
void checkOptions(const ArrayRenderOptions& options);

// The render. Throws InputError (bad options, a tempo that does not fit the rate) and the
// machine's errors. Runs without touching any interpreter state, so callers may release locks.
ArrayRender renderToArray(const Song& song, const ArrayRenderOptions& options);

}  // namespace vorn::python
