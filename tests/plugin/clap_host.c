/* A CLAP host in C: loads vorn.clap from the installed layout, checks the factory, descriptor,
 * audio and note ports, the parameters with their ranges and display texts, the state, and
 * plays the shared sound checks through note, MIDI and parameter events.
 * Usage: vorn_clap_host PATH/vorn.clap PATCH_DIR (the factory patch files, to count them) */
#include "sound_checks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/preset-load.h"
#include "clap/ext/state.h"
#include "clap/plugin-factory.h"
#include "clap/preset-discovery.h"

// Plays the host's side of the CLAP function tables against one loaded library. main initialises
// the entry, fills factory and pluginId, and only then can makePluginAt build instances. Port,
// parameter and text checks share one instance; the later checks make their own. Events reach the
// plugin through small list types whose callbacks find their data in ctx, and sound comes back in
// buffers the caller owns. A failed CHECK is counted in checkFailures and the run goes on, so main
// decides the exit code from that count at the end. The shared sound checks get the same plugin
// through create, destroy and render.
static const clap_plugin_factory_t* factory;
// Borrowed from the plugin's descriptor, so it is valid only while the library stays initialised.
// makePluginAt and addPluginId both read it, which is why main sets it before any check runs.
static const char* pluginId;

/* What the host heard back from preset loads. */
static int presetsLoaded, presetErrors;
static void presetLoadError(const clap_host_t* host, uint32_t kind, const char* location,
                            const char* key, int32_t error, const char* message) {
  (void)host;
  (void)kind;
  (void)location;
  (void)key;
  (void)error;
  (void)message;
  // checkPresets compares this count before and after a bad load, so each failing load must report
  // exactly one error.
  ++presetErrors;
}
static void presetLoaded(const clap_host_t* host, uint32_t kind, const char* location,
                         const char* key) {
  (void)host;
  (void)kind;
  (void)location;
  (void)key;
  // Counts over the whole run: checkPresets expects exactly 1 after its first load, so a load
  // added before that one would break its check.
  ++presetsLoaded;
}
static const clap_host_preset_load_t hostPresetLoad = {presetLoadError, presetLoaded};

static const void* hostExtension(const clap_host_t* host, const char* id) {
  (void)host;
  // Preset load is the one extension this host offers. Every other id gets NULL, which a CLAP
  // plugin has to take as "not supported".
  return strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 ? &hostPresetLoad : NULL;
}
// Stands in for the restart, process and callback requests alike. They are dropped, so a plugin
// that waits for a main-thread callback never gets one here.
static void hostRequest(const clap_host_t* host) { (void)host; }

static const clap_host_t host = {
    CLAP_VERSION_INIT, NULL,        "vorn test host", "vorn",     "", "1",
    hostExtension,     hostRequest, hostRequest,      hostRequest};

/* --- event lists --------------------------------------------------------------------------- */

typedef union {
  // Every CLAP event struct begins with this header, so the union can be read through it whatever
  // kind is stored; the header's type then tells the plugin which struct to cast to.
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_midi_t midi;
  clap_event_param_value_t param;
} AnyEvent;

typedef struct {
  AnyEvent events[CHECK_MAX_EVENTS];
  // Number of valid entries from the start of events. Nothing checks it against CHECK_MAX_EVENTS,
  // so whoever fills the list must keep one block's events within that limit.
  uint32_t count;
} EventList;

static uint32_t listSize(const clap_input_events_t* list) {
  return ((const EventList*)list->ctx)->count;
}
static const clap_event_header_t* listGet(const clap_input_events_t* list, uint32_t index) {
  // Points into the list itself, so the list must stay unchanged until process returns. render
  // refills it only between blocks.
  return &((const EventList*)list->ctx)->events[index].header;
}
static bool dropEvent(const clap_output_events_t* list, const clap_event_header_t* event) {
  (void)list;
  (void)event;
  // Claims the event was taken, so the plugin does not see a full output queue and has no reason
  // to try again.
  return true;
}

/* MIDI notes go out as CLAP note events (the dialect hosts use most), controllers as MIDI. */
static AnyEvent clapEventOf(const CheckEvent* e, uint32_t time) {
  AnyEvent a;
  memset(&a, 0, sizeof a);
  // Masks off the channel: 0x93 counts as 0x90. The note branch below leaves port and channel at 0
  // from the memset, so a note's MIDI channel is not passed on.
  const int status = e->midi[0] & 0xF0;
  if (e->kind == EVENT_PARAM) {
    a.param.header = (clap_event_header_t){sizeof a.param, time, CLAP_CORE_EVENT_SPACE_ID,
                                           CLAP_EVENT_PARAM_VALUE, 0};
    a.param.param_id = (clap_id)e->param;
    a.param.note_id = -1;
    // In CLAP -1 means "any", so together with note_id the value applies to the whole parameter
    // and not to one port, channel, key or voice.
    a.param.port_index = a.param.channel = a.param.key = -1;
    a.param.value = e->value;
  } else if (status == 0x90 || status == 0x80) {
    // MIDI lets a note-on with velocity 0 stand for a note-off, but CLAP has no such rule, so
    // {0x90, 57, 0} must go out as CLAP_EVENT_NOTE_OFF.
    const bool on = status == 0x90 && e->midi[2] > 0;
    a.note.header = (clap_event_header_t){sizeof a.note, time, CLAP_CORE_EVENT_SPACE_ID,
                                          on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0};
    a.note.note_id = -1;
    a.note.key = e->midi[1];
    // MIDI's 0 to 127 becomes CLAP's 0 to 1: 127 gives exactly 1.0 and 64 gives about 0.504.
    a.note.velocity = e->midi[2] / 127.0;
  } else {
    // Everything else, such as a controller, keeps its three raw bytes, channel included, and goes
    // to port 0.
    a.midi.header =
        (clap_event_header_t){sizeof a.midi, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    memcpy(a.midi.data, e->midi, 3);
  }
  return a;
}

/* --- the plugin --------------------------------------------------------------------------- */

static const clap_plugin_t* makePluginAt(double rate) {
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, pluginId);
  // CLAP requires this order, and the || chain stops at the first step that fails. Activation
  // promises blocks of 1 to CHECK_BLOCK frames, so no process call in these checks may be longer.
  if (!plugin || !plugin->init(plugin) || !plugin->activate(plugin, rate, 1, CHECK_BLOCK) ||
      !plugin->start_processing(plugin)) {
    fprintf(stderr, "cannot create and activate the plugin\n");
    // Ends the whole run, unlike a failed CHECK, because callers use the returned instance without
    // testing it.
    exit(1);
  }
  return plugin;
}

