// Tick durations and song helpers.
#include "cli/song.h"

#include <cmath>

#include "session/parameter_layout.h"

namespace vorn {

// Adds up the row durations; a song without rows lasts 0 seconds.
double Song::seconds() const noexcept {
  double total = 0.0;
  for (const SongRow& row : rows) total += row.duration.seconds();
  return total;
}

MachineSetup defaultMachine(std::string name, int tracks) {
  MachineSetup setup{std::move(name), tracks, {}};
  // Values go in table order, so that a slot's index finds its value in setup.values.
  for (const ParameterSlot& slot : ParameterLayout::linked().globals())
    setup.values.push_back(slot.info->defaultValue);
  return setup;
}

}  // namespace vorn
