/* A CLAP host in C: loads vorn.clap from the installed layout, checks the factory, descriptor,
 * audio and note ports, the parameters with their ranges and display texts, the state, and
 * plays the shared sound checks through note, MIDI and parameter events.
 * Usage: vorn_clap_host PATH/vorn.clap */
#include "sound_checks.h"

#include <dlfcn.h>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"

static const clap_plugin_factory_t* factory;
static const char* pluginId;

static const void* hostExtension(const clap_host_t* host, const char* id) {
  (void)host; (void)id;
  return NULL;
}
static void hostRequest(const clap_host_t* host) { (void)host; }

static const clap_host_t host = {CLAP_VERSION_INIT, NULL, "vorn test host", "vorn", "", "1",
                                 hostExtension, hostRequest, hostRequest, hostRequest};

/* --- event lists --------------------------------------------------------------------------- */

typedef union {
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_midi_t midi;
  clap_event_param_value_t param;
} AnyEvent;

typedef struct {
  AnyEvent events[CHECK_MAX_EVENTS];
  uint32_t count;
} EventList;

static uint32_t listSize(const clap_input_events_t* list) {
  return ((const EventList*)list->ctx)->count;
}
static const clap_event_header_t* listGet(const clap_input_events_t* list, uint32_t index) {
  return &((const EventList*)list->ctx)->events[index].header;
}
static bool dropEvent(const clap_output_events_t* list, const clap_event_header_t* event) {
  (void)list; (void)event;
  return true;
}

/* MIDI notes go out as CLAP note events (the dialect hosts use most), controllers as MIDI. */
static AnyEvent clapEventOf(const CheckEvent* e, uint32_t time) {
  AnyEvent a;
  memset(&a, 0, sizeof a);
  const int status = e->midi[0] & 0xF0;
  if (e->kind == EVENT_PARAM) {
    a.param.header = (clap_event_header_t){sizeof a.param, time, CLAP_CORE_EVENT_SPACE_ID,
                                           CLAP_EVENT_PARAM_VALUE, 0};
    a.param.param_id = (clap_id)e->param;
    a.param.note_id = -1;
    a.param.port_index = a.param.channel = a.param.key = -1;
    a.param.value = e->value;
  } else if (status == 0x90 || status == 0x80) {
    const bool on = status == 0x90 && e->midi[2] > 0;
    a.note.header = (clap_event_header_t){sizeof a.note, time, CLAP_CORE_EVENT_SPACE_ID,
                                          on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0};
    a.note.note_id = -1;
    a.note.key = e->midi[1];
    a.note.velocity = e->midi[2] / 127.0;
  } else {
    a.midi.header = (clap_event_header_t){sizeof a.midi, time, CLAP_CORE_EVENT_SPACE_ID,
                                          CLAP_EVENT_MIDI, 0};
    memcpy(a.midi.data, e->midi, 3);
  }
  return a;
}

/* --- the plugin --------------------------------------------------------------------------- */

static const clap_plugin_t* makePlugin(void) {
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, pluginId);
  if (!plugin || !plugin->init(plugin) || !plugin->activate(plugin, CHECK_RATE, 1, CHECK_BLOCK) ||
      !plugin->start_processing(plugin)) {
    fprintf(stderr, "cannot create and activate the plugin\n");
    exit(1);
  }
  return plugin;
}

static void* create(void* context) {
  (void)context;
  return (void*)makePlugin();
}

static void destroy(void* instance) {
  const clap_plugin_t* plugin = (const clap_plugin_t*)instance;
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

/* Parameter events are sent at the start of a block: DPF applies a CLAP block's parameter
 * events before it renders the block, so a host that wants a change at a frame splits there,
 * as this one does. Notes and MIDI keep their frame inside the block. */
static void render(void* instance, const CheckEvent* events, int count, int frames, float* left,
                   float* right) {
  const clap_plugin_t* plugin = (const clap_plugin_t*)instance;
  EventList list;
  const clap_input_events_t in = {&list, listSize, listGet};
  const clap_output_events_t out = {NULL, dropEvent};
  int next = 0;
  for (int done = 0; done < frames;) {
    int n = frames - done < CHECK_BLOCK ? frames - done : CHECK_BLOCK;
    for (int e = next; e < count; ++e)
      if (events[e].kind == EVENT_PARAM && events[e].frame > done && events[e].frame < done + n)
        n = events[e].frame - done;
    list.count = 0;
    while (next < count && events[next].frame < done + n)
      list.events[list.count++] = clapEventOf(&events[next], (uint32_t)(events[next].frame - done)), ++next;
    float* channels[2] = {left + done, right + done};
    clap_audio_buffer_t output = {channels, NULL, 2, 0, 0};
    clap_process_t process = {done, (uint32_t)n, NULL, NULL, &output, 0, 1, &in, &out};
    CHECK(plugin->process(plugin, &process) == CLAP_PROCESS_CONTINUE, "process failed");
    done += n;
  }
}

/* --- interface checks ---------------------------------------------------------------------- */

static int checkPorts(const clap_plugin_t* plugin) {
  const clap_plugin_audio_ports_t* audio = plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS);
  const clap_plugin_note_ports_t* notes = plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS);
  CHECK(audio && notes, "no audio or note ports extension");
  if (!audio || !notes) return 0;
  CHECK(audio->count(plugin, true) == 0, "%u audio inputs", audio->count(plugin, true));
  CHECK(audio->count(plugin, false) == 1, "%u audio outputs", audio->count(plugin, false));
  clap_audio_port_info_t port;
  CHECK(audio->get(plugin, 0, false, &port) && port.channel_count == 2, "the output is not stereo");
  CHECK(notes->count(plugin, true) == 1, "%u note inputs", notes->count(plugin, true));
  clap_note_port_info_t notePort;
  CHECK(notes->get(plugin, 0, true, &notePort) && (notePort.supported_dialects & CLAP_NOTE_DIALECT_MIDI),
        "the note input does not take MIDI");
  return 1;
}

