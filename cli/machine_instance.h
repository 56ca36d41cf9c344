// One machine as a host holds it: the object from CreateMachine, its CMasterInfo and the value
// blocks it is given before every Tick, driven only through the virtual operations.
#pragma once

#include <memory>
#include <vector>

#include "cli/parameter_layout.h"
#include "cli/song.h"
#include "host/machine_interface.h"

namespace vorn {

// Timing of one tick as CMasterInfo carries it.
struct TickTiming {
  int beatsPerMinute = 120;
  int ticksPerBeat = 4;
  int samplesPerTick = 5512;
  float ticksPerSecond = 8.0f;
};

class MachineInstance {
 public:
  // CreateMachine, master info at sampleRate, Init, SetNumTracks(setup.tracks). Throws
  // InputError when the machine cannot be made.
  MachineInstance(const MachineSetup& setup, const ParameterLayout& layout, int sampleRate,
                  const TickTiming& timing);
  MachineInstance(MachineInstance&&) noexcept = default;
  MachineInstance& operator=(MachineInstance&&) noexcept = default;
  ~MachineInstance();

  // A Tick whose global block holds every value of the setup (the first tick of a song).
  void tickAllValues(const MachineSetup& setup, const TickTiming& timing) noexcept;
  // A Tick with the changes and notes of this machine (index self in the song); every other
  // value is its no-value sentinel.
  void tick(int self, const SongRow& row, const TickTiming& timing) noexcept;
  // Work in place on n (1..256) samples; false when the block is silence.
  bool work(float* buffer, int n) noexcept;
  // Stop: every track in use releases its note.
  void stop() noexcept;

  CMachineInterface& machine() noexcept { return *machine_; }

 private:
  void setTiming(const TickTiming& timing) noexcept;
  void clearBlocks() noexcept;

  struct Deleter {
    void operator()(CMachineInterface* machine) const noexcept { delete machine; }
  };
  const ParameterLayout* layout_;
  std::unique_ptr<CMasterInfo> master_;  // its address is handed to the machine
  std::unique_ptr<CMachineInterface, Deleter> machine_;
  std::uint8_t* globals_ = nullptr;
  std::uint8_t* tracks_ = nullptr;
};

}  // namespace vorn
