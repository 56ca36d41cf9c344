// vorn render, demo and wave.
#include "cli/commands.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <ostream>
#include <string_view>

#include <unistd.h>

#include "cli/audio/output_choice.h"
#include "cli/audio/output_file.h"
#include "cli/input_error.h"
#include "cli/midi/midi_import.h"
#include "cli/play/progress_line.h"
#include "cli/song/demo_song.h"
#include "cli/song/song_format.h"
#include "cli/song/song_loader.h"
#include "cli/wave_plot.h"

namespace vorn {
namespace {

// Silence has no finite level: 0 gives minus infinity, and the test also keeps negative values
// away from log10. 1.0 gives 0 and 0.5 about -6.0.
double decibels(double level) noexcept {
  return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

void printSummary(const RenderSummary& summary, AudioFormat format, SampleFormat samples,
                  std::ostream& out) {
  // absolute() can fail, for instance when the current folder is gone. With an error code it
  // returns an empty path instead of throwing, and the name is then printed as given.
  std::error_code ignored;
  const OutputTarget& target = summary.target;
  std::string where = target.given == "-" ? "standard output" : target.given;
  if (target.kind == OutputTarget::Kind::file) {
    const std::filesystem::path absolute = std::filesystem::absolute(target.given, ignored);
    if (!absolute.empty()) where = absolute.string();
  }
  const LevelReport& level = summary.level;
  out << "wrote " << where << '\n'
      << std::fixed << std::setprecision(2) << "  length " << summary.seconds() << " s ("
      << summary.report.frames << " samples at " << summary.sampleRate << " Hz, "
      << (summary.channels == 2 ? "stereo, " : "") << describe(samples) << ' '
      << (summary.rf64 ? "RF64" : nameOf(format)) << ")\n"
      << std::setprecision(1) << "  peak " << decibels(level.peak) << " dBFS ("
      << std::setprecision(3) << level.peak << "), RMS " << std::setprecision(1)
      << decibels(level.rms) << " dBFS";
  // A gain of exactly 1 changes nothing and is not mentioned. showpos puts a sign on boosts: 2
  // prints as +6.0 dB, 0.5 as -6.0 dB.
  if (summary.gain != 1.0f) out << ", gain " << std::showpos << decibels(summary.gain) << " dB";
  out << std::noshowpos << '\n';
  out.unsetf(std::ios::floatfield);
}

void printWarnings(const RenderSummary& summary, std::ostream& err) {
  const LevelReport& level = summary.level;
  if (level.clipped > 0) {
    err << "vorn: warning: " << level.clipped << " of " << level.samples
        << " samples clipped at full scale (they peaked at " << std::fixed << std::setprecision(1)
        << std::showpos << decibels(level.peakBeforeClip) << std::noshowpos
        << " dBFS); lower them with --gain or --normalize\n";
    err.unsetf(std::ios::floatfield);
  }
  if (summary.report.tailCut)
    err << "vorn: warning: the tail limit cut off sound that was still playing\n";
  // Reached only when nothing was clipped, since the clipping warning above already gives the same
  // advice. A peak of 1.26 is reported as +2.0 dBFS.
  if (level.clipped == 0 && level.peak > 1.0f) {
    err << "vorn: warning: the gain puts the peak at " << std::fixed << std::setprecision(1)
        << std::showpos << decibels(level.peak) << std::noshowpos
        << " dBFS, above full scale: players and converters will clip it; lower it with "
           "--gain or --normalize\n";
    err.unsetf(std::ios::floatfield);
  }
}

// The song must never be the output: compared as files (device and inode), not as names.
void refuseOverwriting(const std::string& song, const OutputTarget& target) {
  const std::optional<FileIdentity> input = identityOf(song);
  if (input && target.identity() == input) {
    throw BadCommandLine("-o " + target.given + " is the song itself ('" + song +
                         "'); choose another output");
  }
}

// render and demo both end here once their song is loaded. Failures leave as exceptions for
// guardedCommand, so exitDone is the only status returned. The rate has to be settled before the
// later calls that take the settings.
int render(const Song& song, const RenderRequest& request, const OutputTarget& target,
           AudioFormat format, SampleFormat samples, std::ostream& out, std::ostream& err) {
  for (const std::string& warning : song.warnings) err << "vorn: warning: " << warning << '\n';
  RenderSettings settings;
  settings.target = target;
  settings.format = format;
  settings.samples = samples;
  settings.sampleRate = request.sampleRate;
  // 0 means that no --rate was given. renderRate works from the song while the setting is still 0,
  // then rateForFormat fits the result to the file format.
  if (request.sampleRate == 0)
    settings.sampleRate = rateForFormat(format, renderRate(song, settings));
  settings.blockSize = request.blockSize;
  settings.tailSeconds = request.tailSeconds;
  settings.prerollSeconds = request.prerollSeconds;
  settings.unnamedTemporary = request.unnamedTemporary;
  // Both levels are optional values, so an explicit --gain 0 stays distinct from no --gain, which
  // for a MIDI file means a peak at -1 dBFS.
  chooseLevel(song, request.gainDb, request.normalizeDbfs, settings);
  // Only the exact word "off" disables velocity or effects; any other text leaves them on.
  settings.velocity = request.gm.velocity != "off";
  settings.effects = request.gm.effects != "off";
  settings.threads = renderThreadCount(request.threads);
  settings.channels = request.channels;
  song.checkTempos(renderRate(song, settings));  // refused before the length is announced
  if (const std::string notice = longRenderNotice(song, request.tailSeconds); !notice.empty())
    err << "vorn: " << notice << '\n';
  // On a terminal, which patch each channel of a MIDI file got (scripts and pipes see none).
  if (song.fromMidi && isatty(fileno(stderr)) != 0)
    for (const std::string& line : channelPatches(song)) err << "vorn: " << line << '\n';
  // Declared outside the block because it is printed after the progress line is destroyed. The
  // callback refers to progress and is valid only inside the block.
  RenderSummary summary;
  {
    // The line is cleared when it goes out of scope, before anything else is printed.
    ProgressLine progress(stderr, song.seconds());
    summary =
        renderToFile(song, settings, [&progress](double seconds) { progress.update(seconds); });
  }
  // With the audio on standard output, everything else goes to standard error.
  printSummary(summary, format, samples, target.standardOutput() ? err : out);
  printWarnings(summary, err);
  return exitDone;
}

// A drawing is written as renders are: a regular file appears whole or not at all and an old
// file stays until then, devices and FIFOs are written through, and a song or a patch (the kind
// of file a slip of the keyboard puts after --svg) is refused rather than replaced.
void writeTextOutput(const std::string& given, std::string_view text) {
  const OutputTarget target = resolveOutput(given);
  // This has to come before the OutputFile is created, while the old contents are still there to
  // examine. Targets of other kinds are not looked into.
  if (target.kind == OutputTarget::Kind::file && holdsSongOrPatch(target.path)) {
    throw BadCommandLine("--svg " + given +
                         " would replace a song or patch file; choose another "
                         "file");
  }
  OutputFile file(target);
  file.writeAll(text);
  // Not reached when writeAll throws, so an incomplete drawing is not committed.
  file.commit();
}

}  // namespace

// The order of the handlers matters: std::exception comes last, because placed earlier it would
// catch every class derived from it and blur the statuses. A failed allocation, for example, ends
// there with status 2. An exception not derived from it passes through to the caller.
int guardedCommand(std::ostream& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (const BadCommandLine& e) {
    err << "vorn: " << e.what() << '\n';
    return exitBadCommandLine;
  } catch (const InputError& e) {
    err << "vorn: " << e.what() << '\n';
    return exitBadInput;
  } catch (const std::exception& e) {
    err << "vorn: render failed: " << e.what() << '\n';
    return exitBadInput;
  }
}

int runRender(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  return guardedCommand(err, [&] {
    // Command-line errors first, before any reading.
    const AudioFormat format = chooseFormat(request.format, request.output);
    const SampleFormat samples = chooseSamples(request.samples, format);
    // Without -o only the base name is kept: songs/tune.mid rendered to WAV gives tune.wav. stem()
    // drops just the last extension, so take.2.mid gives take.2.wav.
    const std::string output =
        request.output.empty()
            ? std::filesystem::path(request.song).stem().string() + "." + extensionOf(format)
            : request.output;
    const OutputTarget target = resolveOutput(output);
    refuseOverwriting(request.song, target);
    const Song song = loadSong(request.song, gmOptionsOf(request.gm));
    return render(song, request, target, format, samples, out, err);
  });
}

int runDemo(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  return guardedCommand(err, [&] {
    const AudioFormat format = chooseFormat(request.format, request.output);
    const SampleFormat samples = chooseSamples(request.samples, format);
    const std::string output = request.output.empty()
                                   ? std::string(demoOutputStem) + "." + extensionOf(format)
                                   : request.output;
    // The demo song is built-in text rather than a file, so there is no input for the output to
    // overwrite.
    const OutputTarget target = resolveOutput(output);
    const Song song = parseSong(demoSongText(), demoSongName);
    return render(song, request, target, format, samples, out, err);
  });
}

int runWave(const WaveRequest& request, std::ostream& out, std::ostream& err) {
  return guardedCommand(err, [&] {
    // The members are filled by position, so this order has to follow WaveSettings. Braces refuse
    // an implicit narrowing from double to float, hence the cast.
    const WaveSettings settings{request.mode,  request.shape, request.strength,
                                request.width, request.shift, static_cast<float>(request.offset)};
    const std::unique_ptr<WaveTable> table = generateWave(settings);
    if (request.csv) {
      out << waveCsv(*table);
    } else {
      // When the drawing goes to standard output, the message below goes to err, so that it does
      // not end up in the SVG text.
      writeTextOutput(request.svg, waveSvg(*table, settings));
      (request.svg == "-" ? err : out) << "wrote " << request.svg << '\n';
    }
    return exitDone;
  });
}

}  // namespace vorn
