// Windows implementation of the platform layer: Win32 threads, the about box and the interlocked
// operations the lock-free queue swaps its {reference, counter} pairs with.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <bit>
#include <new>

#include "platform/entry_point.h"
#include "platform/float_state.h"
#include "platform/platform.h"

namespace vorn::platform {

// The queue hands its 8-byte pairs and 4-byte counters to the interlocked calls as plain
// integers; that is sound only while the atomics are exactly those integers, naturally aligned.
static_assert(sizeof(std::atomic<std::uint64_t>) == sizeof(LONG64));
static_assert(alignof(std::atomic<std::uint64_t>) == sizeof(LONG64));
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(LONG));
static_assert(alignof(std::atomic<std::uint32_t>) == sizeof(LONG));

struct Thread {
  HANDLE handle;
  ThreadBody body;
  void* argument;
};

namespace {

VORN_ENTRY_POINT DWORD WINAPI runThread(LPVOID raw) {
  const FloatStateScope floatState;
  auto* thread = static_cast<Thread*>(raw);
  return static_cast<DWORD>(thread->body(thread->argument));
}

}  // namespace

int processorCount() noexcept {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 1;
  const int count = std::popcount(static_cast<std::uintptr_t>(processMask));
  return count > 0 ? count : 1;
}

Thread* startThread(ThreadBody body, void* argument) noexcept {
  auto* thread = new (std::nothrow) Thread{nullptr, body, argument};
  if (thread == nullptr) return nullptr;
  thread->handle = CreateThread(nullptr, 0, runThread, thread, 0, nullptr);
  if (thread->handle == nullptr) {
    delete thread;
    return nullptr;
  }
  return thread;
}

bool waitForThread(Thread* thread, unsigned milliseconds) noexcept {
  return WaitForSingleObject(thread->handle, milliseconds) == WAIT_OBJECT_0;
}

void closeThread(Thread* thread) noexcept {
  if (thread == nullptr) return;
  // The thread may still be inside a pass that touches the machine's tables: the handle and
  // the record go only once it has really ended.
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

void yieldThread() noexcept { Sleep(0); }

// Sleep(1) waits for the next tick of the system timer, 15.6 ms by default: far longer than
// the block a host is waiting on. A high-resolution waitable timer (Windows 10 1803 and later)
// wakes on time without changing the timer of the whole system; where there is none the caller
// keeps yielding.
// CreateWaitableTimerExW itself exists from Vista on: it is looked up when the timer is made, so
// that the DLL still loads on XP (whose kernel32 lacks it). Without the function, or on systems
// that refuse the flag, the timer is null and nap() reports that it cannot nap.
namespace {

using CreateWaitableTimerExFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

CreateWaitableTimerExFn createWaitableTimerEx() noexcept {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  // Through the generic function type, which converts to any other without a warning.
  const auto found = reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CreateWaitableTimerExW"));
  return reinterpret_cast<CreateWaitableTimerExFn>(found);
}

}  // namespace

NapTimer::NapTimer() noexcept {
  constexpr DWORD highResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  if (const CreateWaitableTimerExFn create = createWaitableTimerEx())
    timer_ = create(nullptr, nullptr, highResolution, TIMER_ALL_ACCESS);
}

NapTimer::~NapTimer() {
  if (timer_ != nullptr) CloseHandle(timer_);
}

bool NapTimer::nap(unsigned microseconds) noexcept {
  if (timer_ == nullptr) return false;
  LARGE_INTEGER due;
  due.QuadPart = -10 * static_cast<LONGLONG>(microseconds);  // relative, in units of 100 ns
  return SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
         WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0;
}

void showAboutBox(const char* text, const char* caption) noexcept {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// The interlocked calls are full barriers, stronger than the acquire and release asked for.
bool casPair(std::atomic<std::uint64_t>& location, std::uint64_t& expected,
             std::uint64_t desired) noexcept {
  auto* target = reinterpret_cast<volatile LONG64*>(&location);
  const auto comparand = static_cast<LONG64>(expected);
  const LONG64 found =
      InterlockedCompareExchange64(target, static_cast<LONG64>(desired), comparand);
  if (found == comparand) return true;
  expected = static_cast<std::uint64_t>(found);
  return false;
}

std::uint32_t atomicIncrement(std::atomic<std::uint32_t>& counter) noexcept {
  return static_cast<std::uint32_t>(
      InterlockedIncrement(reinterpret_cast<volatile LONG*>(&counter)));
}

}  // namespace vorn::platform
