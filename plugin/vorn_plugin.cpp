// The vorn instrument for every format DPF builds (LV2, CLAP, VST3, JACK): thin glue around one
// live session. Parameters are the machine's global parameters, declared from its own
// description record; MIDI events split the host's block so that each sounds at its frame.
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

const vorn::ParameterLayout& layout() { return vorn::ParameterLayout::linked(); }

}  // namespace

class VornPlugin : public Plugin {
 public:
  VornPlugin()
      : Plugin(static_cast<uint32_t>(layout().globals().size()),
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
                                   : vorn::factoryPatches()[index - 1].values.at(g);
      session_->setParameter(static_cast<int>(g), value);
    }
  }

  float getParameterValue(uint32_t index) const override {
    return static_cast<float>(session_->parameter(static_cast<int>(index)));
  }

  void setParameterValue(uint32_t index, float value) override {
    if (!std::isfinite(value)) return;
    session_->setParameter(static_cast<int>(index), static_cast<int>(std::lround(value)));
  }

  void sampleRateChanged(double rate) override {
    // Only between deactivate and activate: a new machine at the new rate, same values.
    auto fresh = std::make_unique<vorn::LiveSession>(layout(), sampleRateOf(rate));
    for (std::size_t g = 0; g < layout().globals().size(); ++g)
      fresh->setParameter(static_cast<int>(g), session_->parameter(static_cast<int>(g)));
    session_ = std::move(fresh);
  }

  void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events,
           uint32_t eventCount) override {
    const TimePosition& position = getTimePosition();
    session_->setTempo(position.bbt.valid ? position.bbt.beatsPerMinute
                                          : vorn::LiveSession::defaultTempo);
    float* left = outputs[0];
    uint32_t done = 0;
    for (uint32_t e = 0; e < eventCount; ++e) {
      const MidiEvent& event = events[e];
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
  static int sampleRateOf(double rate) { return rate > 0 ? static_cast<int>(std::lround(rate)) : 44100; }

  std::unique_ptr<vorn::LiveSession> session_;

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VornPlugin)
};

Plugin* createPlugin() { return new VornPlugin(); }

END_NAMESPACE_DISTRHO
