// A VST3 host in C++ through DPF's own interface headers (travesty): loads vorn.vst3 from the
// installed layout, checks the factory and its class infos, the component with its buses, the
// audio processor and the edit controller with the parameters and their texts, and plays the
// shared sound checks through event lists and parameter changes that this host makes.
// Usage: vorn_vst3_host PATH/vorn.vst3
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sound_checks.h"
#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"

namespace {

// --- host-made objects: a pointer to the table of operations first, as the ABI wants ---------

v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
uint32_t V3_API oneRef(void*) { return 1; }

struct EventList {
  static v3_event_list_cpp table;
  v3_event_list_cpp* vtable = &table;
  std::vector<v3_event> events;
  static EventList& of(void* self) { return *static_cast<EventList*>(self); }
};
v3_event_list_cpp EventList::table = {
    {noInterface, oneRef, oneRef},
    {[](void* self) -> uint32_t { return static_cast<uint32_t>(EventList::of(self).events.size()); },
     [](void* self, int32_t i, v3_event* e) -> v3_result {
       *e = EventList::of(self).events[static_cast<std::size_t>(i)];
       return V3_OK;
     },
     [](void* self, v3_event* e) -> v3_result {
       EventList::of(self).events.push_back(*e);
       return V3_OK;
     }}};

struct ParamQueue {
  static v3_param_value_queue_cpp table;
  v3_param_value_queue_cpp* vtable = &table;
  v3_param_id id = 0;
  std::vector<std::pair<int32_t, double>> points;
  static ParamQueue& of(void* self) { return *static_cast<ParamQueue*>(self); }
};
v3_param_value_queue_cpp ParamQueue::table = {
    {noInterface, oneRef, oneRef},
    {[](void* self) -> v3_param_id { return ParamQueue::of(self).id; },
     [](void* self) -> int32_t { return static_cast<int32_t>(ParamQueue::of(self).points.size()); },
     [](void* self, int32_t i, int32_t* offset, double* value) -> v3_result {
       const auto& p = ParamQueue::of(self).points[static_cast<std::size_t>(i)];
       *offset = p.first;
       *value = p.second;
       return V3_OK;
     },
     [](void* self, int32_t offset, double value, int32_t* i) -> v3_result {
       ParamQueue::of(self).points.emplace_back(offset, value);
       *i = static_cast<int32_t>(ParamQueue::of(self).points.size()) - 1;
       return V3_OK;
     }}};

struct ParamChanges {
  static v3_param_changes_cpp table;
  v3_param_changes_cpp* vtable = &table;
  std::vector<ParamQueue> queues;
  static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
};
v3_param_changes_cpp ParamChanges::table = {
    {noInterface, oneRef, oneRef},
    {[](void* self) -> int32_t { return static_cast<int32_t>(ParamChanges::of(self).queues.size()); },
     [](void* self, int32_t i) -> v3_param_value_queue** {
       return reinterpret_cast<v3_param_value_queue**>(&ParamChanges::of(self).queues[static_cast<std::size_t>(i)]);
     },
     [](void* self, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
       auto& queues = ParamChanges::of(self).queues;
       if (queues.size() == queues.capacity()) return nullptr;  // the plugin's outputs are kept
       queues.emplace_back();
       queues.back().id = *id;
       *index = static_cast<int32_t>(queues.size()) - 1;
       return reinterpret_cast<v3_param_value_queue**>(&queues.back());
     }}};

// A byte stream whose calls move at most `most` bytes each (0: all asked for), as a host's may.
struct Stream {
  struct Table {
    v3_funknown unknown;
    v3_bstream stream;
  };
  static Table table;
  Table* vtable = &table;
  std::vector<char> bytes;
  std::size_t at = 0;
  int32_t most = 0;
  static Stream& of(void* self) { return *static_cast<Stream*>(self); }
  int32_t limit(int32_t asked) const { return most > 0 && asked > most ? most : asked; }
};
Stream::Table Stream::table = {
    {noInterface, oneRef, oneRef},
    {[](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
       Stream& s = Stream::of(self);
       const auto n = static_cast<std::size_t>(std::min<int64_t>(s.limit(size), static_cast<int64_t>(s.bytes.size() - s.at)));
       std::memcpy(buffer, s.bytes.data() + s.at, n);
       s.at += n;
       if (done) *done = static_cast<int32_t>(n);
       return V3_OK;
     },
     [](void* self, void* buffer, int32_t size, int32_t* done) -> v3_result {
       Stream& s = Stream::of(self);
       const int32_t n = s.limit(size);
       s.bytes.insert(s.bytes.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + n);
       if (done) *done = n;
       return V3_OK;
     },
     [](void* self, int64_t pos, int32_t, int64_t* result) -> v3_result {
       Stream::of(self).at = static_cast<std::size_t>(pos);
       if (result) *result = pos;
       return V3_OK;
     },
     [](void* self, int64_t* pos) -> v3_result {
       *pos = static_cast<int64_t>(Stream::of(self).at);
       return V3_OK;
     }}};

// --- the plugin ------------------------------------------------------------------------------

v3_plugin_factory** factory;
v3_tuid componentClass;
std::vector<v3_param_id> paramIds;  // global parameter index -> VST3 id
std::vector<double> paramRanges;    // its max - min (all minimums are 0)
// The plugin's MIDI mapping on channel 1: controller 0..127, then channel pressure (128) and
// pitch bend (129), each a parameter id, as a host asks for them before it plays.
constexpr int16_t mappedControllers = 130;
constexpr int16_t pitchBendController = 129;
std::vector<v3_param_id> controllerIds;

struct Instance {
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
};

std::string utf8(const int16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text < 128 ? *text : '?');
  return s;
}

