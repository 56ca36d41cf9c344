// The plugin's process cost over the machine's own Work, 20 voices sounding: the same notes and
// block length through the CLAP plugin (DPF's wrapper, the live session, the stereo copy) and
// through MachineInstance alone. Both run pinned to one processor, so each makes its tables
// inside its audio call and the two do the same work. Goal: the plugin under 5 % above Work.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>

#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "session/machine_instance.h"
#include "session/note_byte.h"

namespace {

constexpr int frames = 256;
constexpr int voices = 20;

void pin() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
}

int key(int voice) { return 36 + 3 * voice; }

void BM_MachineWork(benchmark::State& state) {
  pin();
  vorn::TickTiming timing;
  vorn::MachineInstance machine(vorn::ParameterLayout::linked(), 48000, voices, timing);
  for (int v = 0; v < voices; ++v) machine.setNote(v, vorn::noteByteOfKey(key(v)), 100, 0);
  machine.tick(timing);
  std::vector<float> buffer(frames);
  for (auto _ : state) {
    machine.work(buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_MachineWork);

const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void noRequest(const clap_host_t*) {}
const clap_host_t host = {CLAP_VERSION_INIT, nullptr, "bench", "vorn", "", "1", noExtension,
                          noRequest, noRequest, noRequest};
uint32_t count(const clap_input_events_t* list) {
  return static_cast<uint32_t>(static_cast<const std::vector<clap_event_midi_t>*>(list->ctx)->size());
}
const clap_event_header_t* get(const clap_input_events_t* list, uint32_t i) {
  return &(*static_cast<const std::vector<clap_event_midi_t>*>(list->ctx))[i].header;
}
bool drop(const clap_output_events_t*, const clap_event_header_t*) { return true; }

void BM_PluginProcess(benchmark::State& state) {
  pin();
  const std::string path = std::string(VORN_PLUGIN_DIR) + "/clap/vorn.clap";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
  if (!entry || !entry->init(path.c_str())) {
    state.SkipWithError("cannot load vorn.clap");
    return;
  }
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "com.kelvarosk.vorn");
  plugin->init(plugin);
  plugin->activate(plugin, 48000, 1, frames);
  plugin->start_processing(plugin);
  std::vector<float> left(frames), right(frames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output = {channels, nullptr, 2, 0, 0};
  const clap_output_events_t out = {nullptr, drop};
  std::vector<clap_event_midi_t> notes, none;
  for (int v = 0; v < voices; ++v)
    notes.push_back({{sizeof(clap_event_midi_t), 0, 0, CLAP_EVENT_MIDI, 0}, 0,
                     {0x90, static_cast<uint8_t>(key(v)), 100}});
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