static const clap_plugin_t* makePlugin(void) { return makePluginAt(CHECK_RATE); }

static void* create(void* context) {
  (void)context;
  // The context is not needed, since the factory and plugin id are file-wide. The cast drops const
  // only to fit the instance pointer of the shared checks; destroy and render put it back.
  return (void*)makePlugin();
}

static void destroy(void* instance) {
  const clap_plugin_t* plugin = (const clap_plugin_t*)instance;
  // Undoes makePluginAt in reverse: CLAP wants processing stopped before deactivation, and
  // deactivation before the instance is destroyed.
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

/* Every event goes out at its frame inside the host's block, parameter changes too: the plugin
 * must place them there itself. */
static void render(void* instance, const CheckEvent* events, int count, int frames, float* left,
                   float* right) {
  const clap_plugin_t* plugin = (const clap_plugin_t*)instance;
  EventList list;
  const clap_input_events_t in = {&list, listSize, listGet};
  const clap_output_events_t out = {NULL, dropEvent};
  // Runs on across blocks and never goes back, so events must come sorted by frame. One with a
  // later frame placed too early would hold back those behind it until their block had passed.
  int next = 0;
  for (int done = 0; done < frames;) {
    // The last block may be shorter, so any frame count works. With frames at CHECK_BLOCK + 10,
    // the second block has 10 frames.
    const int n = frames - done < CHECK_BLOCK ? frames - done : CHECK_BLOCK;
    list.count = 0;
    // Takes the events that fall before this block's end and makes their frames relative to its
    // start: an event at frame done + 5 gets time 5. Events at or past the end of the whole render
    // are not sent.
    while (next < count && events[next].frame < done + n)
      list.events[list.count++] = clapEventOf(&events[next], (uint32_t)(events[next].frame - done)),
      ++next;
    // The plugin writes straight into the caller's arrays at the current offset, so both must hold
    // at least frames samples.
    float* channels[2] = {left + done, right + done};
    clap_audio_buffer_t output = {channels, NULL, 2, 0, 0};
    // The steady time is done, so it starts again at 0 with every render call even when the
    // instance lives on. There is no transport and no audio input, just one stereo output.
    clap_process_t process = {done, (uint32_t)n, NULL, NULL, &output, 0, 1, &in, &out};
    CHECK(plugin->process(plugin, &process) == CLAP_PROCESS_CONTINUE, "process failed");
    done += n;
  }
}

typedef struct {
  // Pointers instead of stored events, so that one list can mix event structs of different sizes.
  // The events belong to the caller and must outlive the process call.
  const clap_event_header_t** events;
  uint32_t count;
} CrowdList;
static uint32_t crowdSize(const clap_input_events_t* list) {
  return ((const CrowdList*)list->ctx)->count;
}
static const clap_event_header_t* crowdGet(const clap_input_events_t* list, uint32_t index) {
  return ((const CrowdList*)list->ctx)->events[index];
}

/* One block that brings a note-on, 600 mod-wheel moves and the note-off (more events than DPF's
 * MIDI buffer of 512 holds): the note must end, so the sound dies away within its release. */
static void checkCrowdedBlock(void) {
  // The two extra events are the note-on and the note-off. The enum makes these compile-time
  // constants, which the static arrays below need as their sizes.
  enum { wheel = 600, total = wheel + 2, frames = CHECK_BLOCK };
  static clap_event_midi_t events[total];
  static const clap_event_header_t* order[total];
  for (int i = 0; i < total; ++i) {
    // Spreads the events over the block in rising order, as CLAP requires. For the last, i = 601,
    // the time is 601 * (frames - 1) / 602, which still lies inside the block.
    events[i].header = (clap_event_header_t){sizeof events[i], (uint32_t)(i * (frames - 1) / total),
                                             CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    events[i].port_index = 0;
    // All three messages are built every time and the index picks one: the first event is the
    // note-on, the last the note-off, the rest are controller 1. The mask keeps its value a legal
    // data byte, so i = 128 sends 0.
    const uint8_t on[3] = {0x90, 57, 127}, off[3] = {0x80, 57, 0},
                  cc[3] = {0xB0, 1, (uint8_t)(i & 127)};
    memcpy(events[i].data, i == 0 ? on : i == total - 1 ? off : cc, 3);
    order[i] = &events[i].header;
  }
  CrowdList crowd = {order, total};
  const clap_plugin_t* plugin = makePlugin();
  enum { blocks = 86, length = blocks * frames }; /* about 1 s */
  static float left[length], right[length];
  EventList none = {.count = 0};
  for (int done = 0; done < length; done += frames) {
    float* channels[2] = {left + done, right + done};
    clap_audio_buffer_t output = {channels, NULL, 2, 0, 0};
    // Only the first block carries events. The later ones get an empty list, so that whatever
    // still sounds at the end can come only from the note in the first.
    const clap_input_events_t in = done == 0 ? (clap_input_events_t){&crowd, crowdSize, crowdGet}
                                             : (clap_input_events_t){&none, listSize, listGet};
    const clap_output_events_t out = {NULL, dropEvent};
    clap_process_t process = {done, frames, NULL, NULL, &output, 0, 1, &in, &out};
    plugin->process(plugin, &process);
  }
  /* It sounded, and the default release (under 1 ms) has long ended in the last 0.1 s. */
  CHECK(rmsOf(left, frames) > 1e-3, "the crowded block's note did not sound");
  // Looks only at the tail: if the note-off were lost among the 600 controllers, the note would
  // still be held here and the level would stay far above the limit.
  const double rms = rmsOf(left + length - 4096, 4096);
  CHECK(rms < 1e-6, "a note released after 600 events still sounds a second later (rms %g)", rms);
  destroy((void*)plugin);
}

/* --- interface checks ---------------------------------------------------------------------- */

static int checkPorts(const clap_plugin_t* plugin) {
  const clap_plugin_audio_ports_t* audio = plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS);
  const clap_plugin_note_ports_t* notes = plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS);
  CHECK(audio && notes, "no audio or note ports extension");
  // Both tables are called through below, so a missing one has to end this check after the failure
  // has been counted.
  if (!audio || !notes) return 0;
  CHECK(audio->count(plugin, true) == 0, "%u audio inputs", audio->count(plugin, true));
  CHECK(audio->count(plugin, false) == 1, "%u audio outputs", audio->count(plugin, false));
  clap_audio_port_info_t port;
  CHECK(audio->get(plugin, 0, false, &port) && port.channel_count == 2, "the output is not stereo");
  CHECK(notes->count(plugin, true) == 1, "%u note inputs", notes->count(plugin, true));
  clap_note_port_info_t notePort;
  // supported_dialects is a bit set, so the port may offer other dialects too. clapEventOf relies
  // on this one for controllers.
  CHECK(notes->get(plugin, 0, true, &notePort) &&
            (notePort.supported_dialects & CLAP_NOTE_DIALECT_MIDI),
        "the note input does not take MIDI");
  return 1;
}

