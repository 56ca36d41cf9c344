// The machine's C entry for the WebAssembly build (and, natively, for the program that checks
// it): a synth handle, notes and raw MIDI, parameters with their texts, the patch list and
// render. Every call on a handle is made from one thread, the audio worklet's. The names of
// parameters and patches stay valid for the program's life; a title or a value's text only
// until the next call for a title or a text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/parameter_words.h"
#include "session/patch_library.h"
#include "wavegen/wave_picture.h"
#include "web/web_synth.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#define VORN_C_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define VORN_C_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using vorn::ParameterLayout;
using vorn::WebSynth;

WebSynth* synthOf(void* handle) noexcept { return static_cast<WebSynth*>(handle); }

const vorn::ParameterSlot* globalSlot(int global) noexcept {
  const auto globals = ParameterLayout::linked().globals();
  if (global < 0 || static_cast<std::size_t>(global) >= globals.size()) return nullptr;
  return &globals[static_cast<std::size_t>(global)];
}

// A text handed out to the caller; copied so that it outlives the std::string it came from.
const char* keptText(const std::string& text) noexcept {
  static char kept[128];
  std::snprintf(kept, sizeof kept, "%s", text.c_str());
  return kept;
}

// The raw value of the global parameter name on synth; 0 when there is none.
int parameterNamed(void* synth, const char* name) noexcept {
  const ParameterLayout& layout = ParameterLayout::linked();
  const vorn::ParameterSlot* slot = layout.findGlobal(name);
  if (slot == nullptr) return 0;
  return synthOf(synth)->session().parameter(static_cast<int>(slot - layout.globals().data()));
}

}  // namespace

// A machine at sampleRate, every parameter at its default, not yet run idle; null when it
// cannot be made.
VORN_C_EXPORT void* vorn_create(int sampleRate) {
  try {
    return new WebSynth(sampleRate);
  } catch (...) {
    return nullptr;
  }
}

VORN_C_EXPORT void vorn_destroy(void* synth) { delete synthOf(synth); }

// The idle run before the first note (makes the wave tables of the parameters set so far).
VORN_C_EXPORT void vorn_preroll(void* synth) {
  synthOf(synth)->session().applyChanges();
  synthOf(synth)->session().preroll();
}

// frames samples of the mono output into out, full scale 1.0; 1 when any of it is sound.
VORN_C_EXPORT int vorn_render(void* synth, float* out, int frames) {
  return synthOf(synth)->render(out, frames) ? 1 : 0;
}

// key 0..119 (C4 is 60), velocity 1..127; sounds from the next render's first sample.
VORN_C_EXPORT void vorn_note_on(void* synth, int key, int velocity) {
  synthOf(synth)->session().noteOn(key, velocity);
}

VORN_C_EXPORT void vorn_note_off(void* synth, int key) { synthOf(synth)->session().noteOff(key); }

VORN_C_EXPORT void vorn_all_notes_off(void* synth) { synthOf(synth)->session().allNotesOff(); }

// One MIDI channel message of size bytes, applied now.
VORN_C_EXPORT void vorn_midi(void* synth, const std::uint8_t* data, int size) {
  synthOf(synth)->session().midi(data, size);
}

// The same at frame of the next render; 0 when the queue is full.
VORN_C_EXPORT int vorn_midi_at(void* synth, int frame, const std::uint8_t* data, int size) {
  return synthOf(synth)->queueMidi(frame, data, size) ? 1 : 0;
}

VORN_C_EXPORT int vorn_parameter_count() {
  return static_cast<int>(ParameterLayout::linked().globals().size());
}

// The machine's name of a global parameter ("Filter1Cut"), or null.
VORN_C_EXPORT const char* vorn_parameter_name(int global) {
  const vorn::ParameterSlot* slot = globalSlot(global);
  return slot ? slot->info->name : nullptr;
}

