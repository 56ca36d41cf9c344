// vorn render, demo, params and wave.
#include "cli/commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>

#include "cli/demo_song.h"
#include "cli/input_error.h"
#include "session/machine_instance.h"
#include "cli/processor_pin.h"
#include "cli/progress_line.h"
#include "cli/song_format.h"
#include "cli/song_loader.h"
#include "cli/wave_plot.h"

namespace vorn {
namespace {

// An option combination that CLI11's checks cannot see (FLAC with float samples): exit status 1.
class BadCommandLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// --format, or else the output's extension.
AudioFormat formatOf(const std::string& format, const std::string& output) {
  if (format == "flac") return AudioFormat::flac;
  if (format == "wav") return AudioFormat::wav;
  return endsWith(output, ".flac") ? AudioFormat::flac : AudioFormat::wav;
}

SampleFormat samplesOf(const std::string& samples, AudioFormat format) {
  if (samples == "pcm16") return SampleFormat::pcm16;
  if (samples == "pcm24") return SampleFormat::pcm24;
  if (samples.empty() && format == AudioFormat::flac) return SampleFormat::pcm24;
  if (format == AudioFormat::flac)
    throw BadCommandLine("--sample float: FLAC files hold pcm16 or pcm24 samples");
  return SampleFormat::float32;
}

// SONG's base name with the format's extension, in the current folder.
std::string defaultOutput(const std::string& song, AudioFormat format) {
  return std::filesystem::path(song).stem().string() + "." + extensionOf(format);
}

const char* describe(SampleFormat samples) noexcept {
  switch (samples) {
    case SampleFormat::pcm16: return "16-bit PCM";
    case SampleFormat::pcm24: return "24-bit PCM";
    case SampleFormat::float32: break;
  }
  return "32-bit float";
}

double decibels(double level) noexcept {
  return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY;
}

void printSummary(const RenderSummary& summary, AudioFormat format, SampleFormat samples,
                  std::ostream& out) {
  std::error_code ignored;
  const std::filesystem::path where = std::filesystem::absolute(summary.path, ignored);
  const RenderReport& report = summary.report;
  out << "wrote " << (where.empty() ? summary.path : where.string()) << '\n'
      << std::fixed << std::setprecision(2) << "  length " << summary.seconds() << " s ("
      << report.frames << " samples at " << summary.sampleRate << " Hz, "
      << describe(samples) << ' ' << (format == AudioFormat::flac ? "FLAC" : "WAV") << ")\n"
      << std::setprecision(1) << "  peak " << decibels(report.peak) << " dBFS ("
      << std::setprecision(3) << report.peak << "), RMS " << std::setprecision(1)
      << decibels(report.rms) << " dBFS\n";
  out.unsetf(std::ios::floatfield);
}

void printWarnings(const RenderSummary& summary, SampleFormat samples, bool tailCut,
                   std::ostream& err) {
  if (samples != SampleFormat::float32 && summary.report.peak > 1.0f)
    err << "vorn: warning: the peak exceeds full scale; the PCM samples are clipped\n";
  if (tailCut) err << "vorn: warning: the tail limit cut off sound that was still playing\n";
}

int render(const Song& song, const RenderRequest& request, std::string output, std::ostream& out,
           std::ostream& err) {
  for (const std::string& warning : song.warnings) err << "vorn: warning: " << warning << '\n';
  RenderSettings settings;
  settings.output = std::move(output);
  settings.format = formatOf(request.format, settings.output);
  settings.samples = samplesOf(request.samples, settings.format);
  settings.sampleRate = request.sampleRate;
  settings.blockSize = request.blockSize;
  settings.tailSeconds = request.tailSeconds;
  settings.prerollSeconds = request.prerollSeconds;
  if (request.threads == "1") pinToOneProcessor();
  RenderSummary summary;
  {
    // The line is cleared when it goes out of scope, before anything else is printed.
    ProgressLine progress(stderr, song.seconds());
    summary =
        renderToFile(song, settings, [&progress](double seconds) { progress.update(seconds); });
  }
  printSummary(summary, settings.format, settings.samples, out);
  printWarnings(summary, settings.samples, summary.report.tailCut, err);
  return exitDone;
}

// Runs body, turning its errors into messages and exit statuses.
template <typename Body>
int guarded(std::ostream& err, Body body) {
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

void writeTextFile(const std::string& path, const std::string& text) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file && file.write(text.data(), static_cast<std::streamsize>(text.size())) && file.flush())
      return;
  }
  const std::string reason = std::strerror(errno);
  std::remove(path.c_str());
  throw InputError("cannot write '" + path + "': " + reason);
}

}  // namespace

int runRender(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  return guarded(err, [&] {
    const AudioFormat format = formatOf(request.format, request.output);
    samplesOf(request.samples, format);  // a command-line error, reported before any reading
    const std::string output =
        request.output.empty() ? defaultOutput(request.song, format) : request.output;
    const Song song = loadSong(request.song);
    return render(song, request, output, out, err);
  });
}

int runDemo(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  return guarded(err, [&] {
    const AudioFormat format = formatOf(request.format, request.output);
    samplesOf(request.samples, format);
    const Song song = parseSong(demoSongText(), demoSongName);
    const std::string output = request.output.empty()
                                   ? std::string(demoOutputStem) + "." + extensionOf(format)
                                   : request.output;
    return render(song, request, output, out, err);
  });
}

int runParams(std::ostream& out, std::ostream& err) {
  return guarded(err, [&] {
    const ParameterLayout& layout = ParameterLayout::linked();
    // DescribeValue is an operation of a machine instance: make one as a host would.
    MachineInstance instance(layout, defaultSampleRate, 1, TickTiming{});
    static constexpr const char* typeNames[] = {"note", "switch", "byte", "word"};
    out << "index  name              type  range      default  default shows\n";
    for (const ParameterSlot& slot : layout.all()) {
      const CMachineParameter& p = *slot.info;
      const char* text = instance.machine().DescribeValue(slot.index, p.defaultValue);
      const std::string range = std::to_string(p.minValue) + ".." + std::to_string(p.maxValue);
      out << std::setw(5) << slot.index << "  " << std::left << std::setw(16) << p.name << "  "
          << std::setw(4) << typeNames[p.type & 3] << "  " << std::setw(9) << range
          << std::right << std::setw(8) << p.defaultValue << "  "
          << (text != nullptr ? text : "-") << '\n';
    }
    return exitDone;
  });
}

int runWave(const WaveRequest& request, std::ostream& out, std::ostream& err) {
  return guarded(err, [&] {
    const WaveSettings settings{request.mode,  request.shape, request.strength,
                                request.width, request.shift,
                                static_cast<float>(request.offset)};
    const std::unique_ptr<WaveTable> table = generateWave(settings);
    if (request.csv) {
      out << waveCsv(*table);
    } else {
      writeTextFile(request.svg, waveSvg(*table, settings));
      out << "wrote " << request.svg << '\n';
    }
    return exitDone;
  });
}

}  // namespace vorn