/* Every parameter: name, range, default. */
static int checkParams(const clap_plugin_t* plugin) {
  const clap_plugin_params_t* params = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
  CHECK(params != NULL, "no params extension");
  if (!params) return -1;
  const uint32_t count = params->count(plugin);
  CHECK(count == 73,
        "%u parameters, expected the machine's 70, the velocity sensitivity and two sends", count);
  /* Names in words, filed under their section; ids stay the machine's table order. */
  static const struct {
    clap_id id;
    const char* name;
    const char* module;
    double min, max, def;
  } expected[] = {
      {0, "Touch", "", 0, 32768, 16384},
      {1, "Oscillator 1 mode", "Oscillator 1", 0, 128, 0},
      {28, "Oscillator 2 double pitch, linear", "Oscillator 2", 0, 32768, 16384},
      {39, "Filter cutoff", "Filter", 0, 32767, 32767},
      {46, "Filter mode", "Filter", 0, 2, 0},
      {47, "Filter envelope attack", "Envelopes", 0, 128, 6},
      {59, "Glide", "Pitch", 0, 128, 0},
      {60, "Amplitude attack", "Amplitude", 0, 128, 6},
      {69, "LFO 1 wave (no effect)", "LFOs", 0, 2, 0},
      {70, "Velocity sensitivity", "", 0, 100, 100},
      {71, "Reverb", "", 0, 100, 0},
      {72, "Chorus", "", 0, 100, 0},
  };
  for (size_t e = 0; e < sizeof expected / sizeof expected[0]; ++e) {
    clap_param_info_t info;
    memset(&info, 0, sizeof info);
    // get_info takes an index while get_value takes an id, and the same number serves for both.
    // This holds because each parameter's index equals its id, which the comparison with info.id
    // confirms for the rows listed.
    CHECK(params->get_info(plugin, expected[e].id, &info) && info.id == expected[e].id,
          "no parameter %u", expected[e].id);
    CHECK(strcmp(info.name, expected[e].name) == 0 && strcmp(info.module, expected[e].module) == 0,
          "parameter %u is \"%s\" in \"%s\", expected \"%s\" in \"%s\"", info.id, info.name,
          info.module, expected[e].name, expected[e].module);
    CHECK(info.min_value == expected[e].min && info.max_value == expected[e].max &&
              info.default_value == expected[e].def,
          "%s: range %g..%g default %g", info.name, info.min_value, info.max_value,
          info.default_value);
    CHECK(info.flags & CLAP_PARAM_IS_AUTOMATABLE, "%s is not automatable", info.name);
    // Starts at a value outside every listed range, so a get_value that leaves it untouched cannot
    // match a default by chance.
    double value = -1;
    CHECK(params->get_value(plugin, info.id, &value) && value == expected[e].def, "%s starts at %g",
          info.name, value);
  }
  // The id of "Filter mode" in the table above. main hands it to the shared sound checks, so it
  // must follow if the parameter ever moves.
  return 46;
}