// Its title in words ("Filter 1 cutoff"), or null.
VORN_C_EXPORT const char* vorn_parameter_title(int global) {
  const vorn::ParameterSlot* slot = globalSlot(global);
  if (slot == nullptr) return nullptr;
  const vorn::ParameterTitle* title = vorn::parameterTitle(slot->name());
  return title ? keptText(std::string(title->title)) : slot->info->name;
}

// 0 the lowest raw value, 1 the highest, 2 the default; 0 for an unknown parameter.
VORN_C_EXPORT int vorn_parameter_range(int global, int which) {
  const vorn::ParameterSlot* slot = globalSlot(global);
  if (slot == nullptr) return 0;
  return which == 0   ? slot->info->minValue
         : which == 1 ? slot->info->maxValue
                      : slot->info->defaultValue;
}

// The text a person reads for a raw value ("1.886 ms"); not from the audio thread.
VORN_C_EXPORT const char* vorn_value_text(int global, int value) {
  const vorn::ParameterSlot* slot = globalSlot(global);
  return slot ? keptText(vorn::valueText(*slot, value)) : nullptr;
}

VORN_C_EXPORT void vorn_set_parameter(void* synth, int global, int value) {
  synthOf(synth)->session().setParameter(global, value);
}

VORN_C_EXPORT int vorn_parameter(void* synth, int global) {
  return synthOf(synth)->session().parameter(global);
}

// The page's patch list: 0 is Init (the machine's defaults), then the factory patches.
VORN_C_EXPORT int vorn_patch_count() { return WebSynth::patchCount(); }

VORN_C_EXPORT const char* vorn_patch_name(int index) {
  if (index == 0) return "Init";
  if (index < 0 || index >= WebSynth::patchCount()) return nullptr;
  return vorn::factoryPatches()[static_cast<std::size_t>(index - 1)].name.c_str();
}

// The patch's family; empty for Init, which has none.
VORN_C_EXPORT const char* vorn_patch_family(int index) {
  if (index == 0) return "";
  if (index < 0 || index >= WebSynth::patchCount()) return nullptr;
  return vorn::factoryPatches()[static_cast<std::size_t>(index - 1)].family.c_str();
}

// Every parameter as the patch has it; 0 for an index outside the list.
VORN_C_EXPORT int vorn_apply_patch(void* synth, int index) {
  return synthOf(synth)->applyPatch(index) ? 1 : 0;
}

// Memory for the caller's buffers (samples, MIDI bytes); null when there is none.
VORN_C_EXPORT void* vorn_alloc(int bytes) {
  return bytes > 0 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
}

VORN_C_EXPORT void vorn_free(void* memory) { std::free(memory); }

// The wave oscillator (1 or 2) of synth starts a note with, as the machine makes it from its
// mode, shape, strength, width and shift (level 0 of the table): min(n, 256) samples of one
// period into out, full scale 1.0; the count written, 0 for another oscillator. A full wave
// synthesis per call: for the page's picture, never from the audio thread.
VORN_C_EXPORT int vorn_wave(void* synth, int oscillator, float* out, int n) {
  if (oscillator != 1 && oscillator != 2) return 0;
  const char* names[2][5] = {{"Osc1Mode", "Osc1Shape", "Osc1Strength", "Osc1Width", "Osc1Shift"},
                             {"Osc2Mode", "Osc2Shape", "Osc2Strength", "Osc2Width", "Osc2Shift"}};
  const char* const* own = names[oscillator - 1];
  const vorn::WaveShape shape{parameterNamed(synth, own[0]), parameterNamed(synth, own[1]),
                              parameterNamed(synth, own[2]), parameterNamed(synth, own[3]),
                              parameterNamed(synth, own[4])};
  static vorn::WavePicture picture;  // made at the first call, shared by every handle
  const std::int16_t* period = picture.make(shape);
  const int count = n < vorn::WavePicture::size ? n : vorn::WavePicture::size;
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(period[i]) / 32768.0f;
  return count < 0 ? 0 : count;
}
