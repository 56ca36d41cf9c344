/* Times a built module through the host ABI alone, the same program built natively (vorn.so)
   and for 32-bit Windows ("zk vorn.dll" under wine), so that the two binaries do the same work
   and scripts/bench-dll can put their times side by side. The work is machine_bench's: 20
   sounding voices (both oscillators, the double player, noise, filter), blocks of 256 samples at
   44100 Hz, the process pinned to one processor (no worker thread: one table made inside every
   Work). Prints the best of several batches in ns per voice-sample, and a checksum of the
   output so that a run can be seen to have played the notes.

   With --idle SECONDS it measures instead what an idle instance costs with its worker thread
   (not pinned): the host calls Work every 5.8 ms on a machine that plays nothing, and the
   process's CPU time is printed as a percentage of one core; then the same for the host's loop
   alone, sleeping through the same periods without an instance.

   Usage: host [--module PATH] [--batches N] [--blocks N] [--idle SECONDS] */
#if !defined(_WIN32)
#define _GNU_SOURCE /* sched_setaffinity */
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../tests/abi/host_abi.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static const char* const defaultModulePath = "zk vorn.dll";
static void* loadModule(const char* path) { return (void*)LoadLibraryA(path); }
static void* findExport(void* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}
static int pinToOneProcessor(void) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)) != 0;
}
static double nowNs(void) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1e9 * (double)now.QuadPart / (double)frequency.QuadPart;
}
static double processCpuNs(void) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
  const double k = (double)kernel.dwLowDateTime + 4294967296.0 * kernel.dwHighDateTime;
  const double u = (double)user.dwLowDateTime + 4294967296.0 * user.dwHighDateTime;
  return 100.0 * (k + u); /* units of 100 ns */
}
/* To the nearest millisecond: the host must not spin itself, or it would measure its own wait. */
static void sleepUntilNs(double deadline) {
  const double left = deadline - nowNs();
  if (left >= 5e5) Sleep((DWORD)(left / 1e6 + 0.5));
}
#else
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

static const char* const defaultModulePath = NULL;
static void* loadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* findExport(void* module, const char* name) { return dlsym(module, name); }
static int pinToOneProcessor(void) {
  cpu_set_t set, one;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}
static double nowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return 1e9 * (double)now.tv_sec + (double)now.tv_nsec;
}
static double processCpuNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e9 * (double)t.tv_sec + (double)t.tv_nsec;
}
static void sleepUntilNs(double deadline) {
  const double left = deadline - nowNs();
  if (left <= 0.0) return;
  const struct timespec pause = {(time_t)(left / 1e9), (long)fmod(left, 1e9)};
  nanosleep(&pause, NULL);
}
#endif

enum { blockLength = 256, voices = 20, idleBlocks = 400 };

/* The byte position of global parameter `index` in the value block. */
static int globalPosition(const CMachineInfo* info, int index) {
  int position = 0;
  for (int i = 0; i < index; ++i) position += info->parameters[i]->type == HOST_PT_WORD ? 2 : 1;
  return position;
}

static void setGlobal(const CMachineInfo* info, HostMachine* m, int index, int value) {
  const int position = globalPosition(info, index);
  m->globalValues[position] = (uint8_t)(value & 0xFF);
  if (info->parameters[index]->type == HOST_PT_WORD)
    m->globalValues[position + 1] = (uint8_t)((value >> 8) & 0xFF);
}

/* machine_bench's patch and notes: defaults, then the second oscillator with its double, noise
   and a resonant lowpass; 20 notes over five octaves by steps of seven semitones. */
static void startNotes(const CMachineInfo* info, HostMachine* m) {
  static float block[blockLength];
  for (int i = 0; i < info->numGlobalParameters; ++i)
    setGlobal(info, m, i, info->parameters[i]->defaultValue);
  setGlobal(info, m, 33, 20000); /* Osc2Mix */
  setGlobal(info, m, 26, 16000); /* Osc2Double */
  setGlobal(info, m, 34, 6000);  /* NoiseMix */
  setGlobal(info, m, 39, 12000); /* Filter1Cut */
  setGlobal(info, m, 40, 12000); /* Filter1Emph */
  memset(m->trackValues, 0, HOST_TRACK_BYTES * HOST_MAX_TRACKS);
  for (int t = 0; t < HOST_MAX_TRACKS; ++t) m->trackValues[t * HOST_TRACK_BYTES + 1] = 255;
  HOST_OP(m, VoidFn, OP_TICK)(m);
  for (int i = 0; i < info->numGlobalParameters; ++i)
    setGlobal(info, m, i, info->parameters[i]->noValue);
  for (int b = 0; b < idleBlocks; ++b)
    HOST_OP(m, WorkFn, OP_WORK)(m, block, blockLength, HOST_WM_WRITE);
  for (int t = 0; t < voices; ++t) {
    uint8_t* track = m->trackValues + t * HOST_TRACK_BYTES;
    track[0] = (uint8_t)(((2 + t % 5) << 4) | (1 + (t * 7) % 12));
    track[1] = 128;
    track[2] = 0;
  }
  HOST_OP(m, VoidFn, OP_TICK)(m);
  for (int t = 0; t < voices; ++t) {
    uint8_t* track = m->trackValues + t * HOST_TRACK_BYTES;
    track[0] = 0;
    track[1] = 255;
  }
}

