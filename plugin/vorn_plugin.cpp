// The vorn instrument for every format DPF builds (LV2, CLAP, VST3, JACK): thin glue around one
// live session. Parameters are the machine's global parameters, declared from its own
// description record; MIDI events split the host's block so that each sounds at its frame.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "DistrhoPlugin.hpp"
#include "output_meter.h"
#include "plugin_parameters.h"
#include "session/live_session.h"
#include "session/mixer.h"
#include "session/parameter_words.h"
#include "session/patch_library.h"
#include "session/send_effects.h"

START_NAMESPACE_DISTRHO

namespace {

// Parameters with at most this many values are choices (LFO waves, filter mode): hosts list
// their words. Longer ranges are sliders whose texts come from getParameterText.
constexpr int maxChoices = 3;
// DPF's wrappers hand the plugin at most this many events a block.
constexpr uint32_t maxEvents = 512;

const vorn::ParameterLayout& layout() { return vorn::ParameterLayout::linked(); }

// The first of the plugin's own parameters after the machine's (plugin_parameters.h): how much a
// note's velocity sets its level, in percent.
uint32_t velocityIndex() { return static_cast<uint32_t>(layout().globals().size()); }
// Then the two sends, in percent of the machine's output: into a reverb and into a chorus whose
// stereo returns join the dry signal. Both off at first, which leaves the output the machine's
// own samples on both sides.
enum Send : uint32_t { reverbSend, chorusSend, sendCount };
uint32_t sendIndex(Send send) { return velocityIndex() + 1 + send; }

// The section's port group id (its place in the section list), or none.
uint32_t groupOf(std::string_view section) {
  const auto sections = vorn::parameterSections();
  const auto found = std::find(sections.begin(), sections.end(), section);
  return found == sections.end() ? kPortGroupNone : static_cast<uint32_t>(found - sections.begin());
}

// "Oscillator 1" -> "oscillator_1": the group's symbol in LV2's alphabet.
String symbolOf(std::string_view words) {
  std::string symbol;
  for (const char c : words)
    symbol += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return String(symbol.c_str());
}

// A host's value (a float, possibly out of range) as the parameter's raw value.
int rawValueOf(const vorn::ParameterSlot& slot, double value) {
  return static_cast<int>(
      std::lround(std::clamp(value, double(slot.info->minValue), double(slot.info->maxValue))));
}

}  // namespace

// The output meter is for the editor, which reaches the plugin object directly where the format
// lets it (DistrhoPluginInfo.h).
class VornPlugin : public Plugin, public vorn::OutputMeter {
 public:
  VornPlugin()
      : Plugin(vorn::pluginParameterCount(),
               static_cast<uint32_t>(vorn::factoryPatches().size()) + 1, 0),
        session_(std::make_unique<vorn::LiveSession>(layout(), sampleRateOf(getSampleRate()))) {
    makeEffects(getSampleRate());
  }
  ~VornPlugin() override { reportNotesHeard(); }

