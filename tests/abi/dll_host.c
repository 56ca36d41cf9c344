/* A host written in C that loads the built module by its file name and drives it only through
   the two exports and the slots of its table of operations, called by index as the real host
   calls them (host_abi.h). The same program is built as the Windows host of "zk vorn.dll" (run
   under wine) and natively as the host of vorn.so, so both binaries answer the same checks and
   render the same note, and one render can be compared with the other.

   Usage: host [--module PATH] [--render OUT.f32] [--compare OTHER.f32]
     --module   the module to load (default "zk vorn.dll" on Windows)
     --render   write the rendered note as raw 32-bit floats
     --compare  compare the rendered note with another binary's render of the same scenario
   Exits 0 when every check passed. */
#if !defined(_WIN32)
#define _GNU_SOURCE /* sched_setaffinity */
#endif
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_abi.h"

/* ---- what the host needs of its system ---------------------------------------------------- */

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

/* After windows.h, whose types it uses. */
#include <tlhelp32.h>

typedef struct HINSTANCE__ Module;
/* The real host loads the module by its file name from its machine folder. */
static const char* const defaultModulePath = "zk vorn.dll";
static DWORD_PTR savedAffinity = 0;

static Module* loadModule(const char* path) { return LoadLibraryA(path); }

static void* findExport(Module* module, const char* name) {
  return (void*)GetProcAddress(module, name);
}

static int processorsAvailable(void) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

/* Pins the whole process to its first processor before any machine exists. */
static int pinToOneProcessor(void) {
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &savedAffinity, &system)) return 0;
  const DWORD_PTR first = savedAffinity & (~savedAffinity + 1);
  return SetProcessAffinityMask(GetCurrentProcess(), first) && processorsAvailable() == 1;
}

static void unpin(void) {
  if (savedAffinity != 0) SetProcessAffinityMask(GetCurrentProcess(), savedAffinity);
}

static int threadCount(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return count;
}

static void sleepMs(int milliseconds) { Sleep((DWORD)milliseconds); }

static double nowMs(void) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

typedef void Module;
static const char* const defaultModulePath = NULL;
static cpu_set_t savedAffinity;
static int affinitySaved = 0;

static Module* loadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

static void* findExport(Module* module, const char* name) { return dlsym(module, name); }

static int processorsAvailable(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

/* Pins this (the only) thread to its first processor; threads made later inherit that. */
static int pinToOneProcessor(void) {
  if (sched_getaffinity(0, sizeof savedAffinity, &savedAffinity) != 0) return 0;
  affinitySaved = 1;
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &savedAffinity)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0 && processorsAvailable() == 1;
}

static void unpin(void) {
  if (affinitySaved) sched_setaffinity(0, sizeof savedAffinity, &savedAffinity);
}

static int threadCount(void) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  int count = 0;
  for (struct dirent* entry = readdir(tasks); entry != NULL; entry = readdir(tasks))
    count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

static void sleepMs(int milliseconds) {
  const struct timespec pause = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static double nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return 1000.0 * (double)now.tv_sec + (double)now.tv_nsec / 1e6;
}
#endif

/* Waits up to limitMs for the process to be back at `count` threads. */
static int waitForThreadCount(int count, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (threadCount() == count) return 1;
    sleepMs(10);
  }
  return threadCount() == count;
}

/* ---- checks ------------------------------------------------------------------------------- */

/* volatile, as is workAlignments: on Windows main runs the checks through a call the compiler
   cannot see (callWithStackOffset), so it must not keep these in registers across it. */
static volatile int failures = 0;
static volatile int reporting = 1; /* print what the checks found (the first pass only) */

