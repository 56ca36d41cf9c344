// The host's view of a machine's parameters: where each value sits in the two value blocks, its
// range and no-value sentinel, all read from the description record that GetInfo returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine_interface.h"

namespace vorn {

struct ParameterSlot {
  int index = 0;       // position in the machine's parameter table
  bool global = true;  // in the global block (else in each track's group)
  int offset = 0;      // byte position in the global block or inside one track's group
  int size = 1;        // 1 for note and byte values, 2 for words (little-endian)
  const CMachineParameter* info = nullptr;

  std::string_view name() const noexcept { return info->name; }
};

// Lays the value blocks out as a host does: values packed in table order without padding,
// globals in one block, track values in one group per track.
class ParameterLayout {
 public:
  explicit ParameterLayout(const CMachineInfo& machine);
  // The layout of the machine linked into this program.
  static const ParameterLayout& linked();

  const CMachineInfo& machine() const noexcept { return *machine_; }
  std::span<const ParameterSlot> globals() const noexcept { return {slots_.data(), globalCount_}; }
  std::span<const ParameterSlot> tracks() const noexcept {
    return {slots_.data() + globalCount_, slots_.size() - globalCount_};
  }
  std::span<const ParameterSlot> all() const noexcept { return slots_; }
  int globalBytes() const noexcept { return globalBytes_; }
  int trackBytes() const noexcept { return trackBytes_; }

  // The global parameter of that exact name, or null.
  const ParameterSlot* findGlobal(std::string_view name) const noexcept;
  // The parameter name (global or track) closest to name, for "did you mean" hints.
  std::string_view nearestName(std::string_view name) const;

  // Writes value at slot's place in block (the global block, or one track's group).
  static void write(std::uint8_t* block, const ParameterSlot& slot, int value) noexcept;
  // Fills a global block with every parameter's no-value sentinel.
  void clearGlobals(std::uint8_t* block) const noexcept;
  // Fills one track's group with the track parameters' no-value sentinels.
  void clearTrack(std::uint8_t* group) const noexcept;

 private:
  const CMachineInfo* machine_;
  std::vector<ParameterSlot> slots_;
  std::size_t globalCount_ = 0;
  int globalBytes_ = 0;
  int trackBytes_ = 0;
};

}  // namespace vorn
