/* A host in C that plays random sessions through the host ABI, with the floating-point state a
   host may leave (x87 precision and rounding, MXCSR flush-to-zero, denormals-are-zero and
   rounding) set before it calls in, as the host's own state for the whole run. Each session is
   a new machine at a random rate and tick length with random settings, notes on random tracks
   with delays, Stops and Work calls of random lengths; its output is kept as a hash of its
   samples' bits. The Windows build (under wine, "zk vorn.dll") writes the hashes; the native
   build (vorn.so, in the default state) compares and counts the sessions that differ.

   Usage: session_host [--module PATH] [--sessions N] [--state NAME] (--write FILE | --compare FILE)
     --sessions  how many sessions (default 200); the same N sessions in every build
     --state     the caller's floating-point state (default "default"); "list" prints them
   Also fails when a call into the machine returns with the caller's state changed. */
#if !defined(_WIN32)
#define _GNU_SOURCE /* sched_setaffinity */
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_abi.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
static void* loadModule(const char* path) { return (void*)LoadLibraryA(path); }
static void* findExport(void* module, const char* name) {
  return (void*)GetProcAddress((HMODULE)module, name);
}
/* One processor: no worker thread, every table made inside Work, so that each session is the
   same on every run. */
static int pinToOneProcessor(void) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)) != 0;
}
static const char* const defaultModulePath = "zk vorn.dll";
#else
#include <dlfcn.h>
#include <sched.h>
static void* loadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* findExport(void* module, const char* name) { return dlsym(module, name); }
static int pinToOneProcessor(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  CPU_ZERO(&set);
  CPU_SET(first, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}
static const char* const defaultModulePath = NULL;
#endif

/* ---- the caller's floating-point state ---------------------------------------------------- */

typedef struct FloatState {
  const char* name;
  uint16_t x87; /* control word; 0: leave it (x86-64 has no x87 state worth setting) */
  uint32_t mxcsr;
} FloatState;

/* x87: bits 8-9 precision (0 = 24, 2 = 53, 3 = 64 bits), bits 10-11 rounding (0 nearest,
   1 down, 2 up, 3 toward zero). MXCSR: bit 15 flush to zero, bit 6 denormals are zero, bits
   13-14 rounding as the x87's. */
static const FloatState states[] = {
    {"default", 0x037F, 0x1F80},
    {"x87-53", 0x027F, 0x1F80},
    {"x87-24", 0x007F, 0x1F80},
    {"x87-down", 0x077F, 0x1F80},
    {"x87-up", 0x0B7F, 0x1F80},
    {"x87-zero", 0x0F7F, 0x1F80},
    {"sse-ftz", 0x037F, 0x9F80},
    {"sse-daz", 0x037F, 0x1FC0},
    {"sse-ftz-daz", 0x037F, 0x9FC0},
    {"sse-down", 0x037F, 0x3F80},
    {"sse-up", 0x037F, 0x5F80},
    {"sse-zero", 0x037F, 0x7F80},
    {"x87-24-ftz-daz-up", 0x0B7F, 0xDFC0},
};
enum { stateCount = sizeof states / sizeof states[0] };

static void setState(const FloatState* s) {
  uint32_t mxcsr = s->mxcsr;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
#if defined(__i386__)
  uint16_t x87 = s->x87;
  __asm__ __volatile__("fldcw %0" : : "m"(x87) : "memory");
#endif
}

/* The state as the caller sees it (MXCSR without its exception flags, bits 0-5). */
static int stateIs(const FloatState* s) {
  uint32_t mxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr) : : "memory");
  int same = (mxcsr & ~0x3Fu) == s->mxcsr;
#if defined(__i386__)
  uint16_t x87;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87) : : "memory");
  same = same && (x87 & 0x1F3F) == (s->x87 & 0x1F3F);
#endif
  return same;
}

static const FloatState* callerState;
static long stateChanges = 0;
/* After every call into the machine: the caller's state is as the caller left it. */
#define CALLED() (stateChanges += !stateIs(callerState))

/* ---- random sessions ---------------------------------------------------------------------- */

static uint64_t seed;
static uint32_t nextRandom(void) {
  seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(seed >> 33);
}
static int between(int lo, int hi) { return lo + (int)(nextRandom() % (uint32_t)(hi - lo + 1)); }

static const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};

static int valueBytes(const CMachineParameter* p) { return p->type == HOST_PT_WORD ? 2 : 1; }

static void writeValue(uint8_t* block, int position, const CMachineParameter* p, int value) {
  block[position] = (uint8_t)(value & 0xFF);
  if (valueBytes(p) == 2) block[position + 1] = (uint8_t)((value >> 8) & 0xFF);
}

/* Global values: each parameter set to a random value of its range with the given chance in
   percent, left at its no-value otherwise; tracks at no-value. */