 protected:
  const char* getLabel() const override { return "vorn"; }
  const char* getDescription() const override {
    return "Polyphonic subtractive synthesizer: two spectral wave-table oscillators with a "
           "detunable double, noise, a multimode filter, six envelopes, glide and three LFOs, "
           "20 voices.";
  }
  const char* getMaker() const override { return "Kelvarosk"; }
  const char* getHomePage() const override { return "https://github.com/kelvarosk/vorn"; }
  const char* getLicense() const override { return "ISC"; }
  // The project's one version (CMake's), as every format reports it.
  uint32_t getVersion() const override {
    return d_version(VORN_VERSION_MAJOR, VORN_VERSION_MINOR, VORN_VERSION_PATCH);
  }
  int64_t getUniqueId() const override { return d_cconst('V', 'o', 'r', 'n'); }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    // The machine is mono; both channels carry it.
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  // One parameter per global parameter of the machine, in its table order. The symbol (what
  // LV2 sessions and saved states name it by) stays the machine's own name; hosts show the
  // title in words, filed under its section.
  void initParameter(uint32_t index, Parameter& parameter) override {
    if (index >= velocityIndex()) return initPluginParameter(index - velocityIndex(), parameter);
    const vorn::ParameterSlot& slot = layout().globals()[index];
    const CMachineParameter& info = *slot.info;
    const vorn::ParameterTitle* title = vorn::parameterTitle(slot.name());
    parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
    parameter.name = title ? String(std::string(title->title).c_str()) : String(info.name);
    parameter.shortName = info.name;
    parameter.symbol = info.name;
    parameter.groupId = title ? groupOf(title->section) : kPortGroupNone;
    parameter.ranges.min = static_cast<float>(info.minValue);
    parameter.ranges.max = static_cast<float>(info.maxValue);
    parameter.ranges.def = static_cast<float>(info.defaultValue);
    const int count = info.maxValue - info.minValue + 1;
    if (count > maxChoices) return;
    auto* labels = new ParameterEnumerationValue[static_cast<std::size_t>(count)];
    for (int v = 0; v < count; ++v) {
      labels[v].value = static_cast<float>(info.minValue + v);
      labels[v].label = vorn::valueText(slot, info.minValue + v).c_str();
    }
    parameter.enumValues.count = static_cast<uint8_t>(count);
    parameter.enumValues.restrictedMode = true;
    parameter.enumValues.values = labels;
  }

  void initPortGroup(uint32_t groupId, PortGroup& group) override {
    const auto sections = vorn::parameterSections();
    if (groupId >= sections.size()) return Plugin::initPortGroup(groupId, group);
    group.name = std::string(sections[groupId]).c_str();
    group.symbol = symbolOf(sections[groupId]);
  }

  // The machine's own text of a value, with its unit (host's main thread).
  bool getParameterText(uint32_t index, float value, char* text, uint32_t size) const override {
    if (index >= layout().globals().size() || !std::isfinite(value)) return false;
    const vorn::ParameterSlot& slot = layout().globals()[index];
    std::snprintf(text, size, "%s", vorn::valueText(slot, rawValueOf(slot, value)).c_str());
    return true;
  }

  bool getParameterValueForText(uint32_t index, const char* text, float& value) const override {
    if (index >= layout().globals().size()) return false;
    const std::optional<int> raw = vorn::valueOfText(layout().globals()[index], text);
    if (raw) value = static_cast<float>(*raw);
    return raw.has_value();
  }

  // Program 0 is the machine's own defaults (what a new instance sounds like, and what hosts
  // load first); the factory patches follow in the library's order.
  void initProgramName(uint32_t index, String& name) override {
    name = index == 0 ? "Init" : vorn::factoryPatches()[index - 1].name.c_str();
  }

  // Hosts that file presets by family (CLAP) get the library's families; Init has none.
  void initProgramFamily(uint32_t index, String& family) override {
    if (index > 0) family = vorn::factoryPatches()[index - 1].family.c_str();
  }

  void loadProgram(uint32_t index) override {
    const auto globals = layout().globals();
    for (std::size_t g = 0; g < globals.size(); ++g) {
      const int value =
          index == 0 ? globals[g].info->defaultValue : vorn::factoryPatches()[index - 1].values[g];
      session_->setParameter(static_cast<int>(g), value);
    }
  }

  float getParameterValue(uint32_t index) const override {
    if (index == velocityIndex())
      return static_cast<float>(session_->velocitySensitivity() * 100.0);
    if (index == sendIndex(reverbSend) || index == sendIndex(chorusSend))
      return sends_[index - sendIndex(reverbSend)].load(std::memory_order_relaxed);
    return static_cast<float>(session_->parameter(static_cast<int>(index)));
  }

