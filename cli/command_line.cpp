// CLI11 set-up of the vorn commands, and error messages in vorn's own words.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/midi/gm_options.h"
#include "cli/patch_commands.h"
#include "cli/play/host_session.h"

namespace vorn {
namespace {

// A real number in low..high (below high when highOpen), refusing NaN and infinities, which
// CLI11's Range lets through (every comparison with NaN is false).
CLI::Validator finiteIn(double low, double high, bool highOpen = false) {
  const std::string range =
      CLI::detail::to_string(low) + (highOpen ? " <= x < " : "..") + CLI::detail::to_string(high);
  // The lambda captures by value because the validator lives on in its option after finiteIn has
  // returned. An empty result accepts the text; any other string is the refusal.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(text, value)) return "'" + text + "' is not a number";
        if (!std::isfinite(value)) return "'" + text + "' is not a finite number";
        // highOpen shuts out the upper bound alone: with 0, 16384 and true, 16383.5 passes and
        // 16384 is refused, while with -120, 0 and false, 0 itself passes.
        if (value < low || value > high || (highOpen && value >= high))
          return text + " is not in " + range;
        return {};
      },
      range);
}

// Kept as text because it is both the option's stated default and the end of a rewritten word.
// That word still goes through the option's check, so the value has to stay within -120..0.
constexpr const char* normalizeDefault = "-1";

// --normalize takes a value only when the next word is a number: `render --normalize song.mid`
// must not read the song as the level. The bare option is given its default in place, so that
// CLI11 never looks at the next word.
std::vector<std::string> withNormalizeValues(int argc, const char* const* argv) {
  std::vector<std::string> words(argv, argv + argc);
  // Word 0 is the program's name. After "--" the words are operands, so a file called --normalize
  // can still be named there.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--") break;
    if (words[i] != "--normalize") continue;
    double level = 0.0;
    // The bounds test comes first, so that a --normalize at the very end does not read past the
    // last word. "--normalize -3" is left as two words; "--normalize song.mid" becomes
    // "--normalize=-1" and song.mid stays free to be the SONG.
    const bool number = i + 1 < words.size() && CLI::detail::lexical_cast(words[i + 1], level);
    if (!number) words[i] = std::string("--normalize=") + normalizeDefault;
  }
  return words;
}

// The options render and demo share.
void addRenderOptions(CLI::App& command, RenderRequest& request) {
  // The field stays 0 when no rate is given. The check sees only typed text, so such a marker may
  // lie outside the range; --channels (0) and --preroll (-1) rely on the same.
  command
      .add_option("--rate", request.sampleRate,
                  "Sample rate in Hz (default: the song's, else 44100; Opus, which cannot code "
                  "44100, 48000)")
      ->check(CLI::Range(8000, 192000));
  command
      .add_option("--format", request.format,
                  "File format (default: from -o's extension, else wav)")
      ->check(CLI::IsMember({"wav", "flac", "aiff", "ogg", "opus", "mp3"}));
  command
      .add_option("--sample", request.samples,
                  "Sample format of WAV, AIFF and FLAC (default: float, pcm24 for FLAC)")
      ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
  // Held as text since it may be a word or a number. Either validator may accept it: "auto", "1"
  // and "64" pass, "0" and "65" do not.
  command
      .add_option("--threads", request.threads,
                  "auto: render the instances side by side, one pinned thread each (up to the "
                  "processors); N (1..64): that many threads (the output is the same bits "
                  "whatever the count)")
      ->check(CLI::IsMember({"auto"}) | CLI::Range(1, 64))
      ->capture_default_str();
  command
      .add_option(
          "--channels", request.channels,
          "1: mono, 2: stereo (default: stereo for MIDI files and songs that pan a machine)")
      ->check(CLI::Range(1, 2));
  command.add_option("--block", request.blockSize, "Samples per Work call")
      ->check(CLI::Range(1, SessionOptions::maxBlockSize))
      ->capture_default_str();
  command
      .add_option("--tail", request.tailSeconds,
                  "Longest time after the last row for releases to ring out, in seconds")
      ->check(finiteIn(0.0, 3600.0))
      ->capture_default_str();
  command
      .add_option("--preroll", request.prerollSeconds,
                  "Idle time before the first row, in seconds (default: 200 Work calls)")
      ->check(finiteIn(0.0, 600.0));
  CLI::Option* gain = command.add_option(
      "--gain", request.gainDb,
      "Output gain in dB (default: 0; a MIDI file's render is scaled to peak at -1 dBFS)");
  gain->check(finiteIn(-120.0, 60.0));
  // With 0 to 1 values expected, the option may stand alone. excludes() works in both directions,
  // so --gain and --normalize are refused together in either order.
  command
      .add_option("--normalize", request.normalizeDbfs,
                  "Scale the render so that its peak is DBFS (default -1), in two passes")
      ->expected(0, 1)
      ->default_str(normalizeDefault)
      ->type_name("[DBFS]")
      ->check(finiteIn(-120.0, 0.0))
      ->excludes(gain);
}

