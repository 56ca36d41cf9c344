// An LV2 host through lilv: finds vorn in LV2_PATH (the installed layout), instantiates it with
// the urid:map and options features, plays the shared sound checks through MIDI events in an
// atom sequence and parameter changes on the control ports (split at their frames, as LV2 hosts
// do), saves and restores its state through lilv, and reads the presets with their banks.
// Usage: LV2_PATH=.../lv2 vorn_lv2_host PATCHES_DIR (the factory library's .vpatch files)
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sound_checks.h"

namespace {

// Names the plugin in its LV2 data: main finds the plugin by it, and the error messages quote it.
constexpr const char* pluginUri = "urn:kelvarosk:vorn";

// Ids count up from 1, because 0 is no valid URID in LV2. emplace leaves a known entry alone, so a
// URI keeps its first id: after two URIs, asking for the first again offers 3 but returns 1. All
// instances share this one table, so an id saved in a state means the same when another instance
// restores it.
std::map<std::string, LV2_URID> uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  const auto [it, added] = uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
  return it->second;
}
LV2_URID_Map uridMap{nullptr, mapUri};

// Both are set once in main, before the first create. The world owns the plugin, so neither may be
// used after lilv_world_free.
LilvWorld* world;
const LilvPlugin* plugin;

// The plugin holds addresses inside this struct (each control value and the event buffer), so
// after create an Instance must stay where it is and controls must not be resized.
struct Instance {
  LilvInstance* lv2 = nullptr;
  std::vector<float> controls;  // one value per port (audio and atom ports unused)
  std::vector<int> paramPort;   // global parameter index -> port index
  // LV2 atoms need 64-bit alignment. render rewrites the buffer for every run.
  alignas(8) std::uint8_t events[8192];
  std::vector<float> left, right;
};

// The options passed to the plugin point at these fields instead of copying them, so a Context has
// to outlive the instances made from it.
struct Context {
  int32_t maxBlock = CHECK_BLOCK, nominalBlock = CHECK_BLOCK;
  float rate = CHECK_RATE;
};

// The feature and option arrays are static so that they still exist once create has returned. All
// instances share them, and each call points the options at its own Context.
void* create(void* context) {
  auto* c = static_cast<Context*>(context);
  const LV2_URID intType = mapUri(nullptr, LV2_ATOM__Int),
                 floatType = mapUri(nullptr, LV2_ATOM__Float);
  static LV2_Options_Option options[4];
  options[0] = {LV2_OPTIONS_INSTANCE, 0,       mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
                sizeof(int32_t),      intType, &c->maxBlock};
  options[1] = {LV2_OPTIONS_INSTANCE, 0,       mapUri(nullptr, LV2_BUF_SIZE__nominalBlockLength),
                sizeof(int32_t),      intType, &c->nominalBlock};
  options[2] = {LV2_OPTIONS_INSTANCE, 0,         mapUri(nullptr, LV2_PARAMETERS__sampleRate),
                sizeof(float),        floatType, &c->rate};
  // An entry with key 0 and a null value ends the list.
  options[3] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  static LV2_Feature mapFeature{LV2_URID__map, &uridMap};
  static LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
  static const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};

  auto* in = new Instance;
  in->lv2 = lilv_plugin_instantiate(plugin, CHECK_RATE, features);
  // Exits here, since the callers use the instance without testing it for null.
  if (!in->lv2) {
    std::fprintf(stderr, "lilv could not instantiate %s\n", pluginUri);
    std::exit(1);
  }
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  // Gets its final size before any port is connected, as a later reallocation would leave the
  // plugin with dangling addresses.
  in->controls.assign(ports, 0.0f);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
  int audio = 0;
  // The control ports get their parameter indices by order of appearance: if ports 0 to 2 were
  // audio and atom, port 3 would be parameter 0. Each starts at the default from the plugin's
  // data.
  for (uint32_t p = 0; p < ports; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    if (lilv_port_is_a(plugin, port, control)) {
      in->controls[p] = defaults[p];
      in->paramPort.push_back(static_cast<int>(p));
      lilv_instance_connect_port(in->lv2, p, &in->controls[p]);
    } else if (lilv_port_is_a(plugin, port, atom)) {
      lilv_instance_connect_port(in->lv2, p, in->events);
    } else {
      // Audio ports are only counted here; render connects them, because their addresses change
      // with every piece.
      ++audio;
    }
  }
  lilv_node_free(control);
  lilv_node_free(atom);
  CHECK(audio == 2 && in->paramPort.size() == 73, "%d audio ports, %zu controls", audio,
        in->paramPort.size());
  lilv_instance_activate(in->lv2);
  return in;
}

