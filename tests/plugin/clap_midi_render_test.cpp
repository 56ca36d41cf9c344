// One MIDI file through `vorn render` and through the CLAP plugin, as a host plays it: blocks of
// 256 frames, every message at its frame, the same patch; dry, and with both effects' sends
// full (the file's controllers for the command, the plugin's controls). The two renders must be
// the same samples: the command and the plugins play MIDI through one live path, and add the
// same effects.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/plugin-factory.h"
#include "session/patch_library.h"
#include "tests/cli/midi/midi_bytes.h"

namespace vorn {
namespace {

using namespace vorn::test;

constexpr int rate = 44100;
constexpr int block = 256;
constexpr int division = 480;  // ticks per quarter, at the default 120 bpm: 1/960 s a tick
constexpr char patchName[] = "Glass Pad";

struct Message {
  std::uint32_t tick;
  std::vector<std::uint8_t> bytes;
};

// Notes at three velocities on ticks off every grid, the bend range set to 7 semitones and a
// bend swept under a held note, the mod wheel, the pedal holding two notes past their note
// offs, a chord cut by all-notes-off, and a second later the volume (the file's last event).
std::vector<Message> performance() {
  return {
      {0, {0xB0, 101, 0}},    {0, {0xB0, 100, 0}},     {0, {0xB0, 6, 7}},
      {0, {0xB0, 38, 0}},     {13, {0x90, 60, 127}},   {517, {0x90, 64, 64}},
      {1031, {0x90, 67, 16}}, {1400, {0xE0, 0, 80}},   {1601, {0xE0, 0x55, 100}},
      {1777, {0xE0, 0, 127}}, {1903, {0x80, 60, 0}},   {1903, {0x80, 64, 0}},
      {1950, {0xE0, 0, 64}},  {2003, {0xB0, 1, 90}},   {2200, {0x80, 67, 0}},
      {2400, {0xB0, 1, 0}},   {2411, {0xB0, 64, 127}}, {2437, {0x90, 72, 100}},
      {2501, {0x90, 76, 90}}, {2600, {0x80, 72, 0}},   {2650, {0x80, 76, 0}},
      {3333, {0xB0, 64, 0}},  {3500, {0x90, 48, 70}},  {3500, {0x90, 55, 110}},
      {3521, {0x90, 59, 40}}, {4200, {0xB0, 123, 0}},  {5160, {0xB0, 7, 127}},
  };
}

Bytes midiFile(const std::vector<Message>& messages) {
  Bytes body;
  std::uint32_t now = 0;
  for (const Message& m : messages) {
    Bytes e = vlq(m.tick - now);
    e.insert(e.end(), m.bytes.begin(), m.bytes.end());
    append(body, e);
    now = m.tick;
  }
  return concat({header(0, 1, division), track(body)});
}

// The sample nearest to a tick at 120 bpm: tick x 44100 / 960, rounded.
std::uint32_t frameOf(std::uint32_t tick) {
  return static_cast<std::uint32_t>((2ull * tick * rate + 960) / (2 * 960));
}

struct Stereo {
  std::vector<float> left, right;
};

Stereo readWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Stereo out;
  if (file == nullptr || info.channels != 2) return out;
  std::vector<float> frames(static_cast<std::size_t>(info.frames * 2));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  for (std::size_t i = 0; i < frames.size(); i += 2) {
    out.left.push_back(frames[i]);
    out.right.push_back(frames[i + 1]);
  }
  return out;
}

// --- a small CLAP host --------------------------------------------------------------------

struct Events {
  std::vector<clap_event_midi_t> midi;
  std::vector<clap_event_param_value_t> params;
};

std::uint32_t listSize(const clap_input_events_t* list) {
  const auto* e = static_cast<const Events*>(list->ctx);
  return static_cast<std::uint32_t>(e->midi.size() + e->params.size());
}
const clap_event_header_t* listGet(const clap_input_events_t* list, std::uint32_t index) {
  const auto* e = static_cast<const Events*>(list->ctx);
  if (index < e->params.size()) return &e->params[index].header;
  return &e->midi[index - e->params.size()].header;
}
bool dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }
const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void noRequest(const clap_host_t*) {}

const clap_host_t host = {CLAP_VERSION_INIT, nullptr,   "vorn test host", "vorn",   "", "1",
                          noExtension,       noRequest, noRequest,        noRequest};

clap_event_midi_t midiEvent(std::uint32_t frame, const std::vector<std::uint8_t>& bytes) {
  clap_event_midi_t e{};
  e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = 0;
  for (std::size_t i = 0; i < 3 && i < bytes.size(); ++i) e.data[i] = bytes[i];
  return e;
}

