// --patch, --drums, --gm, --velocity and --effects.
#include "cli/midi/gm_options.h"

#include <CLI/CLI.hpp>

#include "cli/input_error.h"
#include "cli/midi/patch_map.h"
#include "cli/patch_choice.h"

namespace vorn {

// Binds each option straight to a field of request, so request must outlive the parse that fills
// it in. The on/off options are checked while parsing, whereas --patch and --map take any text
// here and are resolved later by gmOptionsOf.
void addGmOptions(CLI::App& command, GmRequest& request) {
  command.add_option("--patch", request.patch,
                     "MIDI files: play every melodic channel with this factory patch "
                     "('vorn patches' lists them) or .vpatch file");
  command.add_option("--map", request.map,
                     "MIDI files: a program map: lines 'program N PATCH' and 'drum KEY PATCH' "
                     "(N, KEY 0..127; PATCH a factory name or .vpatch file) over the GM tables");
  // capture_default_str copies the field's present value into the help text, so a default has to
  // be in request before this call.
  command
      .add_option("--drums", request.drums,
                  "MIDI files: on: channel 10 plays the drum kit; off: its program")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  command
      .add_option("--gm", request.gm,
                  "MIDI files: on: programs pick patches, channel 10 drums; off: every channel "
                  "one instance with the default patch (or --patch)")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  command
      .add_option("--velocity", request.velocity,
                  "MIDI files: on: each note's velocity sets its level (-12 dB at 64, -36 dB "
                  "at 16, as General MIDI players); off: every note at the patch's level")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  command
      .add_option("--effects", request.effects,
                  "MIDI files: on: each channel's reverb and chorus sends (controllers 91 and "
                  "93; 40 and 0 until the file sets them) through a shared reverb and chorus; "
                  "off: the dry mix")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
}

// Turns the parsed strings into routing options; velocity and effects are not carried over and
// stay in request.
GmOptions gmOptionsOf(const GmRequest& request) {
  GmOptions options;
  // Anything but "off" counts as on, so a GmRequest filled without the parser's check gets no
  // error for a misspelt value.
  options.gm = request.gm != "off";
  options.drums = request.drums != "off";
  if (!request.map.empty()) options.map = lastingPatchMap(request.map);
  if (!request.patch.empty()) {
    try {
      options.patch = lastingPatchNamed(request.patch);
    } catch (const InputError& e) {
      // Rethrown with the option's name in front, so the user sees which argument the message
      // concerns; errors from --map pass through as they are.
      throw InputError(std::string("--patch: ") + e.what());
    }
  }
  return options;
}

}  // namespace vorn