/* Every parameter: name, range, default. */
static int checkParams(const clap_plugin_t* plugin) {
  const clap_plugin_params_t* params = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
  CHECK(params != NULL, "no params extension");
  if (!params) return -1;
  const uint32_t count = params->count(plugin);
  CHECK(count == 70, "%u parameters, expected the machine's 70", count);
  /* Names in words, filed under their section; ids stay the machine's table order. */
  static const struct { clap_id id; const char* name; const char* module; double min, max, def; } expected[] = {
      {0, "Touch", "", 0, 32768, 16384},
      {1, "Oscillator 1 mode", "Oscillator 1", 0, 128, 0},
      {28, "Oscillator 2 double pitch, linear", "Oscillator 2", 0, 32768, 16384},
      {39, "Filter cutoff", "Filter", 0, 32767, 32767},
      {46, "Filter mode", "Filter", 0, 2, 0},
      {47, "Filter envelope attack", "Envelopes", 0, 128, 6},
      {59, "Glide", "Pitch", 0, 128, 0},
      {60, "Amplitude attack", "Amplitude", 0, 128, 6},
      {69, "LFO 1 wave (no effect)", "LFOs", 0, 2, 0},
  };
  for (size_t e = 0; e < sizeof expected / sizeof expected[0]; ++e) {
    clap_param_info_t info;
    memset(&info, 0, sizeof info);
    CHECK(params->get_info(plugin, expected[e].id, &info) && info.id == expected[e].id, "no parameter %u", expected[e].id);
    CHECK(strcmp(info.name, expected[e].name) == 0 && strcmp(info.module, expected[e].module) == 0,
          "parameter %u is \"%s\" in \"%s\", expected \"%s\" in \"%s\"", info.id, info.name, info.module,
          expected[e].name, expected[e].module);
    CHECK(info.min_value == expected[e].min && info.max_value == expected[e].max &&
              info.default_value == expected[e].def,
          "%s: range %g..%g default %g", info.name, info.min_value, info.max_value, info.default_value);
    CHECK(info.flags & CLAP_PARAM_IS_AUTOMATABLE, "%s is not automatable", info.name);
    double value = -1;
    CHECK(params->get_value(plugin, info.id, &value) && value == expected[e].def, "%s starts at %g", info.name, value);
  }
  return 46;
}

/* A value's text as the plugin shows it ("" when it has none). */
static const char* textOf(const clap_plugin_t* plugin, const clap_plugin_params_t* params, clap_id id,
                          double value) {
  static char text[CLAP_NAME_SIZE];
  text[0] = '\0';
  if (!params->value_to_text(plugin, id, value, text, sizeof text)) text[0] = '\0';
  return text;
}

/* Display texts and typed values, every parameter: each value (word parameters on a stride with
 * both ends) shows a text, texts of the machine's ranges carry their unit, and each text typed
 * back gives a value that shows the same text. */
static void checkTexts(const clap_plugin_t* plugin) {
  const clap_plugin_params_t* params = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
  for (uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info_t info;
    params->get_info(plugin, i, &info);
    const double step = info.max_value - info.min_value > 200 ? 331 : 1;
    int failures = 0;
    for (double v = info.min_value; v <= info.max_value && failures == 0;
         v = v == info.max_value ? v + 1 : fmin(v + step, info.max_value)) {
      char shown[CLAP_NAME_SIZE];
      snprintf(shown, sizeof shown, "%s", textOf(plugin, params, info.id, v));
      double back = -1;
      const int ok = shown[0] && params->text_to_value(plugin, info.id, shown, &back);
      if (!ok || strcmp(textOf(plugin, params, info.id, back), shown) != 0) {
        CHECK(0, "%s: %g shows \"%s\", which reads back as %g", info.name, v, shown, back);
        ++failures;
      }
    }
  }
  static const struct { clap_id id; double value; const char* text; } shown[] = {
      {46, 0, "Lowpass"}, {46, 2, "Highpass"},   {66, 1, "Ramp down"}, {60, 0, "0.100 ms"},
      {15, 16384, "-6.021 dB"}, {15, 0, "-inf"}, {10, 32768, "+12.0000 st"}, {44, 40, "40"},
      {60, 1e12, "27702.546 ms"},  /* out of range: the nearest end */
  };
  for (size_t e = 0; e < sizeof shown / sizeof shown[0]; ++e) {
    const char* text = textOf(plugin, params, shown[e].id, shown[e].value);
    CHECK(strcmp(text, shown[e].text) == 0, "parameter %u at %g shows \"%s\", expected \"%s\"", shown[e].id,
          shown[e].value, text, shown[e].text);
  }
  static const struct { clap_id id; const char* typed; int ok; double value; } typed[] = {
      {46, "highpass", 1, 2}, {60, "0.1 ms", 1, 0}, {15, "-inf", 1, 0}, {44, "999", 1, 127},
      {15, "loud", 0, 0},
  };
  for (size_t e = 0; e < sizeof typed / sizeof typed[0]; ++e) {
    double value = -1;
    const int ok = params->text_to_value(plugin, typed[e].id, typed[e].typed, &value);
    CHECK(ok == typed[e].ok && (!ok || value == typed[e].value), "parameter %u: \"%s\" reads as %d, %g",
          typed[e].id, typed[e].typed, ok, value);
  }
}