void* create(void*) {
  auto* in = new Instance;
  const v3_tuid componentIid = V3_ID_COPY(v3_component_iid);
  CHECK(v3_cpp_obj(factory)->create_instance(factory, componentClass, componentIid,
                                             reinterpret_cast<void**>(&in->component)) == V3_OK,
        "no component");
  if (!in->component) std::exit(1);
  CHECK(v3_cpp_obj_initialize(in->component, nullptr) == V3_OK, "component initialize failed");
  CHECK(v3_cpp_obj_query_interface(in->component, v3_audio_processor_iid, &in->processor) == V3_OK,
        "no audio processor");
  // With no editor of its own the component is its own edit controller (one class, asked for
  // the controller interface), as DPF builds plugins without a user interface.
  CHECK(v3_cpp_obj_query_interface(in->component, v3_edit_controller_iid, &in->controller) == V3_OK,
        "no edit controller");
  if (!in->controller) std::exit(1);
  CHECK(v3_cpp_obj_initialize(in->controller, nullptr) == V3_OK, "controller initialize failed");
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, CHECK_BLOCK, CHECK_RATE};
  CHECK(v3_cpp_obj(in->processor)->setup_processing(in->processor, &setup) == V3_OK, "setup failed");
  v3_cpp_obj(in->component)->activate_bus(in->component, V3_AUDIO, V3_OUTPUT, 0, true);
  v3_cpp_obj(in->component)->activate_bus(in->component, V3_EVENT, V3_INPUT, 0, true);
  CHECK(v3_cpp_obj(in->component)->set_active(in->component, true) == V3_OK, "set_active failed");
  CHECK(v3_cpp_obj(in->processor)->set_processing(in->processor, true) == V3_OK, "set_processing failed");
  return in;
}

void destroy(void* instance) {
  auto* in = static_cast<Instance*>(instance);
  v3_cpp_obj(in->processor)->set_processing(in->processor, false);
  v3_cpp_obj(in->component)->set_active(in->component, false);
  v3_cpp_obj_terminate(in->controller);
  v3_cpp_obj_unref(in->controller);
  v3_cpp_obj_unref(in->processor);
  v3_cpp_obj_terminate(in->component);
  v3_cpp_obj_unref(in->component);
  delete in;
}

v3_event vst3EventOf(const CheckEvent& e, int32_t offset) {
  v3_event v{};
  v.sample_offset = offset;
  const int status = e.midi[0] & 0xF0;
  if (status == 0x90 && e.midi[2] > 0) {
    v.type = V3_EVENT_NOTE_ON;
    v.note_on = {0, static_cast<int16_t>(e.midi[1]), 0.0f, e.midi[2] / 127.0f, 0, -1};
  } else {
    v.type = V3_EVENT_NOTE_OFF;
    v.note_off = {0, static_cast<int16_t>(e.midi[1]), 0.0f, -1, 0.0f};
  }
  return v;
}