  // Clamped to the range before it becomes an int: a host's 3e9 is the maximum, not INT_MIN.
  void setParameterValue(uint32_t index, float value) override {
    if (std::isnan(value)) return;
    if (index == velocityIndex())
      return session_->setVelocitySensitivity(std::clamp(value, 0.0f, 100.0f) / 100.0);
    if (index == sendIndex(reverbSend) || index == sendIndex(chorusSend))
      return sends_[index - sendIndex(reverbSend)].store(std::clamp(value, 0.0f, 100.0f),
                                                         std::memory_order_relaxed);
    if (index >= layout().globals().size()) return;
    session_->setParameter(static_cast<int>(index), rawValueOf(layout().globals()[index], value));
  }

  // The idle run happens when a host means to play, not when it only scans the plugin; values
  // set before it (a restored preset) go out first, so that it makes their wave tables.
  void activate() override {
    if (isDummyInstance()) return;
    session_->applyChanges();
    session_->preroll();
    holdSends();
  }

  void sampleRateChanged(double rate) override {
    // Only between deactivate and activate: a new machine at the new rate, same values.
    auto fresh = std::make_unique<vorn::LiveSession>(layout(), sampleRateOf(rate));
    for (std::size_t g = 0; g < layout().globals().size(); ++g)
      fresh->setParameter(static_cast<int>(g), session_->parameter(static_cast<int>(g)));
    fresh->setVelocitySensitivity(session_->velocitySensitivity());
    session_ = std::move(fresh);
    makeEffects(rate);
  }