clap_event_param_value_t paramEvent(clap_id id, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  e.note_id = -1;
  e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

// Renders frames frames of the performance through the plugin, the patch and the controls
// (id, value) set before activation.
Stereo renderPlugin(const std::string& path, const std::vector<Message>& messages,
                    std::size_t frames, const std::vector<std::pair<clap_id, double>>& controls) {
  Stereo out;
  void* library =
      dlopen(path.c_str(),
             RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // kept mapped: see tests/plugin/clap_host.c
  if (library == nullptr) {
    ADD_FAILURE() << dlerror();
    return out;
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  EXPECT_TRUE(entry && entry->init(path.c_str()));
  const auto* factory =
      static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_t* plugin =
      factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
  EXPECT_TRUE(plugin && plugin->init(plugin));
  const Patch* patch = findPatch(patchName);
  EXPECT_NE(patch, nullptr);
  Events events;
  const clap_input_events_t in = {&events, listSize, listGet};
  const clap_output_events_t dropped = {nullptr, dropEvent};
  for (std::size_t g = 0; patch && g < patch->values.size(); ++g)
    events.params.push_back(paramEvent(static_cast<clap_id>(g), patch->values[g]));
  for (const auto& [id, value] : controls) events.params.push_back(paramEvent(id, value));
  const auto* params =
      static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  params->flush(plugin, &in, &dropped);
  events.params.clear();
  EXPECT_TRUE(plugin->activate(plugin, rate, 1, block) && plugin->start_processing(plugin));

  out.left.resize(frames);
  out.right.resize(frames);
  std::size_t next = 0;
  for (std::size_t done = 0; done < frames; done += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - done));
    events.midi.clear();
    while (next < messages.size() && frameOf(messages[next].tick) < done + n) {
      events.midi.push_back(midiEvent(
          frameOf(messages[next].tick) - static_cast<std::uint32_t>(done), messages[next].bytes));
      ++next;
    }
    float* channels[2] = {out.left.data() + done, out.right.data() + done};
    clap_audio_buffer_t output = {channels, nullptr, 2, 0, 0};
    clap_process_t process = {
        static_cast<std::int64_t>(done), n, nullptr, nullptr, &output, 0, 1, &in, &dropped};
    EXPECT_EQ(plugin->process(plugin, &process), CLAP_PROCESS_CONTINUE);
  }
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();
  dlclose(library);
  return out;
}

TEST(ClapMidiRender, TheCommandAndThePluginPlayAMidiFileToTheSameSamples) {
  // One processor, as the command's render threads have: neither machine starts a wave worker
  // whose timing would decide when a new table arrives.
  cpu_set_t one;
  CPU_ZERO(&one);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  // Dry, and with both sends full: the file's CC91 and CC93 for the command, the Reverb and
  // Chorus controls (ids 71, 72) for the plugin, the same effects after the same dry samples.
  struct Case {
    const char* what;
    std::vector<Message> sends;
    const char* effects;
    std::vector<std::pair<clap_id, double>> controls;
  };
  const Case cases[] = {
      {"dry", {}, "off", {}},
      {"both sends full",
       {{0, {0xB0, 91, 127}}, {0, {0xB0, 93, 127}}},
       "on",
       {{71, 100}, {72, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorn-clap-midi-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<Message> messages = c.sends;
    for (const Message& m : performance()) messages.push_back(m);
    const Bytes file = midiFile(messages);
    const std::string midi = (folder / "play.mid").string();
    const std::string wav = (folder / "play.wav").string();
    std::ofstream(midi, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const std::string command = std::string(VORN_CLI) + " render '" + midi + "' -o '" + wav +
                                "' --patch '" + patchName + "' --gain 0 --threads 1 --effects " +
                                c.effects + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Stereo cli = readWav(wav);
    std::filesystem::remove_all(folder);
    ASSERT_GT(cli.left.size(), static_cast<std::size_t>(frameOf(4200)));

    const Stereo plugin =
        renderPlugin(VORN_PLUGIN_DIR "/clap/vorn.clap", messages, cli.left.size(), c.controls);
    ASSERT_EQ(plugin.left.size(), cli.left.size());
    std::size_t firstDifference = cli.left.size();
    for (std::size_t i = 0; i < cli.left.size() && firstDifference == cli.left.size(); ++i)
      if (cli.left[i] != plugin.left[i] || cli.right[i] != plugin.right[i]) firstDifference = i;
    EXPECT_EQ(firstDifference, cli.left.size()) << "the renders part at frame " << firstDifference;
    // A render of silence would pass the comparison: the notes must sound; and only the
    // effects make the two sides differ.
    float peak = 0.0f;
    bool sidesDiffer = false;
    for (std::size_t i = 0; i < cli.left.size(); ++i) {
      peak = std::max(peak, std::fabs(cli.left[i]));
      sidesDiffer = sidesDiffer || cli.left[i] != cli.right[i];
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(sidesDiffer, c.controls.size() > 0);
  }
}

}  // namespace
}  // namespace vorn