// One parameter's queue in a block's changes, made when the block has none for it yet.
ParamQueue& queueFor(ParamChanges& changes, v3_param_id id) {
  for (ParamQueue& q : changes.queues)
    if (q.id == id) return q;
  changes.queues.emplace_back();
  changes.queues.back().id = id;
  return changes.queues.back();
}

// Notes travel in the event list at their offsets. DPF applies a parameter point at offset 0
// before the block (later points after it), so the host splits the block at each change.
// Controllers (the pedal, pitch bend) reach VST3 plugins as points of the parameters that the
// plugin's MIDI mapping names, at their offsets inside the block, as a DAW sends them.
void render(void* instance, const CheckEvent* events, int count, int frames, float* left,
            float* right) {
  auto* in = static_cast<Instance*>(instance);
  int next = 0;
  for (int done = 0; done < frames;) {
    int n = std::min(frames - done, CHECK_BLOCK);
    for (int e = next; e < count; ++e)
      if (events[e].kind == EVENT_PARAM && events[e].frame > done && events[e].frame < done + n)
        n = events[e].frame - done;
    EventList list;
    ParamChanges changes, outputs;
    outputs.queues.reserve(128);
    for (; next < count && events[next].frame < done + n; ++next) {
      const CheckEvent& e = events[next];
      const int status = e.midi[0] & 0xF0;
      if (e.kind == EVENT_MIDI && (status == 0xB0 || status == 0xE0)) {
        // A controller is a point at its offset in the queue of its mapped parameter; the
        // half step keeps the plugin's truncation of value x 127 (or x 16384) on the value.
        const bool bend = status == 0xE0;
        const int value = bend ? e.midi[2] << 7 | e.midi[1] : e.midi[2];
        const double normalised = std::min(1.0, (value + 0.5) / (bend ? 16384.0 : 127.0));
        queueFor(changes, controllerIds[bend ? pitchBendController : e.midi[1]])
            .points.emplace_back(e.frame - done, normalised);
      } else if (e.kind == EVENT_MIDI) {
        list.events.push_back(vst3EventOf(e, e.frame - done));
      } else {
        queueFor(changes, paramIds[static_cast<std::size_t>(e.param)])
            .points.emplace_back(0, e.value / paramRanges[static_cast<std::size_t>(e.param)]);
      }
    }
    float* channels[2] = {left + done, right + done};
    v3_audio_bus_buffers output{};
    output.num_channels = 2;
    output.channel_buffers_32 = channels;
    auto* listPtr = reinterpret_cast<v3_event_list**>(&list);
    auto* changesPtr = reinterpret_cast<v3_param_changes**>(&changes);
    auto* outputsPtr = reinterpret_cast<v3_param_changes**>(&outputs);
    v3_process_data data{V3_REALTIME, V3_SAMPLE_32, n, 0, 1, nullptr, &output, changesPtr,
                         outputsPtr, listPtr, nullptr, nullptr};
    CHECK(v3_cpp_obj(in->processor)->process(in->processor, &data) == V3_OK, "process failed");
    done += n;
  }
}