  void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events,
           uint32_t eventCount) override {
    const TimePosition& position = getTimePosition();
    session_->setTempo(position.bbt.valid ? position.bbt.beatsPerMinute
                                          : vorn::LiveSession::defaultTempo);
    float* left = outputs[0];
    uint32_t done = 0;
    const uint32_t count = sortByFrame(events, eventCount);
    for (uint32_t e = 0; e < count; ++e) {
      const MidiEvent& event = *order_[e];
      const uint32_t at = std::min(event.frame, frames);
      if (at > done) {
        session_->render(left + done, static_cast<int>(at - done));
        done = at;
      }
      if (event.size <= MidiEvent::kDataSize)
        session_->midi(event.data, static_cast<int>(event.size));
      if (event.size == 3 && (event.data[0] & 0xF0) == 0x90 && event.data[2] > 0) ++notesHeard_;
    }
    if (frames > done) session_->render(left + done, static_cast<int>(frames - done));
    std::memcpy(outputs[1], left, frames * sizeof(float));
    addEffects(left, outputs[1], frames);
    measure(left, frames);
  }

 private:
  // Host's main thread (construction, or between deactivate and activate).
  void makeEffects(double rate) {
    effectsRate_ = sampleRateOf(rate);
    effects_ = std::make_unique<vorn::SendEffects>(effectsRate_);
    holdSends();
  }

  // The sends as the controls are now, without a ramp: what a host set before it plays holds
  // from the first sample (host's main thread, not while rendering).
  void holdSends() {
    for (std::size_t s = 0; s < sendCount; ++s) {
      const double level = sends_[s].load(std::memory_order_relaxed) / 100.0;
      sendStrips_[s] = vorn::MixerChannel(effectsRate_, 1, level);
      stripLevels_[s] = level;
    }
  }

  // The sends of the dry block, through the effects, added to both sides. While both sends are
  // off and no tail rings, nothing is touched: the output stays the machine's own samples.
  void addEffects(float* left, float* right, uint32_t frames) noexcept {
    bool any = effects_->sounding();
    for (std::size_t s = 0; s < sendCount; ++s) {
      const double level = sends_[s].load(std::memory_order_relaxed) / 100.0;
      if (level != stripLevels_[s]) {
        sendStrips_[s].setLevel(level);  // ramps over 5 ms: automation does not click
        stripLevels_[s] = level;
        any = true;
      }
      any = any || level > 0.0;
    }
    if (!any) return;
    constexpr int chunk = vorn::SendEffects::chunkFrames;
    for (uint32_t done = 0; done < frames; done += chunk) {
      const int n = static_cast<int>(std::min<uint32_t>(chunk, frames - done));
      for (std::size_t s = 0; s < sendCount; ++s) {
        float* bus = buses_[s].data();
        sendStrips_[s].process(left + done, n, std::span<float* const>(&bus, 1));
      }
      effects_->processPlanes(buses_[0].data(), buses_[1].data(), n, left + done, right + done);
    }
  }

  static void initPluginParameter(uint32_t own, Parameter& parameter) {
    const vorn::PluginParameter& p = vorn::pluginParameters()[own];
    parameter.hints = kParameterIsAutomatable;
    parameter.name = p.name;
    parameter.shortName = p.shortName;
    parameter.symbol = p.symbol;
    parameter.unit = p.unit;
    parameter.ranges.min = p.minimum;
    parameter.ranges.max = p.maximum;
    parameter.ranges.def = p.defaultValue;
  }

  // A silent render has two causes a host's test must tell apart: the host handed the plugin
  // no note, or the plugin lost one. With VORN_NOTES_HEARD naming a file, the plugin appends the
  // number of note-ons it was handed there when it goes away (the host's main thread; the audio
  // thread only counts).
  void reportNotesHeard() const {
    const char* const path = std::getenv("VORN_NOTES_HEARD");
    if (path == nullptr || isDummyInstance()) return;
    if (std::FILE* const file = std::fopen(path, "a")) {
      std::fprintf(file, "notes_heard=%lu\n", static_cast<unsigned long>(notesHeard_));
      std::fclose(file);
    }
  }

  // Puts the block's events in frame order (stable) into order_; returns how many it holds.
  // DPF's VST3 side merges the controllers that hosts send as parameters (pedal, wheels) into
  // the notes by offset, but files one whose offset a note already has after the next later
  // event: a pedal pressed with a note would come after that note's release in the same block.
  // The list is sorted but for such strays, so the insertion sort takes about one pass.
  uint32_t sortByFrame(const MidiEvent* events, uint32_t eventCount) noexcept {
    const uint32_t count = std::min(eventCount, maxEvents);
    for (uint32_t e = 0; e < count; ++e) {
      uint32_t i = e;
      for (; i > 0 && order_[i - 1]->frame > events[e].frame; --i) order_[i] = order_[i - 1];
      order_[i] = &events[e];
    }
    return count;
  }

  // The host's rate as the session's whole Hz, inside the range the machine can run at: at least
  // 8 Hz, so that a tick of the default tempo (1/8 s) holds a sample (a rate of 0 ticks forever),
  // at most 2^24 Hz, far above any audio rate, so that sample counts of a few seconds stay
  // inside an int. No rate at all (NaN, 0 or less) is taken as 44100 Hz.
  static int sampleRateOf(double rate) {
    constexpr double lowest = 8.0, highest = 16777216.0;
    if (!(rate > 0)) return 44100;
    return static_cast<int>(std::lround(std::clamp(rate, lowest, highest)));
  }

  std::unique_ptr<vorn::LiveSession> session_;
  std::unique_ptr<vorn::SendEffects> effects_;
  std::array<std::atomic<float>, sendCount> sends_{};  // percent; set from any thread
  std::array<vorn::MixerChannel, sendCount> sendStrips_{vorn::MixerChannel(44100, 1, 0.0),
                                                        vorn::MixerChannel(44100, 1, 0.0)};
  std::array<double, sendCount> stripLevels_{};  // what the strips were last set to
  int effectsRate_ = 44100;
  std::array<std::array<float, vorn::SendEffects::chunkFrames>, sendCount> buses_{};
  std::array<const MidiEvent*, maxEvents> order_{};  // this block's events by frame
  unsigned long notesHeard_ = 0;  // note-ons handed to run() since the plugin was made

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VornPlugin)
};

Plugin* createPlugin() { return new VornPlugin(); }

END_NAMESPACE_DISTRHO