/* State: values changed by events are saved, and a new instance loads them back. */
typedef struct { char bytes[65536]; size_t size, read; } Buffer;
static int64_t bufferWrite(const clap_ostream_t* s, const void* data, uint64_t size) {
  Buffer* b = (Buffer*)s->ctx;
  if (b->size + size > sizeof b->bytes) return -1;
  memcpy(b->bytes + b->size, data, size);
  b->size += size;
  return (int64_t)size;
}
static int64_t bufferRead(const clap_istream_t* s, void* data, uint64_t size) {
  Buffer* b = (Buffer*)s->ctx;
  const size_t n = size < b->size - b->read ? size : b->size - b->read;
  memcpy(data, b->bytes + b->read, n);
  b->read += n;
  return (int64_t)n;
}

static void checkState(void) {
  const clap_plugin_t* a = makePlugin();
  const CheckEvent changes[] = {paramEvent(0, 0, 1234), paramEvent(0, 46, 2),
                                paramEvent(0, 60, 77)};
  float left[256], right[256];
  render((void*)a, changes, 3, 256, left, right);
  const clap_plugin_state_t* state = a->get_extension(a, CLAP_EXT_STATE);
  CHECK(state != NULL, "no state extension");
  if (!state) return;
  static Buffer buffer;
  const clap_ostream_t out = {&buffer, bufferWrite};
  CHECK(state->save(a, &out), "state save failed");
  const clap_plugin_t* b = makePlugin();
  const clap_plugin_state_t* stateB = b->get_extension(b, CLAP_EXT_STATE);
  const clap_istream_t in = {&buffer, bufferRead};
  CHECK(stateB->load(b, &in), "state load failed");
  const clap_plugin_params_t* params = b->get_extension(b, CLAP_EXT_PARAMS);
  for (uint32_t i = 0; i < params->count(b); ++i) {
    clap_param_info_t info;
    double va = -1, vb = -2;
    params->get_info(b, i, &info);
    a->get_extension(a, CLAP_EXT_PARAMS);
    ((const clap_plugin_params_t*)a->get_extension(a, CLAP_EXT_PARAMS))->get_value(a, info.id, &va);
    params->get_value(b, info.id, &vb);
    CHECK(va == vb, "%s: saved %g, restored %g", info.name, va, vb);
  }
  double touch = 0;
  params->get_value(b, 0, &touch);
  CHECK(touch == 1234, "Touch restored as %g", touch);
  destroy((void*)a);
  destroy((void*)b);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vorn_clap_host PATH/vorn.clap\n");
    return 2;
  }
  pinToOneProcessor();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const clap_plugin_entry_t* entry = (const clap_plugin_entry_t*)dlsym(library, "clap_entry");
  CHECK(entry && entry->init(argv[1]), "no clap_entry or its init failed");
  if (checkFailures) return 1;
  factory = entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  CHECK(factory && factory->get_plugin_count(factory) == 1, "no factory with one plugin");
  if (checkFailures) return 1;
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  pluginId = d->id;
  CHECK(strcmp(d->id, "com.kelvarosk.vorn") == 0 && strcmp(d->name, "vorn") == 0,
        "descriptor %s / %s", d->id, d->name);
  int instrument = 0;
  for (const char* const* f = d->features; f && *f; ++f) instrument |= strcmp(*f, CLAP_PLUGIN_FEATURE_INSTRUMENT) == 0;
  CHECK(instrument, "the descriptor does not say instrument");

  const clap_plugin_t* plugin = makePlugin();
  checkPorts(plugin);
  const int filterMode = checkParams(plugin);
  checkTexts(plugin);
  destroy((void*)plugin);
  checkState();

  CheckSynth synth = {create, destroy, render, NULL, filterMode};
  runSoundChecks(&synth);
  entry->deinit();
  dlclose(library);
  if (checkFailures) {
    fprintf(stderr, "%d checks failed\n", checkFailures);
    return 1;
  }
  printf("CLAP host: all checks passed\n");
  return 0;
}
