// One render from a song to an audio file: the session, the output level, the writer and the
// figures that the command prints (length, peak, RMS, clipped samples).
#pragma once

#include <optional>
#include <string>

#include "cli/audio/audio_file.h"
#include "cli/audio/output_level.h"
#include "cli/audio/output_target.h"
#include "cli/play/host_session.h"
#include "cli/song/song.h"

namespace vorn {

struct RenderSettings {
  OutputTarget target;  // where the file goes (resolveOutput)
  AudioFormat format = AudioFormat::wav;
  SampleFormat samples = SampleFormat::float32;
  int sampleRate = 0;  // 0: the song's rate, else 44100
  int blockSize = SessionOptions::maxBlockSize;
  double tailSeconds = 10.0;
  double prerollSeconds = -1.0;         // below 0: SessionOptions::defaultPrerollBlocks
  double gainDb = 0.0;                  // applied to the mix before the file
  std::optional<double> normalizeDbfs;  // instead of the gain: bring the peak here
  bool unnamedTemporary = true;         // false: the named fallback (for tests)
  int threads = 0;                      // render threads; 0: one per instance (SessionOptions)
  int channels = 0;                     // 1, 2; 0: stereo for MIDI files and panned songs
  bool velocity = true;                 // MIDI files: velocity sets each note's level
  bool effects = true;                  // MIDI files: the reverb and chorus sends
};

struct RenderSummary {
  OutputTarget target;  // where it went
  int sampleRate = 0;
  int channels = 1;
  bool rf64 = false;
  float gain = 1.0f;    // the factor applied (the normalizing one with --normalize)
  RenderReport report;  // the session's figures, before the output level
  LevelReport level;    // what was written
  double seconds() const noexcept { return static_cast<double>(report.frames) / sampleRate; }
};

inline constexpr int defaultSampleRate = 44100;

// The sample rate a render uses: the settings', else the song's, else 44100.
int renderRate(const Song& song, const RenderSettings& settings) noexcept;

// The output level of a render of song: the gain asked for; else the peak asked for; else a MIDI
// file brought to a peak of midiPeakDbfs; else 0 dB. Sets settings.gainDb and normalizeDbfs.
void chooseLevel(const Song& song, std::optional<double> gainDb,
                 std::optional<double> normalizeDbfs, RenderSettings& settings) noexcept;

// The session a render of song with these settings plays (rate, blocks, tail, pre-roll,
// threads, channels, velocity, effects).
SessionOptions sessionOptionsOf(const Song& song, const RenderSettings& settings);

// RenderSettings::threads from the --threads word: "auto" is 0, else the count it gives
// (the option's check has let only "auto" and 1..64 through).
int renderThreadCount(const std::string& word);

// Renders song into settings.target. A regular file appears only when the render succeeded.
// Throws InputError.
RenderSummary renderToFile(const Song& song, const RenderSettings& settings,
                           const ProgressCallback& progress = {});

}  // namespace vorn
