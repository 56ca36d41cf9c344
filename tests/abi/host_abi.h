/* The host's side of the machine ABI, declared in C from the host's documented layout and
   independently of the machine's own C++ headers: the description and parameter records, the
   timing record, the host-visible part of a machine object and the order of its table of
   operations. A host written against this header must be able to drive both binaries. */
#ifndef VORN_TESTS_ABI_HOST_ABI_H
#define VORN_TESTS_ABI_HOST_ABI_H

#include <stdint.h>

/* Machine kind and interface version of the description record. */
enum { HOST_MT_GENERATOR = 1, HOST_MI_VERSION = 15 };

/* Parameter types and the state flag of a parameter descriptor. */
enum { HOST_PT_NOTE = 0, HOST_PT_SWITCH = 1, HOST_PT_BYTE = 2, HOST_PT_WORD = 3 };
enum { HOST_MPF_STATE = 2 };

/* One parameter: eight 32-bit fields where pointers have 32 bits. */
typedef struct CMachineParameter {
  int32_t type;
  const char* name;
  const char* description;
  int32_t minValue;
  int32_t maxValue;
  int32_t noValue;
  int32_t flags;
  int32_t defaultValue;
} CMachineParameter;

/* The description record GetInfo returns: fifteen 32-bit fields. */
typedef struct CMachineInfo {
  int32_t type;
  int32_t version;
  int32_t flags;
  int32_t minTracks;
  int32_t maxTracks;
  int32_t numGlobalParameters;
  int32_t numTrackParameters;
  const CMachineParameter* const* parameters;
  int32_t numAttributes;
  const void* const* attributes;
  const char* name;
  const char* shortName;
  const char* author;
  const char* commands;
  void* libInterface;
} CMachineInfo;

/* Song timing the host owns; a machine reads samplesPerSecond and samplesPerTick. */
typedef struct CMasterInfo {
  int32_t beatsPerMinute;
  int32_t ticksPerBeat;
  int32_t samplesPerSecond;
  int32_t samplesPerTick;
  int32_t positionInTick;
  float ticksPerSecond;
} CMasterInfo;

/* A machine object as the host sees it: the table pointer, then the five host-visible fields. */
typedef struct HostMachine {
  void* const* operations;
  uint8_t* globalValues;
  uint8_t* trackValues;
  int32_t* attributeValues;
  CMasterInfo* masterInfo;
  void* callbacks;
} HostMachine;

/* The host's operations in slot order, counted from the first one after the destructor. */
enum HostOperation {
  OP_INIT,
  OP_TICK,
  OP_WORK,
  OP_WORK_MONO_TO_STEREO,
  OP_STOP,
  OP_SAVE,
  OP_ATTRIBUTES_CHANGED,
  OP_COMMAND,
  OP_SET_NUM_TRACKS,
  OP_MUTE_TRACK,
  OP_IS_TRACK_MUTED,
  OP_MIDI_NOTE,
  OP_EVENT,
  OP_DESCRIBE_VALUE,
  OP_GET_ENV_INFOS,
  OP_PLAY_WAVE,
  OP_STOP_WAVE,
  OP_GET_WAVE_ENV_PLAY_POS,
  HOST_OPERATION_COUNT
};

#if defined(_WIN32)
/* The Windows host was built with Microsoft's compiler: one destructor slot, the scalar deleting
   destructor, then the operations; every slot is __thiscall (the object in ECX, the arguments on
   the stack, popped by the callee) and a bool comes back in AL. */
#define HOST_CALL __attribute__((thiscall))
enum { HOST_SLOT_DESTROY = 0, HOST_SLOT_FIRST_OPERATION = 1 };
typedef void(HOST_CALL* DestroyFn)(HostMachine* self, unsigned flags);
#define HOST_DESTROY(machine) \
  ((DestroyFn)(machine)->operations[HOST_SLOT_DESTROY])((machine), 1u /* free memory */)
#else
/* A native host compiled with the Itanium C++ ABI: the virtual destructor takes two slots, the
   complete-object destructor and the deleting destructor, then the operations; the object is
   the first ordinary argument. */
#define HOST_CALL
enum { HOST_SLOT_COMPLETE_DESTRUCTOR = 0, HOST_SLOT_DESTROY = 1, HOST_SLOT_FIRST_OPERATION = 2 };
typedef void (*DestroyFn)(HostMachine* self);
#define HOST_DESTROY(machine) ((DestroyFn)(machine)->operations[HOST_SLOT_DESTROY])((machine))
#endif

typedef void(HOST_CALL* InitFn)(HostMachine* self, void* dataInput);
typedef void(HOST_CALL* VoidFn)(HostMachine* self);
typedef _Bool(HOST_CALL* WorkFn)(HostMachine* self, float* samples, int32_t numSamples,
                                 int32_t mode);
typedef _Bool(HOST_CALL* WorkMonoToStereoFn)(HostMachine* self, float* input, float* output,
                                             int32_t numSamples, int32_t mode);
typedef void(HOST_CALL* PointerFn)(HostMachine* self, void* pointer);
typedef void(HOST_CALL* IntFn)(HostMachine* self, int32_t value);
typedef _Bool(HOST_CALL* IntToBoolFn)(HostMachine* self, int32_t value);
typedef void(HOST_CALL* MidiNoteFn)(HostMachine* self, int32_t channel, int32_t value,
                                    int32_t velocity);
typedef void(HOST_CALL* EventFn)(HostMachine* self, uint32_t data);
typedef const char*(HOST_CALL* DescribeValueFn)(HostMachine* self, int32_t parameter,
                                                int32_t value);
typedef const void*(HOST_CALL* EnvInfosFn)(HostMachine* self);
typedef _Bool(HOST_CALL* PlayWaveFn)(HostMachine* self, int32_t wave, int32_t note, float volume);
typedef int32_t(HOST_CALL* IntToIntFn)(HostMachine* self, int32_t value);

/* The slot of an operation, cast to its function type: HOST_OP(m, WorkFn, OP_WORK)(m, ...). */
#define HOST_OP(machine, type, operation) \
  ((type)(machine)->operations[HOST_SLOT_FIRST_OPERATION + (operation)])

/* Where pointers have 32 bits (the Windows host) the records have exactly these sizes. */
#if UINTPTR_MAX == 0xFFFFFFFFu
_Static_assert(sizeof(CMachineInfo) == 15 * 4, "fifteen 32-bit fields");
_Static_assert(sizeof(CMachineParameter) == 8 * 4, "eight 32-bit fields");
_Static_assert(sizeof(HostMachine) == 6 * 4, "table pointer and five host-visible pointers");
#endif
_Static_assert(sizeof(CMasterInfo) == 6 * 4, "five ints and a float");

/* The two exports. */
typedef const CMachineInfo* (*GetInfoFn)(void);
typedef HostMachine* (*CreateMachineFn)(void);

/* The host's input/output mode for Work: the machine writes the buffer. */
enum { HOST_WM_WRITE = 2 };

/* Value blocks: 70 global values packed into 99 bytes, 3 bytes per track for 20 tracks. */
enum { HOST_GLOBAL_BYTES = 99, HOST_TRACK_BYTES = 3, HOST_MAX_TRACKS = 20 };

#endif
