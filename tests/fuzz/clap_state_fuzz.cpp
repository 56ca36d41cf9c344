// Fuzzes the CLAP plugin's state through streams that take and give any number of bytes a call,
// as CLAP allows: an instance set to values from the input saves its state through writes whose
// sizes the input picks, a second instance loads it through reads whose sizes the input picks,
// and the load must succeed with every value equal and save the very same bytes again. A load
// that fails, a value that comes back different, a crash or a hang is a fault.
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/ext/preset-load.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "clap/preset-discovery.h"
#include "fuzz_input.h"

namespace vorn::fuzz {
namespace {

const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void noRequest(const clap_host_t*) {}
const clap_host_t host = {CLAP_VERSION_INIT, nullptr,   "vorn state fuzzer", "vorn",   "", "1",
                          noExtension,       noRequest, noRequest,           noRequest};

struct Plugin {
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_preset_load_t* presets = nullptr;
};

Plugin makePlugin(const clap_plugin_factory_t* factory, const char* id) {
  Plugin p;
  p.plugin = factory->create_plugin(factory, &host, id);
  check(p.plugin && p.plugin->init(p.plugin), "the plugin does not start");
  p.params =
      static_cast<const clap_plugin_params_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_PARAMS));
  p.state =
      static_cast<const clap_plugin_state_t*>(p.plugin->get_extension(p.plugin, CLAP_EXT_STATE));
  p.presets = static_cast<const clap_plugin_preset_load_t*>(
      p.plugin->get_extension(p.plugin, CLAP_EXT_PRESET_LOAD));
  check(p.params && p.state && p.presets, "the plugin lacks params, state or preset load");
  return p;
}

// Two instances for the whole run (making one per input would be most of the time spent).
struct Pair {
  Plugin saver, loader;
};

const Pair& pair() {
  static const Pair instances = [] {
    void* library =
        dlopen(VORN_CLAP_PLUGIN,
               RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // kept mapped: see tests/plugin/clap_host.c
    check(library != nullptr, "cannot load " VORN_CLAP_PLUGIN);
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    check(entry && entry->init(VORN_CLAP_PLUGIN), "no clap_entry");
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    check(factory && factory->get_plugin_count(factory) == 1, "no plugin factory");
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    return Pair{makePlugin(factory, id), makePlugin(factory, id)};
  }();
  return instances;
}

// A stream over one byte vector whose every call moves as many bytes as the input says
// (1..255), or all asked for when the input says 0 or has run out.
struct Stream {
  std::vector<std::uint8_t> bytes;
  std::size_t read = 0;
  FuzzInput* sizes = nullptr;

  std::uint64_t limit(std::uint64_t asked) {
    const std::uint8_t n = sizes->byte();
    return n != 0 && n < asked ? n : asked;
  }
};

std::int64_t streamWrite(const clap_ostream_t* s, const void* data, std::uint64_t size) {
  auto* stream = static_cast<Stream*>(s->ctx);
  const std::uint64_t n = stream->limit(size);
  const auto* from = static_cast<const std::uint8_t*>(data);
  stream->bytes.insert(stream->bytes.end(), from, from + n);
  return static_cast<std::int64_t>(n);
}

std::int64_t streamRead(const clap_istream_t* s, void* data, std::uint64_t size) {
  auto* stream = static_cast<Stream*>(s->ctx);
  const std::uint64_t left = stream->bytes.size() - stream->read;
  const std::uint64_t n = stream->limit(size < left ? size : left);
  if (n != 0) std::memcpy(data, stream->bytes.data() + stream->read, n);
  stream->read += n;
  return static_cast<std::int64_t>(n);
}

struct ParamEvents {
  std::vector<clap_event_param_value_t> events;
};
std::uint32_t eventCount(const clap_input_events_t* list) {
  return static_cast<std::uint32_t>(static_cast<const ParamEvents*>(list->ctx)->events.size());
}
const clap_event_header_t* eventAt(const clap_input_events_t* list, std::uint32_t i) {
  return &static_cast<const ParamEvents*>(list->ctx)->events[i].header;
}
bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

// Values from the input, each inside its parameter's range, set through a flush as a host sets
// them while the plugin is not processing.
void setValues(const Plugin& p, FuzzInput& in) {
  const std::uint32_t count = p.params->count(p.plugin);
  ParamEvents list;
  for (int n = in.byte(); n > 0; --n) {
    clap_param_info_t info;
    const std::uint32_t index = in.byte() % count;
    p.params->get_info(p.plugin, index, &info);
    const std::uint32_t span = static_cast<std::uint32_t>(info.max_value - info.min_value) + 1;
    clap_event_param_value_t e{};
    e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = info.id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = info.min_value + in.bits(2) % span;
    list.events.push_back(e);
  }
  const clap_input_events_t events = {&list, eventCount, eventAt};
  const clap_output_events_t out = {nullptr, dropEvent};
  p.params->flush(p.plugin, &events, &out);
}

std::vector<std::uint8_t> wholeSave(const Plugin& p) {
  FuzzInput none(nullptr, 0);
  Stream stream;
  stream.sizes = &none;
  const clap_ostream_t out = {&stream, streamWrite};
  check(p.state->save(p.plugin, &out), "a save through whole writes failed");
  return stream.bytes;
}

}  // namespace
}  // namespace vorn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn::fuzz;
  const Pair& p = pair();
  FuzzInput in(data, size);
  // Each input starts from the defaults (Init), so that it replays alone.
  check(p.saver.presets->from_location(p.saver.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                       nullptr, "0"),
        "Init does not load");
  setValues(p.saver, in);

  Stream stream;
  stream.sizes = &in;
  const clap_ostream_t out = {&stream, streamWrite};
  check(p.saver.state->save(p.saver.plugin, &out), "the save failed");
  const clap_istream_t back = {&stream, streamRead};
  check(p.loader.state->load(p.loader.plugin, &back), "the saved state does not load");

  for (std::uint32_t i = 0; i < p.saver.params->count(p.saver.plugin); ++i) {
    double saved = -1, loaded = -2;
    p.saver.params->get_value(p.saver.plugin, i, &saved);
    p.loader.params->get_value(p.loader.plugin, i, &loaded);
    check(saved == loaded, "a value came back different");
  }
  check(wholeSave(p.saver) == wholeSave(p.loader), "the loaded state saves other bytes");
  return 0;
}