/* A value's text as the plugin shows it ("" when it has none). */
static const char* textOf(const clap_plugin_t* plugin, const clap_plugin_params_t* params,
                          clap_id id, double value) {
  // One buffer for all calls: the next call overwrites the text, so a caller that needs two texts
  // at once has to copy the first, as checkTexts does.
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
    // Word parameters have ranges in the thousands, so they are sampled every 331 values; ranges
    // up to 200 are walked one by one.
    const double step = info.max_value - info.min_value > 200 ? 331 : 1;
    int failures = 0;
    // fmin makes the walk land on the upper end: from 0 to 32768 it reaches 32438, and the next
    // step of 331 is cut from 32769 to 32768. Adding 1 once the end is reached stops the loop. A
    // parameter also stops at its first failure, so one fault gives one message.
    for (double v = info.min_value; v <= info.max_value && failures == 0;
         v = v == info.max_value ? v + 1 : fmin(v + step, info.max_value)) {
      char shown[CLAP_NAME_SIZE];
      snprintf(shown, sizeof shown, "%s", textOf(plugin, params, info.id, v));
      double back = -1;
      const int ok = shown[0] && params->text_to_value(plugin, info.id, shown, &back);
      // Compares texts and not values, because rounding can give neighbouring values the same
      // text, and then the value read back may differ from v and still be right.
      if (!ok || strcmp(textOf(plugin, params, info.id, back), shown) != 0) {
        CHECK(0, "%s: %g shows \"%s\", which reads back as %g", info.name, v, shown, back);
        ++failures;
      }
    }
  }
  static const struct {
    clap_id id;
    double value;
    const char* text;
  } shown[] = {
      {46, 0, "Lowpass"},         {46, 2, "Highpass"},
      {66, 1, "Ramp down"},       {60, 0, "0.100 ms"},
      {15, 16384, "-6.021 dB"},   {15, 0, "-inf"},
      {10, 32768, "+12.0000 st"}, {44, 40, "40"},
      {60, 1e12, "27702.546 ms"}, /* out of range: the nearest end */
  };
  for (size_t e = 0; e < sizeof shown / sizeof shown[0]; ++e) {
    const char* text = textOf(plugin, params, shown[e].id, shown[e].value);
    CHECK(strcmp(text, shown[e].text) == 0, "parameter %u at %g shows \"%s\", expected \"%s\"",
          shown[e].id, shown[e].value, text, shown[e].text);
  }
  static const struct {
    clap_id id;
    const char* typed;
    int ok;
    double value;
  } typed[] = {
      {46, "highpass", 1, 2}, {60, "0.1 ms", 1, 0}, {15, "-inf", 1, 0},
      {44, "999", 1, 127},    {15, "loud", 0, 0},
  };
  for (size_t e = 0; e < sizeof typed / sizeof typed[0]; ++e) {
    double value = -1;
    const int ok = params->text_to_value(plugin, typed[e].id, typed[e].typed, &value);
    // The value counts only when the text was accepted, so the 0 in the "loud" row is never
    // compared. "999" must be accepted and held at the parameter's upper end, 127.
    CHECK(ok == typed[e].ok && (!ok || value == typed[e].value),
          "parameter %u: \"%s\" reads as %d, %g", typed[e].id, typed[e].typed, ok, value);
  }
}

/* State: values changed by events are saved, and a new instance loads them back, also when the
 * host's stream takes or gives fewer bytes a call than asked (CLAP allows both). */
typedef struct {
  char bytes[65536];
  // size is how much has been written and read is how far reading has come, so read never passes
  // size. The two limits cap one call each, and 0 means no cap.
  size_t size, read, maxWrite, maxRead;
} Buffer;
static int64_t bufferWrite(const clap_ostream_t* s, const void* data, uint64_t size) {
  Buffer* b = (Buffer*)s->ctx;
  // A short write is reported by the returned count, so the plugin must send the rest itself. With
  // maxWrite 100, a piece of 250 bytes takes three calls: 100, 100 and 50.
  if (b->maxWrite && size > b->maxWrite) size = b->maxWrite;
  // Returns the stream's error value instead of writing past the array, so a state too big for the
  // buffer shows up as a failed save.
  if (b->size + size > sizeof b->bytes) return -1;
  memcpy(b->bytes + b->size, data, size);
  b->size += size;
  return (int64_t)size;
}
static int64_t bufferRead(const clap_istream_t* s, void* data, uint64_t size) {
  Buffer* b = (Buffer*)s->ctx;
  if (b->maxRead && size > b->maxRead) size = b->maxRead;
  // Gives at most what is left. Once everything has been read n is 0, which is CLAP's sign for the
  // end of the stream.
  const size_t n = size < b->size - b->read ? size : b->size - b->read;
  memcpy(data, b->bytes + b->read, n);
  b->read += n;
  return (int64_t)n;
}

