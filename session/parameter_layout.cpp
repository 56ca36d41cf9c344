// Value-block layout from the description record, and parameter lookup by name.
#include "session/parameter_layout.h"

#include <algorithm>
#include <cctype>

#include "session/name_distance.h"

namespace vorn {
namespace {

// Walks the machine's parameter table once, at construction, and gives each value its byte offset;
// writing, clearing and name lookup then work from the stored slots. The table must list the
// globals first, since globals() and tracks() are two halves of one vector split at globalCount_.
int valueSize(const CMachineParameter& p) noexcept { return p.type == pt_word ? 2 : 1; }

}  // namespace

// The record is pointed to, not copied, so it must outlive the layout.
ParameterLayout::ParameterLayout(const CMachineInfo& machine)
    : machine_(&machine), globalCount_(static_cast<std::size_t>(machine.numGlobalParameters)) {
  const int count = machine.numGlobalParameters + machine.numTrackParameters;
  slots_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const CMachineParameter& p = *machine.parameters[i];
    const bool global = i < machine.numGlobalParameters;
    // Each block has its own running total, and a slot's offset is the total before its size is
    // added: sizes 1, 2, 1 give offsets 0, 1, 3 and a total of 4.
    int& position = global ? globalBytes_ : trackBytes_;
    slots_.push_back(ParameterSlot{i, global, position, valueSize(p), &p});
    position += valueSize(p);
  }
}

const ParameterLayout& ParameterLayout::linked() {
  static const ParameterLayout layout(*GetInfo());
  return layout;
}

const ParameterSlot* ParameterLayout::findGlobal(std::string_view name) const noexcept {
  for (const ParameterSlot& slot : globals())
    if (slot.name() == name) return &slot;
  return nullptr;
}

std::string_view ParameterLayout::nearestName(std::string_view name) const {
  std::string_view best;
  std::size_t bestDistance = static_cast<std::size_t>(-1);
  for (const ParameterSlot& slot : slots_) {
    const std::size_t d = nameDistance(name, slot.name());
    // On a tie the earlier table entry wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = slot.name();
    }
  }
  return best;
}

// Goes byte by byte because a word may sit at an odd offset; 300 (0x012C) is stored as 2C, then
// 01.
void ParameterLayout::write(std::uint8_t* block, const ParameterSlot& slot, int value) noexcept {
  const auto bits = static_cast<unsigned>(value);
  block[slot.offset] = static_cast<std::uint8_t>(bits & 0xFF);
  if (slot.size == 2) block[slot.offset + 1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
}

void ParameterLayout::clearGlobals(std::uint8_t* block) const noexcept {
  for (const ParameterSlot& slot : globals()) write(block, slot, slot.info->noValue);
}

void ParameterLayout::clearTrack(std::uint8_t* group) const noexcept {
  for (const ParameterSlot& slot : tracks()) write(group, slot, slot.info->noValue);
}

}  // namespace vorn
