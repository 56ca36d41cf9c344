// The voice filters side by side, checked where the 32-bit build runs them: filterSideBySide
// must give every voice the samples and states that the voice's own filter gives it, bit for
// bit, in each mode, for groups of quads, pairs and a voice left over, whole and short chunks,
// with the AVX2 copies (where the processor runs them) and the plain ones. The patches are harsh on
// purpose: full-scale square waves into resonant filters up to the highest cutoff, so that the
// band state saturates and lands beyond its limits, where the step takes its rare branch.
//
// A plain program (no test framework in the cross build): prints what it checked and exits 1
// at the first difference. Run under wine by scripts/windows-test.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "voice/avx2_copy.h"
#include "voice/filter_group.h"
#include "voice/voice_filter.h"

namespace {

using vorn::FilterSettings;
using vorn::FilterTask;
using vorn::SmoothedValue;
using vorn::VoiceFilter;

constexpr int chunks = 48;
constexpr int maxCount = 32;

struct Voice {
  FilterSettings settings;
  VoiceFilter filter{settings};
  std::vector<float> envelope = std::vector<float>(maxCount);
};

// Voice v of a case: its cutoff, damping and envelope sweep differ from the others', some up
// to the ceiling with little damping (a loud band that saturates), all on one mode.
void setUp(Voice& voice, int v, int mode) {
  const double cutoff = 0.02 + 0.07 * (v % 7);
  const double damping = v % 3 == 0 ? 0.02 : 0.3 + 0.2 * (v % 4);
  voice.settings.cutoff = SmoothedValue{cutoff, cutoff};
  voice.settings.damping = SmoothedValue{damping, damping};
  voice.settings.envelopeAmount = SmoothedValue{2.5, 2.5};
  voice.settings.keyTrack = SmoothedValue{0.5, 0.5};
  voice.settings.mode = mode;
  voice.filter.noteFrequency = 110.0 * (1 + v);
  voice.filter.cutoffCeiling = 0.45;
  for (int i = 0; i < maxCount; ++i) voice.envelope[i] = 0.05f * static_cast<float>((v + i) % 21);
}

// Chunk c of voice v: a full-scale square wave whose period differs per voice, with a step in
// level every few chunks.
void input(float* out, int v, int c, int count) {
  const int period = 6 + 3 * v;
  const float level = c % 5 == 4 ? 8000.0f : 32767.0f;
  for (int i = 0; i < count; ++i) {
    const int t = c * count + i;
    out[i] = (t / (period / 2)) % 2 == 0 ? level : -level;
  }
}

bool sameBits(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// One case; returns false (after printing where) at the first difference.
bool check(int mode, int voices, int count, bool avx2, bool defaultCopies) {
  std::vector<std::unique_ptr<Voice>> grouped, alone;
  for (int v = 0; v < voices; ++v) {
    grouped.push_back(std::make_unique<Voice>());
    alone.push_back(std::make_unique<Voice>());
    setUp(*grouped.back(), v, mode);
    setUp(*alone.back(), v, mode);
  }
  std::vector<std::vector<float>> a(voices, std::vector<float>(maxCount));
  std::vector<std::vector<float>> b(voices, std::vector<float>(maxCount));
  std::vector<FilterTask> tasks;
  for (int v = 0; v < voices; ++v)
    tasks.push_back({&grouped[v]->filter, a[v].data(), grouped[v]->envelope.data()});
  for (int c = 0; c < chunks; ++c) {
    for (int v = 0; v < voices; ++v) {
      input(a[v].data(), v, c, count);
      input(b[v].data(), v, c, count);
      alone[v]->filter.processChunk(b[v].data(), count, alone[v]->envelope.data());
    }
    vorn::avx2Copies = avx2;
    vorn::filterSideBySide(tasks.data(), voices, count);
    vorn::avx2Copies = defaultCopies;
    for (int v = 0; v < voices; ++v) {
      const VoiceFilter& g = grouped[v]->filter;
      const VoiceFilter& s = alone[v]->filter;
      const bool samples = sameBits(a[v].data(), b[v].data(), sizeof(float) * count);
      const bool states = sameBits(&g.previousInput, &s.previousInput, sizeof(double)) &&
                          sameBits(&g.band, &s.band, sizeof(double)) &&
                          sameBits(&g.low, &s.low, sizeof(double));
      if (!samples || !states) {
        std::printf(
            "filter_lanes_check: mode %d, %d voices, chunks of %d, %s copies: voice %d "
            "differs in chunk %d (%s)\n",
            mode, voices, count, avx2 ? "AVX2" : "plain", v, c, samples ? "states" : "samples");
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  const bool avx2 = vorn::avx2Copies.load();
  int cases = 0;
  for (const bool copies : {avx2, false}) {
    for (int mode = 0; mode <= 3; ++mode) {
      for (const int voices : {4, 5, 8, 2, 20, 13}) {
        for (const int count : {32, 13, 1}) {
          if (!check(mode, voices, count, copies, avx2)) return 1;
          ++cases;
        }
      }
    }
    if (!avx2) break;
  }
  std::printf("filter_lanes_check: %d cases bit-identical (AVX2 copies %s)\n", cases,
              avx2 ? "and plain" : "not run: the processor lacks AVX2; plain");
  return 0;
}
