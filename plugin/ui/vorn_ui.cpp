// vorn's editor for every format DPF builds (LV2, CLAP, VST3, JACK): one knob per parameter in
// the instrument's sections, with the machine's own titles and value texts, pictures of what the
// settings make (each oscillator's wave, the envelopes, the filter's response), and the factory
// patches by family. Everything here runs on the host's editor thread.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DistrhoPlugin.hpp"
#include "DistrhoUI.hpp"
#include "output_meter.h"
#include "plugin_parameters.h"
#include "session/parameter_layout.h"
#include "session/parameter_words.h"
#include "session/patch_library.h"
#include "ui/editor_layout.h"
#include "ui/envelope_view.h"
#include "ui/filter_view.h"
#include "ui/knob.h"
#include "ui/level_meter.h"
#include "ui/paint.h"
#include "ui/patch_browser.h"
#include "ui/wave_view.h"

START_NAMESPACE_DISTRHO

namespace {

using vorn::ui::EnvelopeShape;
using vorn::ui::Knob;

const vorn::ParameterLayout& layout() { return vorn::ParameterLayout::linked(); }
std::uint32_t machineCount() { return static_cast<std::uint32_t>(layout().globals().size()); }

// The global's place in the machine's table, by its symbol.
std::uint32_t indexOf(std::string_view symbol) {
  const vorn::ParameterSlot* slot = layout().findGlobal(symbol);
  DISTRHO_SAFE_ASSERT_RETURN(slot != nullptr, 0);
  return static_cast<std::uint32_t>(slot - layout().globals().data());
}

// A knob's label: the title without its section's name ("Oscillator 1 shape" reads "Shape" in
// the Oscillator 1 box).
std::string knobLabel(std::string_view title, std::string_view section) {
  std::string text(title);
  if (!section.empty() && title.size() > section.size() + 1 && title.starts_with(section) &&
      title[section.size()] == ' ')
    text = std::string(title.substr(section.size() + 1));
  // The Envelopes box holds two envelopes: "Filter envelope attack" reads "Filter attack".
  if (section == "Envelopes") {
    if (const std::size_t at = text.find(" envelope"); at != std::string::npos) text.erase(at, 9);
  }
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// The four symbols of each envelope the editor draws, with its picture's section and place.
struct EnvelopePicture {
  const char* name;
  std::string_view section;
  int picture;
  std::array<const char*, 4> symbols;  // attack, decay, sustain, release
};
constexpr std::array<EnvelopePicture, 6> envelopePictures = {{
    {"Envelope", "Oscillator 1", 1, {"Osc1Attack", "Osc1Decay", "Osc1Sustain", "Osc1Release"}},
    {"Envelope", "Oscillator 2", 1, {"Osc2Attack", "Osc2Decay", "Osc2Sustain", "Osc2Release"}},
    {"Envelope", "Noise", 0, {"NoiseAttack", "NoiseDecay", "NoiseSustain", "NoiseRelease"}},
    {"Filter", "Envelopes", 0, {"FilterAttack", "FilterDecay", "FilterSustain", "FilterRelease"}},
    {"Pitch", "Envelopes", 1, {"PitchAttack", "PitchDecay", "PitchSustain", "PitchRelease"}},
    {"Amplitude", "Amplitude", 0, {"Attack", "Decay", "Sustain", "Release"}},
}};

// The generator's inputs of each oscillator, in WaveShape's order.
constexpr std::array<std::array<const char*, 5>, 2> waveSymbols = {{
    {"Osc1Mode", "Osc1Shape", "Osc1Strength", "Osc1Width", "Osc1Shift"},
    {"Osc2Mode", "Osc2Shape", "Osc2Strength", "Osc2Width", "Osc2Shift"},
}};

}  // namespace

class VornUI : public UI, public vorn::ui::KnobHost {
 public:
  VornUI()
      : UI(vorn::ui::editorWidth, vorn::ui::editorHeight, true),
        values_(vorn::pluginParameterCount(), 0.0f) {
    addKnobs();
    addPictures();
    const vorn::ui::SectionBox* patches = vorn::ui::findSection(vorn::ui::patchesSection);
    const vorn::ui::Box at = vorn::ui::contentPlace(*patches);
    browser_ = std::make_unique<vorn::ui::PatchBrowser>(
        this, [this](std::uint32_t program) { loadProgram(program); });
    browser_->setAbsolutePos(at.x, at.y);
    addMeter();
    refreshPictures();
  }

