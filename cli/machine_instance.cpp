// Driving one machine through the host interface.
#include "cli/machine_instance.h"

#include "cli/input_error.h"

namespace vorn {
namespace {

// The host's work mode for a generator: the machine writes the buffer, reads nothing from it.
constexpr int workModeWrite = 2;

}  // namespace

// Owns one machine and feeds it through the value blocks it exposes. The constructor creates the
// machine and its master info; after that each tick sets the timing, clears the blocks, writes the
// new values and calls Tick, and work() then produces samples. The order matters because Tick
// takes no arguments: whatever it needs must already be in the blocks and the master info.
MachineInstance::MachineInstance(const MachineSetup& setup, const ParameterLayout& layout,
                                 int sampleRate, const TickTiming& timing)
    : layout_(&layout), master_(std::make_unique<CMasterInfo>()), machine_(CreateMachine()) {
  if (!machine_) throw InputError("cannot create machine " + setup.name + ": out of memory");
  globals_ = static_cast<std::uint8_t*>(machine_->globalValues);
  tracks_ = static_cast<std::uint8_t*>(machine_->trackValues);
  master_->samplesPerSecond = sampleRate;
  setTiming(timing);
  // The machine keeps a pointer to master info owned here, so later setTiming calls reach it
  // without another hand-over. It is set before Init so that Init can already use the rate and
  // tempo.
  machine_->masterInfo = master_.get();
  machine_->Init(nullptr);
  machine_->SetNumTracks(setup.tracks);
}

MachineInstance::~MachineInstance() = default;

void MachineInstance::setTiming(const TickTiming& timing) noexcept {
  master_->beatsPerMinute = timing.beatsPerMinute;
  master_->ticksPerBeat = timing.ticksPerBeat;
  master_->samplesPerTick = timing.samplesPerTick;
  master_->positionInTick = 0;
  master_->ticksPerSecond = timing.ticksPerSecond;
}

void MachineInstance::clearBlocks() noexcept {
  layout_->clearGlobals(globals_);
  // Covers the maximum track count, not just the tracks in use.
  for (int t = 0; t < layout_->machine().maxTracks; ++t)
    layout_->clearTrack(tracks_ + t * layout_->trackBytes());
}

void MachineInstance::tickAllValues(const MachineSetup& setup, const TickTiming& timing) noexcept {
  setTiming(timing);
  clearBlocks();
  // Writes every global from the setup, unlike tick(), which writes only what the row changes.
  for (const ParameterSlot& slot : layout_->globals())
    ParameterLayout::write(globals_, slot, setup.values[static_cast<std::size_t>(slot.index)]);
  machine_->Tick();
}

void MachineInstance::tick(int self, const SongRow& row, const TickTiming& timing) noexcept {
  setTiming(timing);
  clearBlocks();
  const std::span<const ParameterSlot> globals = layout_->globals();
  // The row holds changes for all machines, so others are skipped. If a parameter occurs twice,
  // the later value wins.
  for (const ValueChange& change : row.changes) {
    if (change.machine == self)
      ParameterLayout::write(globals_, globals[static_cast<std::size_t>(change.parameter)],
                             change.value);
  }
  // The track parameters in table order: note, velocity, delay.
  const std::span<const ParameterSlot> track = layout_->tracks();
  for (const NoteEvent& event : row.notes) {
    if (event.machine != self) continue;
    // Track groups lie back to back: with 4 bytes per track, track 3 starts at byte 12.
    std::uint8_t* group = tracks_ + event.track * layout_->trackBytes();
    ParameterLayout::write(group, track[0], event.note);
    ParameterLayout::write(group, track[1], event.velocity);
    ParameterLayout::write(group, track[2], event.delay);
  }
  machine_->Tick();
}

bool MachineInstance::work(float* buffer, int n) noexcept {
  return machine_->Work(buffer, n, workModeWrite);
}

void MachineInstance::stop() noexcept { machine_->Stop(); }

}  // namespace vorn
