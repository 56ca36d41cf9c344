// A VST3 host in C++ through DPF's own interface headers (travesty): loads vorn.vst3 from the
// installed layout, checks the factory and its class infos, the component with its buses, the
// audio processor and the edit controller with the parameters and their texts, and plays the
// shared sound checks through event lists and parameter changes that this host makes.
// Usage: vorn_vst3_host PATH/vorn.vst3
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include "travesty/unit.h"

namespace {

// --- host-made objects: a pointer to the table of operations first, as the ABI wants ---------

v3_result V3_API noInterface(void*, const v3_tuid, void** obj) {
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
// Both add-reference and release answer 1 and change nothing. The lists that use this table live
// on the stack of render, which ends their life itself, so a reference the plugin takes cannot
// keep one alive past the process call.
uint32_t V3_API oneRef(void*) { return 1; }

struct EventList {
  static v3_event_list_cpp table;
  v3_event_list_cpp* vtable = &table;
  std::vector<v3_event> events;
  static EventList& of(void* self) { return *static_cast<EventList*>(self); }
};
v3_event_list_cpp EventList::table = {
    {noInterface, oneRef, oneRef},
    {[](void* self) -> uint32_t {
       return static_cast<uint32_t>(EventList::of(self).events.size());
     },
     [](void* self, int32_t i, v3_event* e) -> v3_result {
       *e = EventList::of(self).events[static_cast<std::size_t>(i)];
       return V3_OK;
     },
     [](void* self, v3_event* e) -> v3_result {
       EventList::of(self).events.push_back(*e);
       return V3_OK;
     }}};

// One parameter's points within a block, as pairs of sample offset and normalised value. It
// follows the same layout rule as EventList, which also lets an element of a vector serve as an
// interface.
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
       // Points are appended in call order without sorting, and the index handed back is that of
       // the new last point: 0 for the first, 1 for the second.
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
    {[](void* self) -> int32_t {
       return static_cast<int32_t>(ParamChanges::of(self).queues.size());
     },
     [](void* self, int32_t i) -> v3_param_value_queue** {
       return reinterpret_cast<v3_param_value_queue**>(
           &ParamChanges::of(self).queues[static_cast<std::size_t>(i)]);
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
       const auto n = static_cast<std::size_t>(
           std::min<int64_t>(s.limit(size), static_cast<int64_t>(s.bytes.size() - s.at)));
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
// The machine's own parameters come first; the plugin's velocity sensitivity follows them.
constexpr std::size_t machineParameters = 70;
// The plugin's MIDI mapping on channel 1: controller 0..127, then channel pressure (128) and
// pitch bend (129), each a parameter id, as a host asks for them before it plays.
constexpr int16_t mappedControllers = 130;
constexpr int16_t pitchBendController = 129;
std::vector<v3_param_id> controllerIds;
std::vector<std::string> paramTitles;  // global parameter index -> the machine's name for it
// VST3 lets a host pass no list for the plugin's output parameter changes.
bool passOutputList = true;
// The longest block render() hands the plugin.
int hostBlock = CHECK_BLOCK;
constexpr int maxHostBlock = 4096;
// How render() hands parameter changes over: as points at their offsets inside the host's
// blocks, as a DAW sends automation, or (true) with each block split at each change and its
// point at offset 0, where any plugin sets it before the audio. The machine's work runs from the
// start of each call, so the blocks' edges stay where they are.
bool splitAtChanges = false;
// The last value of each output parameter change the plugin reported, block by block.
std::vector<std::pair<v3_param_id, double>> reported;

// Each pointer holds its own reference, taken in create and given back in destroy, even though all
// three are reached from one component.
struct Instance {
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
};

// Text ends at the first zero unit. Units below 128 are copied as they are, so ASCII titles can be
// compared with plain literals.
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
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxHostBlock, CHECK_RATE};
  CHECK(v3_cpp_obj(in->processor)->setup_processing(in->processor, &setup) == V3_OK,
        "setup failed");
  v3_cpp_obj(in->component)->activate_bus(in->component, V3_AUDIO, V3_OUTPUT, 0, true);
  v3_cpp_obj(in->component)->activate_bus(in->component, V3_EVENT, V3_INPUT, 0, true);
  CHECK(v3_cpp_obj(in->component)->set_active(in->component, true) == V3_OK, "set_active failed");
  CHECK(v3_cpp_obj(in->processor)->set_processing(in->processor, true) == V3_OK,
        "set_processing failed");
  return in;
}

// Undoes create in reverse: processing stops before deactivation, and both terminate calls answer
// the two initialize calls. The component's own reference goes last, and delete frees just the
// host's record.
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

// Whatever is not a note-on with a velocity above 0 becomes a note-off, so callers must pass note
// messages. Bytes 0x90, 69, 0 therefore end note 69, as MIDI's running-status habit demands.
v3_event vst3EventOf(const CheckEvent& e, int32_t offset) {
  v3_event v{};
  v.sample_offset = offset;
  // Masking drops the channel nibble, so 0x93 counts as 0x90; the events built below use channel
  // 0.
  const int status = e.midi[0] & 0xF0;
  if (status == 0x90 && e.midi[2] > 0) {
    v.type = V3_EVENT_NOTE_ON;
    // MIDI velocity 1..127 maps to a fraction, so 127 gives 1.0 and 64 about 0.504. The closing -1
    // says that the note carries no id, so the note-off is matched by pitch.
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

// Notes travel in the event list at their offsets, parameter changes as points at theirs (see
// splitAtChanges). Controllers (the pedal, pitch bend) reach VST3 plugins as points of the
// parameters that the plugin's MIDI mapping names, at their offsets inside the block, as a DAW
// sends them.
void render(void* instance, const CheckEvent* events, int count, int frames, float* left,
            float* right) {
  auto* in = static_cast<Instance*>(instance);
  int next = 0;
  for (int done = 0; done < frames;) {
    int n = std::min(frames - done, hostBlock - done % hostBlock);  // split within the blocks
    for (int e = next; splitAtChanges && e < count; ++e)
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
            .points.emplace_back(e.frame - done,
                                 e.value / paramRanges[static_cast<std::size_t>(e.param)]);
      }
    }
    float* channels[2] = {left + done, right + done};
    v3_audio_bus_buffers output{};
    output.num_channels = 2;
    output.channel_buffers_32 = channels;
    auto* listPtr = reinterpret_cast<v3_event_list**>(&list);
    auto* changesPtr = reinterpret_cast<v3_param_changes**>(&changes);
    auto* outputsPtr = reinterpret_cast<v3_param_changes**>(&outputs);
    v3_process_data data{V3_REALTIME,
                         V3_SAMPLE_32,
                         n,
                         0,
                         1,
                         nullptr,
                         &output,
                         changesPtr,
                         passOutputList ? outputsPtr : nullptr,
                         listPtr,
                         nullptr,
                         nullptr};
    CHECK(v3_cpp_obj(in->processor)->process(in->processor, &data) == V3_OK, "process failed");
    for (const ParamQueue& q : outputs.queues)
      if (!q.points.empty()) reported.emplace_back(q.id, q.points.back().second);
    done += n;
  }
}

// Display texts and typed values: every value of the machine's parameters (word parameters on a
// stride, both ends) shows a text that, typed back, gives a value showing the same text; units
// where the machine has them.
void checkTexts(v3_edit_controller** e) {
  const auto textOf = [&](v3_param_id id, double normalised) {
    v3_str_128 text{};
    v3_cpp_obj(e)->get_parameter_string_for_value(e, id, normalised, text);
    return utf8(text);
  };
  for (std::size_t p = 0; p < machineParameters; ++p) {
    const double max = paramRanges[p];
    const double step = max > 200 ? 331 : 1;
    for (double v = 0; v <= max; v = v == max ? max + 1 : std::min(v + step, max)) {
      const std::string shown = textOf(paramIds[p], v / max);
      std::vector<int16_t> typed(shown.begin(), shown.end());
      typed.push_back(0);
      double back = -1;
      const bool read = v3_cpp_obj(e)->get_parameter_value_for_string(e, paramIds[p], typed.data(),
                                                                      &back) == V3_OK;
      if (!read || textOf(paramIds[p], back) != shown) {
        CHECK(false, "parameter %zu: %g shows \"%s\", which reads back as %g", p, v, shown.c_str(),
              back * max);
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
  const std::string touch(
      "Touch\0"
      "1234",
      10);
  CHECK(std::search(expected.begin(), expected.end(), touch.begin(), touch.end()) != expected.end(),
        "the saved state does not hold Touch 1234");
  static const int32_t limits[][2] = {{0, 0}, {100, 0}, {0, 7}, {1, 1}};
  for (const auto& limit : limits) {
    Stream out;
    out.most = limit[0];
    const v3_result saved =
        v3_cpp_obj(a->component)->get_state(a->component, reinterpret_cast<v3_bstream**>(&out));
    Stream in;
    in.bytes = out.bytes;
    in.most = limit[1];
    auto* b = static_cast<Instance*>(create(nullptr));
    const v3_result loaded =
        v3_cpp_obj(b->component)->set_state(b->component, reinterpret_cast<v3_bstream**>(&in));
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
    // Hosts give automation to the first parameters listed (Ardour to 512): the machine's
    // own come before DPF's 2080 hidden controllers.
    CHECK(i == static_cast<int32_t>(paramIds.size()), "%s is listed at %d, after hidden ones",
          title.c_str(), i);
    // A new instance's controller shows every default (hosts send these values back).
    const double shown = v3_cpp_obj(e)->get_parameter_normalised(e, info.param_id);
    CHECK(std::fabs(shown - info.default_normalised_value) < 1e-9,
          "%s shows %g on a new instance, its default is %g", title.c_str(), shown,
          info.default_normalised_value);
    paramIds.push_back(info.param_id);
    paramRanges.push_back(plainMax);
    paramTitles.push_back(symbol);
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
  CHECK(paramIds.size() == 73,
        "%zu parameters, expected the machine's 70, the velocity sensitivity and two sends",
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
  if (paramIds.size() >= machineParameters) checkTexts(e);
  destroy(in);
  return filterMode;
}

int globalIndexOf(const char* title) {
  const auto at = std::find(paramTitles.begin(), paramTitles.end(), title);
  return at == paramTitles.end() ? -1 : static_cast<int>(at - paramTitles.begin());
}

// A host changes a parameter by telling the controller at once and the processor with its next
// process call, and may save in between: the saved state has the new value, and the processor
// still takes the change when the call brings it (the controller having it already is no reason
// to skip it). Three instances: the change through controller and process, the saved state
// loaded, and none; the first two sound alike, the third differs.
void checkControllerChangeSaved() {
  const int g = globalIndexOf("Filter1Cut");
  CHECK(g >= 0, "no Filter1Cut");
  if (g < 0) return;
  const v3_param_id id = paramIds[static_cast<std::size_t>(g)];
  const double plain = 2000.0, normalised = plain / paramRanges[static_cast<std::size_t>(g)];
  auto* changed = static_cast<Instance*>(create(nullptr));
  CHECK(v3_cpp_obj(changed->controller)
                ->set_parameter_normalised(changed->controller, id, normalised) == V3_OK,
        "the controller refuses Filter1Cut");
  Stream saved;
  auto* savedPtr = reinterpret_cast<v3_bstream**>(&saved);
  CHECK(v3_cpp_obj(changed->component)->get_state(changed->component, savedPtr) == V3_OK,
        "get_state failed");
  auto* loaded = static_cast<Instance*>(create(nullptr));
  CHECK(v3_cpp_obj(loaded->component)->set_state(loaded->component, savedPtr) == V3_OK,
        "set_state failed");
  const double back =
      v3_cpp_obj(loaded->controller)->get_parameter_normalised(loaded->controller, id);
  CHECK(std::fabs(back - normalised) < 1e-6,
        "Filter1Cut saved straight after the change: %g, set %g",
        back * paramRanges[static_cast<std::size_t>(g)], plain);

  auto* untouched = static_cast<Instance*>(create(nullptr));
  const CheckEvent events[] = {paramEvent(0, g, plain), midiEvent(0, 0x90, 57, 100)};
  constexpr int frames = CHECK_RATE / 2;
  std::vector<float> a(frames), b(frames), c(frames), right(frames);
  render(changed, events, 2, frames, a.data(), right.data());
  render(loaded, events + 1, 1, frames, b.data(), right.data());
  render(untouched, events + 1, 1, frames, c.data(), right.data());
  CHECK(a == b, "the change told to the controller first never reached the processor");
  CHECK(a != c, "Filter1Cut at %g sounds like its default", plain);
  destroy(changed);
  destroy(loaded);
  destroy(untouched);
}

// A component handler that counts the plugin's restart requests.
struct Handler {
  struct Table : v3_funknown {
    v3_component_handler handler;
  };
  static Table table;
  Table* vtable = &table;
  int restarts = 0;
};
Handler::Table Handler::table = {{noInterface, oneRef, oneRef},
                                 {[](void*, v3_param_id) -> v3_result { return V3_OK; },
                                  [](void*, v3_param_id, double) -> v3_result { return V3_OK; },
                                  [](void*, v3_param_id) -> v3_result { return V3_OK; },
                                  [](void* self, int32_t) -> v3_result {
                                    ++static_cast<Handler*>(self)->restarts;
                                    return V3_OK;
                                  }}};

// The programs are the presets hosts list: the unit information has them in one list, Init
// first. Selecting one through the program-change parameter returns without calling the host
// back (Ardour selects presets holding a lock that its restart_component takes), the controller
// shows the program's values at once, and the next block reports them to the host.
void checkPrograms() {
  auto* in = static_cast<Instance*>(create(nullptr));
  v3_edit_controller** e = in->controller;
  v3_param_id programId = 0;
  int32_t steps = -1;
  for (int32_t i = 0, n = v3_cpp_obj(e)->get_parameter_count(e); i < n; ++i) {
    v3_param_info info{};
    v3_cpp_obj(e)->get_parameter_info(e, i, &info);
    if (info.flags & V3_PARAM_PROGRAM_CHANGE) {
      programId = info.param_id;
      steps = info.step_count;
    }
  }
  CHECK(steps > 0, "no program-change parameter with programs");
  v3_unit_information** units = nullptr;
  CHECK(v3_cpp_obj_query_interface(e, v3_unit_information_iid, &units) == V3_OK && units,
        "no unit information: hosts list no presets");
  if (steps <= 0 || !units) {
    destroy(in);
    return;
  }
  v3_program_list_info list{};
  v3_unit_info root{};
  CHECK(v3_cpp_obj(units)->get_program_list_count(units) == 1, "not one program list");
  CHECK(v3_cpp_obj(units)->get_program_list_info(units, 0, &list) == V3_OK &&
            list.programCount == steps + 1,
        "the program list holds %d programs, the program parameter %d", list.programCount,
        steps + 1);
  CHECK(
      v3_cpp_obj(units)->get_unit_info(units, 0, &root) == V3_OK && root.program_list_id == list.id,
      "the root unit does not name the program list");
  std::vector<std::string> names;
  for (int32_t p = 0; p < list.programCount; ++p) {
    v3_str_128 name{};
    CHECK(v3_cpp_obj(units)->get_program_name(units, list.id, p, name) == V3_OK,
          "program %d has no name", p);
    names.push_back(utf8(name));
  }
  CHECK(!names.empty() && names[0] == "Init", "the first program is \"%s\"",
        names.empty() ? "" : names[0].c_str());
  for (std::size_t p = 1; p < names.size(); ++p)
    CHECK(!names[p].empty() && std::count(names.begin(), names.end(), names[p]) == 1,
          "program %zu is named \"%s\"", p, names[p].c_str());
  v3_cpp_obj_unref(units);

  Handler handler;
  v3_cpp_obj(e)->set_component_handler(e, reinterpret_cast<v3_component_handler**>(&handler));
  CHECK(v3_cpp_obj(e)->set_parameter_normalised(e, programId, 1.0 / steps) == V3_OK,
        "program 1 refused");
  CHECK(handler.restarts == 0,
        "the plugin called restart_component from inside the program change");
  int changed = 0;
  for (std::size_t g = 0; g < paramIds.size(); ++g) {
    v3_param_info info{};
    v3_cpp_obj(e)->get_parameter_info(e, static_cast<int32_t>(g), &info);
    changed += std::fabs(v3_cpp_obj(e)->get_parameter_normalised(e, paramIds[g]) -
                         info.default_normalised_value) > 1e-9;
  }
  CHECK(changed > 0, "program 1 (%s) shows the defaults", names.size() > 1 ? names[1].c_str() : "");
  reported.clear();
  std::vector<float> left(CHECK_BLOCK), right(CHECK_BLOCK);
  render(in, nullptr, 0, CHECK_BLOCK, left.data(), right.data());
  int matching = 0;
  for (const auto& [id, value] : reported)
    matching += std::fabs(value - v3_cpp_obj(e)->get_parameter_normalised(e, id)) < 1e-6;
  CHECK(reported.size() >= paramIds.size() && matching == static_cast<int>(reported.size()),
        "the block after the program change reported %zu values (%d as the controller shows them) "
        "for %zu parameters",
        reported.size(), matching, paramIds.size());
  v3_cpp_obj(e)->set_component_handler(e, nullptr);
  destroy(in);
}

// Rising zero crossings of x[begin, end) (linearly interpolated), one a period of about hz:
// crossings closer than 0.7 of a period to the last one kept belong to the wave's shape.
std::vector<double> periodStarts(const std::vector<float>& x, int begin, int end, double hz) {
  std::vector<double> kept;
  for (int i = begin; i + 1 < end; ++i)
    if (x[i] <= 0.0f && x[i + 1] > 0.0f) {
      const double t = i + x[i] / static_cast<double>(x[i] - x[i + 1]);
      if (kept.empty() || t - kept.back() > 0.7 * CHECK_RATE / hz) kept.push_back(t);
    }
  return kept;
}

// The host's block length is the host's business: A4 is 440.00 Hz (+- 0.05) with its pitch over
// every 10 ms within 0.1 Hz, in blocks of 32, 333, 512 or 4096 frames.
void checkBlockLengths() {
  const CheckEvent note = midiEvent(0, 0x90, 69, 100);
  constexpr int frames = CHECK_RATE, begin = CHECK_RATE / 5, window = CHECK_RATE / 100;
  std::vector<float> left(frames), right(frames);
  for (const int block : {32, 333, CHECK_BLOCK, maxHostBlock}) {
    hostBlock = block;
    auto* in = static_cast<Instance*>(create(nullptr));
    render(in, &note, 1, frames, left.data(), right.data());
    destroy(in);
    const std::vector<double> starts = periodStarts(left, begin, frames, 440.0);
    if (starts.size() < 100) {
      CHECK(false, "blocks of %d: %zu periods in 0.8 s", block, starts.size());
      continue;
    }
    const double pitch = (starts.size() - 1) * CHECK_RATE / (starts.back() - starts.front());
    double low = 1e9, high = 0.0;
    for (int w = begin; w + window <= frames; w += window) {
      const auto first = std::lower_bound(starts.begin(), starts.end(), static_cast<double>(w));
      const auto last =
          std::lower_bound(starts.begin(), starts.end(), static_cast<double>(w + window)) - 1;
      if (last - first < 2) continue;
      const double hz = (last - first) * CHECK_RATE / (*last - *first);
      low = std::min(low, hz);
      high = std::max(high, hz);
    }
    CHECK(std::fabs(pitch - 440.0) <= 0.05 && high - low < 0.1,
          "blocks of %d: A4 at %.3f Hz, the 10 ms pitch %.3f..%.3f Hz", block, pitch, low, high);
  }
  hostBlock = CHECK_BLOCK;
}

// Blocks with no list for output parameter changes print nothing (a write to stderr would be a
// blocking call on the audio thread).
void checkNoOutputList() {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  auto* in = static_cast<Instance*>(create(nullptr));
  passOutputList = false;
  const CheckEvent note = midiEvent(0, 0x90, 69, 100);
  std::vector<float> left(CHECK_BLOCK * 4), right(CHECK_BLOCK * 4);
  render(in, &note, 1, CHECK_BLOCK * 4, left.data(), right.data());
  passOutputList = true;
  destroy(in);
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fseek(capture, 0, SEEK_END);
  const long printed = std::ftell(capture);
  CHECK(printed == 0, "%ld bytes on stderr from blocks without an output list", printed);
  std::fclose(capture);
}

// Automation as a DAW sends it: several points for several parameters inside one block, two at
// one frame, one at a block's first frame, a note at a point's frame, and a controller whose
// point lands in the plugin's event list out of frame order (the pedal, filed after its block's
// first note). Each point must be heard from its own frame, one after another, so the render
// equals the same changes sent in blocks split at every point; and the first point changes the
// sound at its frame.
void checkPointsInsideBlocks() {
  const int cut = globalIndexOf("Filter1Cut"), mode = globalIndexOf("Filter1Mode");
  CHECK(cut >= 0 && mode >= 0, "no Filter1Cut or Filter1Mode");
  if (cut < 0 || mode < 0) return;
  const double cutMax = paramRanges[static_cast<std::size_t>(cut)];
  const CheckEvent events[] = {
      midiEvent(0, 0x90, 57, 100),        paramEvent(30, cut, 0.2 * cutMax),
      midiEvent(40, 0x90, 64, 100),       paramEvent(100, cut, 0.6 * cutMax),
      paramEvent(101, cut, 0.3 * cutMax), paramEvent(150, mode, 1),
      paramEvent(150, cut, 0.8 * cutMax), midiEvent(250, 0xB0, 64, 127),
      paramEvent(400, mode, 2),           midiEvent(400, 0x90, 69, 100),
      paramEvent(511, mode, 0),           paramEvent(CHECK_BLOCK, cut, 0.1 * cutMax),
      paramEvent(700, mode, 1),           midiEvent(900, 0x80, 57, 0),
      paramEvent(1000, cut, 0.9 * cutMax)};
  constexpr int count = sizeof events / sizeof events[0], frames = 4 * CHECK_BLOCK;
  std::vector<float> inside(frames), split(frames), plain(frames), right(frames);
  const auto renderOnce = [&](const CheckEvent* list, int n, std::vector<float>& out) {
    auto* in = static_cast<Instance*>(create(nullptr));
    render(in, list, n, frames, out.data(), right.data());
    destroy(in);
  };
  renderOnce(events, count, inside);
  splitAtChanges = true;
  renderOnce(events, count, split);
  splitAtChanges = false;
  const CheckEvent notesOnly[] = {events[0], events[2], events[7], events[9], events[13]};
  renderOnce(notesOnly, 5, plain);
  int apart = -1, parted = -1;
  for (int f = 0; f < frames; ++f) {
    if (apart < 0 && inside[f] != split[f]) apart = f;
    if (parted < 0 && inside[f] != plain[f]) parted = f;
  }
  CHECK(apart < 0, "points inside blocks sound unlike blocks split at them from frame %d", apart);
  CHECK(parted >= 30 && parted <= 32, "a cutoff point at frame 30 changed the sound from frame %d",
        parted);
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
  CHECK(moduleEntry && moduleExit && getFactory,
        "missing ModuleEntry, ModuleExit or GetPluginFactory");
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
  if (paramIds.size() >= machineParameters) checkState();
  checkControllerChangeSaved();
  checkNoOutputList();
  checkPrograms();
  checkBlockLengths();
  checkPointsInsideBlocks();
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