 protected:
  // The host's value of a parameter (its automation, a preset, the state it restored).
  void parameterChanged(uint32_t index, float value) override {
    if (index >= knobs_.size()) return;
    values_[index] = value;
    knobs_[index]->setValue(value);
    refreshPictures();
  }

  // The values of a program arrive as parameter changes.
  void programLoaded(uint32_t) override {}
#if DISTRHO_PLUGIN_WANT_STATE
  void stateChanged(const char*, const char*) override {}
#endif

  void sampleRateChanged(double) override { refreshPictures(); }

  // The host's idle timer (about 30 a second): the output level since the last one.
  void uiIdle() override {
    if (source_ != nullptr) meter_->show(source_->takePeak());
  }

  void onCairoDisplay(const CairoGraphicsContext& context) override {
    cairo_t* cr = context.handle;
    vorn::ui::setColour(cr, vorn::ui::background);
    cairo_paint(cr);
    for (const vorn::ui::SectionBox& s : vorn::ui::sectionBoxes()) {
      vorn::ui::setColour(cr, vorn::ui::panel);
      vorn::ui::roundedRect(cr, s.box.x, s.box.y, s.box.w, s.box.h, 5);
      cairo_fill(cr);
      vorn::ui::setColour(cr, vorn::ui::title);
      vorn::ui::leftText(cr, s.name, s.box.x + 8, s.box.y + 14, 11);
    }
  }

  // KnobHost: a knob's change goes to the host as one gesture.
  void gestureBegins(std::uint32_t index) override { editParameter(index, true); }
  void gestureEnds(std::uint32_t index) override { editParameter(index, false); }
  void valueMoved(std::uint32_t index, float value) override {
    values_[index] = value;
    setParameterValue(index, value);
    refreshPictures();
  }

  std::string textOf(std::uint32_t index, float value) override {
    if (index < machineCount())
      return vorn::valueText(layout().globals()[index], static_cast<int>(std::lround(value)));
    const vorn::PluginParameter& p = vorn::pluginParameters()[index - machineCount()];
    char text[48];
    std::snprintf(text, sizeof text, "%.0f %s", double(value), p.unit);
    return text;
  }