static void randomValues(const CMachineInfo* info, HostMachine* m, int percent) {
  int position = 0;
  for (int i = 0; i < info->numGlobalParameters; ++i) {
    const CMachineParameter* p = info->parameters[i];
    const int set = between(1, 100) <= percent;
    writeValue(m->globalValues, position, p, set ? between(p->minValue, p->maxValue) : p->noValue);
    position += valueBytes(p);
  }
  for (int t = 0; t < HOST_MAX_TRACKS; ++t) {
    uint8_t* track = m->trackValues + t * HOST_TRACK_BYTES;
    track[0] = 0;   /* no note */
    track[1] = 255; /* no velocity */
    track[2] = 0;   /* no delay */
  }
}

/* A note: octave 0-9 in the high nibble, semitone 1-12 in the low one; 255 is note off. */
static int randomNote(void) {
  if (between(1, 8) == 1) return 255;
  return between(1, 8) << 4 | between(1, 12);
}

static int sessionsSounding = 0; /* sessions with a sample other than 0 */
static int sounding;

static uint64_t hashSamples(uint64_t hash, const float* samples, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t bits;
    memcpy(&bits, &samples[i], sizeof bits);
    sounding |= (bits & 0x7FFFFFFFu) != 0;
    hash = (hash ^ bits) * 0x100000001B3ull;
  }
  return hash;
}

typedef struct Host {
  const CMachineInfo* info;
  CreateMachineFn create;
} Host;

/* One session: its hash of every sample the machine wrote. */
static uint64_t playSession(const Host* host, int index) {
  seed = 0x5EED0000ull + (uint64_t)index * 0x9E3779B97F4A7C15ull;
  CMasterInfo master;
  master.beatsPerMinute = 120;
  master.ticksPerBeat = 4;
  master.samplesPerSecond = rates[between(0, (int)(sizeof rates / sizeof rates[0]) - 1)];
  master.samplesPerTick = master.samplesPerSecond / between(8, 40);
  master.positionInTick = 0;
  master.ticksPerSecond = (float)master.samplesPerSecond / (float)master.samplesPerTick;

  HostMachine* m = host->create();
  CALLED();
  if (m == NULL) return 0;
  m->masterInfo = &master;
  m->callbacks = NULL;
  HOST_OP(m, InitFn, OP_INIT)(m, NULL);
  CALLED();
  const int tracks = between(1, HOST_MAX_TRACKS);
  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, tracks);
  CALLED();

  static float block[4096];
  uint64_t hash = 14695981039346656037ull;
  sounding = 0;
  /* First ticks set most parameters; idle Work calls then make the tables the voices need
     (one table per call without a worker). */
  randomValues(host->info, m, 90);
  HOST_OP(m, VoidFn, OP_TICK)(m);
  CALLED();
  for (int b = 0; b < 200; ++b) {
    HOST_OP(m, WorkFn, OP_WORK)(m, block, 64, HOST_WM_WRITE);
    CALLED();
  }
  const int ticks = between(6, 14);
  for (int t = 0; t < ticks; ++t) {
    randomValues(host->info, m, between(0, 3) == 0 ? 30 : 0);
    const int notes = between(0, tracks < 6 ? tracks : 6);
    for (int n = 0; n < notes; ++n) {
      uint8_t* track = m->trackValues + between(0, tracks - 1) * HOST_TRACK_BYTES;
      track[0] = (uint8_t)randomNote();
      track[1] = (uint8_t)between(1, 128);
      track[2] = (uint8_t)(between(0, 2) == 0 ? between(0, 127) : 0);
    }
    if (between(1, 12) == 1) {
      HOST_OP(m, VoidFn, OP_STOP)(m);
      CALLED();
    }
    HOST_OP(m, VoidFn, OP_TICK)(m);
    CALLED();
    /* The tick's samples in Work calls of random lengths, short ones often. */
    for (int left = master.samplesPerTick; left > 0;) {
      int length = between(0, 3) == 0 ? between(1, 32) : between(33, 1024);
      if (length > left) length = left;
      HOST_OP(m, WorkFn, OP_WORK)(m, block, length, HOST_WM_WRITE);
      CALLED();
      hash = hashSamples(hash, block, length);
      left -= length;
    }
  }
  HOST_DESTROY(m);
  CALLED();
  sessionsSounding += sounding;
  return hash;
}

/* The sessions' hashes into path; 0 when written. */
static int writeHashes(const uint64_t* hashes, int sessions, const char* state, const char* path) {
  FILE* out = fopen(path, "wb");
  const int written =
      out != NULL && fwrite(hashes, sizeof *hashes, (size_t)sessions, out) == (size_t)sessions;
  if (out == NULL || fclose(out) != 0 || !written)
    return fprintf(stderr, "session_host: cannot write %s\n", path), 1;
  printf("session_host: %d sessions (%d with sound) in state %s written to %s\n", sessions,
         sessionsSounding, state, path);
  return 0;
}

