// Envelope time law, coefficient updates and the per-sample stepping shared by advance and skip.
#include "voice/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "voice/avx2_copy.h"

namespace vorn {

namespace {

constexpr int unchangedByte = 255;  // the host's "no value" for envelope bytes

// 1/127 as the display and the time law use it: the exponent runs over v/127 although the bytes
// reach 128, so byte 128 lies a little past 100000^1.08.
constexpr double perByte = 0.007874015748031496;

// Stage length in samples (64-bit) of byte v at rate Hz.
double stageSamples(int v, double rate) noexcept { return envelopeTimeMs(v) * 0.001 * rate; }

// Fraction of the remaining distance covered per sample so that s samples leave a quarter of it:
// (1 - c)^s = 1/4.
float quarterCoefficient(double s) noexcept {
  return static_cast<float>(1.0 - std::pow(4.0, -1.0 / s));
}

// ceil(s) as a sample count. Bytes above 128 never come from the host, but the law extends to
// lengths beyond 32 bits; clamp into 0..2^31-1 rather than convert an unrepresentable double.
std::int32_t ceilLength(double s) noexcept {
  constexpr std::int32_t longest = std::numeric_limits<std::int32_t>::max();
  const double c = std::ceil(s);
  if (!(c < longest)) return longest;
  return c > 0.0 ? static_cast<std::int32_t>(c) : 0;
}

// Runs samples [begin, end) of one stage: level = next(level) per sample, written to out when
// the caller wants output. The one loop of all three stages.
template <bool kWrite, class Next>
inline float runStage(float level, float* out, int begin, int end, Next next) noexcept {
  for (int i = begin; i < end; ++i) {
    level = next(level);
    if constexpr (kWrite) out[i] = level;
  }
  return level;
}

// The one-pole recurrence of every stage: attack toward 1, decay toward the sustain level,
// release toward 0.
inline float onePole(float x, float target, float coefficient) noexcept {
  return x + (target - x) * coefficient;
}

// Attack by countdown, then the one silence test where the decay or release portion of the call
// begins. Leaves the rest of the call, if any, described in run.
template <bool kWrite>
bool beginStep(Envelope& env, float* out, int count, EnvelopeRun& run) noexcept {
  const EnvelopeSettings& s = *env.settings;
  float level = env.level;
  int done = 0;
  run = EnvelopeRun{out, count, 0.0f, 0.0f};
  if (env.state == EnvelopeState::Attacking) {
    const std::int32_t before = env.attackCountdown;
    const std::int32_t after = before - count;
    env.attackCountdown = after;
    done = after < 0 ? (before > 0 ? before : 0) : count;
    const float a = s.attackCoefficient;
    level = runStage<kWrite>(level, out, 0, done,
                             [a](float x) noexcept { return onePole(x, 1.0f, a); });
    env.level = level;
    if (after >= 0) return true;
    env.state = EnvelopeState::Decaying;
  }
  if (level < Envelope::silenceThreshold) {
    env.level = 0.0f;
    return false;
  }
  const bool decaying = env.state == EnvelopeState::Decaying;
  run.start = done;
  run.target = decaying ? s.sustainLevel : 0.0f;
  run.coefficient = decaying ? s.decayCoefficient : s.releaseCoefficient;
  return true;
}

// The whole step of advance (kWrite) and skip (no output).
template <bool kWrite>
bool stepEnvelope(Envelope& env, float* out, int count) noexcept {
  EnvelopeRun run;
  if (!beginStep<kWrite>(env, out, count, run)) return false;
  const float target = run.target, c = run.coefficient;
  env.level = runStage<kWrite>(env.level, out, run.start, count,
                               [target, c](float x) noexcept { return onePole(x, target, c); });
  return true;
}

}  // namespace

double envelopeTimeMs(int v) noexcept { return 0.1 * std::pow(100000.0, v * perByte * 1.08); }

void EnvelopeSettings::update(int attack, int decay, int sustain, int release,
                              double sampleRate) noexcept {
  if (attack != unchangedByte) {
    attackByte = attack;
    const double s = stageSamples(attack, sampleRate);
    attackLength = ceilLength(s);
    attackCoefficient = quarterCoefficient(s);
  }
  if (decay != unchangedByte) {
    decayByte = decay;
    decayCoefficient = quarterCoefficient(stageSamples(decay, sampleRate));
  }
  if (sustain != unchangedByte) {
    sustainByte = sustain;
    sustainLevel = static_cast<float>(sustain / 128.0);
  }
  if (release != unchangedByte) {
    releaseByte = release;
    releaseCoefficient = quarterCoefficient(stageSamples(release, sampleRate));
  }
}

void EnvelopeSettings::retime(double sampleRate) noexcept {
  update(attackByte, decayByte, sustainByte, releaseByte, sampleRate);
}

void Envelope::start() noexcept {
  state = EnvelopeState::Attacking;
  attackCountdown = settings->attackLength;
}

void Envelope::release() noexcept { state = EnvelopeState::Releasing; }

bool Envelope::advance(float* out, int count) noexcept {
  return stepEnvelope<true>(*this, out, count);
}

void Envelope::skip(int count) noexcept { stepEnvelope<false>(*this, nullptr, count); }

bool Envelope::beginAdvance(float* out, int count, EnvelopeRun& run) noexcept {
  return beginStep<true>(*this, out, count, run);
}

namespace {

void advanceGroup(Envelope* const* envelopes, const EnvelopeRun* runs, int n, int count) noexcept {
  constexpr int maxGroup = Envelope::maxGroup;
  // Runs that start at sample 0 go through one loop with every level in a register; an unused
  // place of the group steps a dummy into a scratch buffer. A run that starts later (its attack
  // ended inside this call) is stepped on its own.
  float scratch[32];
  float level[maxGroup], target[maxGroup], coefficient[maxGroup];
  float* out[maxGroup];
  Envelope* owner[maxGroup];
  int grouped = 0;
  for (int e = 0; e < n; ++e) {
    const EnvelopeRun& run = runs[e];
    if (run.start != 0) {
      const float t = run.target, c = run.coefficient;
      envelopes[e]->level = runStage<true>(envelopes[e]->level, run.out, run.start, count,
                                           [t, c](float x) noexcept { return onePole(x, t, c); });
      continue;
    }
    // A level that one step leaves unchanged is a fixed point of the recurrence (the sustain
    // level reached, or so close that the step rounds away): every further level is the same.
    const float held = envelopes[e]->level;
    if (onePole(held, run.target, run.coefficient) == held) {
      std::fill_n(run.out, count, held);
      continue;
    }
    level[grouped] = envelopes[e]->level;
    target[grouped] = run.target;
    coefficient[grouped] = run.coefficient;
    out[grouped] = run.out;
    owner[grouped++] = envelopes[e];
  }
  if (grouped == 0) return;
  for (int e = grouped; e < maxGroup; ++e) {
    level[e] = target[e] = coefficient[e] = 0.0f;
    out[e] = scratch;
  }
  float l0 = level[0], l1 = level[1], l2 = level[2], l3 = level[3], l4 = level[4], l5 = level[5];
  for (int i = 0; i < count && i < 32; ++i) {
    l0 = onePole(l0, target[0], coefficient[0]);
    l1 = onePole(l1, target[1], coefficient[1]);
    l2 = onePole(l2, target[2], coefficient[2]);
    l3 = onePole(l3, target[3], coefficient[3]);
    l4 = onePole(l4, target[4], coefficient[4]);
    l5 = onePole(l5, target[5], coefficient[5]);
    out[0][i] = l0;
    out[1][i] = l1;
    out[2][i] = l2;
    out[3][i] = l3;
    out[4][i] = l4;
    out[5][i] = l5;
  }
  const float last[maxGroup] = {l0, l1, l2, l3, l4, l5};
  for (int e = 0; e < grouped; ++e) owner[e]->level = last[e];
}

}  // namespace

void Envelope::advanceTogether(Envelope* const* envelopes, const EnvelopeRun* runs, int n,
                               int count) noexcept {
  withAvx2Copy<advanceGroup>(envelopes, runs, n, count);
}

namespace {

// Eight floats in one vector (two SSE registers in the plain copy, one AVX register in the
// wide one); each operation is the IEEE float operation per lane.
using FloatLanes = float __attribute__((vector_size(32)));

// Loads go through memcpy in place: a vector passed or returned by value would change the
// calling convention between the plain and the AVX copies of this file.
void loadLanes(FloatLanes& v, const float* from) noexcept { std::memcpy(&v, from, sizeof v); }

// count steps of each of lanes recurrences (a whole number of groups), a group at a time with
// its levels in registers: its lanes are independent chains, so each step of the group costs
// about what one lane's step costs alone.
void stepLanes(float* __restrict level, const float* __restrict target,
               const float* __restrict coefficient, int lanes, int count) noexcept {
  constexpr int width = sizeof(FloatLanes) / sizeof(float);
  constexpr int vectors = EnvelopeSkips::laneGroup / width;
  static_assert(vectors * width == EnvelopeSkips::laneGroup);
  for (int g = 0; g < lanes; g += EnvelopeSkips::laneGroup) {
    FloatLanes l[vectors], t[vectors], c[vectors];
    for (int v = 0; v < vectors; ++v) {
      loadLanes(l[v], level + g + v * width);
      loadLanes(t[v], target + g + v * width);
      loadLanes(c[v], coefficient + g + v * width);
    }
    for (int i = 0; i < count; ++i) {
      for (int v = 0; v < vectors; ++v) l[v] = l[v] + (t[v] - l[v]) * c[v];  // onePole, by lane
    }
    for (int v = 0; v < vectors; ++v) std::memcpy(level + g + v * width, &l[v], sizeof l[v]);
  }
}

}  // namespace

void EnvelopeSkips::add(Envelope& e, int count) noexcept {
  EnvelopeRun run;
  if (!beginStep<false>(e, nullptr, count, run)) return;
  const float held = e.level, t = run.target, c = run.coefficient;
  auto next = [t, c](float x) noexcept { return onePole(x, t, c); };
  // An attack that ended inside the call leaves a shorter run: stepped here, as skip does.
  // A full batch (never in a machine's use) does the same.
  if (run.start != 0 || size == capacity) {
    e.level = runStage<false>(held, nullptr, run.start, count, next);
    return;
  }
  // A level that one step leaves unchanged is a fixed point (the sustain level reached): every
  // further step leaves it too.
  if (next(held) == held) return;
  owner[size] = &e;
  level[size] = held;
  target[size] = t;
  coefficient[size++] = c;
}

void EnvelopeSkips::addBlock(Envelope& e) noexcept {
  // The first call's silence test, as beginStep makes it; a silent envelope stays so.
  if (e.level < Envelope::silenceThreshold) {
    e.level = 0.0f;
    return;
  }
  const EnvelopeSettings& s = *e.settings;
  const bool decaying = e.state == EnvelopeState::Decaying;
  owner[size] = &e;
  level[size] = e.level;
  target[size] = decaying ? s.sustainLevel : 0.0f;
  coefficient[size++] = decaying ? s.decayCoefficient : s.releaseCoefficient;
}

void EnvelopeSkips::runBlock(int samples, int chunk) noexcept {
  if (size == 0) return;
  const int lanes = (size + laneGroup - 1) / laneGroup * laneGroup;
  std::fill(level + size, level + lanes, 0.0f);
  std::fill(target + size, target + lanes, 0.0f);
  std::fill(coefficient + size, coefficient + lanes, 0.0f);
  for (int done = 0; done < samples; done += chunk) {
    // Each later call begins with the silence test: a silent lane becomes 0 toward 0 with no
    // step, which every further step leaves at 0, as the calls it stands for would.
    if (done > 0) {
      for (int e = 0; e < size; ++e) {
        if (level[e] < Envelope::silenceThreshold) level[e] = target[e] = coefficient[e] = 0.0f;
      }
    }
    withAvx2Copy<stepLanes>(level, static_cast<const float*>(target),
                            static_cast<const float*>(coefficient), lanes,
                            std::min(chunk, samples - done));
  }
  for (int e = 0; e < size; ++e) owner[e]->level = level[e];
  size = 0;
}

void EnvelopeSkips::run(int count) noexcept {
  if (size == 0) return;
  // The last group is filled with lanes at rest (0 toward 0), whose levels nobody reads.
  const int lanes = (size + laneGroup - 1) / laneGroup * laneGroup;
  std::fill(level + size, level + lanes, 0.0f);
  std::fill(target + size, target + lanes, 0.0f);
  std::fill(coefficient + size, coefficient + lanes, 0.0f);
  withAvx2Copy<stepLanes>(level, static_cast<const float*>(target),
                          static_cast<const float*>(coefficient), lanes, count);
  for (int e = 0; e < size; ++e) owner[e]->level = level[e];
  size = 0;
}

}  // namespace vorn