void destroy(void* instance) {
  auto* in = static_cast<Instance*>(instance);
  // Undoes create in reverse order. The Instance goes last because the plugin's ports point into
  // it.
  lilv_instance_deactivate(in->lv2);
  lilv_instance_free(in->lv2);
  delete in;
}

// One run() per piece between parameter changes and block edges; MIDI at its frame inside it.
void render(void* instance, const CheckEvent* events, int count, int frames, float* left,
            float* right) {
  auto* in = static_cast<Instance*>(instance);
  const LV2_URID sequence = mapUri(nullptr, LV2_ATOM__Sequence);
  const LV2_URID midi = mapUri(nullptr, LV2_MIDI__MidiEvent);
  // The next event not yet delivered. It only moves forward, so the events must be sorted by
  // frame.
  int next = 0;
  for (int done = 0; done < frames;) {
    int n = std::min(frames - done, static_cast<int>(CHECK_BLOCK));
    // Writing the connected float is all it takes to change a parameter; the plugin reads it in
    // the next run.
    while (next < count && events[next].kind == EVENT_PARAM && events[next].frame <= done) {
      in->controls[static_cast<std::size_t>(
          in->paramPort[static_cast<std::size_t>(events[next].param)])] =
          static_cast<float>(events[next].value);
      ++next;
    }
    // Ends the piece where the next parameter change is due. With a change at frame 3000, the
    // piece from 2560 shrinks from 512 to 440 frames and the next one starts at 3000.
    for (int e = next; e < count; ++e)
      if (events[e].kind == EVENT_PARAM && events[e].frame < done + n) {
        // At least one frame, or done would stand still when the change waits behind a MIDI event
        // of the same frame.
        n = std::max(events[e].frame - done, 1);
        break;
      }
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(in->events);
    seq->atom.type = sequence;
    // A size of just the body header means an empty sequence; each append below adds to it.
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    // Unit 0 makes the time stamps audio frames.
    seq->body.unit = 0;
    seq->body.pad = 0;
    while (next < count && events[next].kind == EVENT_MIDI && events[next].frame < done + n) {
      // The MIDI bytes must directly follow the event header, because the append copies them from
      // there.
      struct {
        LV2_Atom_Event event;
        std::uint8_t bytes[3];
      } e{};
      // Counted from the start of this piece: a note at frame 1333 in the piece from 1024 gets
      // 309.
      e.event.time.frames = events[next].frame - done;
      e.event.body.size = 3;
      e.event.body.type = midi;
      std::memcpy(e.bytes, events[next].midi, 3);
      // The capacity leaves out the atom's own header, which atom.size does not count either. A
      // three-byte message takes 24 bytes: 16 of header and 3 of data, padded to a multiple of 8.
      lv2_atom_sequence_append_event(seq, sizeof in->events - sizeof(LV2_Atom), &e.event);
      ++next;
    }
    // Reconnected for every piece, so the plugin writes straight to its place in the caller's
    // buffers.
    lilv_instance_connect_port(in->lv2, 0, left + done);
    lilv_instance_connect_port(in->lv2, 1, right + done);
    lilv_instance_run(in->lv2, static_cast<uint32_t>(n));
    done += n;
  }
}

// --- state -------------------------------------------------------------------------------------