// CLI11's messages in plain words, one line each, with "vorn: " in front like every other error.
std::string plainMessage(const std::string& command, const CLI::Error& error,
                         const std::string& firstWord) {
  // Each branch recognises one kind of error and cuts up CLI11's English text, so the phrases
  // searched for must match the library's wording. An error that fits no branch keeps its message
  // and still gets the prefix and the help hint.
  std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // The words CLI11 could not place follow the colon. A dash at the start of the first one
    // decides whether they are called an option or an argument.
    const std::size_t colon = message.find(": ");
    const std::string what = colon == std::string::npos ? message : message.substr(colon + 2);
    message = (what.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + what;
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
             message.find("At Most 1") != std::string::npos) {
    message = message.substr(0, message.find(':')) + " is given more than once";
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    // 10 is the length of " excludes " with both spaces, so "--normalize excludes --gain" becomes
    // "--normalize and --gain exclude each other".
    const std::size_t at = message.find(" excludes ");
    message = message.substr(0, at) + " and " + message.substr(at + 10) + " exclude each other";
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && command == "vorn" &&
             message.find("subcommand") != std::string::npos) {
    // A missing subcommand is reported both when nothing was typed and when the first word is no
    // command, so that word picks the message. Emptiness is tested first because front() needs a
    // character.
    if (firstWord.empty()) {
      message = "a command is required: demo, render, params, patches, wave or version";
    } else if (firstWord.front() == '-') {
      message = "unknown option " + firstWord;
    } else {
      message = "unknown command '" + firstWord +
                "'; the commands are demo, render, params, patches, wave and version";
    }
  }
  return "vorn: " + message + " (see '" + command + " --help')\n";
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"vorn: renders songs and MIDI files with the zk vorn synthesizer", "vorn"};
  app.set_version_flag("-V,--version", "vorn " VORN_VERSION);
  // Exactly one command per call, which lets the dispatch at the end take wave as the remaining
  // case without a test.
  app.require_subcommand(1);

  // Options store into these structs by reference during the parse, so each struct must stay in
  // place until then. demo has its own, whose song and GM fields keep their defaults because no
  // option fills them.
  RenderRequest demo;
  CLI::App* demoCommand = app.add_subcommand("demo", "Render the built-in demo song");
  demoCommand->add_option("-o,--output", demo.output,
                          "Output file, - for standard output (default: vorn-demo.wav)");
  addRenderOptions(*demoCommand, demo);

  RenderRequest render;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Render a song file or a Standard MIDI File to audio");
  renderCommand->add_option("SONG", render.song, "Song file (vorn song format or MIDI type 0/1)")
      ->required();
  renderCommand->add_option("-o,--output", render.output,
                            "Output file, - for standard output (default: SONG's base name "
                            "in the current folder)");
  addRenderOptions(*renderCommand, render);
  addGmOptions(*renderCommand, render.gm);

  std::vector<std::string> queries;
  CLI::App* paramsCommand =
      app.add_subcommand("params", "List the machine's 73 parameters, or show what values mean");
  paramsCommand->add_option("NAME[=VALUE]", queries,
                            "A parameter's row, or the text the machine shows for VALUE");

  CLI::App* versionCommand = app.add_subcommand("version", "Print the version");

  PatchesRequest patches;
  CLI::App* patchesCommand = addPatchesCommand(app, patches);

  WaveRequest wave;
  CLI::App* waveCommand =
      app.add_subcommand("wave", "Generate one oscillator wave table from raw settings");
  waveCommand->add_option("--mode", wave.mode, "Even-harmonic control, 0..128")
      ->check(CLI::Range(0, 128))
      ->capture_default_str();
  waveCommand->add_option("--shape", wave.shape, "Phase scatter, 0..32767")
      ->check(CLI::Range(0, 32767))
      ->capture_default_str();
  waveCommand->add_option("--strength", wave.strength, "Self-lookup depth, 0..32767")
      ->check(CLI::Range(0, 32767))
      ->capture_default_str();
  waveCommand->add_option("--width", wave.width, "Harmonic roll-off, 0..32767 (32767: none)")
      ->check(CLI::Range(0, 32767))
      ->capture_default_str();
  waveCommand->add_option("--shift", wave.shift, "Spectrum shift, 0..32767 (0..15 harmonics)")
      ->check(CLI::Range(0, 32767))
      ->capture_default_str();
  waveCommand->add_option("--offset", wave.offset, "Self-lookup offset, 0 <= O < 16384")
      ->check(finiteIn(0.0, 16384.0, true))
      ->capture_default_str();
  CLI::Option_group* output = waveCommand->add_option_group("output", "Exactly one of");
  output->add_flag("--csv", wave.csv, "Print the eight levels as CSV");
  output->add_option("--svg", wave.svg, "Draw the level-0 wave and its spectrum into FILE");
  // None or both is refused, so runWave can take a false csv to mean that --svg was given.
  output->require_option(1);

  const std::vector<std::string> words = withNormalizeValues(argc, argv);
  std::vector<const char*> wordPointers;
  // These pointers lead into the strings of words, which must stay unchanged until the parse is
  // over.
  for (const std::string& word : words) wordPointers.push_back(word.c_str());
  try {
    app.parse(static_cast<int>(wordPointers.size()), wordPointers.data());
  } catch (const CLI::ParseError& e) {
    // Requests for help or the version also arrive as exceptions, with exit code 0, and app.exit()
    // prints their text.
    if (e.get_exit_code() == 0) return app.exit(e, out, err) == 0 ? exitDone : exitBadCommandLine;
    std::string command = "vorn";
    // The empty filter lists every top-level command, and parsed() finds the one reached before
    // the error, so that the hint can read 'vorn render --help'.
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->parsed()) command += " " + sub->get_name();
    // The first word comes from argv, not from the rewritten words, so "vorn --normalize" is
    // reported without the added "=-1".
    err << plainMessage(command, e, argc > 1 ? argv[1] : "");
    return exitBadCommandLine;
  }
  if (demoCommand->parsed()) return runDemo(demo, out, err);
  if (renderCommand->parsed()) return runRender(render, out, err);
  if (paramsCommand->parsed()) return runParams(queries, out, err);
  if (patchesCommand->parsed()) return runPatches(patches, out, err);
  if (versionCommand->parsed()) {
    out << "vorn " VORN_VERSION "\n";
    return exitDone;
  }
  return runWave(wave, out, err);
}

}  // namespace vorn