  std::optional<float> valueOfText(std::uint32_t index, const std::string& text) override {
    if (index < machineCount()) {
      const std::optional<int> raw = vorn::valueOfText(layout().globals()[index], text);
      if (!raw) return std::nullopt;
      return static_cast<float>(*raw);
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
    return static_cast<float>(v);
  }

 private:
  // Every parameter's knob where the layout puts it; ranges from the machine's table and the
  // plugin's own list.
  void addKnobs() {
    const auto globals = layout().globals();
    for (const vorn::ui::ParameterPlace& place : vorn::ui::parameterPlaces()) {
      vorn::ui::KnobRange range;
      if (place.index < globals.size()) {
        const CMachineParameter& info = *globals[place.index].info;
        range = {float(info.minValue), float(info.maxValue), float(info.defaultValue), true};
      } else {
        const vorn::PluginParameter& p = vorn::pluginParameters()[place.index - globals.size()];
        range = {p.minimum, p.maximum, p.defaultValue, false};
      }
      auto knob = std::make_unique<Knob>(this, *this, place.index,
                                         knobLabel(place.title, place.section), range);
      knob->setAbsolutePos(place.box.x, place.box.y);
      values_[place.index] = range.defaultValue;
      knobs_.push_back(std::move(knob));
    }
  }

  template <class View, class... Args>
  std::unique_ptr<View> picture(std::string_view section, int place, Args&&... args) {
    const vorn::ui::Box at = vorn::ui::picturePlace(*vorn::ui::findSection(section), place);
    auto view = std::make_unique<View>(this, std::forward<Args>(args)..., at.w, at.h);
    view->setAbsolutePos(at.x, at.y);
    return view;
  }

  void addPictures() {
    waves_[0] = picture<vorn::ui::WaveView>("Oscillator 1", 0);
    waves_[1] = picture<vorn::ui::WaveView>("Oscillator 2", 0);
    for (std::size_t e = 0; e < envelopePictures.size(); ++e) {
      const EnvelopePicture& p = envelopePictures[e];
      envelopes_[e] = picture<vorn::ui::EnvelopeView>(p.section, p.picture, std::string(p.name));
      for (std::size_t s = 0; s < 4; ++s) envelopeIndices_[e][s] = indexOf(p.symbols[s]);
    }
    filter_ = picture<vorn::ui::FilterView>("Filter", 0);
    for (std::size_t o = 0; o < 2; ++o)
      for (std::size_t s = 0; s < 5; ++s) waveIndices_[o][s] = indexOf(waveSymbols[o][s]);
    filterIndices_ = {indexOf("Filter1Mode"), indexOf("Filter1Cut"), indexOf("Filter1Emph")};
  }

  // The meter reads the plugin object where the format lets the editor reach it.
  void addMeter() {
#if DISTRHO_PLUGIN_WANT_DIRECT_ACCESS
    source_ = dynamic_cast<vorn::OutputMeter*>(static_cast<Plugin*>(getPluginInstancePointer()));
#endif
    const vorn::ui::Box at =
        vorn::ui::contentPlace(*vorn::ui::findSection(vorn::ui::outputSection));
    meter_ = std::make_unique<vorn::ui::LevelMeter>(this, at.w, at.h, source_ != nullptr);
    meter_->setAbsolutePos(at.x, at.y);
  }

  int raw(std::uint32_t index) const { return static_cast<int>(std::lround(values_[index])); }

  // Each picture compares its new settings with its old and repaints only when they differ.
  void refreshPictures() {
    for (std::size_t o = 0; o < 2; ++o) {
      const auto& i = waveIndices_[o];
      waves_[o]->setShape({raw(i[0]), raw(i[1]), raw(i[2]), raw(i[3]), raw(i[4])});
    }
    for (std::size_t e = 0; e < envelopes_.size(); ++e) {
      const auto& i = envelopeIndices_[e];
      envelopes_[e]->setShape(EnvelopeShape{raw(i[0]), raw(i[1]), raw(i[2]), raw(i[3])});
    }
    const double rate = getSampleRate() > 0 ? getSampleRate() : 44100.0;
    filter_->setShape(
        {raw(filterIndices_[0]), raw(filterIndices_[1]), raw(filterIndices_[2]), rate});
  }

  // A program from the browser: every machine parameter set as the host's own preset menu
  // sets it (Init: the machine's defaults), each as one gesture so that hosts record it.
  void loadProgram(std::uint32_t program) {
    const auto globals = layout().globals();
    for (std::size_t g = 0; g < globals.size(); ++g) {
      const int v = program == 0 ? globals[g].info->defaultValue
                                 : vorn::factoryPatches()[program - 1].values[g];
      const auto index = static_cast<std::uint32_t>(g);
      editParameter(index, true);
      setParameterValue(index, static_cast<float>(v));
      editParameter(index, false);
      values_[index] = static_cast<float>(v);
      knobs_[index]->setValue(static_cast<float>(v));
    }
    refreshPictures();
  }

  std::vector<float> values_;                 // every parameter's value as the editor last knew it
  std::vector<std::unique_ptr<Knob>> knobs_;  // by parameter index
  std::array<std::unique_ptr<vorn::ui::WaveView>, 2> waves_;
  std::array<std::unique_ptr<vorn::ui::EnvelopeView>, envelopePictures.size()> envelopes_;
  std::unique_ptr<vorn::ui::FilterView> filter_;
  std::unique_ptr<vorn::ui::PatchBrowser> browser_;
  std::unique_ptr<vorn::ui::LevelMeter> meter_;
  vorn::OutputMeter* source_ = nullptr;  // the plugin's level, or null where it is out of reach
  std::array<std::array<std::uint32_t, 5>, 2> waveIndices_{};
  std::array<std::array<std::uint32_t, 4>, envelopePictures.size()> envelopeIndices_{};
  std::array<std::uint32_t, 3> filterIndices_{};

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VornUI)
};

UI* createUI() { return new VornUI(); }

END_NAMESPACE_DISTRHO
