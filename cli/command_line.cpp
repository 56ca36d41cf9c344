// CLI11 set-up of the vorn commands.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/host_session.h"

namespace vorn {
namespace {

// The options render and demo share.
void addRenderOptions(CLI::App& command, RenderRequest& request) {
  command.add_option("--rate", request.sampleRate,
                     "Sample rate in Hz (default: the song's, else 44100)")
      ->check(CLI::Range(8000, 192000));
  command.add_option("--format", request.format, "File format (default: from -o, else wav)")
      ->check(CLI::IsMember({"wav", "flac"}));
  command.add_option("--sample", request.samples,
                     "Sample format (default: float for WAV, pcm24 for FLAC)")
      ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
  command.add_option("--threads", request.threads,
                     "auto: render the instances side by side, one pinned thread each; 1: one "
                     "thread (the output is the same bits either way)")
      ->check(CLI::IsMember({"auto", "1"}))
      ->capture_default_str();
  command.add_option("--channels", request.channels,
                     "1: mono, 2: stereo (default: stereo when the song pans a machine)")
      ->check(CLI::Range(1, 2));
  command.add_option("--block", request.blockSize, "Samples per Work call")
      ->check(CLI::Range(1, SessionOptions::maxBlockSize))
      ->capture_default_str();
  command.add_option("--tail", request.tailSeconds,
                     "Longest time after the last row for releases to ring out, in seconds")
      ->check(CLI::Range(0.0, 3600.0))
      ->capture_default_str();
  command.add_option("--preroll", request.prerollSeconds,
                     "Idle time before the first row, in seconds (default: 200 Work calls)")
      ->check(CLI::Range(0.0, 600.0));
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"vorn: renders songs and MIDI files with the zk vorn synthesizer", "vorn"};
  app.set_version_flag("--version", "vorn " VORN_VERSION);
  app.require_subcommand(1);

  RenderRequest demo;
  CLI::App* demoCommand = app.add_subcommand("demo", "Render the built-in demo song");
  demoCommand->add_option("-o,--output", demo.output, "Output file (default: vorn-demo.wav)");
  addRenderOptions(*demoCommand, demo);

  RenderRequest render;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Render a song file or a Standard MIDI File to audio");
  renderCommand->add_option("SONG", render.song, "Song file (vorn song format or MIDI type 0/1)")
      ->required();
  renderCommand->add_option("-o,--output", render.output,
                            "Output file (default: SONG's base name in the current folder)");
  addRenderOptions(*renderCommand, render);

  CLI::App* paramsCommand = app.add_subcommand("params", "List the machine's 73 parameters");

  WaveRequest wave;
  CLI::App* waveCommand =
      app.add_subcommand("wave", "Generate one oscillator wave table from raw settings");
  waveCommand->add_option("--mode", wave.mode, "Even-harmonic control")
      ->check(CLI::Range(0, 128))->capture_default_str();
  waveCommand->add_option("--shape", wave.shape, "Phase scatter")
      ->check(CLI::Range(0, 32767))->capture_default_str();
  waveCommand->add_option("--strength", wave.strength, "Self-lookup depth")
      ->check(CLI::Range(0, 32767))->capture_default_str();
  waveCommand->add_option("--width", wave.width, "Harmonic roll-off (32767: none)")
      ->check(CLI::Range(0, 32767))->capture_default_str();
  waveCommand->add_option("--shift", wave.shift, "Spectrum shift, 0..15 harmonics")
      ->check(CLI::Range(0, 32767))->capture_default_str();
  waveCommand->add_option("--offset", wave.offset, "Self-lookup offset")
      ->check(CLI::Range(0.0, 16383.999))->capture_default_str();
  CLI::Option_group* output = waveCommand->add_option_group("output", "Exactly one of");
  output->add_flag("--csv", wave.csv, "Print the eight levels as CSV");
  output->add_option("--svg", wave.svg, "Draw the level-0 wave and its spectrum into FILE");
  output->require_option(1);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? exitDone : exitBadCommandLine;
  }
  if (demoCommand->parsed()) return runDemo(demo, out, err);
  if (renderCommand->parsed()) return runRender(render, out, err);
  if (paramsCommand->parsed()) return runParams(out, err);
  return runWave(wave, out, err);
}

}  // namespace vorn
