// The peer to measure the machine against: amsynth's DSSI plugin playing 20 held notes, with
// the same block length, rate and counters as machine_bench, so that scripts/bench-peers can
// put the two side by side. A minimal DSSI host: load the plugin, give every control port its
// default, connect the output, play the notes and run blocks. Skips when amsynth is missing.
#include <alsa/seq_event.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <dssi.h>
#include <ladspa.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int blockLength = 256;
constexpr unsigned long sampleRate = 44100;
constexpr int noteCount = 20;

const char* pluginPath() {
  const char* path = std::getenv("VORN_AMSYNTH_DSSI");
  return path != nullptr ? path : "/usr/lib/dssi/amsynth_dssi.so";
}

// The default a LADSPA port hint names, or the lower bound when it names none.
LADSPA_Data portDefault(const LADSPA_PortRangeHint& hint) {
  const LADSPA_PortRangeHintDescriptor d = hint.HintDescriptor;
  const LADSPA_Data low = hint.LowerBound, high = hint.UpperBound;
  const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(d) && low > 0.0f && high > 0.0f;
  auto between = [&](float w) {
    return logarithmic ? std::exp(std::log(low) * (1.0f - w) + std::log(high) * w)
                       : low * (1.0f - w) + high * w;
  };
  if (LADSPA_IS_HINT_DEFAULT_MINIMUM(d)) return low;
  if (LADSPA_IS_HINT_DEFAULT_LOW(d)) return between(0.25f);
  if (LADSPA_IS_HINT_DEFAULT_MIDDLE(d)) return between(0.5f);
  if (LADSPA_IS_HINT_DEFAULT_HIGH(d)) return between(0.75f);
  if (LADSPA_IS_HINT_DEFAULT_MAXIMUM(d)) return high;
  if (LADSPA_IS_HINT_DEFAULT_0(d)) return 0.0f;
  if (LADSPA_IS_HINT_DEFAULT_1(d)) return 1.0f;
  if (LADSPA_IS_HINT_DEFAULT_100(d)) return 100.0f;
  if (LADSPA_IS_HINT_DEFAULT_440(d)) return 440.0f;
  return LADSPA_IS_HINT_BOUNDED_BELOW(d) ? low : 0.0f;
}

struct Peer {
  void* library = nullptr;
  const DSSI_Descriptor* dssi = nullptr;
  LADSPA_Handle instance = nullptr;
  std::vector<LADSPA_Data> controls;
  std::vector<std::vector<float>> audio;  // one buffer per audio port
  std::vector<float>* output = nullptr;   // the first audio output

  bool open() {
    library = dlopen(pluginPath(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(library, "dssi_descriptor"));
    dssi = entry != nullptr ? entry(0) : nullptr;
    if (dssi == nullptr || dssi->run_synth == nullptr) return false;
    const LADSPA_Descriptor& d = *dssi->LADSPA_Plugin;
    instance = d.instantiate(&d, sampleRate);
    if (instance == nullptr) return false;
    controls.resize(d.PortCount);
    audio.resize(d.PortCount);
    for (unsigned long p = 0; p < d.PortCount; ++p) {
      if (LADSPA_IS_PORT_AUDIO(d.PortDescriptors[p])) {
        audio[p].assign(blockLength, 0.0f);
        d.connect_port(instance, p, audio[p].data());
        if (output == nullptr && LADSPA_IS_PORT_OUTPUT(d.PortDescriptors[p])) output = &audio[p];
      } else {
        controls[p] = portDefault(d.PortRangeHints[p]);
        d.connect_port(instance, p, &controls[p]);
      }
    }
    if (output == nullptr) return false;
    if (d.activate != nullptr) d.activate(instance);
    return true;
  }

  // The 20 notes the machine bench plays too: five octaves by steps of seven semitones.
  void playNotes() {
    snd_seq_event_t events[noteCount] = {};
    for (int t = 0; t < noteCount; ++t) {
      events[t].type = SND_SEQ_EVENT_NOTEON;
      events[t].time.tick = 0;
      events[t].data.note.channel = 0;
      events[t].data.note.note = static_cast<unsigned char>(36 + (t % 5) * 12 + (t * 7) % 12);
      events[t].data.note.velocity = 100;
    }
    dssi->run_synth(instance, blockLength, events, noteCount);
  }

  void run() { dssi->run_synth(instance, blockLength, nullptr, 0); }

  ~Peer() {
    if (instance != nullptr) {
      const LADSPA_Descriptor& d = *dssi->LADSPA_Plugin;
      if (d.deactivate != nullptr) d.deactivate(instance);
      d.cleanup(instance);
    }
    if (library != nullptr) dlclose(library);
  }
};

void BM_AmsynthTwentyNotes(benchmark::State& state) {
  Peer peer;
  if (!peer.open()) {
    state.SkipWithError("amsynth's DSSI plugin cannot be loaded (set VORN_AMSYNTH_DSSI)");
    return;
  }
  peer.playNotes();
  for (int b = 0; b < 40; ++b) peer.run();  // past the attacks, into the held notes
  double level = 0.0;
  for (auto _ : state) {
    peer.run();
    benchmark::DoNotOptimize(peer.output->data());
  }
  for (float s : *peer.output) level += double(s) * s;
  state.counters["rms"] = std::sqrt(level / blockLength);
  state.counters["voice_samples"] = benchmark::Counter(
      double(state.iterations()) * blockLength * noteCount, benchmark::Counter::kIsRate);
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(double(state.iterations()) * blockLength * noteCount * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AmsynthTwentyNotes);

}  // namespace
