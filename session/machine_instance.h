// One machine as a host holds it: the object from CreateMachine, its CMasterInfo and the value
// blocks it is given before every Tick, driven only through the virtual operations.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "host/machine_interface.h"
#include "session/parameter_layout.h"
#include "session/tick_clock.h"

namespace vorn {

// The machine could not be made (CreateMachine returned null: out of memory).
class MachineError : public std::runtime_error {
 public:
  explicit MachineError(const std::string& message) : std::runtime_error(message) {}
};

// Who makes the machine's wave tables. Live play lets a worker thread make them when the process
// may run on more than one processor (a note never waits for its table on the audio thread);
// a render has Work make them, one per call, so that they arrive at the same call on every run
// and the samples are the same bits whichever processor the render runs on and whatever else
// runs beside it.
enum class TableMaking { worker, insideWork };

class MachineInstance {
 public:
  // CreateMachine, master info at sampleRate with this timing, Init, SetNumTracks(tracks).
  // Throws MachineError when the machine cannot be made.
  MachineInstance(const ParameterLayout& layout, int sampleRate, int tracks,
                  const TickTiming& timing, TableMaking tables = TableMaking::worker);
  MachineInstance(MachineInstance&&) noexcept = default;
  MachineInstance& operator=(MachineInstance&&) noexcept = default;
  ~MachineInstance();

  // Values for the next Tick. Everything not set since the last Tick goes out as its no-value
  // sentinel, so a Tick carries only the changes.
  // global: index among the global parameters; value: raw, inside the parameter's range.
  void setGlobal(int global, int value) noexcept;
  // One value per global parameter, in table order (the first tick of a song, a patch).
  void setAllGlobals(std::span<const int> values) noexcept;
  // A track cell: note byte (0 none, 255 off), velocity byte (255 not set), delay 0..127.
  void setNote(int track, int note, int velocity, int delay) noexcept;
  // Tick with the values set since the last one, then every value back to its sentinel.
  void tick(const TickTiming& timing) noexcept;
  // Work in place on n (1..256) samples; false when the block is silence.
  bool work(float* buffer, int n) noexcept;
  // Stop: every track in use releases its note.
  void stop() noexcept;

  CMachineInterface& machine() noexcept { return *machine_; }
  // True when Work makes the wave tables (no worker thread runs beside it).
  bool tablesInsideWork() const noexcept;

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