// Buses and parameters, with the machine's texts for the byte parameters.
// Display texts and typed values: every parameter's values (word parameters on a stride, both
// ends) show a text that, typed back, gives a value showing the same text; units where the
// machine has them.
void checkTexts(v3_edit_controller** e) {
  const auto textOf = [&](v3_param_id id, double normalised) {
    v3_str_128 text{};
    v3_cpp_obj(e)->get_parameter_string_for_value(e, id, normalised, text);
    return utf8(text);
  };
  for (std::size_t p = 0; p < paramIds.size(); ++p) {
    const double max = paramRanges[p];
    const double step = max > 200 ? 331 : 1;
    for (double v = 0; v <= max; v = v == max ? max + 1 : std::min(v + step, max)) {
      const std::string shown = textOf(paramIds[p], v / max);
      std::vector<int16_t> typed(shown.begin(), shown.end());
      typed.push_back(0);
      double back = -1;
      const bool read = v3_cpp_obj(e)->get_parameter_value_for_string(e, paramIds[p], typed.data(), &back) == V3_OK;
      if (!read || textOf(paramIds[p], back) != shown) {
        CHECK(false, "parameter %zu: %g shows \"%s\", which reads back as %g", p, v, shown.c_str(), back * max);
        break;
      }
    }
  }
  CHECK(textOf(paramIds[60], 0.0) == "0.100 ms" && textOf(paramIds[15], 0.0) == "-inf",
        "Attack 0 shows \"%s\", Osc1Mix 0 \"%s\"", textOf(paramIds[60], 0.0).c_str(),
        textOf(paramIds[15], 0.0).c_str());
  int16_t loud[] = {'l', 'o', 'u', 'd', 0};
  double ignored = -1;
  CHECK(v3_cpp_obj(e)->get_parameter_value_for_string(e, paramIds[15], loud, &ignored) != V3_OK,
        "\"loud\" reads as a value");
}

// The state as a stream that takes every write whole.
std::vector<char> wholeState(Instance* in) {
  Stream out;
  v3_cpp_obj(in->component)->get_state(in->component, reinterpret_cast<v3_bstream**>(&out));
  return out.bytes;
}

// State: values away from their defaults (sent as parameter changes in a block) saved through
// streams that write and read at most so many bytes a call, loaded into a new instance, which
// then saves the very same state.
void checkState() {
  auto* a = static_cast<Instance*>(create(nullptr));
  CheckEvent changes[] = {paramEvent(0, 0, 1234), paramEvent(0, 46, 2), paramEvent(0, 60, 77)};
  std::vector<float> left(CHECK_BLOCK), right(CHECK_BLOCK);
  render(a, changes, 3, CHECK_BLOCK, left.data(), right.data());
  const std::vector<char> expected = wholeState(a);
  const std::string touch("Touch\0" "1234", 10);
  CHECK(std::search(expected.begin(), expected.end(), touch.begin(), touch.end()) != expected.end(),
        "the saved state does not hold Touch 1234");
  static const int32_t limits[][2] = {{0, 0}, {100, 0}, {0, 7}, {1, 1}};
  for (const auto& limit : limits) {
    Stream out;
    out.most = limit[0];
    const v3_result saved = v3_cpp_obj(a->component)->get_state(a->component, reinterpret_cast<v3_bstream**>(&out));
    Stream in;
    in.bytes = out.bytes;
    in.most = limit[1];
    auto* b = static_cast<Instance*>(create(nullptr));
    const v3_result loaded = v3_cpp_obj(b->component)->set_state(b->component, reinterpret_cast<v3_bstream**>(&in));
    CHECK(saved == V3_OK && loaded == V3_OK && wholeState(b) == expected,
          "writes of at most %d bytes, reads of %d: save %d, load %d, the state does not come back",
          limit[0], limit[1], saved, loaded);
    destroy(b);
  }
  destroy(a);
}

