// The plugin's own parameters.
#include "plugin_parameters.h"

#include <array>

#include "session/parameter_layout.h"

namespace vorn {

namespace {

constexpr std::array<PluginParameter, 3> parameters = {{
    // How much a note's velocity sets its level, in percent (0: every note at the patch's level,
    // as in the tracker host).
    {"Velocity sensitivity", "Velocity", "VelocitySensitivity", "%", 0.0f, 100.0f, 100.0f},
    // The sends into the reverb and the chorus, in percent of the machine's output; off at first,
    // so that the output stays the machine's own samples until a player turns them up.
    {"Reverb", "Reverb", "Reverb", "%", 0.0f, 100.0f, 0.0f},
    {"Chorus", "Chorus", "Chorus", "%", 0.0f, 100.0f, 0.0f},
}};

}  // namespace

std::span<const PluginParameter> pluginParameters() noexcept { return parameters; }

std::uint32_t pluginParameterCount() noexcept {
  return static_cast<std::uint32_t>(ParameterLayout::linked().globals().size() + parameters.size());
}

}  // namespace vorn