static void checkState(void) {
  const clap_plugin_t* a = makePlugin();
  /* Values away from their defaults all through the table, so a piece saved twice or lost
   * shows. */
  CheckEvent changes[70];
  // Each parameter gets its own value, 1 + p, so swapped entries show up as well; Touch becomes 1
  // and parameter 10 becomes 11. The five listed ones get 2 instead, which for the two whose
  // ranges are tabled above, 46 and 69, is the upper end.
  for (int p = 0; p < 70; ++p)
    changes[p] = paramEvent(0, p, p == 46 || p == 45 || p == 58 || p == 66 || p == 69 ? 2 : 1 + p);
  float left[256], right[256];
  // All 70 changes sit at frame 0 and would land in one block's event list, so they go out in two
  // renders of 64 and 6. Rendering also makes the plugin process them before the state is saved.
  render((void*)a, changes, 64, 256, left, right);
  render((void*)a, changes + 64, 6, 256, left, right);
  const clap_plugin_state_t* state = a->get_extension(a, CLAP_EXT_STATE);
  const clap_plugin_params_t* paramsA = a->get_extension(a, CLAP_EXT_PARAMS);
  CHECK(state != NULL, "no state extension");
  if (!state) return;
  /* {most bytes a write takes, most bytes a read gives}; 0: all asked for. */
  static const size_t limits[][2] = {{0, 0}, {100, 0}, {0, 7}, {1, 1}, {513, 100}};
  for (size_t l = 0; l < sizeof limits / sizeof limits[0]; ++l) {
    static Buffer buffer;
    // Resets both positions and the limits, so each round saves and loads from the start of an
    // empty buffer.
    memset(&buffer, 0, sizeof buffer);
    buffer.maxWrite = limits[l][0];
    buffer.maxRead = limits[l][1];
    const clap_ostream_t out = {&buffer, bufferWrite};
    CHECK(state->save(a, &out), "state save failed (writes of %zu)", limits[l][0]);
    // A fresh instance starts from the defaults, so a value that the load leaves out differs from
    // the one held by a.
    const clap_plugin_t* b = makePlugin();
    const clap_plugin_state_t* stateB = b->get_extension(b, CLAP_EXT_STATE);
    const clap_istream_t in = {&buffer, bufferRead};
    CHECK(stateB->load(b, &in), "state load failed");
    const clap_plugin_params_t* params = b->get_extension(b, CLAP_EXT_PARAMS);
    int wrong = 0;
    for (uint32_t i = 0; i < params->count(b); ++i) {
      // Two different starting values: if both get_value calls leave them untouched, the parameter
      // still counts as wrong.
      double va = -1, vb = -2;
      paramsA->get_value(a, i, &va);
      params->get_value(b, i, &vb);
      wrong += va != vb;
    }
    CHECK(wrong == 0, "writes of at most %zu bytes, reads of %zu: %d of 70 values restored wrong",
          limits[l][0], limits[l][1], wrong);
    double touch = 0;
    params->get_value(b, 0, &touch);
    // Guards against both instances agreeing on the default: had the events never arrived, the
    // comparison above would pass, but Touch would be 16384 and not 1.
    CHECK(touch == 1, "Touch restored as %g", touch);
    destroy((void*)b);
  }
  destroy((void*)a);
}

/* --- a careless or hostile host ----------------------------------------------------------------
 */

/* One block of raw events; returns the process status. */
static clap_process_status processRaw(const clap_plugin_t* plugin,
                                      const clap_event_header_t** events, uint32_t count,
                                      float* left, float* right) {
  CrowdList list = {events, count};
  float* channels[2] = {left, right};
  clap_audio_buffer_t output = {channels, NULL, 2, 0, 0};
  const clap_input_events_t in = {&list, crowdSize, crowdGet};
  const clap_output_events_t out = {NULL, dropEvent};
  clap_process_t process = {0, CHECK_BLOCK, NULL, NULL, &output, 0, 1, &in, &out};
  // Always one whole block at steady time 0, so left and right need CHECK_BLOCK samples. With a
  // count of 0 events may be NULL, since a plugin must ask only for indices below the size.
  return plugin->process(plugin, &process);
}

