// Lifecycle, Tick, Work and the host operations of the machine.
#include "host/synth_machine.h"

#include <algorithm>
#include <new>

#include "host/global_decoder.h"
#include "host/parameter_table.h"
#include "host/value_display.h"
#include "platform/float_state.h"
#include "platform/platform.h"
#include "voice/step_table.h"
#include "wavegen/lock_free_queue.h"

namespace vorn {

namespace {

constexpr std::size_t pendingRoom = 4 * SynthMachine::voiceCount;

}  // namespace

SynthMachine::SynthMachine()
    : globalBlock(unsetGlobalValues()), trackBlock(unsetTrackValues()), generator(fft) {
  jobs.pendingRequests.reserve(pendingRoom);
  jobs.generator = &generator;
  jobs.cache = &tables;
  LockFreeQueue::create(jobs.requestQueue, JobContext::queueRoom);
  LockFreeQueue::create(jobs.retireQueue, JobContext::queueRoom);
  globalValues = &globalBlock;
  trackValues = &trackBlock;
  for (Voice*& v : voices) v = new (std::nothrow) Voice(settings, jobs);
}

SynthMachine* SynthMachine::create() noexcept {
  SynthMachine* machine = nullptr;
  try {
    machine = new (std::nothrow) SynthMachine;
  } catch (...) {  // a reserve that could not be had
    return nullptr;
  }
  if (machine != nullptr && !machine->complete()) {
    delete machine;
    return nullptr;
  }
  return machine;
}

bool SynthMachine::complete() const noexcept {
  if (jobs.requestQueue == nullptr || jobs.retireQueue == nullptr) return false;
  return std::all_of(std::begin(voices), std::end(voices),
                     [](const Voice* v) { return v != nullptr && v->ok(); });
}

SynthMachine::~SynthMachine() {
  worker.stop(jobs);  // nothing the worker touches is released before it has ended
  for (Voice* v : voices) delete v;
  LockFreeQueue::destroy(jobs.requestQueue);
  LockFreeQueue::destroy(jobs.retireQueue);
}

#ifdef _WIN32
void SynthMachine::destroy(unsigned flags) {
  const platform::FloatStateScope floatState;
  this->~SynthMachine();
  if (flags & 1u) ::operator delete(this);
}
#endif

void SynthMachine::Init(CMachineDataInput* input) {
  const platform::FloatStateScope floatState;
  (void)input;
  const int rate = masterInfo->samplesPerSecond;
  selectStepTable(rate);
  phaseScale = 4294967296.0 / rate;
  // The envelope records hold the defaults (or what a Tick set) timed at 44100 Hz until the
  // rate is known; a note played before a Tick with envelope bytes gets the right lengths.
  settings.retimeEnvelopes(rate);
  jobs.sampleRate.store(rate > 0 ? static_cast<std::uint32_t>(rate) : 0u,
                        std::memory_order_relaxed);
  // A host that calls Init again gets the rate read again and nothing else: a second start
  // would put two workers on one job runner, and the first requests are already posted.
  if (initialised) return;
  initialised = true;
  settings.smoothingStep();
  // All 20 voices post their first requests, whatever the track count.
  for (Voice* v : voices) v->blockUpdate(1);
  // The first pass collects the 80 requests and makes the first table.
  for (int pass = 0; pass < maxInitPasses; ++pass) {
    runJobs(jobs);
    if (!jobs.pendingRequests.empty()) break;
  }
  if (!tablesInsideWork) worker.start(jobs);
}

void SynthMachine::Tick() {
  const platform::FloatStateScope floatState;
  const int rate = masterInfo->samplesPerSecond;
  const int samplesPerTick = masterInfo->samplesPerTick;
  applyGlobalValues(globalBlock, static_cast<double>(rate), settings);
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t) {
    const TrackValue& track = trackBlock.tracks[t];
    if (track.note == noNote && track.velocity == noByte) continue;
    voices[t]->noteEvent(track.note, track.velocity, track.delay, samplesPerTick, rate);
  }
}

namespace {

void applyGain(float* buffer, int count, float gain) noexcept {
  if (gain == 1.0f) return;
  for (int i = 0; i < count; ++i) buffer[i] *= gain;
}

}  // namespace

