// The live-play driver.
#include "session/live_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/synth_machine.h"
#include "session/note_byte.h"
#include "session/performance_controls.h"

namespace vorn {
namespace {

constexpr int maxWork = 256;               // samples per Work call
constexpr float toUnit = 1.0f / 32768.0f;  // the machine's full scale onto 1.0
// Before the first note the machine runs idle, as a tracker host keeps its machines running:
// 200 blocks settle its smoothed settings, and it goes on until every player has its table
// (20 voices x 4 players; a worker thread makes them, Work takes them up).
constexpr int prerollBlocks = 200;
// The wait for a worker's tables: a short sleep between idle blocks, and a bound for a machine
// so busy that the worker gets no time at all (the first note then finds what there is).
constexpr auto tablePause = std::chrono::microseconds(100);
constexpr auto longestTableWait = std::chrono::seconds(2);
// How long the amplitude release stays cut after an all-sound-off: the shortest release
// (0.1 ms) takes a voice below -100 dB well within 5 ms.
constexpr int cutMilliseconds = 5;

TickDuration tickLengthAt(double beatsPerMinute) noexcept {
  // Millibeats per minute: exact for every tempo a host shows with three decimals.
  const auto milli = static_cast<std::int64_t>(std::llround(beatsPerMinute * 1000.0));
  return TickDuration::fromTempo(milli, 1000, LiveSession::ticksPerBeat);
}

// Uses a clock of its own because machine_ is initialised before clock_. The session's clock_
// therefore has not advanced when render asks it for the first tick.
TickTiming firstTiming(int sampleRate, const TickDuration& length) noexcept {
  TickClock clock(sampleRate);
  return clock.nextTiming(length, LiveSession::ticksPerBeat);
}

}  // namespace

LiveSession::LiveSession(const ParameterLayout& layout, int sampleRate, TableMaking tables)
    : layout_(&layout),
      machine_(layout, sampleRate, TrackAllocator::maxTracks,
               firstTiming(sampleRate, tickLengthAt(defaultTempo)), tables),
      tracks_(TrackAllocator::maxTracks),
      clock_(sampleRate),
      tickLength_(tickLengthAt(defaultTempo)),
      timing_(firstTiming(sampleRate, tickLength_)),
      sampleRate_(sampleRate),
      osc1Pitch_(globalIndex("Osc1Pitch")),
      osc2Pitch_(globalIndex("Osc2Pitch")),
      pitchDepth_(globalIndex("PitchDepth")),
      pitchSpeed_(globalIndex("PitchSpeed")),
      release_(globalIndex("Release")) {
  const auto globals = layout.globals();
  for (std::size_t g = 0; g < globals.size() && g < values_.size(); ++g) {
    values_[g].store(globals[g].info->defaultValue, std::memory_order_relaxed);
    markDirty(static_cast<int>(g));
  }
  tickNow();
}

void LiveSession::preroll() {
  if (prerolled_) return;
  prerolled_ = true;
  // Without a worker, Work makes the tables itself and the fixed run leaves every player with
  // one: the machine sees exactly these calls, whatever the machine's speed.
  float scratch[maxWork];
  for (int b = 0; b < prerollBlocks; ++b) machine_.work(scratch, maxWork);
  // Only a worker thread is worth waiting for; without one nothing may sleep here either (an
  // audio worklet's thread must never block), and each further block makes tables itself.
  const auto* synth = dynamic_cast<const SynthMachine*>(&machine_.machine());
  const bool worker = synth != nullptr && synth->worker.running;
  const auto deadline = std::chrono::steady_clock::now() + longestTableWait;
  while (!playersHaveTables() && std::chrono::steady_clock::now() < deadline) {
    if (worker) std::this_thread::sleep_for(tablePause);
    machine_.work(scratch, maxWork);
  }
}

bool LiveSession::playersHaveTables() noexcept {
  const auto* synth = dynamic_cast<const SynthMachine*>(&machine_.machine());
  if (synth == nullptr) return true;  // another machine: nothing to wait for
  // A player sounds once it has a current table, which its supply sets on taking its second.
  const auto has = [](const WavePlayer& p) { return p.supply.currentTable != nullptr; };
  for (int t = 0; t < TrackAllocator::maxTracks && t < SynthMachine::voiceCount; ++t) {
    const Voice& v = *synth->voices[t];
    if (!has(v.osc1.mainPlayer) || !has(v.osc1.dblPlayer) || !has(v.osc2.mainPlayer) ||
        !has(v.osc2.dblPlayer))
      return false;
  }
  return true;
}

// The -1 for a missing parameter matches no valid index in effective, and markDirty ignores it.
int LiveSession::globalIndex(const char* name) const noexcept {
  const ParameterSlot* slot = layout_->findGlobal(name);
  return slot ? slot->index : -1;
}

void LiveSession::markDirty(int global) noexcept {
  if (global < 0) return;
  const auto g = static_cast<std::size_t>(global);
  dirty_[g / bitsPerWord].fetch_or(std::uint64_t{1} << (g % bitsPerWord),
                                   std::memory_order_release);
}

bool LiveSession::anyDirty() const noexcept {
  for (const auto& word : dirty_)
    if (word.load(std::memory_order_relaxed) != 0) return true;
  return false;
}

int LiveSession::effective(int global) const noexcept {
  const int own = parameter(global);
  const int max = layout_->globals()[static_cast<std::size_t>(global)].info->maxValue;
  if (global == osc1Pitch_ || global == osc2Pitch_)
    return PerformanceControls::bentPitch(own, max,
                                          PerformanceControls::bendSemitones(bend_, bendRange_));
  if (global == pitchDepth_) return PerformanceControls::vibratoDepth(own, max, wheel_);
  if (global == pitchSpeed_) return PerformanceControls::vibratoRate(own, wheel_);
  if (global == release_ && cutSamples_ > 0) return 0;
  return own;
}

void LiveSession::setParameter(int global, int value) noexcept {
  const auto globals = layout_->globals();
  if (global < 0 || static_cast<std::size_t>(global) >= globals.size() ||
      static_cast<std::size_t>(global) >= values_.size())
    return;
  const CMachineParameter& info = *globals[static_cast<std::size_t>(global)].info;
  const int clamped = std::clamp(value, info.minValue, info.maxValue);
  auto& stored = values_[static_cast<std::size_t>(global)];
  if (clamped == stored.load(std::memory_order_relaxed)) return;
  stored.store(clamped, std::memory_order_relaxed);
  markDirty(global);
}

void LiveSession::setTempo(double beatsPerMinute) noexcept {
  // The upper bound also keeps the rounding to millibeats well inside 64 bits.
  if (!std::isfinite(beatsPerMinute) || beatsPerMinute <= 0.0 || beatsPerMinute > 1.0e6) return;
  const TickDuration length = tickLengthAt(beatsPerMinute);
  if (TickClock::fits(sampleRate_, length)) tickLength_ = length;
}

void LiveSession::setMicrosPerBeat(std::uint32_t micros) noexcept {
  if (micros == 0) return;
  const TickDuration length = TickDuration::fromMicrosPerBeat(micros, ticksPerBeat);
  if (TickClock::fits(sampleRate_, length)) tickLength_ = length;
}

void LiveSession::setVelocitySensitivity(double sensitivity) noexcept {
  if (sensitivity == sensitivity) sensitivity_ = std::clamp(sensitivity, 0.0, 1.0);
}

void LiveSession::writeTrack(int track, int noteByte, int velocityByte) noexcept {
  const std::uint32_t bit = 1u << track;
  // The pending cell must go out before it is overwritten. With a note on and its note off at one
  // sample, the second write would otherwise replace the first and the note would never start.
  if (writtenTracks_ & bit) tickNow();
  machine_.setNote(track, noteByte, velocityByte, 0);
  writtenTracks_ |= bit;
}

void LiveSession::noteOn(int key, int velocity) noexcept {
  if (velocity <= 0) return noteOff(key);
  const int noteByte = noteByteOfKey(key);
  if (noteByte == noteByteNone) return;
  const int track = tracks_.noteOn(key);
  writeTrack(track, noteByte, velocityByteOf(std::min(velocity, 127)));
  // The machine runs inside this process (the linked engine), so its voices' gains are in
  // reach: the note starts at the next Work, and its gain with it.
  static_cast<SynthMachine&>(machine_.machine()).voiceGain[track] =
      PerformanceControls::velocityGain(velocity, sensitivity_);
}

void LiveSession::noteOff(int key) noexcept {
  if (noteByteOfKey(key) == noteByteNone) return;
  const int track = tracks_.noteOff(key);
  if (track != TrackAllocator::none) writeTrack(track, noteByteOff, 255);
}

// Bit t stands for track t, the same layout as writtenTracks_.
void LiveSession::releaseMask(std::uint32_t tracks) noexcept {
  for (int t = 0; t < TrackAllocator::maxTracks; ++t)
    if (tracks >> t & 1u) writeTrack(t, noteByteOff, 255);
}

void LiveSession::setSustain(bool down) noexcept { releaseMask(tracks_.setSustain(down)); }

void LiveSession::allNotesOff() noexcept {
  // The notes the pedal holds are released with the rest.
  const std::uint32_t held = tracks_.setSustain(false);
  releaseMask(held | tracks_.releaseAll());
}

void LiveSession::allSoundOff() noexcept {
  // Set before the note offs, because effective reads it whenever a Tick goes out, including one
  // forced by writeTrack. At 44100 Hz it is 220 samples; the minimum of 1 keeps the cut active at
  // very low rates.
  cutSamples_ = std::max(1, sampleRate_ * cutMilliseconds / 1000);
  markDirty(release_);  // the cut release goes out in the same Tick as the note offs
  allNotesOff();
}

void LiveSession::setPitchBend(int value14) noexcept {
  if (value14 == bend_) return;
  bend_ = value14;
  markDirty(osc1Pitch_);
  markDirty(osc2Pitch_);
}

void LiveSession::setBendRange(double semitones) noexcept {
  const double range = std::clamp(semitones, 0.0, 24.0);
  if (range == bendRange_) return;
  bendRange_ = range;
  markDirty(osc1Pitch_);
  markDirty(osc2Pitch_);
}

void LiveSession::setModWheel(int value) noexcept {
  if (value == wheel_) return;
  wheel_ = std::clamp(value, 0, 127);
  markDirty(pitchDepth_);
  markDirty(pitchSpeed_);
}

void LiveSession::midi(const std::uint8_t* data, int size) noexcept {
  if (size < 2) return;
  const int status = data[0] & 0xF0;
  const int a = data[1] & 0x7F;
  const int b = size > 2 ? data[2] & 0x7F : 0;
  if (status == 0x90) return noteOn(a, b);
  if (status == 0x80) return noteOff(a);
  if (status == 0xE0 && size > 2) return setPitchBend(b << 7 | a);
  if (status == 0xB0 && size > 2) controller(a, b);
}

void LiveSession::controller(int number, int value) noexcept {
  switch (number) {
    case 1:
      return setModWheel(value);
    case 6:
      return dataEntry(value, rangeFine_);
    case 38:
      return dataEntry(rangeCoarse_, value);
    case 64:
      return setSustain(value >= 64);
    case 98:
    case 99:
      rpn_ = 0x3FFF;
      return;  // a non-registered parameter: data entry is not ours
    case 100:
      rpn_ = (rpn_ & 0x3F80) | value;
      return;
    case 101:
      rpn_ = (rpn_ & 0x7F) | value << 7;
      return;
    case 120:
      return allSoundOff();
    case 121:  // reset all controllers (the bend range stays, as General MIDI asks)
      setPitchBend(8192);
      setModWheel(0);
      rpn_ = 0x3FFF;
      return setSustain(false);
    default:
      if (number >= 123) allNotesOff();  // all notes off, and the mode messages that imply it
  }
}

// Data entry for the selected registered parameter; only 0, the bend range, is kept.
void LiveSession::dataEntry(int coarse, int fine) noexcept {
  if (rpn_ != 0) return;
  rangeCoarse_ = coarse;
  rangeFine_ = fine;
  setBendRange(coarse + std::min(fine, 99) / 100.0);
}

void LiveSession::applyChanges() noexcept {
  if (anyDirty() || writtenTracks_ != 0) tickNow();
}

void LiveSession::tickNow() noexcept {
  const std::size_t count = std::min(layout_->globals().size(), values_.size());
  for (std::size_t w = 0; w < dirty_.size(); ++w) {
    const std::uint64_t bits = dirty_[w].exchange(0, std::memory_order_acquire);
    for (std::size_t b = 0; b < bitsPerWord; ++b) {
      const std::size_t g = w * bitsPerWord + b;
      if ((bits >> b & 1u) && g < count)
        machine_.setGlobal(static_cast<int>(g), effective(static_cast<int>(g)));
    }
  }
  machine_.tick(timing_);
  writtenTracks_ = 0;
}

bool LiveSession::render(float* out, int frames) noexcept {
  bool sounded = false;
  while (frames > 0) {
    if (untilTick_ == 0) {
      timing_ = clock_.nextTiming(tickLength_, ticksPerBeat);
      untilTick_ = timing_.samplesPerTick;
      tickNow();
    } else if (anyDirty() || writtenTracks_ != 0) {  // changes wait for a Tick
      tickNow();
    }
    const int n = std::min({frames, untilTick_, maxWork});
    if (machine_.work(out, n)) {
      for (int i = 0; i < n; ++i) out[i] *= toUnit;
      sounded = true;
    } else {
      std::fill_n(out, n, 0.0f);
    }
    if (cutSamples_ > 0 && (cutSamples_ -= n) <= 0) {
      cutSamples_ = 0;
      markDirty(release_);  // the patch's own release again from the next Tick
    }
    out += n;
    frames -= n;
    untilTick_ -= n;
  }
  return sounded;
}

std::string LiveSession::describe(int global, int value) {
  const char* text = machine_.machine().DescribeValue(global, value);
  return text ? std::string(text) : std::to_string(value);
}

}  // namespace vorn
