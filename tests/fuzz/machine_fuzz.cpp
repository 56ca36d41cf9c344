// Fuzzes the machine through the host interface, as a careless host would drive it: the input
// chooses the sample rate (8000..768000 Hz, the step-table edge 59999/60000 among the picks),
// the samples per tick, the track count, and then a run of operations with raw value blocks
// (no-value sentinels and values outside the declared ranges included) and block lengths
// 0..4096. Promises checked: no sanitizer report, every sample finite, a Work that reports
// silence leaves zeros, an empty block leaves its buffer alone, display texts terminated.
//
// Input layout: rate pick (1 byte, then 4 bytes when it asks for any rate), samples per tick
// (4), track count (1), table passes before playing (1), then operations: one byte picks
// Tick with whole value blocks (99 + 60 bytes follow), Work (2 bytes of length), Stop,
// SetNumTracks (1 byte), DescribeValue (4 + 4 bytes), or Tick with a few values (a count byte,
// then pairs of block position and byte, over blocks that hold "no value" elsewhere).
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "fuzz_input.h"
#include "host/machine_interface.h"
#include "host/value_blocks.h"
#include "host/value_display.h"

namespace vorn::fuzz {
namespace {

constexpr int maxBlock = 4096;
constexpr long sampleBudget = 24576;  // samples rendered per input, to keep runs fast
constexpr float untouched = -7.25f;   // what the buffer holds before each Work

const int pickedRates[] = {8000,  11025, 22050, 32000, 44100,  48000,
                           59999, 60000, 88200, 96000, 192000, 768000};

int chooseRate(FuzzInput& in) {
  const std::uint8_t pick = in.byte();
  if (pick < 128) return pickedRates[pick % std::size(pickedRates)];
  return 8000 + static_cast<int>(in.bits(4) % (768000 - 8000 + 1));
}

struct Destroy {
  void operator()(CMachineInterface* m) const { delete m; }
};

void checkBlock(const float* buffer, int n, bool sounded) {
  if (n == 0) {
    check(!sounded, "an empty block reported sound");
    for (int i = 0; i < 8; ++i) check(buffer[i] == untouched, "an empty block wrote its buffer");
    return;
  }
  for (int i = 0; i < n; ++i) {
    check(std::isfinite(buffer[i]), "a sample is not finite");
    if (!sounded) check(buffer[i] == 0.0f, "Work reported silence over a non-zero sample");
  }
  check(buffer[n] == untouched, "Work wrote past its block");
}

// The blocks as a host leaves them between changes: every value "not set", no notes.
void clearBlocks(CMachineInterface& machine) {
  std::memset(machine.globalValues, noByte, sizeof(GlobalValues));
  auto* tracks = static_cast<TrackValues*>(machine.trackValues);
  for (TrackValue& t : tracks->tracks) t = TrackValue{0, noByte, 0};
}

void sparseTick(CMachineInterface& machine, FuzzInput& in) {
  clearBlocks(machine);
  auto* globals = static_cast<std::uint8_t*>(machine.globalValues);
  auto* tracks = static_cast<std::uint8_t*>(machine.trackValues);
  constexpr std::size_t globalSize = sizeof(GlobalValues);
  const int count = in.byte() % 16;
  for (int i = 0; i < count; ++i) {
    const std::size_t at = in.byte() % (globalSize + sizeof(TrackValues));
    const std::uint8_t value = in.byte();
    if (at < globalSize) {
      globals[at] = value;
    } else {
      tracks[at - globalSize] = value;
    }
  }
  machine.Tick();
}

void describe(CMachineInterface& machine, FuzzInput& in) {
  const int index = static_cast<int>(in.bits(4));
  const int value = static_cast<int>(in.bits(4));
  const char* text = machine.DescribeValue(index % 90 - 5, value);
  if (text != nullptr)
    check(strnlen(text, valueTextCapacity) < valueTextCapacity, "text unterminated");
}

}  // namespace
}  // namespace vorn::fuzz

// One processor: the machine runs its job runner inside Work, so each input replays exactly.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  sched_setaffinity(0, sizeof one, &one);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  FuzzInput in(data, size);
  CMasterInfo master{120, 4, 44100, 5512, 0, 8.0f};
  master.samplesPerSecond = chooseRate(in);
  master.samplesPerTick = 1 + static_cast<int>(in.bits(4) % (4u * master.samplesPerSecond));
  const int tracks = in.byte() % 22;  // 21 lies beyond what a host sends

  std::unique_ptr<CMachineInterface, Destroy> machine(CreateMachine());
  check(machine != nullptr, "CreateMachine failed");
  machine->masterInfo = &master;
  machine->Init(nullptr);
  machine->SetNumTracks(tracks);

  static float buffer[maxBlock + 8];
  // Table passes (empty blocks) so that players have their two tables and the voices sound.
  const int passes = in.byte();
  for (int p = 0; p < passes; ++p) machine->Work(buffer, 0, 0);

  long rendered = 0;
  while (!in.empty() && rendered < sampleBudget) {
    switch (in.byte() % 6) {
      case 0:
        in.copy(machine->globalValues, sizeof(GlobalValues), noByte);
        in.copy(machine->trackValues, sizeof(TrackValues), 0);
        machine->Tick();
        break;
      case 1: {
        const int n = static_cast<int>(in.bits(2) % (maxBlock + 1));
        std::fill(std::begin(buffer), std::end(buffer), untouched);
        const bool sounded = machine->Work(buffer, n, 0);
        checkBlock(buffer, n, sounded);
        rendered += n;
        break;
      }
      case 2:
        machine->Stop();
        break;
      case 3:
        machine->SetNumTracks(in.byte() % 22);
        break;
      case 4:
        describe(*machine, in);
        break;
      case 5:
        sparseTick(*machine, in);
        break;
    }
  }
  return 0;
}
