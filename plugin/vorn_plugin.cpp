// The vorn instrument for every format DPF builds (LV2, CLAP, VST3, JACK): thin glue around one
// live session. Parameters are the machine's global parameters, declared from its own
// description record; MIDI events split the host's block so that each sounds at its frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "DistrhoPlugin.hpp"
#include "session/live_session.h"
#include "session/patch_library.h"

START_NAMESPACE_DISTRHO

namespace {

// Parameters with at most this many values show the machine's own text for every value
// (enumeration labels are the only display texts the formats take from DPF).
constexpr int maxLabelledValues = 129;
// DPF's wrappers hand the plugin at most this many events a block.
constexpr uint32_t maxEvents = 512;

const vorn::ParameterLayout& layout() { return vorn::ParameterLayout::linked(); }

// One parameter of the plugin's own after the machine's: how much a note's velocity sets its
// level, in percent (0: every note at the patch's level, as in the tracker host).
uint32_t velocityIndex() { return static_cast<uint32_t>(layout().globals().size()); }

}  // namespace

class VornPlugin : public Plugin {
 public:
  VornPlugin()
      : Plugin(velocityIndex() + 1,
               static_cast<uint32_t>(vorn::factoryPatches().size()) + 1, 0),
        session_(std::make_unique<vorn::LiveSession>(layout(), sampleRateOf(getSampleRate()))) {}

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
  uint32_t getVersion() const override { return d_version(0, 4, 0); }
  int64_t getUniqueId() const override { return d_cconst('V', 'o', 'r', 'n'); }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    // The machine is mono; both channels carry it.
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }

  // One parameter per global parameter of the machine, in its table order.
  void initParameter(uint32_t index, Parameter& parameter) override {
    if (index == velocityIndex()) return initVelocityParameter(parameter);
    const vorn::ParameterSlot& slot = layout().globals()[index];
    const CMachineParameter& info = *slot.info;
    parameter.hints = kParameterIsAutomatable | kParameterIsInteger;
    parameter.name = info.description;
    parameter.shortName = info.name;
    parameter.symbol = info.name;
    parameter.ranges.min = static_cast<float>(info.minValue);
    parameter.ranges.max = static_cast<float>(info.maxValue);
    parameter.ranges.def = static_cast<float>(info.defaultValue);
    const int count = info.maxValue - info.minValue + 1;
    if (count > maxLabelledValues) return;
    auto* labels = new ParameterEnumerationValue[static_cast<std::size_t>(count)];
    for (int v = 0; v < count; ++v) {
      labels[v].value = static_cast<float>(info.minValue + v);
      labels[v].label = session_->describe(static_cast<int>(index), info.minValue + v).c_str();
    }
    parameter.enumValues.count = static_cast<uint8_t>(count);
    parameter.enumValues.restrictedMode = false;
    parameter.enumValues.values = labels;
  }

  // Program 0 is the machine's own defaults (what a new instance sounds like, and what hosts
  // load first); the factory patches follow in the library's order.
  void initProgramName(uint32_t index, String& name) override {
    name = index == 0 ? "Init" : vorn::factoryPatches()[index - 1].name.c_str();
  }

  void loadProgram(uint32_t index) override {
    const auto globals = layout().globals();
    for (std::size_t g = 0; g < globals.size(); ++g) {
      const int value = index == 0 ? globals[g].info->defaultValue
                                   : vorn::factoryPatches()[index - 1].values[g];
      session_->setParameter(static_cast<int>(g), value);
    }
  }

  float getParameterValue(uint32_t index) const override {
    if (index == velocityIndex()) return static_cast<float>(session_->velocitySensitivity() * 100.0);
    return static_cast<float>(session_->parameter(static_cast<int>(index)));
  }

  void setParameterValue(uint32_t index, float value) override {
    if (!std::isfinite(value)) return;
    if (index == velocityIndex()) return session_->setVelocitySensitivity(value / 100.0);
    session_->setParameter(static_cast<int>(index), static_cast<int>(std::lround(value)));
  }

  // The idle run happens when a host means to play, not when it only scans the plugin; values
  // set before it (a restored preset) go out first, so that it makes their wave tables.
  void activate() override {
    if (isDummyInstance()) return;
    session_->applyChanges();
    session_->preroll();
  }

  void sampleRateChanged(double rate) override {
    // Only between deactivate and activate: a new machine at the new rate, same values.
    auto fresh = std::make_unique<vorn::LiveSession>(layout(), sampleRateOf(rate));
    for (std::size_t g = 0; g < layout().globals().size(); ++g)
      fresh->setParameter(static_cast<int>(g), session_->parameter(static_cast<int>(g)));
    fresh->setVelocitySensitivity(session_->velocitySensitivity());
    session_ = std::move(fresh);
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
    }
    if (frames > done) session_->render(left + done, static_cast<int>(frames - done));
    std::memcpy(outputs[1], left, frames * sizeof(float));
  }

 private:
  static void initVelocityParameter(Parameter& parameter) {
    parameter.hints = kParameterIsAutomatable;
    parameter.name = "Velocity sensitivity";
    parameter.shortName = "Velocity";
    parameter.symbol = "VelocitySensitivity";
    parameter.unit = "%";
    parameter.ranges.min = 0.0f;
    parameter.ranges.max = 100.0f;
    parameter.ranges.def = 100.0f;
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

  static int sampleRateOf(double rate) { return rate > 0 ? static_cast<int>(std::lround(rate)) : 44100; }

  std::unique_ptr<vorn::LiveSession> session_;
  std::array<const MidiEvent*, maxEvents> order_{};  // this block's events by frame

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VornPlugin)
};

Plugin* createPlugin() { return new VornPlugin(); }

END_NAMESPACE_DISTRHO
