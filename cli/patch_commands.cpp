// vorn patches and vorn patches --audition.
#include "cli/patch_commands.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <filesystem>
#include <iomanip>
#include <ostream>

#include "cli/audio/output_choice.h"
#include "cli/audio/output_target.h"
#include "cli/commands.h"
#include "cli/input_error.h"
#include "cli/patch_audition.h"
#include "cli/patch_choice.h"
#include "cli/render_file.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

// Releases get three seconds: long enough for a pad to fade, short enough for a quick listen.
constexpr double auditionTailSeconds = 3.0;

void listLibrary(std::ostream& out) {
  out << std::left << std::setw(24) << "name"
      << "  " << std::setw(10) << "family"
      << "  description\n";
  for (const Patch& patch : factoryPatches()) {
    out << std::setw(24) << patch.name << "  " << std::setw(10) << patch.family << "  "
        << patch.description << '\n';
  }
  // std::left would otherwise stay set on the caller's stream.
  out << std::right;
}

// "Saw Lead" -> "saw-lead.wav".
std::string defaultOutput(const std::string& name) {
  // stem() drops any folder and the last extension before the slug is made, so a name like "a/b"
  // cannot lead into another folder, and "Lead 2.5" loses its ".5".
  return patchSlug(std::filesystem::path(name).stem().string()) + ".wav";
}

int audition(const PatchesRequest& request, std::ostream& out) {
  const Patch patch = patchNamed(request.audition);
  const Song song = auditionSong(patch);
  const std::string output = request.output.empty() ? defaultOutput(patch.name) : request.output;
  RenderSettings settings;
  // The format comes first because the sample type and the default rate are both chosen from it.
  settings.format = chooseFormat("", output);
  settings.samples = chooseSamples("", settings.format);
  settings.target = resolveOutput(output);
  // A rate of 0 means none was given; any other value wins over the format's own rate.
  settings.sampleRate = request.sampleRate != 0 ? request.sampleRate
                                                : rateForFormat(settings.format, defaultSampleRate);
  settings.tailSeconds = auditionTailSeconds;
  settings.threads = renderThreadCount(request.threads);
  const RenderSummary summary = renderToFile(song, settings);
  out << "wrote " << summary.target.given << " (" << patch.name << ", " << std::fixed
      << std::setprecision(2) << summary.seconds() << " s, peak " << summary.level.peak << ")\n";
  // std::fixed stays on the stream, so the default number notation is put back for whoever writes
  // next.
  out.unsetf(std::ios::floatfield);
  return exitDone;
}

}  // namespace

// The options keep references to the fields of request and write to them during parsing, so
// request must outlive the parse. A field whose option is absent keeps its initial value.
CLI::App* addPatchesCommand(CLI::App& app, PatchesRequest& request) {
  CLI::App* command = app.add_subcommand(
      "patches", "List the factory patches (name, family, description) or audition one");
  CLI::Option* name = command->add_option(
      "--audition", request.audition,
      "Render a short phrase (notes across the range, a chord) played by this patch: a name "
      "as listed, or a .vpatch file");
  // needs(name) makes the option an error without --audition; the same holds for --rate and
  // --threads.
  command
      ->add_option("-o,--output", request.output,
                   "Audition file (default: the patch's name with .wav, in the current folder)")
      ->needs(name);
  // The range applies to a rate the user types, not to the initial 0, which therefore stays free
  // to mean "not given". default_str changes the help text alone.
  command->add_option("--rate", request.sampleRate, "Sample rate in Hz")
      ->check(CLI::Range(8000, 192000))
      ->default_str("44100; 48000 for Opus")
      ->needs(name);
  // Either check may accept the text: "auto" and "8" pass, "65" does not. The default shown in the
  // help is read from request.threads at this moment.
  command
      ->add_option("--threads", request.threads,
                   "auto or N (1..64), as for render: the output is the same bits either way")
      ->check(CLI::IsMember({"auto"}) | CLI::Range(1, 64))
      ->capture_default_str()
      ->needs(name);
  return command;
}

int runPatches(const PatchesRequest& request, std::ostream& out, std::ostream& err) {
  return guardedCommand(err, [&] {
    if (!request.audition.empty()) return audition(request, out);
    listLibrary(out);
    return exitDone;
  });
}

}  // namespace vorn
