// The render options that choose how MIDI files sound: --patch, --drums, --gm, --velocity,
// --effects.
#pragma once

#include <string>

#include "session/gm_router.h"

namespace CLI {
class App;
}

namespace vorn {

struct GmRequest {
  std::string patch;            // empty: each channel's program; else a factory patch or .vpatch
  std::string drums = "on";     // "on" or "off"
  std::string gm = "on";        // "on" or "off"
  std::string map;              // empty: the General MIDI tables alone; else a program map file
  std::string velocity = "on";  // "on": a note's velocity sets its level; "off": it does not
  std::string effects = "on";   // "on": the reverb and chorus sends; "off": the dry mix
};

// Adds --patch, --drums, --gm, --velocity and --effects to a command that renders songs.
void addGmOptions(CLI::App& command, GmRequest& request);

// The routing options the request asks for. Throws InputError for a patch that is neither in
// the factory library nor a readable .vpatch file.
GmOptions gmOptionsOf(const GmRequest& request);

}  // namespace vorn
