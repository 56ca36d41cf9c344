// The platform layer for a machine with one processor and no threads of its own (WebAssembly in
// a browser's audio worklet): no worker is ever started, so the machine makes its wave tables
// inside Work, and nothing here sleeps or blocks, since the audio thread that calls it must not.

#include "platform/platform.h"

namespace vorn::platform {

struct Thread {};

int processorCount() noexcept { return 1; }

// There are no threads to start: the caller takes its single-processor path.
Thread* startThread(ThreadBody, void*) noexcept { return nullptr; }

bool waitForThread(Thread*, unsigned) noexcept { return true; }

void closeThread(Thread*) noexcept {}

void yieldThread() noexcept {}

NapTimer::NapTimer() noexcept = default;
NapTimer::~NapTimer() = default;

// No sleep at all: the caller yields instead, which here returns at once.
bool NapTimer::nap(unsigned) noexcept { return false; }

}  // namespace vorn::platform
