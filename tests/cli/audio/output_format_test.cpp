// Formats from the extension or --format (never contradicting each other), RF64 for WAV files
// that could outgrow 4 GiB, and the output level: gain, normalizing, clip counts, MIDI headroom.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/audio/audio_file.h"
#include "cli/audio/output_level.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/midi/midi_bytes.h"
#include "tests/cli/temp_folder.h"

namespace vorn {
namespace {

using namespace test;

// Renders small songs through the command line and drives the output classes directly, then
// compares what was written with what was asked for. The command line tests put a song in a
// temporary folder, run a render into the same folder and read the result back through
// readAudioFile, so format, coding and samples are judged from the file itself. Exit status and
// messages are checked beside it. The tests that call AudioFileWriter, OutputLevel and the gain
// functions directly use inputs small enough to work out by hand.
TEST(OutputFormat, TheExtensionChoosesTheFormatAndMayNotBeContradicted) {
  TempFolder folder;
  writeFile(folder.file("s.vsong"), shortSongText);
  struct Case {
    std::string output;
    std::vector<std::string> options;
    int status;
    int major;  // SF_FORMAT_* read back, when written
    int coding;
  };
  // The rows cover mixed-case extensions, names without an extension, an extension that --format
  // settles, and requests that contradict each other. Refused rows leave the two format fields at
  // 0, since they are not looked at.
  const Case cases[] = {
      {"a.wav", {}, 0, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
      {"b.FLAC", {}, 0, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
      {"c.Aiff", {"--sample", "pcm16"}, 0, SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
      {"d.aif", {}, 0, SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
      {"e.ogg", {}, 0, SF_FORMAT_OGG, SF_FORMAT_VORBIS},
      {"f.opus", {"--rate", "48000"}, 0, SF_FORMAT_OGG, SF_FORMAT_OPUS},
      {"g.mp3", {}, 0, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
      {"h", {"--format", "flac"}, 0, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
      {"i.raw", {"--format", "wav"}, 0, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
      {"j", {}, 0, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
      {"k.wav", {"--format", "flac"}, 1, 0, 0},
      {"l.mp4", {}, 1, 0, 0},
      {"m.ogg", {"--sample", "pcm16"}, 1, 0, 0},
      {"n.flac", {"--sample", "float"}, 1, 0, 0},
      {"o.opus", {"--rate", "44100"}, 2, 0, 0},  // Opus cannot code 44100 Hz
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {
        "render", folder.file("s.vsong"), "-o", folder.file(c.output), "--threads", "1", "--tail",
        "0.5"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = runVorn(args);
    EXPECT_EQ(r.status, c.status) << c.output << ": " << r.err;
    if (c.status != 0) {
      // Searching backwards from position 0 can match only there, so this is a test for the
      // prefix.
      EXPECT_EQ(r.err.rfind("vorn: ", 0), 0u) << r.err;
      EXPECT_FALSE(std::filesystem::exists(folder.file(c.output))) << c.output;
      continue;
    }
    const AudioRead read = readAudioFile(folder.file(c.output));
    // libsndfile packs container, coding and byte order into one integer, so each part is masked
    // out before comparing.
    EXPECT_EQ(read.info.format & SF_FORMAT_TYPEMASK, c.major) << c.output;
    EXPECT_EQ(read.info.format & SF_FORMAT_SUBMASK, c.coding) << c.output;
    EXPECT_GT(read.samples.size(), 1000u) << c.output;
  }
}

TEST(OutputFormat, AWavThatCouldOutgrowFourGibibytesIsRf64UntilItStaysSmall) {
  TempFolder folder;
  const std::vector<float> samples(1000, 0.25f);
  struct Case {
    // Only a forecast: both cases write the same 1000 samples. For the second, 2^30 + 1 mono
    // frames of 4 bytes make 4294967300 bytes, just past what a 32-bit size field can hold.
    std::int64_t expectedFrames;
    bool rf64;
    int readsAs;  // a downgraded RF64 file is an extensible WAV
  };
  // 4-byte float samples: the data limit is reached a little below 2^30 frames.
  for (const Case c : {Case{1000, false, SF_FORMAT_WAV},
                       Case{(std::int64_t{1} << 30) + 1, true, SF_FORMAT_WAVEX}}) {
    const std::string path = folder.file(std::to_string(c.expectedFrames) + ".wav");
    AudioFileWriter writer(
        resolveOutput(path),
        AudioFileSpec{AudioFormat::wav, SampleFormat::float32, 44100, 1, c.expectedFrames});
    // Checked before any sample is written, because the choice must follow from the forecast
    // alone.
    EXPECT_EQ(writer.rf64(), c.rf64);
    writer.write(samples);
    // The writer is still alive when the file is read back below, so commit itself has to finish
    // the file.
    writer.commit();
    // Small in the end: both are WAV files that read back whole.
    const AudioRead read = readAudioFile(path);
    EXPECT_EQ(read.info.format & SF_FORMAT_TYPEMASK, c.readsAs) << c.expectedFrames;
    EXPECT_EQ(read.samples, samples);
  }
}

TEST(OutputLevel, GainClipsAndCountsWhatTheFormatCannotHold) {
  const float in[] = {0.5f, -0.75f, 0.25f, 1.0f, -0.1f};
  struct Case {
    double gainDb;
    bool clip;
    std::int64_t clipped;
    float peak;
  };
  // 6.0206 dB is a factor of 2: 0.5 lands exactly on 1.0 and does not count, while -0.75 and 1.0
  // become -1.5 and 2.0 and give the count of 2. With clipping off nothing is counted and the peak
  // may exceed 1.0.
  for (const Case c : {Case{0.0, true, 0, 1.0f}, Case{6.0206, true, 2, 1.0f},
                       Case{6.0206, false, 0, 2.0f}, Case{-6.0206, true, 0, 0.5f}}) {
    OutputLevel level(gainFactor(c.gainDb), c.clip);
    const std::span<const float> out = level.apply(in);
    const LevelReport report = level.report();
    EXPECT_EQ(report.clipped, c.clipped) << c.gainDb;
    EXPECT_NEAR(report.peak, c.peak, 1e-4) << c.gainDb;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float scaled = in[i] * gainFactor(c.gainDb);
      // Exact equality works because the expected value comes from the same float multiplication.
      EXPECT_EQ(out[i], c.clip ? std::clamp(scaled, -1.0f, 1.0f) : scaled) << i;
    }
  }
  EXPECT_EQ(gainFactor(0.0), 1.0f);  // a default render keeps its bits
}

TEST(OutputLevel, NormalizingReachesTheTargetWithoutOvershoot) {
  // Peaks spread over four decades: for some of them the nearest float factor overshoots.
  std::vector<float> peaks;
  // Runs from 0.001 to about 9.8, so the factor has to raise some peaks and lower others.
  for (int i = 0; i < 400; ++i) peaks.push_back(0.001f * std::pow(10.0f, i / 100.0f));
  for (const float peak : peaks) {
    for (const double target : {0.0, -1.0, -3.0, -0.1}) {
      const float factor = normalizingFactor(peak, target);
      const float reached = peak * factor;
      const auto wanted = static_cast<float>(std::pow(10.0, target / 20.0));
      // The bound is strict on the upper side only; the next check limits how far below the target
      // the result may fall.
      EXPECT_LE(reached, wanted) << peak << " " << target;
      EXPECT_NEAR(reached, wanted, 1e-6) << peak << " " << target;
    }
  }
  EXPECT_EQ(normalizingFactor(0.0f, -1.0), 1.0f);  // silence stays silence
}

TEST(OutputLevel, NormalizeAndGainScaleTheWrittenFile) {
  TempFolder folder;
  writeFile(folder.file("s.vsong"), shortSongText);
  // Returns the samples read back and the text on standard output. The status check is an EXPECT
  // because a fatal ASSERT cannot be used in a function that returns a value.
  const auto render = [&](const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {
        "render", folder.file("s.vsong"), "-o", folder.file(name), "--threads", "1"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome r = runVorn(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return std::make_pair(readAudioFile(folder.file(name)).samples, r.out);
  };
  const auto [plain, plainOut] = render("plain.wav", {});
  const auto [louder, louderOut] = render("gain.wav", {"--gain", "6"});
  const auto [normal, normalOut] = render("norm.wav", {"--normalize", "-3"});
  // The loop below indexes all three renders by the plain one's size, so a mismatch has to stop
  // the test here.
  ASSERT_EQ(plain.size(), louder.size());
  ASSERT_EQ(plain.size(), normal.size());
  float peak = 0.0f;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Compares exactly, which relies on .wav defaulting to float samples: an integer format would
    // round them.
    EXPECT_EQ(louder[i], plain[i] * gainFactor(6.0)) << i;
    peak = std::max(peak, std::fabs(normal[i]));
  }
  EXPECT_NEAR(20.0 * std::log10(peak), -3.0, 1e-4);
  EXPECT_NE(normalOut.find("peak -3.0 dBFS"), std::string::npos) << normalOut;
}

TEST(OutputLevel, AClipWarningCountsAndTheSummaryShowsThePeakWritten) {
  TempFolder folder;
  writeFile(folder.file("s.vsong"), shortSongText);
  const Outcome r = runVorn({"render", folder.file("s.vsong"), "-o", folder.file("x.wav"),
                             "--threads", "1", "--sample", "pcm16", "--gain", "30"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<float> written = readAudioFile(folder.file("x.wav")).samples;
  // The highest 16-bit code reads back as 32767/32768, slightly under 1.0, so comparing with 1.0
  // would miss every positive clip.
  const auto clipped = std::count_if(written.begin(), written.end(),
                                     [](float s) { return std::fabs(s) >= 32767.0f / 32768; });
  EXPECT_NE(r.err.find("vorn: warning: " + std::to_string(clipped) + " of " +
                       std::to_string(written.size()) + " samples clipped"),
            std::string::npos)
      << r.err;
  // A gain of 30 dB is a factor of about 31.6, yet the peak shown is the one after clipping.
  EXPECT_NE(r.out.find("peak 0.0 dBFS (1.000)"), std::string::npos) << r.out;
}

TEST(OutputLevel, ADenseMidiFileDoesNotClipAtItsDefaultGain) {
  // Ten channels, each striking four-note chords at velocity 127 on every beat.
  using namespace test;
  std::vector<Bytes> tracks;
  for (int channel = 0; channel < 10; ++channel) {
    Bytes events;
    for (int beat = 0; beat < 8; ++beat) {
      for (int k = 0; k < 4; ++k)
        append(events, event(0, {static_cast<std::uint8_t>(0x90 | channel),
                                 static_cast<std::uint8_t>(40 + channel * 3 + k * 4), 127}));
      // Only the first note-off carries the 96 ticks; the other three follow at the same tick, as
      // do the next chord's note-ons. Each chord thus sounds for a whole beat.
      for (int k = 0; k < 4; ++k)
        append(events,
               event(k == 0 ? 96 : 0, {static_cast<std::uint8_t>(0x80 | channel),
                                       static_cast<std::uint8_t>(40 + channel * 3 + k * 4), 0}));
    }
    tracks.push_back(track(events));
  }
  // The track count and the 96 ticks per quarter note must agree with the loops above.
  Bytes file = header(1, 10, 96);
  for (const Bytes& t : tracks) append(file, t);
  TempFolder folder;
  writeFile(folder.file("dense.mid"), std::string(file.begin(), file.end()));
  // The control render: an explicit gain of 0 replaces the default and must clip, or the quiet
  // result below would prove nothing.
  const Outcome loud = runVorn({"render", folder.file("dense.mid"), "-o", folder.file("a.wav"),
                                "--threads", "1", "--sample", "pcm16", "--gain", "0"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("samples clipped"), std::string::npos) << "the fixture is too quiet";
  const Outcome r = runVorn({"render", folder.file("dense.mid"), "-o", folder.file("b.wav"),
                             "--threads", "1", "--sample", "pcm16"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
  // The summary must also name the negative gain that was applied without being asked for.
  EXPECT_NE(r.out.find(", gain -"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorn
