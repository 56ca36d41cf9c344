// The host's binary interface: the records it exchanges with a machine and the table of virtual
// operations it calls, declared here from the host's documented layout (interface version 15).
#pragma once

#include <cstdint>

// Machine kinds and parameter types of the description record.
inline constexpr int MT_GENERATOR = 1;
inline constexpr int MI_VERSION = 15;

enum CMPType : int { pt_note = 0, pt_switch = 1, pt_byte = 2, pt_word = 3 };
inline constexpr int MPF_STATE = 2;

struct CMachineParameter {
  CMPType type;             // pt_note, pt_byte or pt_word
  const char* name;
  const char* description;
  int minValue;
  int maxValue;
  int noValue;              // sentinel: "not set in this tick"
  int flags;                // MPF_STATE or 0
  int defaultValue;
};

struct CMachineAttribute;
struct CLibInterface;

struct CMachineInfo {
  int type;                 // MT_GENERATOR
  int version;              // MI_VERSION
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
// that a machine overrides only what it implements.
class CMachineInterface {
 public:
#ifdef _WIN32
  // The host was built with Microsoft's compiler: slot 0 is the scalar deleting destructor,
  // called with flags whose bit 0 asks to free the object's memory after destroying it.
  virtual void destroy(unsigned flags) = 0;
#else
  virtual ~CMachineInterface() = default;
#endif
  virtual void Init(CMachineDataInput* input) { (void)input; }
  virtual void Tick() {}
  virtual bool Work(float* samples, int numSamples, int mode) {
    (void)samples; (void)numSamples; (void)mode;
    return false;
  }
  virtual bool WorkMonoToStereo(float* input, float* output, int numSamples, int mode) {
    (void)input; (void)output; (void)numSamples; (void)mode;
    return false;
  }
  virtual void Stop() {}
  virtual void Save(CMachineDataOutput* output) { (void)output; }
  virtual void AttributesChanged() {}
  virtual void Command(int index) { (void)index; }
  virtual void SetNumTracks(int count) { (void)count; }
  virtual void MuteTrack(int index) { (void)index; }
  virtual bool IsTrackMuted(int index) const { (void)index; return false; }
  virtual void MidiNote(int channel, int value, int velocity) {
    (void)channel; (void)value; (void)velocity;
  }
  virtual void Event(std::uint32_t data) { (void)data; }
  virtual const char* DescribeValue(int parameter, int value) {
    (void)parameter; (void)value;
    return nullptr;
  }
  virtual const CEnvelopeInfo** GetEnvInfos() { return nullptr; }
  virtual bool PlayWave(int wave, int note, float volume) {
    (void)wave; (void)note; (void)volume;
    return false;
  }
  virtual void StopWave() {}
  virtual int GetWaveEnvPlayPos(int envelope) { (void)envelope; return -1; }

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
const CMachineInfo* GetInfo();
CMachineInterface* CreateMachine();
}