int checkInterface() {
  auto* in = static_cast<Instance*>(create(nullptr));
  v3_component** c = in->component;
  CHECK(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_INPUT) == 0, "audio inputs");
  CHECK(v3_cpp_obj(c)->get_bus_count(c, V3_AUDIO, V3_OUTPUT) == 1, "not one audio output bus");
  CHECK(v3_cpp_obj(c)->get_bus_count(c, V3_EVENT, V3_INPUT) == 1, "not one event input bus");
  v3_bus_info bus{};
  v3_cpp_obj(c)->get_bus_info(c, V3_AUDIO, V3_OUTPUT, 0, &bus);
  CHECK(bus.channel_count == 2, "the output bus has %d channels", bus.channel_count);
  CHECK(v3_cpp_obj(in->processor)->get_latency_samples(in->processor) == 0, "latency");
  v3_edit_controller** e = in->controller;
  const int32_t count = v3_cpp_obj(e)->get_parameter_count(e);
  int filterMode = -1;
  for (int32_t i = 0; i < count; ++i) {
    v3_param_info info{};
    v3_cpp_obj(e)->get_parameter_info(e, i, &info);
    const std::string title = utf8(info.title);
    const std::string symbol = utf8(info.short_title);  // the machine's name
    const double plainMax = v3_cpp_obj(e)->normalised_parameter_to_plain(e, info.param_id, 1.0);
    if (title.empty() || (info.flags & V3_PARAM_IS_HIDDEN)) continue;  // DPF's own MIDI mappings
    paramIds.push_back(info.param_id);
    paramRanges.push_back(plainMax);
    if (symbol == "Filter1Mode") {
      filterMode = static_cast<int>(paramIds.size()) - 1;
      v3_str_128 text;
      v3_cpp_obj(e)->get_parameter_string_for_value(e, info.param_id, 0.0, text);
      CHECK(utf8(text) == "Lowpass", "Filter1Mode 0 shows \"%s\"", utf8(text).c_str());
      CHECK(plainMax == 2.0 && info.step_count == 2, "Filter1Mode: max %g, %d steps", plainMax,
            info.step_count);
    }
    if (symbol == "Touch") {
      CHECK(plainMax == 32768.0 && info.default_normalised_value == 0.5,
            "Touch: max %g, default %g", plainMax, info.default_normalised_value);
    }
    CHECK(info.flags & V3_PARAM_CAN_AUTOMATE, "%s cannot be automated", title.c_str());
  }
  CHECK(paramIds.size() == 71, "%zu parameters, expected the machine's 70 and the velocity sensitivity",
        paramIds.size());
  v3_midi_mapping** mapping = nullptr;
  CHECK(v3_cpp_obj_query_interface(e, v3_midi_mapping_iid, &mapping) == V3_OK && mapping,
        "no MIDI mapping");
  for (int16_t cc = 0; mapping && cc < mappedControllers; ++cc) {
    v3_param_id id = 0;
    CHECK(v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, 0, cc, &id) == V3_TRUE,
          "controller %d has no parameter", cc);
    controllerIds.push_back(id);
  }
  if (mapping) v3_cpp_obj_unref(mapping);
  CHECK(filterMode == 46, "Filter1Mode is parameter %d", filterMode);
  if (paramIds.size() == 70) checkTexts(e);
  destroy(in);
  return filterMode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn_vst3_host PATH/vorn.vst3\n");
    return 2;
  }
  pinToOneProcessor();
  const std::string binary = std::string(argv[1]) + "/Contents/x86_64-linux/vorn.so";
  void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
  auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
  // DPF declares the factory as `const void* GetPluginFactory(void)`: call it as that.
  auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(library, "GetPluginFactory"));
  CHECK(moduleEntry && moduleExit && getFactory, "missing ModuleEntry, ModuleExit or GetPluginFactory");
  if (checkFailures || !moduleEntry(library)) return 1;
  factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
  v3_factory_info info{};
  v3_cpp_obj(factory)->get_factory_info(factory, &info);
  CHECK(std::strcmp(info.vendor, "Kelvarosk") == 0, "factory vendor %s", info.vendor);
  int components = 0, controllers = 0;
  for (int32_t i = 0; i < v3_cpp_obj(factory)->num_classes(factory); ++i) {
    v3_class_info ci{};
    v3_cpp_obj(factory)->get_class_info(factory, i, &ci);
    if (std::strcmp(ci.category, "Audio Module Class") == 0) {
      ++components;
      std::memcpy(componentClass, ci.class_id, sizeof componentClass);
      CHECK(std::strcmp(ci.name, "vorn") == 0, "class name %s", ci.name);
    }
    controllers += std::strcmp(ci.category, "Component Controller Class") == 0;
  }
  CHECK(components == 1 && controllers == 0, "%d components and %d separate controllers",
        components, controllers);
  if (checkFailures) return 1;
  const int filterMode = checkInterface();
  if (paramIds.size() == 70) checkState();
  CheckSynth synth{create, destroy, render, nullptr, filterMode};
  if (controllerIds.size() == static_cast<std::size_t>(mappedControllers)) runSoundChecks(&synth);
  v3_cpp_obj_unref(factory);
  moduleExit();
  if (checkFailures) {
    std::fprintf(stderr, "%d checks failed\n", checkFailures);
    return 1;
  }
  std::printf("VST3 host: all checks passed\n");
  return 0;
}
