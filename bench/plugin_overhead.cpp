// The plugin's process cost over the machine's own Work, 20 voices sounding: the same patch (the
// machine's defaults), notes, velocity, block length and tick cadence through the CLAP plugin
// (DPF's wrapper, the live session, the stereo copy), through the live session alone, and
// through MachineInstance as a tracker host drives it. All run pinned to one processor, so each
// makes its tables inside its audio call and all do the same work: a Tick at every tick start
// (6000 samples at 48 kHz and 120 bpm), Work in pieces of at most 256 samples split there.
// Goal: the plugin under 5 % above Work.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "session/live_session.h"
#include "session/machine_instance.h"
#include "session/note_byte.h"
#include "session/tick_clock.h"

namespace {

constexpr int frames = 256;
constexpr int voices = 20;
constexpr int rate = 48000;  // samples per second

void pin() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
}

int key(int voice) { return 36 + 3 * voice; }
constexpr int velocity = 100;  // MIDI velocity of every note

// What the live session does before its first note: idle blocks that give every player its tables.
constexpr int prerollBlocks = 200;

// The reference: the machine as a tracker host plays it. The first Tick carries every global at
// its default, as the session's does: a machine that has had no values yet holds both
// oscillators at mix 0, so without them it would render no oscillator and make no table, and
// Work would look a fifth cheaper than the sound the plugin makes. Later Ticks carry nothing.
void BM_MachineWork(benchmark::State& state) {
  pin();
  const vorn::ParameterLayout& layout = vorn::ParameterLayout::linked();
  constexpr int ticksPerBeat = vorn::LiveSession::ticksPerBeat;
  const vorn::TickDuration length = vorn::TickDuration::fromTempo(120, 1, ticksPerBeat);
  vorn::TickClock clock(rate);
  vorn::TickTiming timing = clock.nextTiming(length, ticksPerBeat);
  vorn::MachineInstance machine(layout, rate, voices, timing);
  std::vector<int> defaults;
  for (const vorn::ParameterSlot& slot : layout.globals())
    defaults.push_back(slot.info->defaultValue);
  machine.setAllGlobals(defaults);
  machine.tick(timing);
  std::vector<float> buffer(frames);
  for (int b = 0; b < prerollBlocks; ++b) machine.work(buffer.data(), frames);
  for (int v = 0; v < voices; ++v)
    machine.setNote(v, vorn::noteByteOfKey(key(v)), vorn::velocityByteOf(velocity), 0);
  int untilTick = timing.samplesPerTick;
  bool pending = true;  // the notes wait for a Tick
  for (auto _ : state) {
    for (int done = 0; done < frames;) {
      if (untilTick == 0) {
        timing = clock.nextTiming(length, ticksPerBeat);
        untilTick = timing.samplesPerTick;
        pending = true;
      }
      if (pending) machine.tick(timing);
      pending = false;
      const int n = std::min(frames - done, untilTick);
      machine.work(buffer.data() + done, n);
      done += n;
      untilTick -= n;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_MachineWork);

// The live session without a plugin format around it: what the session's own bookkeeping costs.
void BM_SessionRender(benchmark::State& state) {
  pin();
  vorn::LiveSession session(vorn::ParameterLayout::linked(), rate);
  session.preroll();
  for (int v = 0; v < voices; ++v) session.noteOn(key(v), velocity);
  std::vector<float> buffer(frames);
  for (auto _ : state) {
    session.render(buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_SessionRender);

const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void noRequest(const clap_host_t*) {}
const clap_host_t host = {CLAP_VERSION_INIT, nullptr,   "bench",   "vorn",   "", "1",
                          noExtension,       noRequest, noRequest, noRequest};
uint32_t count(const clap_input_events_t* list) {
  return static_cast<uint32_t>(
      static_cast<const std::vector<clap_event_midi_t>*>(list->ctx)->size());
}
const clap_event_header_t* get(const clap_input_events_t* list, uint32_t i) {
  return &(*static_cast<const std::vector<clap_event_midi_t>*>(list->ctx))[i].header;
}
bool drop(const clap_output_events_t*, const clap_event_header_t*) { return true; }

void BM_PluginProcess(benchmark::State& state) {
  pin();
  const std::string path = std::string(VORN_PLUGIN_DIR) + "/clap/vorn.clap";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto* entry =
      library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
  if (!entry || !entry->init(path.c_str())) {
    state.SkipWithError("cannot load vorn.clap");
    return;
  }
  const auto* factory =
      static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "com.kelvarosk.vorn");
  plugin->init(plugin);
  plugin->activate(plugin, rate, 1, frames);
  plugin->start_processing(plugin);
  std::vector<float> left(frames), right(frames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output = {channels, nullptr, 2, 0, 0};
  const clap_output_events_t out = {nullptr, drop};
  std::vector<clap_event_midi_t> notes, none;
  for (int v = 0; v < voices; ++v)
    notes.push_back({{sizeof(clap_event_midi_t), 0, 0, CLAP_EVENT_MIDI, 0},
                     0,
                     {0x90, static_cast<uint8_t>(key(v)), velocity}});
  const clap_input_events_t first = {&notes, count, get};
  const clap_input_events_t empty = {&none, count, get};
  clap_process_t process = {0, frames, nullptr, nullptr, &output, 0, 1, &first, &out};
  plugin->process(plugin, &process);
  process.in_events = &empty;
  for (auto _ : state) {
    plugin->process(plugin, &process);
    benchmark::DoNotOptimize(left.data());
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();
}
BENCHMARK(BM_PluginProcess);

}  // namespace
