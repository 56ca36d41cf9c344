// A small host for machine tests: owns CMasterInfo, writes value blocks by the parameter table,
// and keeps the process on one processor so the machine takes its deterministic path.
#pragma once

#include <sched.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/machine_interface.h"
#include "host/synth_machine.h"

namespace vorn::test {

// Pins the process to one CPU for the lifetime of the object, then restores the affinity.
class SingleProcessor {
 public:
  SingleProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~SingleProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

struct MachineRig {
  CMasterInfo master{120, 4, 44100, 5512, 0, 8.0f};
  std::unique_ptr<SynthMachine> machine;

  explicit MachineRig(int rate = 44100, int tracks = 1, bool pinned = true) {
    master.samplesPerSecond = rate;
    std::unique_ptr<SingleProcessor> pin;
    if (pinned) pin = std::make_unique<SingleProcessor>();
    machine.reset(static_cast<SynthMachine*>(CreateMachine()));
    machine->masterInfo = &master;
    machine->Init(nullptr);
    machine->SetNumTracks(tracks);
    unsetAll();
    writeDefaults();
    machine->Tick();
    unsetAll();
  }

  unsigned char* globals() { return static_cast<unsigned char*>(machine->globalValues); }
  TrackValue& track(int t) { return static_cast<TrackValues*>(machine->trackValues)->tracks[t]; }

  // Every value "not set in this tick".
  void unsetAll() {
    std::memset(globals(), 0xFF, sizeof(GlobalValues));
    for (int t = 0; t < 20; ++t) track(t) = {0, 255, 0};
  }

  // Writes the raw value of parameter `index` at its packed position.
  void set(int index, int value) {
    const CMachineInfo* info = GetInfo();
    int position = 0;
    for (int i = 0; i < index; ++i) position += info->parameters[i]->type == pt_word ? 2 : 1;
    globals()[position] = static_cast<unsigned char>(value & 0xFF);
    if (info->parameters[index]->type == pt_word)
      globals()[position + 1] = static_cast<unsigned char>(value >> 8);
  }

  void writeDefaults() {
    for (int i = 0; i < 70; ++i) set(i, GetInfo()->parameters[i]->defaultValue);
  }

  std::vector<float> work(int n, bool* sounded = nullptr) {
    std::vector<float> out(static_cast<std::size_t>(n), 12345.0f);
    const bool result = machine->Work(out.data(), n, 0);
    if (sounded) *sounded = result;
    return out;
  }

  // Idle blocks until every player of the tracks in use holds two tables (one table per Work).
  void idle(int blocks = 200) {
    for (int b = 0; b < blocks; ++b) work(256);
  }

  void tickNote(int t, int note, int delay = 0) {
    track(t) = {static_cast<std::uint8_t>(note), 128, static_cast<std::uint8_t>(delay)};
    machine->Tick();
    unsetAll();
  }
};

}  // namespace vorn::test
