// Driving one machine through the host interface.
#include "session/machine_instance.h"

#include <algorithm>

#include "host/synth_machine.h"

namespace vorn {
namespace {

// The host's work mode for a generator: the machine writes the buffer, reads nothing from it.
constexpr int workModeWrite = 2;

}  // namespace

// Order matters here: the table-making request, the sample rate and the timing are all in place
// before Init runs, so the machine can rely on them there. Throws MachineError when CreateMachine
// gives no machine.
MachineInstance::MachineInstance(const ParameterLayout& layout, int sampleRate, int tracks,
                                 const TickTiming& timing, TableMaking tables)
    : layout_(&layout), master_(std::make_unique<CMasterInfo>()), machine_(CreateMachine()) {
  if (!machine_) throw MachineError("out of memory");
  // The request reaches vorn's own machine directly, as the voices' gains do: it is no part of
  // the host interface.
  if (auto* synth = dynamic_cast<SynthMachine*>(machine_.get()))
    synth->tablesInsideWork = tables == TableMaking::insideWork;
  // Both block addresses are read once and kept, so every later write goes straight into the
  // machine's own memory.
  globals_ = static_cast<std::uint8_t*>(machine_->globalValues);
  tracks_ = static_cast<std::uint8_t*>(machine_->trackValues);
  master_->samplesPerSecond = sampleRate;
  setTiming(timing);
  // The machine gets the address, not a copy: setTiming later changes the same object in place.
  machine_->masterInfo = master_.get();
  machine_->Init(nullptr);
  machine_->SetNumTracks(tracks);
  // Starts with empty blocks, so the first Tick carries only what is set after construction.
  clearBlocks();
}

MachineInstance::~MachineInstance() = default;

// Reports whether a worker is running, not what was requested; a machine of another type counts as
// having none.
bool MachineInstance::tablesInsideWork() const noexcept {
  const auto* synth = dynamic_cast<const SynthMachine*>(machine_.get());
  return synth == nullptr || !synth->worker.running;
}

void MachineInstance::setTiming(const TickTiming& timing) noexcept {
  master_->beatsPerMinute = timing.beatsPerMinute;
  master_->ticksPerBeat = timing.ticksPerBeat;
  master_->samplesPerTick = timing.samplesPerTick;
  master_->positionInTick = 0;
  master_->ticksPerSecond = timing.ticksPerSecond;
}

// Covers the layout's maxTracks, not just the number of tracks given to SetNumTracks.
void MachineInstance::clearBlocks() noexcept {
  layout_->clearGlobals(globals_);
  for (int t = 0; t < layout_->machine().maxTracks; ++t)
    layout_->clearTrack(tracks_ + t * layout_->trackBytes());
}

// Only fills the block; the value reaches the machine with the next tick(), and a second write
// before that replaces the first. The index is not checked, so the caller must keep it in range.
void MachineInstance::setGlobal(int global, int value) noexcept {
  ParameterLayout::write(globals_, layout_->globals()[static_cast<std::size_t>(global)], value);
}

// Values match globals by position; when the lengths differ, the surplus on either side is left
// alone.
void MachineInstance::setAllGlobals(std::span<const int> values) noexcept {
  const std::span<const ParameterSlot> globals = layout_->globals();
  const std::size_t count = std::min(values.size(), globals.size());
  for (std::size_t g = 0; g < count; ++g) ParameterLayout::write(globals_, globals[g], values[g]);
}

void MachineInstance::setNote(int track, int note, int velocity, int delay) noexcept {
  // The track parameters in table order: note, velocity, delay.
  const std::span<const ParameterSlot> slots = layout_->tracks();
  // Track groups lie back to back: if each took 3 bytes, track 2 would start at byte 6.
  std::uint8_t* group = tracks_ + track * layout_->trackBytes();
  ParameterLayout::write(group, slots[0], note);
  ParameterLayout::write(group, slots[1], velocity);
  ParameterLayout::write(group, slots[2], delay);
}

// The timing goes in first so that Tick sees it. Clearing afterwards makes each value go out once;
// otherwise the same note would be sent again with the following Tick.
void MachineInstance::tick(const TickTiming& timing) noexcept {
  setTiming(timing);
  machine_->Tick();
  clearBlocks();
}

// The result must be checked: on false, LiveSession::render fills the buffer with zeros itself
// instead of using its contents.
bool MachineInstance::work(float* buffer, int n) noexcept {
  return machine_->Work(buffer, n, workModeWrite);
}

void MachineInstance::stop() noexcept { machine_->Stop(); }

}  // namespace vorn