/* The sessions' hashes against those another build wrote into path; 0 when all agree. */
static int compareHashes(const uint64_t* hashes, int sessions, const char* path) {
  uint64_t* theirs = calloc((size_t)sessions, sizeof *theirs);
  FILE* in = fopen(path, "rb");
  if (theirs == NULL || in == NULL) {
    if (in != NULL) fclose(in);
    free(theirs);
    return fprintf(stderr, "cannot read %s\n", path), 1;
  }
  const size_t count = fread(theirs, sizeof *theirs, (size_t)sessions, in);
  const int longer = fgetc(in) != EOF;
  fclose(in);
  int differ = 0, first = -1;
  if (count == (size_t)sessions && !longer)
    for (int i = 0; i < sessions; ++i)
      if (hashes[i] != theirs[i] && differ++ == 0) first = i;
  free(theirs);
  if (count != (size_t)sessions || longer)
    return fprintf(stderr, "%s does not hold %d sessions\n", path, sessions), 1;
  printf("session_host: %d of %d sessions of %s differ from this build's", differ, sessions, path);
  if (differ > 0) printf(" (first: session %d)", first);
  printf("\n");
  return differ == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const char* modulePath = defaultModulePath;
  const char* writePath = NULL;
  const char* comparePath = NULL;
  const char* stateName = "default";
  int sessions = 200;
  for (int i = 1; i < argc; i += 2) {
    if (strcmp(argv[i], "--state") == 0 && i + 1 < argc && strcmp(argv[i + 1], "list") == 0) {
      for (int s = 0; s < stateCount; ++s) printf("%s\n", states[s].name);
      return 0;
    }
    if (i + 1 >= argc) return fprintf(stderr, "%s needs a value\n", argv[i]), 2;
    if (strcmp(argv[i], "--module") == 0)
      modulePath = argv[i + 1];
    else if (strcmp(argv[i], "--write") == 0)
      writePath = argv[i + 1];
    else if (strcmp(argv[i], "--compare") == 0)
      comparePath = argv[i + 1];
    else if (strcmp(argv[i], "--state") == 0)
      stateName = argv[i + 1];
    else if (strcmp(argv[i], "--sessions") == 0)
      sessions = atoi(argv[i + 1]);
    else
      return fprintf(stderr, "unknown argument %s\n", argv[i]), 2;
  }
  if (modulePath == NULL) return fprintf(stderr, "no module given (--module PATH)\n"), 2;
  if ((writePath == NULL) == (comparePath == NULL) || sessions <= 0)
    return fprintf(stderr, "give --write FILE or --compare FILE, and --sessions N > 0\n"), 2;
  for (int s = 0; s < stateCount && callerState == NULL; ++s)
    if (strcmp(states[s].name, stateName) == 0) callerState = &states[s];
  if (callerState == NULL) return fprintf(stderr, "no state %s (--state list)\n", stateName), 2;

  if (!pinToOneProcessor()) return fprintf(stderr, "cannot pin to one processor\n"), 1;
  void* module = loadModule(modulePath);
  if (module == NULL) return fprintf(stderr, "cannot load %s\n", modulePath), 1;
  GetInfoFn getInfo = (GetInfoFn)findExport(module, "GetInfo");
  Host host = {NULL, (CreateMachineFn)findExport(module, "CreateMachine")};
  if (getInfo == NULL || host.create == NULL)
    return fprintf(stderr, "%s lacks GetInfo or CreateMachine\n", modulePath), 1;

  setState(callerState);
  host.info = getInfo();
  CALLED();
  uint64_t* hashes = calloc((size_t)sessions, sizeof *hashes);
  if (hashes == NULL) return 1;
  for (int i = 0; i < sessions; ++i) hashes[i] = playSession(&host, i);
  const int stateKept = stateChanges == 0;
  const FloatState* played = callerState;
  callerState = &states[0];
  setState(callerState); /* this program's own arithmetic from here on */
  if (!stateKept)
    fprintf(stderr, "session_host: %ld calls returned with the caller's state changed\n",
            stateChanges);
  /* Sessions that stay silent would prove nothing. */
  if (sessionsSounding * 4 < sessions * 3) {
    fprintf(stderr, "session_host: only %d of %d sessions made a sound\n", sessionsSounding,
            sessions);
    free(hashes);
    return 1;
  }

  const int status = writePath != NULL ? writeHashes(hashes, sessions, played->name, writePath)
                                       : compareHashes(hashes, sessions, comparePath);
  free(hashes);
  return status == 0 && stateKept ? 0 : 1;
}
