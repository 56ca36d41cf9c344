// Tick durations and song helpers.
#include "cli/song.h"

#include <cmath>
#include <numeric>

#include "cli/parameter_layout.h"

namespace vorn {
namespace {

TickDuration reduced(std::int64_t numerator, std::int64_t denominator) noexcept {
  const std::int64_t common = std::gcd(numerator, denominator);
  return {numerator / common, denominator / common};
}

}  // namespace

TickDuration TickDuration::fromTempo(std::int64_t bpmNumerator, std::int64_t bpmDenominator,
                                     int ticksPerBeat) noexcept {
  return reduced(60 * bpmDenominator, bpmNumerator * ticksPerBeat);
}

TickDuration TickDuration::fromMicrosPerBeat(std::int64_t micros, int ticksPerBeat) noexcept {
  return reduced(micros, std::int64_t{1000000} * ticksPerBeat);
}

int Song::beatsPerMinute(const TickDuration& duration) const noexcept {
  return static_cast<int>(std::lround(60.0 / (duration.seconds() * ticksPerBeat)));
}

double Song::seconds() const noexcept {
  double total = 0.0;
  for (const SongRow& row : rows) total += row.duration.seconds();
  return total;
}

MachineSetup defaultMachine(std::string name, int tracks) {
  MachineSetup setup{std::move(name), tracks, {}};
  for (const ParameterSlot& slot : ParameterLayout::linked().globals())
    setup.values.push_back(slot.info->defaultValue);
  return setup;
}

}  // namespace vorn
