// The plugin's own parameters, after the machine's: what a player wants from an instrument in a
// plugin host and the tracker host never had. The plugin declares them from this list and the
// editor shows them from it, so one added here appears in both.
#pragma once

#include <cstdint>
#include <span>

namespace vorn {

struct PluginParameter {
  const char* name;       // in words, as hosts list it
  const char* shortName;  // for narrow displays
  const char* symbol;     // what saved states and LV2 sessions name it by
  const char* unit;
  float minimum, maximum, defaultValue;
};

// In plugin parameter order; the first follows the machine's last global.
std::span<const PluginParameter> pluginParameters() noexcept;

// The machine's globals plus the plugin's own.
std::uint32_t pluginParameterCount() noexcept;

}  // namespace vorn
