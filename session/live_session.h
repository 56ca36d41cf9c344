// One machine played live, as a plugin, a standalone or a MIDI render plays it: keys onto tracks
// through the track allocator (each note's velocity setting its voice's gain), parameter values,
// the pedal, the wheels and the bend range, and the tempo, each applied with a Tick at the sample
// where it arrives, between ticks placed on the tempo's exact grid.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "session/machine_instance.h"
#include "session/parameter_layout.h"
#include "session/tick_clock.h"
#include "session/track_allocator.h"

namespace vorn {

// Every operation but the constructor and describe() runs on the audio thread: none allocates,
// locks or makes a system call (the machine's own Work excepted, which makes wave tables only
// when it has no worker thread).
class LiveSession {
 public:
  static constexpr int ticksPerBeat = 4;
  static constexpr double defaultTempo = 120.0;  // beats per minute when the host has no transport
  static constexpr int maxGlobals = 128;

  // A machine at sampleRate with all 20 tracks, every parameter at its default, 120 bpm. With
  // TableMaking::worker the machine has its worker thread when this process may run on more
  // than one processor; a render asks for TableMaking::insideWork. Throws MachineError when the
  // machine cannot be made.
  LiveSession(const ParameterLayout& layout, int sampleRate,
              TableMaking tables = TableMaking::worker);

  // A global parameter's raw value, clamped to its range; sent with the next Tick. Also from a
  // host's main thread while the audio thread renders (state loads, programs).
  void setParameter(int global, int value) noexcept;
  int parameter(int global) const noexcept {
    return values_[static_cast<std::size_t>(global)].load(std::memory_order_relaxed);
  }
  // Beats per minute from the host's transport; takes effect at the next tick. Tempos whose
  // ticks would not fit the machine's samples-per-tick are ignored.
  void setTempo(double beatsPerMinute) noexcept;
  // The same from a MIDI file's tempo (microseconds per quarter note), exactly: no rounding of
  // the beats per minute, so that the ticks fall where the file's tempo map puts them.
  void setMicrosPerBeat(std::uint32_t micros) noexcept;
  // How much a note's velocity sets its level, 0..1 (clamped): 0 plays every note at the
  // patch's own level, 1 (the default) at the General MIDI square law.
  void setVelocitySensitivity(double sensitivity) noexcept;
  double velocitySensitivity() const noexcept { return sensitivity_; }

  // key 0..127 (keys above 119 have no note byte and are ignored), velocity 1..127.
  void noteOn(int key, int velocity) noexcept;
  void noteOff(int key) noexcept;
  void setSustain(bool down) noexcept;
  // Every note released as by its key (the releases ring out); the pedal comes up.
  void allNotesOff() noexcept;
  // Every note ends at once: the amplitude release is cut to its shortest for a moment.
  void allSoundOff() noexcept;
  // 14-bit pitch bend (8192 centre) and mod wheel 0..127.
  void setPitchBend(int value14) noexcept;
  // How far the bend wheel's ends reach, in semitones (0..24, clamped; 2 at the start).
  void setBendRange(double semitones) noexcept;
  void setModWheel(int value) noexcept;
  // One MIDI channel message (any channel): note on/off, CC1, CC64, CC120, CC121, CC123..127,
  // the bend range through registered parameter 0 (CC101/100 select, CC6/38 set semitones and
  // cents), pitch bend. Other messages are ignored.
  void midi(const std::uint8_t* data, int size) noexcept;

  // Renders frames samples of the mono signal, full scale 1.0, into out. Changes made before the
  // call sound from out[0]: split a host block at its events and call this for each piece.
  // True when any of it is sound (else out holds zeros).
  bool render(float* out, int frames) noexcept;

  // Runs the machine idle once, as a tracker host keeps its machines running: a fixed run of
  // blocks, then on until every wave player has its table (host thread: it waits for a worker
  // thread with short sleeps, at most 2 s). Later calls do nothing. A session that is never
  // played (a host's scan) need not call it.
  void preroll();
  // True when every wave player of the machine has a table to play (host thread, not while
  // rendering).
  bool playersHaveTables() noexcept;
  // True when the machine's Work makes its wave tables (no worker thread).
  bool tablesInsideWork() const noexcept { return machine_.tablesInsideWork(); }

  // Sends the changes made so far in a Tick now, as the next render would: a patch set before
  // preroll() is then what the idle run makes its wave tables for.
  void applyChanges() noexcept;

  // The machine's display text of a raw value (host thread, not while rendering).
  std::string describe(int global, int value);

 private:
  int globalIndex(const char* name) const noexcept;
  int effective(int global) const noexcept;
  void markDirty(int global) noexcept;
  bool anyDirty() const noexcept;
  // Writes a track cell for the next Tick; a cell already written since the last Tick is sent
  // first, so that two changes of one track at one sample both reach the machine.
  void writeTrack(int track, int noteByte, int velocityByte) noexcept;
  void releaseMask(std::uint32_t tracks) noexcept;
  void controller(int number, int value) noexcept;
  void dataEntry(int coarse, int fine) noexcept;
  void tickNow() noexcept;

  const ParameterLayout* layout_;
  MachineInstance machine_;
  TrackAllocator tracks_;
  TickClock clock_;
  TickDuration tickLength_;
  TickTiming timing_;
  int sampleRate_;
  int untilTick_ = 0;  // samples left in the current tick; 0: tick first
  // The host's raw values and the set of those to send with the next Tick. setParameter may run
  // on a host's main thread while the audio thread renders: it stores the value, then sets its
  // bit with release order; the audio thread takes each word of bits with acquire order (and
  // clears it in the same step) before it reads the values. So a Tick sends every value whose
  // bit it took, and a bit set meanwhile waits for the next Tick instead of being cleared unseen.
  static constexpr int bitsPerWord = 64;
  std::array<std::atomic<int>, maxGlobals> values_{};
  std::array<std::atomic<std::uint64_t>, maxGlobals / bitsPerWord> dirty_{};
  std::uint32_t writtenTracks_ = 0;  // track cells written since the last Tick
  int bend_ = 8192;
  double bendRange_ = 2.0;               // semitones at the wheel's ends
  int rpn_ = 0x3FFF;                     // the registered parameter selected (0x3FFF: none)
  int rangeCoarse_ = 2, rangeFine_ = 0;  // bend range as data entry set it: semitones, cents
  int wheel_ = 0;
  double sensitivity_ = 1.0;  // velocity sensitivity 0..1
  bool prerolled_ = false;
  int cutSamples_ = 0;  // > 0: the release is cut for this many more samples
  // Globals that the wheels and the sound-off move; -1 when the machine has no such parameter.
  int osc1Pitch_, osc2Pitch_, pitchDepth_, pitchSpeed_, release_;
};

}  // namespace vorn