static clap_event_param_value_t paramValue(clap_id id, double value) {
  clap_event_param_value_t e;
  memset(&e, 0, sizeof e);
  e.header =
      (clap_event_header_t){sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

static clap_event_note_t noteOn(double velocity) {
  clap_event_note_t e;
  memset(&e, 0, sizeof e);
  e.header = (clap_event_header_t){sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  e.note_id = -1;
  e.key = 57;
  // Passed on unchecked, so callers can send velocities outside CLAP's 0 to 1, NaN included.
  e.velocity = velocity;
  return e;
}

static void checkCarelessHost(void) {
  const clap_plugin_t* plugin = makePlugin();
  const clap_plugin_params_t* params = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
  static float left[CHECK_BLOCK], right[CHECK_BLOCK];
  double value = 0;
  char text[64];
  clap_param_info_t info;

  /* Ids past the table: refused, and events for them ignored (ASan builds see any overrun). */
  const clap_id last = params->count(plugin);
  // Ids run from 0 to count - 1, so these are the first two past the end and the largest a clap_id
  // can hold.
  const clap_id strangers[] = {last, last + 1, 0xFFFFFFFFu};
  for (size_t i = 0; i < sizeof strangers / sizeof strangers[0]; ++i) {
    const clap_id id = strangers[i];
    CHECK(!params->get_info(plugin, id, &info) && !params->get_value(plugin, id, &value) &&
              !params->value_to_text(plugin, id, 0, text, sizeof text) &&
              !params->text_to_value(plugin, id, "1", &value),
          "parameter id %u is answered", id);
    clap_event_param_value_t e = paramValue(id, 1);
    const clap_event_header_t* events[] = {&e.header};
    CHECK(processRaw(plugin, events, 1, left, right) == CLAP_PROCESS_CONTINUE,
          "an event for id %u failed", id);
  }

  /* Values far past the range land on the nearest end; NaN has no text and changes nothing. */
  static const struct { double sent, kept; } wild[] = {{3e9, 32768}, {-3e9, 0}, {1e300, 32768}};
  for (size_t i = 0; i < sizeof wild / sizeof wild[0]; ++i) {
    clap_event_param_value_t e = paramValue(0, wild[i].sent);
    const clap_event_header_t* events[] = {&e.header};
    processRaw(plugin, events, 1, left, right);
    params->get_value(plugin, 0, &value);
    CHECK(value == wild[i].kept, "Touch sent %g holds %g, expected %g", wild[i].sent, value,
          wild[i].kept);
  }
  CHECK(!params->value_to_text(plugin, 0, NAN, text, sizeof text), "NaN has the text \"%s\"", text);

  /* Modulation, gestures and the transport as events: nothing to do, and not a line on stderr
   * (a write there blocks the audio thread). */
  clap_event_param_mod_t mod;
  memset(&mod, 0, sizeof mod);
  mod.header =
      (clap_event_header_t){sizeof mod, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
  // param_id is left at 0 by the memset, so the modulation is aimed at Touch.
  mod.note_id = mod.port_index = mod.channel = mod.key = -1;
  mod.amount = 0.5;
  clap_event_param_gesture_t begin = {
      {sizeof begin, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0}, 39};
  clap_event_param_gesture_t end = {
      {sizeof end, 5, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0}, 39};
  clap_event_transport_t transport;
  memset(&transport, 0, sizeof transport);
  transport.header =
      (clap_event_header_t){sizeof transport, 9, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  transport.tempo = 130;
  // Sorted by time, 0, 0, 5 and 9, as CLAP requires of an event list.
  const clap_event_header_t* quiet[] = {&mod.header, &begin.header, &end.header, &transport.header};
  // Sends out what stdio still holds before descriptor 2 is switched, so that earlier messages are
  // not counted as the plugin's.
  fflush(stderr);
  FILE* captured = tmpfile();
  // Keeps the real stderr open under another number. Redirecting the descriptor and not the FILE
  // also catches writes that go round stdio.
  const int saved = dup(2);
  dup2(fileno(captured), 2);
  for (int b = 0; b < 10; ++b) processRaw(plugin, quiet, 4, left, right);
  // Pushes buffered text into the temporary file before stderr is put back; done later, it would
  // reach the real stderr and miss the count.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fseek(captured, 0, SEEK_END);
  const long written = ftell(captured);
  fclose(captured);
  // Comes after stderr is restored, so the message of a failure is visible and is not itself
  // counted.
  CHECK(written == 0, "modulation, gesture and transport events wrote %ld bytes to stderr",
        written);

  /* A velocity far past 1 plays at full velocity (not as a note-off); NaN plays nothing wrong. */
  static const double velocities[] = {1e9, NAN};
  for (size_t i = 0; i < sizeof velocities / sizeof velocities[0]; ++i) {
    // A new instance for each velocity, because no note-off is sent and the first note would
    // otherwise still sound under the second.
    const clap_plugin_t* fresh = makePlugin();
    clap_event_note_t note = noteOn(velocities[i]);
    const clap_event_header_t* events[] = {&note.header};
    static float sound[8 * CHECK_BLOCK], other[CHECK_BLOCK];
    processRaw(fresh, events, 1, sound, other);
    for (int b = 1; b < 8; ++b) processRaw(fresh, NULL, 0, sound + b * CHECK_BLOCK, other);
    // Measures blocks 4 to 7, well past the start, so a short click is not enough: the note must
    // be held. Only the 1e9 note has its level checked; the NaN note is simply played through.
    const double rms = rmsOf(sound + 4 * CHECK_BLOCK, 4 * CHECK_BLOCK);
    if (i == 0) CHECK(rms > 0.01, "a note of velocity 1e9 is silent (rms %g)", rms);
    destroy((void*)fresh);
  }
  destroy((void*)plugin);
}

// Written before each alarm and read in the signal handler, so it is volatile to make the store
// really happen first.
static volatile double rateUnderTest;
static void hung(int signal) {
  (void)signal;
  fprintf(stderr, "check failed: at a rate of %g Hz the plugin hangs\n", rateUnderTest);
  // The main flow is stuck inside the plugin and cannot return, so the process ends at once,
  // without exit handlers or a count of failures.
  _exit(1);
}

/* Rates no machine runs at: activating and playing a note still ends (an alarm ends a hang). */
static void checkWildRates(void) {
  // Rates below 1, tiny ones and huge ones; 2147483648 is 2^31, one more than a signed 32-bit int
  // can hold.
  static const double rates[] = {0.3, 1, 7.9, 2147483648.0, 1e12};
  signal(SIGALRM, hung);
  for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
    rateUnderTest = rates[i];
    // Each rate gets its own 20 seconds, covering creation, two blocks and destruction; alarm(0)
    // below cancels what is left, so that a later check is not ended by it.
    alarm(20);
    const clap_plugin_t* plugin = makePluginAt(rates[i]);
    clap_event_note_t note = noteOn(1.0);
    const clap_event_header_t* events[] = {&note.header};
    static float left[CHECK_BLOCK], right[CHECK_BLOCK];
    CHECK(processRaw(plugin, events, 1, left, right) == CLAP_PROCESS_CONTINUE,
          "process failed at %g Hz", rates[i]);
    processRaw(plugin, NULL, 0, left, right);
    destroy((void*)plugin);
    alarm(0);
  }
}

/* --- presets --------------------------------------------------------------------------------- */

enum { maxPresets = 256 };
typedef struct {
  int locations, locationKind, count;
  char names[maxPresets][64], keys[maxPresets][16], families[maxPresets][64];
  // How many matching plugin ids each preset named. A correct preset has 1; 0 means none was given
  // and 2 that it was given twice.
  int pluginIds[maxPresets];
} PresetIndex;

static bool declareLocation(const clap_preset_discovery_indexer_t* indexer,
                            const clap_preset_discovery_location_t* location) {
  PresetIndex* index = (PresetIndex*)indexer->indexer_data;
  ++index->locations;
  index->locationKind = (int)location->kind;
  return true;
}
static bool declareFiletype(const clap_preset_discovery_indexer_t* indexer,
                            const clap_preset_discovery_filetype_t* filetype) {
  (void)indexer;
  (void)filetype;
  return true;
}
static bool declareSoundpack(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_soundpack_t* soundpack) {
  (void)indexer;
  (void)soundpack;
  return true;
}
static const void* indexerExtension(const clap_preset_discovery_indexer_t* indexer,
                                    const char* id) {
  (void)indexer;
  (void)id;
  return NULL;
}
static PresetIndex* receiverIndex(const clap_preset_discovery_metadata_receiver_t* r) {
  return (PresetIndex*)r->receiver_data;
}
static void receiverError(const clap_preset_discovery_metadata_receiver_t* r, int32_t e,
                          const char* m) {
  (void)r;
  (void)e;
  CHECK(0, "the preset provider reports an error: %s", m);
}
static bool beginPreset(const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                        const char* key) {
  PresetIndex* index = receiverIndex(r);
  // Returning false asks the provider to stop. An entry is opened before its details arrive, so
  // addPluginId and addFeature write to the last one, at count - 1.
  if (index->count == maxPresets) return false;
  const int i = index->count++;
  // Names longer than 63 characters and keys longer than 15 are cut to fit, and a cut key would no
  // longer load its preset.
  snprintf(index->names[i], sizeof index->names[i], "%s", name);
  snprintf(index->keys[i], sizeof index->keys[i], "%s", key ? key : "");
  index->families[i][0] = '\0';
  index->pluginIds[i] = 0;
  return true;
}
static void addPluginId(const clap_preset_discovery_metadata_receiver_t* r,
                        const clap_universal_plugin_id_t* id) {
  PresetIndex* index = receiverIndex(r);
  index->pluginIds[index->count - 1] +=
      strcmp(id->abi, "clap") == 0 && strcmp(id->id, pluginId) == 0;
}
static void addFeature(const clap_preset_discovery_metadata_receiver_t* r, const char* feature) {
  PresetIndex* index = receiverIndex(r);
  // Overwrites what was there, so with several features the last one is taken as the family. Init
  // must send none, as its family is expected to be empty.
  snprintf(index->families[index->count - 1], sizeof index->families[0], "%s", feature);
}
static void ignoreText(const clap_preset_discovery_metadata_receiver_t* r, const char* text) {
  (void)r;
  (void)text;
}
static void ignoreFlags(const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
  (void)r;
  (void)flags;
}
static void ignoreTimes(const clap_preset_discovery_metadata_receiver_t* r, clap_timestamp a,
                        clap_timestamp b) {
  (void)r;
  (void)a;
  (void)b;
}
static void ignoreInfo(const clap_preset_discovery_metadata_receiver_t* r, const char* key,
                       const char* value) {
  (void)r;
  (void)key;
  (void)value;
}

static int countPatchFiles(const char* dir) {
  DIR* d = opendir(dir);
  int n = 0;
  for (struct dirent* e; d && (e = readdir(d));) {
    const size_t len = strlen(e->d_name);
    // The suffix ".vpatch" has 7 characters, so the length must be greater: this keeps the
    // subtraction inside the name and leaves out a file called just ".vpatch".
    n += len > 7 && strcmp(e->d_name + len - 7, ".vpatch") == 0;
  }
  if (d) closedir(d);
  // A directory that cannot be opened gives 0, which the caller treats as a failure through its
  // patches > 0 test.
  return n;
}

/* The factory patches through preset discovery, under both of its ids: Init first, then every
 * patch, each family in one run; then loaded through preset load. */
static void checkPresets(const clap_plugin_entry_t* entry, const char* patchDir) {
  const clap_preset_discovery_factory_t* compat =
      entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT);
  const clap_preset_discovery_factory_t* presets =
      entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
  CHECK(presets && compat == presets, "no preset-discovery factory under both ids");
  if (!presets) return;
  CHECK(presets->count(presets) == 1, "%u preset providers", presets->count(presets));
  const clap_preset_discovery_provider_descriptor_t* d = presets->get_descriptor(presets, 0);
  static PresetIndex index;
  const clap_preset_discovery_indexer_t indexer = {
      CLAP_VERSION_INIT, "vorn test indexer", "vorn",          "", "1", &index, declareFiletype,
      declareLocation,   declareSoundpack,    indexerExtension};
  // The indexer is only borrowed by the provider, so both it and index must live until the
  // provider is destroyed. Calling init is what makes the provider declare its location.
  const clap_preset_discovery_provider_t* provider = presets->create(presets, &indexer, d->id);
  CHECK(provider && provider->init(provider), "the preset provider does not start");
  if (!provider) return;
  CHECK(index.locations == 1 && index.locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
        "%d preset locations declared (kind %d), expected one inside the plugin", index.locations,
        index.locationKind);
  const clap_preset_discovery_metadata_receiver_t receiver = {
      &index,     receiverError, beginPreset, addPluginId, ignoreText, ignoreFlags,
      ignoreText, ignoreText,    ignoreTimes, addFeature,  ignoreInfo};
  // The location is NULL because presets inside the plugin have no path. The callbacks have filled
  // index by the time this returns, so the provider can be destroyed right after.
  CHECK(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, NULL, &receiver),
        "no preset metadata");
  provider->destroy(provider);

  const int patches = countPatchFiles(patchDir);
  // The one extra preset is Init, which has no patch file.
  CHECK(patches > 0 && index.count == patches + 1, "%d presets for Init and %d factory patches",
        index.count, patches);
  CHECK(index.count > 0 && strcmp(index.names[0], "Init") == 0 && index.families[0][0] == '\0',
        "the first preset is \"%s\" (family \"%s\"), expected Init in none", index.names[0],
        index.families[0]);
  int acidBass = -1;
  for (int i = 1; i < index.count; ++i) {
    CHECK(index.pluginIds[i] == 1 && index.families[i][0],
          "preset %s has no plugin id or no family", index.names[i]);
    // Found by name, so adding or reordering patches does not disturb the load test, which uses
    // the key stored at the same index.
    if (strcmp(index.names[i], "Acid Bass") == 0) acidBass = i;
    /* A family seen before must be the one just before: each family is one run. */
    for (int j = 1; j + 1 < i; ++j)
      if (strcmp(index.families[j], index.families[i]) == 0 &&
          strcmp(index.families[i - 1], index.families[i]) != 0)
        CHECK(0, "family %s is split: %s comes after %s", index.families[i], index.names[i],
              index.names[i - 1]);
  }
  CHECK(acidBass > 0 && strcmp(index.families[acidBass], "Bass") == 0,
        "no Acid Bass preset in the Bass family");
  if (acidBass < 0) return;

  const clap_plugin_t* plugin = makePlugin();
  const clap_plugin_preset_load_t* load = plugin->get_extension(plugin, CLAP_EXT_PRESET_LOAD);
  CHECK(load && load == plugin->get_extension(plugin, CLAP_EXT_PRESET_LOAD_COMPAT),
        "no preset-load extension");
  if (!load) return;
  const clap_plugin_params_t* params = plugin->get_extension(plugin, CLAP_EXT_PARAMS);
  /* patches/acid-bass.vpatch: Osc1Mode 20, Filter1Emph 28000. */
  double mode = -1, emphasis = -1;
  // Loads by the very key that discovery gave out, which ties the two interfaces together; the
  // host must also have been told of the load exactly once.
  CHECK(load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, NULL,
                            index.keys[acidBass]) &&
            presetsLoaded == 1,
        "Acid Bass does not load");
  params->get_value(plugin, 1, &mode);
  params->get_value(plugin, 40, &emphasis);
  CHECK(mode == 20 && emphasis == 28000, "Acid Bass loads Osc1Mode %g, Filter1Emph %g", mode,
        emphasis);
  /* Init brings every default back. */
  CHECK(load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, NULL, index.keys[0]),
        "Init does not load");
  for (uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info_t info;
    double value = -1;
    params->get_info(plugin, i, &info);
    params->get_value(plugin, info.id, &value);
    CHECK(value == info.default_value, "after Init, %s is %g, not its default %g", info.name, value,
          info.default_value);
  }
  // Keys that must be refused whole: "999" lies past the at most 256 presets indexed, and "1x"
  // would pass a number parser that stops at the first letter.
  static const char* const badKeys[] = {"999", "", "1x", "-1"};
  for (size_t k = 0; k < sizeof badKeys / sizeof badKeys[0]; ++k) {
    const int errors = presetErrors;
    CHECK(!load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, NULL, badKeys[k]) &&
              presetErrors == errors + 1,
          "the load key \"%s\" did not fail with an error", badKeys[k]);
  }
  destroy((void*)plugin);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vorn_clap_host PATH/vorn.clap PATCH_DIR\n");
    return 2;
  }
  pinToOneProcessor();
  // Kept mapped after dlclose: the libraries the editor brings (Cairo, pixman) make their
  // one-time tables as they load, and once unloaded a leak checker sees them as lost.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  // CLAP fixes the name of this symbol. The entry's init must succeed before any factory is asked
  // for, and it gets the path of the library as the host loaded it.
  const clap_plugin_entry_t* entry = (const clap_plugin_entry_t*)dlsym(library, "clap_entry");
  CHECK(entry && entry->init(argv[1]), "no clap_entry or its init failed");
  // CHECK itself does not stop the run, and going on without an entry would call through a null
  // pointer. The same holds for the factory below.
  if (checkFailures) return 1;
  factory = entry->get_factory(CLAP_PLUGIN_FACTORY_ID);
  CHECK(factory && factory->get_plugin_count(factory) == 1, "no factory with one plugin");
  if (checkFailures) return 1;
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  pluginId = d->id;
  CHECK(strcmp(d->id, "com.kelvarosk.vorn") == 0 && strcmp(d->name, "vorn") == 0,
        "descriptor %s / %s", d->id, d->name);
  /* The version hosts show: the project's ("0.4" as "0.4.0"). */
  const size_t versionLength = strlen(VORN_PROJECT_VERSION);
  // After the project's version the text must end or go on with a dot: with "0.4", "0.4" and
  // "0.4.0" pass while "0.41" does not.
  CHECK(d->version && strncmp(d->version, VORN_PROJECT_VERSION, versionLength) == 0 &&
            (d->version[versionLength] == '\0' || d->version[versionLength] == '.'),
        "the descriptor's version is \"%s\", expected %s", d->version ? d->version : "(null)",
        VORN_PROJECT_VERSION);
  int instrument = 0;
  // The feature list ends with a null pointer, and instrument may stand anywhere in it.
  for (const char* const* f = d->features; f && *f; ++f)
    instrument |= strcmp(*f, CLAP_PLUGIN_FEATURE_INSTRUMENT) == 0;
  CHECK(instrument, "the descriptor does not say instrument");

  const clap_plugin_t* plugin = makePlugin();
  checkPorts(plugin);
  const int filterMode = checkParams(plugin);
  checkTexts(plugin);
  destroy((void*)plugin);
  checkState();
  checkCrowdedBlock();
  checkPresets(entry, argv[2]);
  checkCarelessHost();
  checkWildRates();

  // Lets the shared checks make, play and end their own instances, so the library has to stay
  // initialised until they are done.
  CheckSynth synth = {create, destroy, render, NULL, filterMode};
  runSoundChecks(&synth);
  // The last call into the plugin: by CLAP's rules it comes after every instance is destroyed and
  // before the library is closed.
  entry->deinit();
  dlclose(library);
  if (checkFailures) {
    fprintf(stderr, "%d checks failed\n", checkFailures);
    // Exit code 1 means failed checks or a library that could not be used, 2 a wrong command line,
    // and 0 that every check passed.
    return 1;
  }
  printf("CLAP host: all checks passed\n");
  return 0;
}