const void* portValue(const char* symbol, void* data, uint32_t* size, uint32_t* type) {
  // lilv calls this for the port values while it saves a state. The result points into the
  // instance's controls, so the instance must still be alive.
  auto* in = static_cast<Instance*>(data);
  const LilvNode* name = lilv_new_string(world, symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
  lilv_node_free(const_cast<LilvNode*>(name));
  *size = sizeof(float);
  *type = mapUri(nullptr, LV2_ATOM__Float);
  return &in->controls[lilv_port_get_index(plugin, port)];
}

// The counterpart of portValue, called by lilv during a restore; the plugin sees the value at its
// next run.
void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
  auto* in = static_cast<Instance*>(data);
  CHECK(size == sizeof(float) && type == mapUri(nullptr, LV2_ATOM__Float), "%s: not a float",
        symbol);
  const LilvNode* name = lilv_new_string(world, symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
  lilv_node_free(const_cast<LilvNode*>(name));
  std::memcpy(&in->controls[lilv_port_get_index(plugin, port)], value, sizeof(float));
}

// Values set on one instance come back on another, and both then play the same samples.
void checkState(Context& context) {
  auto* a = static_cast<Instance*>(create(&context));
  const CheckEvent changes[] = {paramEvent(0, 0, 30000), paramEvent(0, 39, 9000),
                                paramEvent(0, 46, 2), paramEvent(0, 62, 100)};
  // A short render is enough: it carries the four changes into the control ports before the state
  // is taken.
  std::vector<float> l(256), r(256);
  render(a, changes, 4, 256, l.data(), r.data());
  LilvState* state = lilv_state_new_from_instance(plugin, a->lv2, &uridMap, nullptr, nullptr,
                                                  nullptr, nullptr, portValue, a, 0, nullptr);
  CHECK(state != nullptr, "lilv could not save the state");
  if (!state) return;
  auto* b = static_cast<Instance*>(create(&context));
  lilv_state_restore(state, b->lv2, setPortValue, b, 0, nullptr);
  for (const CheckEvent& change : changes) {
    // Exact comparison works because the values are small whole numbers, which a float holds
    // exactly.
    const float restored =
        b->controls[static_cast<std::size_t>(b->paramPort[static_cast<std::size_t>(change.param)])];
    CHECK(restored == static_cast<float>(change.value), "parameter %d restored as %g", change.param,
          restored);
  }
  // The restored instance plays as one that was given the same values directly.
  auto* c = static_cast<Instance*>(create(&context));
  const CheckEvent note = midiEvent(0, 0x90, 62, 110);
  // The changes stand before the note, so render applies all four before the first run, as they
  // are in the restored instance.
  const CheckEvent direct[] = {changes[0], changes[1], changes[2], changes[3], note};
  std::vector<float> lb(8192), rb(8192), lc(8192), rc(8192);
  render(b, &note, 1, 8192, lb.data(), rb.data());
  render(c, direct, 5, 8192, lc.data(), rc.data());
  // Sample-exact equality relies on main having pinned the process to one processor.
  CHECK(lb == lc, "the restored instance sounds different");
  CHECK(rmsOf(lb.data(), 8192) > 0.01, "the restored instance is silent");
  destroy(c);
  lilv_state_free(state);
  destroy(a);
  destroy(b);
}

// --- presets --------------------------------------------------------------------------------

// The family of each factory patch, by name, from the library's files ("name X", "family Y").
std::map<std::string, std::string> familiesOf(const char* patchesDir) {
  std::map<std::string, std::string> families;
  for (const auto& entry : std::filesystem::directory_iterator(patchesDir)) {
    if (entry.path().extension() != ".vpatch") continue;
    std::ifstream file(entry.path());
    std::string line, name, family;
    while (std::getline(file, line)) {
      // rfind from position 0 is a prefix test, and 5 is the length of "name ": the line "name
      // Init" gives "Init".
      if (line.rfind("name ", 0) == 0) name = line.substr(5);
      if (line.rfind("family ", 0) == 0) family = line.substr(7);
    }
    families[name] = family;
  }
  return families;
}

// The first value of subject's property as a string ("" when it has none).
std::string valueOf(const LilvNode* subject, const char* property) {
  LilvNode* p = lilv_new_uri(world, property);
  LilvNode* value = lilv_world_get(world, subject, p, nullptr);
  // Copies the text, since the node that holds it is freed next.
  const std::string text = value ? lilv_node_as_string(value) : "";
  lilv_node_free(value);
  lilv_node_free(p);
  return text;
}

// Hosts list the presets by bank: Init in none, every factory patch in the bank labelled with
// its family, and one bank for each family (the same URI for all its presets).
void checkPresetBanks(const char* patchesDir) {
  const std::map<std::string, std::string> families = familiesOf(patchesDir);
  constexpr const char* label = "http://www.w3.org/2000/01/rdf-schema#label";
  constexpr const char* bankOf = "http://lv2plug.in/ns/ext/presets#bank";
  LilvNode* presetClass = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  // The bank of the first preset met in each family.
  std::map<std::string, std::string> bankOfFamily;
  std::size_t seen = 0;
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    const std::string name = valueOf(preset, label), bank = valueOf(preset, bankOf);
    // Counted before Init is skipped, which is why the total below expects one more than the
    // patches.
    ++seen;
    if (name == "Init") {
      CHECK(bank.empty(), "Init is in bank %s", bank.c_str());
      continue;
    }
    const auto family = families.find(name);
    CHECK(family != families.end(), "preset \"%s\" is no factory patch", name.c_str());
    if (family == families.end()) continue;
    LilvNode* bankNode = lilv_new_uri(world, bank.c_str());
    const std::string bankLabel = bank.empty() ? "" : valueOf(bankNode, label);
    lilv_node_free(bankNode);
    CHECK(bankLabel == family->second, "preset %s is in bank \"%s\" (%s), its family is %s",
          name.c_str(), bankLabel.c_str(), bank.c_str(), family->second.c_str());
    // emplace keeps the first bank: if a family's first preset is in bank A and a later one in B,
    // known still holds A and the check fails.
    const auto [known, added] = bankOfFamily.emplace(family->second, bank);
    CHECK(known->second == bank, "family %s is in two banks, %s and %s", family->second.c_str(),
          known->second.c_str(), bank.c_str());
  }
  // The lookup above catches presets without a patch; this count catches patches without a preset.
  CHECK(seen == families.size() + 1, "%zu presets for Init and %zu factory patches", seen,
        families.size());
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn_lv2_host PATCHES_DIR\n");
    return 2;
  }
  // Comes before the plugin is loaded, so that threads it starts inherit the single processor.
  pinToOneProcessor();
  world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* uri = lilv_new_uri(world, pluginUri);
  plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  if (!plugin) {
    std::fprintf(stderr, "%s is not in LV2_PATH\n", pluginUri);
    return 1;
  }
  LilvNode* instrument = lilv_new_uri(world, LV2_CORE__InstrumentPlugin);
  LilvNode* type = lilv_new_uri(world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNodes* types = lilv_plugin_get_value(plugin, type);
  CHECK(lilv_nodes_contains(types, instrument), "not an instrument plugin");
  lilv_nodes_free(types);
  lilv_node_free(type);
  lilv_node_free(instrument);
  // A maintainer to write to, as LV2's lint tools want.
  LilvNode* email = lilv_plugin_get_author_email(plugin);  // a copy of the caller's to free
  CHECK(email && std::strcmp(lilv_node_as_uri(email), "mailto:vorn@kelvarosk.org") == 0,
        "the maintainer's e-mail address is %s", email ? lilv_node_as_uri(email) : "missing");
  lilv_node_free(email);
  checkPresetBanks(argv[1]);
  Context context;
  checkState(context);
  CheckSynth synth{create, destroy, render, &context, 46};
  runSoundChecks(&synth);
  lilv_world_free(world);
  // CHECK only counts failures and carries on, so the exit code is decided here.
  if (checkFailures) {
    std::fprintf(stderr, "%d checks failed\n", checkFailures);
    return 1;
  }
  std::printf("LV2 host: all checks passed\n");
  return 0;
}