/* An idle machine with its worker, Work every block period: CPU % of one core over `seconds`
   after a second of settling (the first tables are made then). */
/* The process's CPU time as a percentage of one core while the host's loop runs for `seconds`
   (after one second to settle), calling Work on m every block period, or only sleeping through
   the periods when m is null. */
static double idleLoopPercent(HostMachine* m, double seconds) {
  static float block[blockLength];
  const double periodNs = 1e9 * blockLength / 44100.0;
  double next = nowNs(), cpuStart = 0.0, wallStart = 0.0;
  const int settle = (int)(1e9 / periodNs), total = settle + (int)(seconds * 1e9 / periodNs);
  for (int b = 0; b < total; ++b) {
    if (b == settle) {
      cpuStart = processCpuNs();
      wallStart = nowNs();
    }
    if (m != NULL) HOST_OP(m, WorkFn, OP_WORK)(m, block, blockLength, HOST_WM_WRITE);
    next += periodNs;
    sleepUntilNs(next);
  }
  return 100.0 * (processCpuNs() - cpuStart) / (nowNs() - wallStart);
}

/* The idle instance, and the host's own loop without one: its timer waits cost the process
   something of their own (much more under wine), which is not the instance's. */
static int measureIdle(CreateMachineFn create, const CMachineInfo* info, double seconds) {
  CMasterInfo master = {120, 4, 44100, 5512, 0, 8.0f};
  HostMachine* m = create();
  if (m == NULL) return fprintf(stderr, "CreateMachine returned null\n"), 1;
  m->masterInfo = &master;
  HOST_OP(m, InitFn, OP_INIT)(m, NULL);
  for (int i = 0; i < info->numGlobalParameters; ++i)
    setGlobal(info, m, i, info->parameters[i]->defaultValue);
  HOST_OP(m, VoidFn, OP_TICK)(m);
  const double percent = idleLoopPercent(m, seconds);
  HOST_DESTROY(m);
  const double hostLoop = idleLoopPercent(NULL, seconds);
  printf("idle_cpu_percent %.3f\n", percent);
  printf("host_loop_cpu_percent %.3f\n", hostLoop);
  return 0;
}

int main(int argc, char** argv) {
  const char* modulePath = defaultModulePath;
  int batches = 7, blocks = 2000;
  double idleSeconds = 0.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--module") == 0)
      modulePath = argv[i + 1];
    else if (strcmp(argv[i], "--batches") == 0)
      batches = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--blocks") == 0)
      blocks = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--idle") == 0)
      idleSeconds = atof(argv[i + 1]);
    else
      return fprintf(stderr, "unknown argument %s\n", argv[i]), 2;
  }
  if (modulePath == NULL) return fprintf(stderr, "no module given (--module PATH)\n"), 2;
  if (batches < 1 || blocks < 1) return fprintf(stderr, "batches and blocks must be >= 1\n"), 2;

  void* module = loadModule(modulePath);
  if (module == NULL) return fprintf(stderr, "cannot load %s\n", modulePath), 1;
  GetInfoFn getInfo = (GetInfoFn)findExport(module, "GetInfo");
  CreateMachineFn create = (CreateMachineFn)findExport(module, "CreateMachine");
  if (getInfo == NULL || create == NULL)
    return fprintf(stderr, "no exports in %s\n", modulePath), 1;
  const CMachineInfo* info = getInfo();
  if (idleSeconds > 0.0) return measureIdle(create, info, idleSeconds);
  if (!pinToOneProcessor()) return fprintf(stderr, "cannot pin to one processor\n"), 1;
  CMasterInfo master = {120, 4, 44100, 5512, 0, 8.0f};
  HostMachine* m = create();
  if (m == NULL) return fprintf(stderr, "CreateMachine returned null\n"), 1;
  m->masterInfo = &master;
  HOST_OP(m, InitFn, OP_INIT)(m, NULL);
  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, voices);
  startNotes(info, m);

  static float block[blockLength];
  double best = 1e300, checksum = 0.0;
  int sounding = 0;
  for (int b = 0; b < batches; ++b) {
    const double start = nowNs();
    for (int i = 0; i < blocks; ++i)
      sounding += HOST_OP(m, WorkFn, OP_WORK)(m, block, blockLength, HOST_WM_WRITE);
    const double elapsed = nowNs() - start;
    for (int i = 0; i < blockLength; ++i) checksum += fabs((double)block[i]);
    if (elapsed < best) best = elapsed;
  }
  HOST_DESTROY(m);
  if (sounding != batches * blocks) return fprintf(stderr, "the notes fell silent\n"), 1;
  printf("ns_per_voice_sample %.3f checksum %.17g\n",
         best / ((double)blocks * blockLength * voices), checksum);
  return 0;
}