// One chunk of at most 32 samples: the first sounding voice writes, later ones add.
void SynthMachine::mixChunk(float* out, int count, bool& sounded) noexcept {
  float buffer[Voice::maxSegment];
  bool chunkSounded = false;
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t) {
    if (!chunkSounded) {
      chunkSounded = voices[t]->render(out, count);
      if (chunkSounded) applyGain(out, count, voiceGain[t]);
    } else if (voices[t]->render(buffer, count)) {
      applyGain(buffer, count, voiceGain[t]);
      for (int i = 0; i < count; ++i) out[i] += buffer[i];
    }
  }
  if (!chunkSounded) std::fill(out, out + count, 0.0f);
  sounded = sounded || chunkSounded;
}

// The same chunk with the filters of the sounding voices side by side: every voice renders its
// sources into a buffer of its own, the filters run as a group, then each voice's amplitude
// stage; the sum is taken in track order as above, so the result is the same bits. A voice with
// a note event inside the chunk takes its plain path (the event splits its segment).
void SynthMachine::mixChunkGrouped(float* out, int count, bool& sounded) noexcept {
  const int tracks = std::min(numTracks, voiceCount);
  bool voiceSounds[voiceCount];
  int grouped[voiceCount];
  // Only the first groupSize tasks are written and read: clearing all of them every chunk
  // cost more than the loop over the voices that rest.
  FilterTask filters[voiceCount];
  int groupSize = 0;
  for (int t = 0; t < tracks; ++t) {
    Voice& v = *voices[t];
    float* buffer = voiceBuffers[t];
    if (v.eventWithin(count)) {
      voiceSounds[t] = v.render(buffer, count);
    } else if ((voiceSounds[t] = v.beginChunk(buffer, count, silentSteps))) {
      grouped[groupSize] = t;
      filters[groupSize++] = v.filterTask(buffer);
    }
  }
  silentSteps.run(count);
  filterSideBySide(filters, groupSize, count);
  for (int j = 0; j < groupSize; ++j)
    voices[grouped[j]]->finishChunk(voiceBuffers[grouped[j]], count);

  bool chunkSounded = false;
  for (int t = 0; t < tracks; ++t) {
    if (!voiceSounds[t]) continue;
    float* buffer = voiceBuffers[t];
    applyGain(buffer, count, voiceGain[t]);
    if (!chunkSounded) {
      std::copy(buffer, buffer + count, out);
      chunkSounded = true;
    } else {
      for (int i = 0; i < count; ++i) out[i] += buffer[i];
    }
  }
  if (!chunkSounded) std::fill(out, out + count, 0.0f);
  sounded = sounded || chunkSounded;
}

bool SynthMachine::tracksAtRest() const noexcept {
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t) {
    if (!voices[t]->resting() || voices[t]->triggerDelay >= 0) return false;
  }
  return true;
}

bool SynthMachine::Work(float* samples, int numSamples, int mode) {
  const platform::FloatStateScope floatState;
  (void)mode;  // the buffer is always written
  settings.smoothingStep();
  if (!worker.running) runJobs(jobs);
  const std::uint32_t n = numSamples > 0 ? static_cast<std::uint32_t>(numSamples) : 0u;
  if (n != 0) jobs.hostBlock.store(n, std::memory_order_relaxed);  // sizes the worker's naps
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t) voices[t]->blockUpdate(n);
  if (tracksAtRest()) {
    std::fill(samples, samples + n, 0.0f);
    return false;
  }
  // Nothing reads the envelopes of a voice silent through the block until the block has ended:
  // their steps for the whole block run here, side by side.
  bool asleep[voiceCount] = {};
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t)
    asleep[t] = voices[t]->sleepThrough(n, sleepingSteps);
  sleepingSteps.runBlock(numSamples, Voice::maxSegment);
  bool sounded = false;
  forEachChunk(numSamples, [&](std::int64_t at, int count) {
    if (groupedFilters) {
      mixChunkGrouped(samples + at, count, sounded);
    } else {
      mixChunk(samples + at, count, sounded);
    }
  });
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t)
    if (asleep[t]) voices[t]->wake();
  return sounded;
}

void SynthMachine::Stop() {
  const platform::FloatStateScope floatState;
  for (int t = 0; t < std::min(numTracks, voiceCount); ++t)
    voices[t]->noteEvent(noteOff, 255, 0, masterInfo->samplesPerTick, masterInfo->samplesPerSecond);
}

void SynthMachine::Command(int index) {
  const platform::FloatStateScope floatState;
  if (index == 0) platform::showAboutBox("zk vorn beta 4\n\n", "About zk vorn");
}

void SynthMachine::SetNumTracks(int count) {
  const platform::FloatStateScope floatState;
  numTracks = count;
}

const char* SynthMachine::DescribeValue(int parameter, int value) {
  const platform::FloatStateScope floatState;
  return describeValue(parameter, value);
}

}  // namespace vorn