#define CHECK(condition, ...)                                       \
  do {                                                              \
    if (!(condition)) {                                             \
      ++failures;                                                   \
      fprintf(stderr, "%s:%d: check failed: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                                 \
      fputc('\n', stderr);                                          \
    }                                                               \
  } while (0)

static int sameText(const char* a, const char* b) {
  if (a == NULL || b == NULL) return a == b;
  return strcmp(a, b) == 0;
}

static const char* shown(const char* text) { return text != NULL ? text : "(null)"; }

/* ---- the description record --------------------------------------------------------------- */

typedef struct ParameterCase {
  int index;
  int type;
  const char* name;
  const char* description;
  int minValue, maxValue, noValue, flags, defaultValue;
} ParameterCase;

/* Descriptors from every group, chosen for their unusual ends and defaults: the words ending at
   32768, the bytes ending at 128 or 2, the two defaults of the envelope groups, the mixes, the
   depth-before-speed order of the filter LFO, the last global and the three track values. */
static const ParameterCase parameterCases[] = {
    {0, HOST_PT_WORD, "Touch", "Touch", 0, 32768, 65535, 2, 16384},
    {1, HOST_PT_BYTE, "Osc1Mode", "Osc1Mode", 0, 128, 255, 2, 0},
    {8, HOST_PT_WORD, "Osc1Width", "Osc1Width", 0, 32767, 65535, 2, 32767},
    {10, HOST_PT_WORD, "Osc1Pitch", "Osc1Pitch", 0, 32768, 65535, 2, 16384},
    {13, HOST_PT_BYTE, "Osc1Sustain", "Osc1Sustain", 0, 128, 255, 2, 128},
    {15, HOST_PT_WORD, "Osc1Mix", "Osc1Mix", 0, 32767, 65535, 2, 32767},
    {28, HOST_PT_WORD, "Osc2DblPitchLin", "Osc2DblPitchLin", 0, 32768, 65535, 2, 16384},
    {33, HOST_PT_WORD, "Osc2Mix", "Osc2Mix", 0, 32767, 65535, 2, 0},
    {39, HOST_PT_WORD, "Filter1Cut", "Filter1Cut", 0, 32767, 65535, 2, 32767},
    {43, HOST_PT_BYTE, "Filter1Depth", "Filter1Depth", 0, 127, 255, 2, 0},
    {44, HOST_PT_BYTE, "Filter1Speed", "Filter1Speed", 0, 127, 255, 2, 0},
    {46, HOST_PT_BYTE, "Filter1Mode", "Filter1Mode", 0, 2, 255, 2, 0},
    {47, HOST_PT_BYTE, "FilterAttack", "FilterAttack", 0, 128, 255, 2, 6},
    {55, HOST_PT_BYTE, "PitchEnv", "PitchEnv", 0, 128, 255, 2, 64},
    {62, HOST_PT_BYTE, "Sustain", "Sustain", 0, 128, 255, 2, 50},
    {69, HOST_PT_BYTE, "LFO1Wave", "LFO1Wave", 0, 2, 255, 2, 0},
    {70, HOST_PT_NOTE, "Note", "Note", 1, 156, 0, 0, 0},
    {71, HOST_PT_BYTE, "Velocity", "Note velocity", 0, 128, 255, 0, 128},
    {72, HOST_PT_BYTE, "Delay", "Trigger delay", 0, 127, 0, 0, 0},
};

static void checkParameter(const CMachineParameter* p, const ParameterCase* c) {
  CHECK(p != NULL, "parameter %d missing", c->index);
  if (p == NULL) return;
  CHECK(p->type == c->type, "parameter %d type %d", c->index, (int)p->type);
  CHECK(sameText(p->name, c->name), "parameter %d name %s", c->index, shown(p->name));
  CHECK(sameText(p->description, c->description), "parameter %d description %s", c->index,
        shown(p->description));
  CHECK(p->minValue == c->minValue && p->maxValue == c->maxValue, "parameter %s range %d..%d",
        c->name, (int)p->minValue, (int)p->maxValue);
  CHECK(p->noValue == c->noValue, "parameter %s no-value %d", c->name, (int)p->noValue);
  CHECK(p->flags == c->flags, "parameter %s flags %d", c->name, (int)p->flags);
  CHECK(p->defaultValue == c->defaultValue, "parameter %s default %d", c->name,
        (int)p->defaultValue);
}

/* Bytes a value of this parameter takes in its value block. */
static int valueBytes(const CMachineParameter* p) { return p->type == HOST_PT_WORD ? 2 : 1; }

static void checkValueLayout(const CMachineInfo* info) {
  int position = 0;
  for (int i = 0; i < info->numGlobalParameters; ++i) {
    if (i == 39) CHECK(position == 64, "Filter1Cut at byte %d", position);
    position += valueBytes(info->parameters[i]);
  }
  CHECK(position == HOST_GLOBAL_BYTES, "global values take %d bytes", position);
  position = 0;
  for (int i = 0; i < info->numTrackParameters; ++i)
    position += valueBytes(info->parameters[info->numGlobalParameters + i]);
  CHECK(position == HOST_TRACK_BYTES, "track values take %d bytes", position);
}

static void checkInfo(const CMachineInfo* info, GetInfoFn getInfo) {
  CHECK(info->type == HOST_MT_GENERATOR, "type %d", (int)info->type);
  CHECK(info->version == HOST_MI_VERSION, "version %d", (int)info->version);
  CHECK(info->flags == 0, "flags %d", (int)info->flags);
  CHECK(info->minTracks == 1 && info->maxTracks == 20, "tracks %d..%d", (int)info->minTracks,
        (int)info->maxTracks);
  CHECK(info->numGlobalParameters == 70 && info->numTrackParameters == 3, "parameters %d + %d",
        (int)info->numGlobalParameters, (int)info->numTrackParameters);
  CHECK(info->numAttributes == 0 && info->attributes == NULL, "attributes");
  CHECK(sameText(info->name, "zk vorn"), "name %s", shown(info->name));
  CHECK(sameText(info->shortName, "vorn"), "short name %s", shown(info->shortName));
  CHECK(sameText(info->author, "Kelvarosk"), "author %s", shown(info->author));
  CHECK(sameText(info->commands, "About zk vorn..."), "commands %s", shown(info->commands));
  CHECK(info->libInterface == NULL, "library interface");
  CHECK(getInfo() == info, "GetInfo returns the same record on every call");
  CHECK(info->parameters != NULL, "parameter table");
  if (info->parameters == NULL || info->numGlobalParameters != 70) return;
  for (size_t i = 0; i < sizeof parameterCases / sizeof parameterCases[0]; ++i)
    checkParameter(info->parameters[parameterCases[i].index], &parameterCases[i]);
  checkValueLayout(info);
}

/* ---- driving a machine -------------------------------------------------------------------- */

enum {
  sampleRate = 44100,
  samplesPerTick = 5512, /* 120 beats per minute, 4 ticks per beat */
  blockLength = 256,
  /* Without a worker each Work makes one table; every player needs two before it sounds, and
     Init asked for 80 (20 voices, 4 players each), so 200 idle blocks leave the tables ready. */
  idleBlocks = 200,
  noteBlocks = 173, /* just over one second */
  noteSamples = noteBlocks * blockLength,
  noteByte = 0x5A,    /* octave 5, semitone 10 (A) */
  velocityByte = 128, /* full velocity */
  delayByte = 64,     /* half a tick: the note starts at 5512 * 64 / 128 = 2756 samples */
  noteStart = samplesPerTick * delayByte / 128,
};

typedef struct Host {
  const CMachineInfo* info;
  CreateMachineFn create;
  CMasterInfo master;
} Host;

static void writeValue(uint8_t* block, int position, const CMachineParameter* p, int value) {
  block[position] = (uint8_t)(value & 0xFF);
  if (valueBytes(p) == 2) block[position + 1] = (uint8_t)((value >> 8) & 0xFF);
}

/* Fills both value blocks with every parameter's default (useDefaults) or its no-value. */
static void fillValues(const Host* host, HostMachine* m, int useDefaults) {
  const CMachineInfo* info = host->info;
  int position = 0;
  for (int i = 0; i < info->numGlobalParameters; ++i) {
    const CMachineParameter* p = info->parameters[i];
    writeValue(m->globalValues, position, p, useDefaults ? p->defaultValue : p->noValue);
    position += valueBytes(p);
  }
  for (int t = 0; t < HOST_MAX_TRACKS; ++t) {
    position = t * HOST_TRACK_BYTES;
    for (int i = 0; i < info->numTrackParameters; ++i) {
      const CMachineParameter* p = info->parameters[info->numGlobalParameters + i];
      writeValue(m->trackValues, position, p, useDefaults ? p->defaultValue : p->noValue);
      position += valueBytes(p);
    }
  }
}

static void tickWithDefaults(const Host* host, HostMachine* m) {
  fillValues(host, m, 1);
  HOST_OP(m, VoidFn, OP_TICK)(m);
}

static void tickNote(const Host* host, HostMachine* m, int track, int note, int velocity,
                     int delay) {
  fillValues(host, m, 0);
  uint8_t* values = m->trackValues + track * HOST_TRACK_BYTES;
  values[0] = (uint8_t)note;
  values[1] = (uint8_t)velocity;
  values[2] = (uint8_t)delay;
  HOST_OP(m, VoidFn, OP_TICK)(m);
}

/* The alignments (bits 2..4 of the frame's address) at which Work has been called. */
static volatile unsigned workAlignments = 0;

static _Bool work(HostMachine* m, float* samples, int count) {
  workAlignments |= 1u << (((uintptr_t)__builtin_frame_address(0) >> 2) & 7u);
  return HOST_OP(m, WorkFn, OP_WORK)(m, samples, count, HOST_WM_WRITE);
}

static double rms(const float* samples, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += (double)samples[i] * samples[i];
  return count > 0 ? sqrt(sum / count) : 0.0;
}

/* A new machine with the host's fields filled in, initialised, with one track in use. */
static HostMachine* startMachine(Host* host) {
  HostMachine* m = host->create();
  CHECK(m != NULL, "CreateMachine returned null");
  if (m == NULL) return NULL;
  CHECK(m->globalValues != NULL && m->trackValues != NULL && m->globalValues != m->trackValues,
        "the machine points the host at its value blocks");
  m->masterInfo = &host->master;
  m->callbacks = NULL; /* this host offers no services; the machine uses none */
  HOST_OP(m, InitFn, OP_INIT)(m, NULL);
  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, 1);
  return m;
}

/* Idle blocks before the first note, as a host runs its machines all the time: silent, and
   Work says so, writing zeros over whatever the buffer held. */
static void runIdle(HostMachine* m) {
  float block[blockLength];
  int loud = 0;
  for (int b = 0; b < idleBlocks; ++b) {
    for (int i = 0; i < blockLength; ++i) block[i] = 1.0f;
    const _Bool sounded = work(m, block, blockLength);
    if (sounded || rms(block, blockLength) != 0.0) ++loud;
  }
  CHECK(loud == 0, "%d idle blocks were not silent", loud);
}

/* Renders the note scenario into out (noteSamples floats); the machine is left running. */
static void renderNote(Host* host, HostMachine* m, float* out) {
  tickWithDefaults(host, m);
  runIdle(m);
  tickNote(host, m, 0, noteByte, velocityByte, delayByte);
  int silentBlocksAfterStart = 0;
  for (int b = 0; b < noteBlocks; ++b) {
    float* block = out + b * blockLength;
    const _Bool sounded = work(m, block, blockLength);
    if ((b + 1) * blockLength > noteStart && !sounded) ++silentBlocksAfterStart;
  }
  CHECK(silentBlocksAfterStart == 0, "%d blocks after the note start reported no sound",
        silentBlocksAfterStart);
}

static void checkNote(const float* out) {
  int early = 0;
  for (int i = 0; i < noteStart; ++i)
    if (out[i] != 0.0f) ++early;
  CHECK(early == 0, "%d samples before sample %d are not 0.0", early, (int)noteStart);
  int first = noteStart;
  while (first < noteSamples && out[first] == 0.0f) ++first;
  CHECK(first < noteStart + 32, "the note starts at sample %d, not at %d", first, (int)noteStart);
  int finite = 1;
  for (int i = 0; i < noteSamples; ++i) finite = finite && isfinite(out[i]);
  CHECK(finite, "the render holds a sample that is not finite");
  /* The host's samples are full scale at +-32768. */
  const double level = rms(out + noteStart, noteSamples - noteStart);
  CHECK(level > 100.0 && level < 32768.0, "note level %g RMS", level);
  if (reporting) printf("note: starts at sample %d, %.4f RMS\n", first, level);

  /* The fundamental from the rising zero crossings of the held note, placed between samples
     by linear interpolation; the default patch plays a ramp wave, which crosses once a period. */
  double firstCrossing = -1.0, lastCrossing = -1.0;
  int crossings = 0;
  for (int i = noteStart + 4096; i + 1 < noteSamples; ++i) {
    if (out[i] < 0.0f && out[i + 1] >= 0.0f) {
      const double at = i + (double)out[i] / ((double)out[i] - out[i + 1]);
      if (firstCrossing < 0.0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
  }
  const double fundamental =
      crossings > 1 ? (crossings - 1) * (double)sampleRate / (lastCrossing - firstCrossing) : 0.0;
  CHECK(fabs(fundamental - 440.0) < 1.0, "the fundamental is %.3f Hz, not 440 Hz", fundamental);
  if (reporting) printf("note: fundamental %.3f Hz\n", fundamental);
}

/* Stop releases the note; a note on a second track sounds only while two tracks are in use. */
static void checkStopAndTracks(Host* host, HostMachine* m, double noteLevel) {
  float block[blockLength];
  HOST_OP(m, VoidFn, OP_STOP)(m);
  for (int b = 0; b < 40; ++b) work(m, block, blockLength);
  CHECK(rms(block, blockLength) < noteLevel * 0.001, "after Stop the note still sounds: %g RMS",
        rms(block, blockLength));

  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, 2);
  tickNote(host, m, 1, 0x50, velocityByte, 0);
  int sounded = 0;
  for (int b = 0; b < 8; ++b) sounded += work(m, block, blockLength);
  CHECK(sounded > 0 && rms(block, blockLength) > noteLevel * 0.1,
        "track 1 does not sound with 2 tracks");

  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, 1);
  sounded = 0;
  for (int b = 0; b < 4; ++b) sounded += work(m, block, blockLength);
  CHECK(sounded == 0 && rms(block, blockLength) == 0.0, "track 1 sounds with 1 track in use");
}

/* A chord on eight tracks: the voices' filters run side by side, in groups. */
static void checkChord(Host* host, HostMachine* m, double noteLevel) {
  enum { chordTracks = 8 };
  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, chordTracks);
  fillValues(host, m, 0);
  for (int t = 0; t < chordTracks; ++t) {
    uint8_t* values = m->trackValues + t * HOST_TRACK_BYTES;
    values[0] = (uint8_t)(0x40 + 3 * t); /* octave 4 upwards, every third semitone */
    values[1] = velocityByte;
    values[2] = 0;
  }
  HOST_OP(m, VoidFn, OP_TICK)(m);
  float block[blockLength];
  int sounded = 0, finite = 1;
  for (int b = 0; b < 16; ++b) {
    sounded += work(m, block, blockLength);
    for (int i = 0; i < blockLength; ++i) finite = finite && isfinite(block[i]);
  }
  /* Eight notes of about the one note's level, in no common phase: well over twice its RMS. */
  CHECK(sounded == 16 && finite && rms(block, blockLength) > 2.0 * noteLevel,
        "a chord of %d notes: %d of 16 blocks sounded, %g RMS against %g for one note", chordTracks,
        sounded, rms(block, blockLength), noteLevel);
  HOST_OP(m, VoidFn, OP_STOP)(m);
  HOST_OP(m, IntFn, OP_SET_NUM_TRACKS)(m, 1);
}

typedef struct DescribeCase {
  int index;
  int value;
  const char* text;
} DescribeCase;

/* Texts through the formatting and the powers and logarithms of each binary's C library. */
static const DescribeCase describeCases[] = {
    {0, 16384, "+0.0000"},
    {0, 0, "-1.0000"},
    {1, 128, "^_^_"},
    {1, 64, "0.500"},
    {10, 8192, "-6.0000 st"},
    {10, 32768, "+12.0000 st"},
    {15, 16384, "-6.021 dB"},
    {34, 16384, "-24.082 dB"},
    {60, 128, "27702.546 ms"},
    {62, 128, "0.068 dB"},
    {46, 1, "Bandpass"},
    {46, 3, "--"},
    {55, 0, "-32.0"},
    {59, 10, NULL},
    {72, 10, NULL},
    {73, 0, NULL},
    {-1, 0, NULL},
};

static void checkDescribeValue(HostMachine* m) {
  for (size_t i = 0; i < sizeof describeCases / sizeof describeCases[0]; ++i) {
    const DescribeCase* c = &describeCases[i];
    const char* text = HOST_OP(m, DescribeValueFn, OP_DESCRIBE_VALUE)(m, c->index, c->value);
    CHECK(sameText(text, c->text), "DescribeValue(%d, %d) gives %s, not %s", c->index, c->value,
          shown(text), shown(c->text));
  }
}

/* The operations this machine leaves at the host's defaults, each in its own slot: the ones
   with a result give the default result, the others must return without harm. */
static void checkDefaultOperations(HostMachine* m) {
  float in[4] = {0}, out[8] = {0};
  CHECK(!HOST_OP(m, WorkMonoToStereoFn, OP_WORK_MONO_TO_STEREO)(m, in, out, 4, HOST_WM_WRITE),
        "WorkMonoToStereo");
  HOST_OP(m, PointerFn, OP_SAVE)(m, NULL);
  HOST_OP(m, VoidFn, OP_ATTRIBUTES_CHANGED)(m);
  HOST_OP(m, IntFn, OP_COMMAND)(m, 1); /* not the about box: only command 0 exists */
  HOST_OP(m, IntFn, OP_MUTE_TRACK)(m, 0);
  CHECK(!HOST_OP(m, IntToBoolFn, OP_IS_TRACK_MUTED)(m, 0), "IsTrackMuted");
  HOST_OP(m, MidiNoteFn, OP_MIDI_NOTE)(m, 0, 60, 100);
  HOST_OP(m, EventFn, OP_EVENT)(m, 0x12345678u);
  CHECK(HOST_OP(m, EnvInfosFn, OP_GET_ENV_INFOS)(m) == NULL, "GetEnvInfos");
  CHECK(!HOST_OP(m, PlayWaveFn, OP_PLAY_WAVE)(m, 1, 60, 1.0f), "PlayWave");
  HOST_OP(m, VoidFn, OP_STOP_WAVE)(m);
  CHECK(HOST_OP(m, IntToIntFn, OP_GET_WAVE_ENV_PLAY_POS)(m, 0) == -1, "GetWaveEnvPlayPos");
}

/* ---- the two scenarios -------------------------------------------------------------------- */

/* Pinned to one processor: no worker, every table made inside Work, so the render is the same
   on every run and with every binary. */
static void runPinned(Host* host, float* out) {
  CHECK(pinToOneProcessor(), "cannot pin the process to one processor");
  const int threadsBefore = threadCount();
  HostMachine* m = startMachine(host);
  if (m == NULL) return;
  CHECK(threadCount() == threadsBefore, "a thread was started on one processor");
  renderNote(host, m, out);
  checkNote(out);
  checkStopAndTracks(host, m, rms(out + noteStart, noteSamples - noteStart));
  checkChord(host, m, rms(out + noteStart, noteSamples - noteStart));
  checkDescribeValue(m);
  checkDefaultOperations(m);
  HOST_DESTROY(m);
}

/* With every processor: the worker thread starts in Init, serves the tables while the host
   plays in real time, and destruction ends it. */
static void runUnpinned(Host* host) {
  unpin();
  if (processorsAvailable() < 2) {
    printf("worker: one processor only, the worker path is not exercised\n");
    return;
  }
  const int threadsBefore = threadCount();
  HostMachine* m = startMachine(host);
  if (m == NULL) return;
  CHECK(threadCount() == threadsBefore + 1, "Init started %d threads, not 1",
        threadCount() - threadsBefore);
  tickWithDefaults(host, m);
  tickNote(host, m, 0, noteByte, velocityByte, 0);
  float block[blockLength];
  int firstSounding = -1;
  for (int b = 0; b < 200 && firstSounding < 0; ++b) {
    if (work(m, block, blockLength) && rms(block, blockLength) > 100.0) firstSounding = b;
    sleepMs(6); /* about the 5.8 ms a block of 256 samples lasts at 44100 Hz */
  }
  CHECK(firstSounding >= 0 && firstSounding < 100, "the note sounds in block %d", firstSounding);
  const double start = nowMs();
  HOST_DESTROY(m);
  const double destroyMs = nowMs() - start;
  CHECK(destroyMs < 1000.0, "destruction took %.0f ms", destroyMs);
  CHECK(waitForThreadCount(threadsBefore, 500), "the worker thread outlived its machine");
  if (reporting) {
    printf("worker: note sounds in block %d, destruction took %.1f ms\n", firstSounding, destroyMs);
  }
}

/* ---- render files ------------------------------------------------------------------------- */

static void writeRender(const char* path, const float* samples) {
  FILE* file = fopen(path, "wb");
  CHECK(file != NULL, "cannot write %s", path);
  if (file == NULL) return;
  CHECK(fwrite(samples, sizeof(float), noteSamples, file) == noteSamples, "short write %s", path);
  fclose(file);
}

/* The other binary's render must match this one to within the last bits of the two C
   libraries' pow, exp, tan and cos: at least 80 dB below the signal. */
static void compareRender(const char* path, const float* mine) {
  static float other[noteSamples];
  FILE* file = fopen(path, "rb");
  CHECK(file != NULL, "cannot read %s", path);
  if (file == NULL) return;
  const size_t count = fread(other, sizeof(float), noteSamples, file);
  const int longer = fgetc(file) != EOF;
  fclose(file);
  CHECK(count == noteSamples && !longer, "%s holds not %d samples", path, (int)noteSamples);
  if (count != noteSamples || longer) return;
  double difference = 0.0, signal = 0.0, largest = 0.0;
  int identical = 0;
  for (int i = 0; i < noteSamples; ++i) {
    const double d = (double)mine[i] - other[i];
    difference += d * d;
    signal += (double)mine[i] * mine[i];
    if (fabs(d) > largest) largest = fabs(d);
    identical += mine[i] == other[i];
  }
  const double ratio = signal > 0.0 ? sqrt(difference / signal) : 1.0;
  if (difference == 0.0) {
    printf("compare: bit-identical to %s\n", path);
    return;
  }
  const double decibels = 20.0 * log10(ratio);
  printf("compare: difference %.1f dB below the signal, largest %.3g, %d of %d samples equal\n",
         -decibels, largest, identical, (int)noteSamples);
  CHECK(decibels <= -80.0, "the renders differ: only %.1f dB below the signal", -decibels);
}

/* ---- every check, at every alignment ------------------------------------------------------ */

typedef struct Pass {
  Host* host;
  GetInfoFn getInfo;
  float* render; /* the pinned note render */
} Pass;

/* The description record, the two pinned renders (the same), then the worker. */
static void runChecks(void* raw) {
  Pass* pass = (Pass*)raw;
  checkInfo(pass->host->info, pass->getInfo);
  if (failures > 0) return;
  static float again[noteSamples];
  runPinned(pass->host, pass->render);
  unpin();
  runPinned(pass->host, again);
  CHECK(memcmp(pass->render, again, sizeof again) == 0, "two pinned renders differ");
  runUnpinned(pass->host);
  CHECK(pass->getInfo() == pass->host->info, "GetInfo after every machine is gone");
}

#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define HOST_SHIFTS_STACK 1
/* The real host comes from Microsoft's compiler, whose 32-bit code keeps the stack aligned to 4
   bytes only. Runs body(argument) with the stack pointer offset bytes (a multiple of 4) below a
   32-byte boundary: over the offsets 0..28 the host's calls into the machine arrive at every
   alignment such a caller may give (main checks that Work saw all eight). */
__attribute__((noinline)) static void callWithStackOffset(void (*body)(void*), void* argument,
                                                          int offset) {
  __asm__ volatile(
      "movl %%esp, %%ebx\n\t"
      "andl $-32, %%esp\n\t"
      "subl %[offset], %%esp\n\t"
      "subl $4, %%esp\n\t"
      "movl %[argument], (%%esp)\n\t"
      "call *%[body]\n\t"
      "movl %%ebx, %%esp\n\t"
      :
      : [body] "r"(body), [argument] "r"(argument), [offset] "r"(offset)
      : "ebx", "eax", "ecx", "edx", "memory", "cc");
}
#else
#define HOST_SHIFTS_STACK 0
#endif

/* ---- main --------------------------------------------------------------------------------- */

int main(int argc, char** argv) {
  const char* modulePath = defaultModulePath;
  const char* renderPath = NULL;
  const char* comparePath = NULL;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--module") == 0)
      modulePath = argv[i + 1];
    else if (strcmp(argv[i], "--render") == 0)
      renderPath = argv[i + 1];
    else if (strcmp(argv[i], "--compare") == 0)
      comparePath = argv[i + 1];
    else
      return fprintf(stderr, "unknown argument %s\n", argv[i]), 2;
  }
  if (modulePath == NULL) return fprintf(stderr, "no module given (--module PATH)\n"), 2;

  Module* module = loadModule(modulePath);
  if (module == NULL) return fprintf(stderr, "cannot load %s\n", modulePath), 1;
  GetInfoFn getInfo = (GetInfoFn)findExport(module, "GetInfo");
  Host host = {NULL,
               (CreateMachineFn)findExport(module, "CreateMachine"),
               {120, 4, sampleRate, samplesPerTick, 0, (float)sampleRate / samplesPerTick}};
  if (getInfo == NULL || host.create == NULL)
    return fprintf(stderr, "%s lacks GetInfo or CreateMachine\n", modulePath), 1;
  host.info = getInfo();

  static float render[noteSamples];
#if HOST_SHIFTS_STACK
  /* Every check again at each alignment a Windows caller may give, with the same render. */
  static float shifted[noteSamples];
  for (int offset = 0; offset < 32 && failures == 0; offset += 4) {
    Pass pass = {&host, getInfo, offset == 0 ? render : shifted};
    callWithStackOffset(runChecks, &pass, offset);
    reporting = 0;
    CHECK(offset == 0 || memcmp(render, shifted, sizeof render) == 0,
          "the render with the stack %d bytes below a 32-byte boundary differs", offset);
  }
  CHECK(workAlignments == 0xFFu, "Work was called at alignments %#x, not at all eight",
        workAlignments);
  if (failures == 0) printf("stack: every check passed at each of the 8 alignments of Work\n");
#else
  Pass pass = {&host, getInfo, render};
  runChecks(&pass);
#endif
  if (renderPath != NULL) writeRender(renderPath, render);
  if (comparePath != NULL) compareRender(comparePath, render);

  if (failures > 0) return fprintf(stderr, "%d checks failed\n", failures), 1;
  printf("all checks passed: %s\n", modulePath);
  return 0;
}
