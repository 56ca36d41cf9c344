// The host's binary interface: the records it exchanges with a machine and the table of virtual
// operations it calls, declared here from the host's documented layout (interface version 15).
#pragma once

#include <cstdint>

#include "platform/entry_point.h"

// Machine kinds and parameter types of the description record.
inline constexpr int MT_GENERATOR = 1;
inline constexpr int MI_VERSION = 15;

enum CMPType : int { pt_note = 0, pt_switch = 1, pt_byte = 2, pt_word = 3 };
inline constexpr int MPF_STATE = 2;

struct CMachineParameter {
  CMPType type;  // pt_note, pt_byte or pt_word
  const char* name;
  const char* description;
  int minValue;
  int maxValue;
  int noValue;  // sentinel: "not set in this tick"
  int flags;    // MPF_STATE or 0
  int defaultValue;
};

struct CMachineAttribute;
struct CLibInterface;

struct CMachineInfo {
  int type;     // MT_GENERATOR
  int version;  // MI_VERSION
  int flags;
  int minTracks;
  int maxTracks;
  int numGlobalParameters;
  int numTrackParameters;
  const CMachineParameter* const* parameters;
  int numAttributes;
  const CMachineAttribute* const* attributes;
  const char* name;
  const char* shortName;
  const char* author;
  const char* commands;
  CLibInterface* libInterface;
};

// Timing of the song, filled in by the host. A machine reads samplesPerSecond and samplesPerTick.
struct CMasterInfo {
  int beatsPerMinute;
  int ticksPerBeat;
  int samplesPerSecond;
  int samplesPerTick;
  int positionInTick;
  float ticksPerSecond;
};

class CMachineDataInput;
class CMachineDataOutput;
class CMICallbacks;
struct CEnvelopeInfo;

// The operations in the host's slot order. Every operation has the host's default behaviour so
// that a machine overrides only what it implements. The host calls each of them from its own
// code: each is an entry point, and so is every override.
class CMachineInterface {
 public:
#ifdef _WIN32
  // The host was built with Microsoft's compiler: slot 0 is the scalar deleting destructor,
  // called with flags whose bit 0 asks to free the object's memory after destroying it.
  VORN_ENTRY_POINT virtual void destroy(unsigned flags) = 0;
#else
  VORN_ENTRY_POINT virtual ~CMachineInterface() = default;
#endif
  VORN_ENTRY_POINT virtual void Init(CMachineDataInput* input) { (void)input; }
  VORN_ENTRY_POINT virtual void Tick() {}
  VORN_ENTRY_POINT virtual bool Work(float* samples, int numSamples, int mode) {
    (void)samples;
    (void)numSamples;
    (void)mode;
    return false;
  }
  VORN_ENTRY_POINT virtual bool WorkMonoToStereo(float* input, float* output, int numSamples,
                                                 int mode) {
    (void)input;
    (void)output;
    (void)numSamples;
    (void)mode;
    return false;
  }
  VORN_ENTRY_POINT virtual void Stop() {}
  VORN_ENTRY_POINT virtual void Save(CMachineDataOutput* output) { (void)output; }
  VORN_ENTRY_POINT virtual void AttributesChanged() {}
  VORN_ENTRY_POINT virtual void Command(int index) { (void)index; }
  VORN_ENTRY_POINT virtual void SetNumTracks(int count) { (void)count; }
  VORN_ENTRY_POINT virtual void MuteTrack(int index) { (void)index; }
  VORN_ENTRY_POINT virtual bool IsTrackMuted(int index) const {
    (void)index;
    return false;
  }
  VORN_ENTRY_POINT virtual void MidiNote(int channel, int value, int velocity) {
    (void)channel;
    (void)value;
    (void)velocity;
  }
  VORN_ENTRY_POINT virtual void Event(std::uint32_t data) { (void)data; }
  VORN_ENTRY_POINT virtual const char* DescribeValue(int parameter, int value) {
    (void)parameter;
    (void)value;
    return nullptr;
  }
  VORN_ENTRY_POINT virtual const CEnvelopeInfo** GetEnvInfos() { return nullptr; }
  VORN_ENTRY_POINT virtual bool PlayWave(int wave, int note, float volume) {
    (void)wave;
    (void)note;
    (void)volume;
    return false;
  }
  VORN_ENTRY_POINT virtual void StopWave() {}
  VORN_ENTRY_POINT virtual int GetWaveEnvPlayPos(int envelope) {
    (void)envelope;
    return -1;
  }

  // Host-visible fields, right after the table pointer.
  void* globalValues = nullptr;
  void* trackValues = nullptr;
  int* attributeValues = nullptr;
  CMasterInfo* masterInfo = nullptr;
  CMICallbacks* callbacks = nullptr;

 protected:
  CMachineInterface() = default;
#ifdef _WIN32
  ~CMachineInterface() = default;
#endif
};

extern "C" {
VORN_ENTRY_POINT const CMachineInfo* GetInfo();
VORN_ENTRY_POINT CMachineInterface* CreateMachine();
}
