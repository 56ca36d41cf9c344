// The plugin's process call is real-time safe: through DPF's CLAP entry, with notes, pedal,
// wheels, all-notes-off and parameter changes (the effects' sends among them) in every block, the
// calling thread makes no allocation, takes no lock and makes no blocking call while the
// machine's worker thread runs.
// The counting interposer (tests/reliability/call_counter.cpp) sees every such call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "reliability/call_counter.h"

namespace vorn::test {
namespace {

const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void noRequest(const clap_host_t*) {}
const clap_host_t host = {CLAP_VERSION_INIT, nullptr,   "realtime test", "vorn",   "", "1",
                          noExtension,       noRequest, noRequest,       noRequest};

struct Events {
  std::vector<clap_event_midi_t> midi;
  std::vector<clap_event_param_value_t> params;
  std::vector<const clap_event_header_t*> order;
};
uint32_t size(const clap_input_events_t* list) {
  return static_cast<uint32_t>(static_cast<const Events*>(list->ctx)->order.size());
}
const clap_event_header_t* get(const clap_input_events_t* list, uint32_t i) {
  return static_cast<const Events*>(list->ctx)->order[i];
}
bool drop(const clap_output_events_t*, const clap_event_header_t*) { return true; }

TEST(PluginRealtime, ProcessMakesNoAllocationLockOrBlockingCall) {
  const std::string path = std::string(VORN_PLUGIN_DIR) + "/clap/vorn.clap";
  void* library =
      dlopen(path.c_str(),
             RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // kept mapped: see tests/plugin/clap_host.c
  ASSERT_NE(library, nullptr) << dlerror();
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  ASSERT_TRUE(entry && entry->init(path.c_str()));
  const auto* factory =
      static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "com.kelvarosk.vorn");
  ASSERT_TRUE(plugin && plugin->init(plugin) && plugin->activate(plugin, 48000, 1, 256) &&
              plugin->start_processing(plugin));

  // Every block: a chord change with the pedal, both wheels, a filter sweep step; every tenth
  // block all notes off. Events are made before counting starts.
  constexpr int blocks = 400, frames = 256;
  std::vector<Events> perBlock(blocks);
  for (int b = 0; b < blocks; ++b) {
    Events& e = perBlock[static_cast<std::size_t>(b)];
    auto midi = [&](uint32_t time, uint8_t s, uint8_t a, uint8_t v) {
      e.midi.push_back({{sizeof(clap_event_midi_t), time, 0, CLAP_EVENT_MIDI, 0}, 0, {s, a, v}});
    };
    for (int n = 0; n < 4; ++n)
      midi(static_cast<uint32_t>(n * 16), 0x90, static_cast<uint8_t>(40 + (b * 5 + n * 7) % 60),
           100);
    midi(100, 0x80, static_cast<uint8_t>(40 + ((b - 3) * 5) % 60), 0);
    midi(120, 0xB0, 64, static_cast<uint8_t>(b % 2 ? 127 : 0));
    midi(140, 0xE0, static_cast<uint8_t>(b % 128), static_cast<uint8_t>((b * 3) % 128));
    midi(160, 0xB0, 1, static_cast<uint8_t>(b % 128));
    if (b % 10 == 9) midi(200, 0xB0, 123, 0);
    if (b % 50 == 49) midi(210, 0xB0, 120, 0);
    // The filter cutoff, and the Reverb and Chorus sends (71, 72), which run the effects.
    const std::pair<clap_id, double> changes[] = {{39, static_cast<double>((b * 997) % 32768)},
                                                  {71, static_cast<double>((b * 7) % 101)},
                                                  {72, static_cast<double>((b * 13) % 101)}};
    for (const auto& [id, value] : changes)
      e.params.push_back({{sizeof(clap_event_param_value_t), 0, 0, CLAP_EVENT_PARAM_VALUE, 0},
                          id,
                          nullptr,
                          -1,
                          -1,
                          -1,
                          -1,
                          value});
    for (const auto& p : e.params) e.order.push_back(&p.header);
    for (const auto& m : e.midi) e.order.push_back(&m.header);
  }
  std::vector<float> left(frames), right(frames);
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output = {channels, nullptr, 2, 0, 0};
  const clap_output_events_t out = {nullptr, drop};

  CallCounts counts;
  {
    CountingScope scope;
    for (int b = 0; b < blocks; ++b) {
      const clap_input_events_t in = {&perBlock[static_cast<std::size_t>(b)], size, get};
      clap_process_t process = {b * frames, frames, nullptr, nullptr, &output, 0, 1, &in, &out};
      plugin->process(plugin, &process);
    }
    counts = scope.counts();
  }
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.releases, 0);
  EXPECT_EQ(counts.locks, 0);
  EXPECT_EQ(counts.blockingCalls, 0);

  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();
  dlclose(library);
}

}  // namespace
}  // namespace vorn::test
