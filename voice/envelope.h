// Three-stage exponential envelopes (attack, decay to sustain, release) and their shared settings.
#pragma once

#include <cstdint>

namespace vorn {

// Stage time of a parameter byte v (0..128): 0.1 * 100000^(1.08 * v / 127) milliseconds.
// Also the time law of glide and of the millisecond display.
double envelopeTimeMs(int v) noexcept;

// Coefficients of one envelope kind, shared by all voices; written by Tick, not smoothed.
struct EnvelopeSettings {
  float attackCoefficient = 0.0f;   // fraction of the distance to 1 covered per attack sample
  std::int32_t attackLength = 0;    // samples the attack lasts
  float decayCoefficient = 0.0f;    // fraction of the distance to sustainLevel per decay sample
  float sustainLevel = 0.0f;        // 0..1
  float releaseCoefficient = 0.0f;  // fraction of the level removed per release sample
  // The bytes the fields were last computed from, so that they can be timed again at a new rate.
  std::int32_t attackByte = 0, decayByte = 0, sustainByte = 0, releaseByte = 0;

  // Sets the fields from the four parameter bytes at sampleRate (Hz); a byte of 255 leaves its
  // field (for attack: both attack fields) unchanged.
  void update(int attack, int decay, int sustain, int release, double sampleRate) noexcept;
  // Computes the fields again from the bytes last given, at sampleRate (Hz): the records made
  // before the host's rate was known are then timed as the host plays them.
  void retime(double sampleRate) noexcept;
};

enum class EnvelopeState : std::int32_t { Attacking = 0, Decaying = 1, Releasing = 2 };

// What remains of one step after its attack portion: samples start..count-1 of the one-pole
// recurrence level += (target - level) * coefficient, written from out[start]. Decay moves toward
// the sustain level, release toward 0 (x + (0 - x) * r is exactly x - x * r). Written whole by
// the step that begins it, so a voice's array of them is left unset until then: zeroing it costs
// the 32-bit build a string store per voice and chunk.
struct EnvelopeRun {
  float* out;
  int start;
  float target;
  float coefficient;
};

// One voice's running state of one envelope. New envelopes are Releasing at level 0 (silent).
struct Envelope {
  static constexpr float silenceThreshold = 5e-6f;

  const EnvelopeSettings* settings;
  EnvelopeState state = EnvelopeState::Releasing;
  float level = 0.0f;
  std::int32_t attackCountdown = 0;  // keeps counting below 0 after the attack ends

  explicit Envelope(const EnvelopeSettings& s) noexcept : settings(&s) {}

  void start() noexcept;    // note on: attack from the current level
  void release() noexcept;  // note off: release from the current level

  // Steps count (0..32) samples, writing each level to out. Returns false when the envelope is
  // silent for this call; out is then not written (the caller fills zeros).
  bool advance(float* out, int count) noexcept;
  // The same steps without output, for a silent voice.
  void skip(int count) noexcept;

  // advance in two halves, so that a voice can step its envelopes side by side: the recurrences
  // of different envelopes are independent, and interleaving them hides each one's latency.
  // beginAdvance runs the attack portion and the silence test (false: silent, out not
  // delivered) and describes the rest in run; advanceTogether then runs the rest of up to
  // maxGroup envelopes at once. The levels are exactly those of advance.
  static constexpr int maxGroup = 6;
  bool beginAdvance(float* out, int count, EnvelopeRun& run) noexcept;
  static void advanceTogether(Envelope* const* envelopes, const EnvelopeRun* runs, int n,
                              int count) noexcept;
};

// The steps of envelopes whose levels nobody reads this call (those of a silent voice), gathered
// so that many one-pole recurrences run side by side in vector lanes. A silent voice still steps
// its envelopes (a later note attacks from their levels), and each one alone is a serial chain of
// count dependent steps; across the voices of a machine they are independent. Each lane performs
// exactly the float operations of skip, so the levels are the same bits.
class EnvelopeSkips {
 public:
  static constexpr int laneGroup = 32;  // recurrences stepped together in registers
  static constexpr int capacity = 128;  // 20 voices of 5 envelopes, in whole groups

  // The effect of e.skip(count), with the recurrence of its decay or release left to run when
  // it has one. Every envelope gathered into one batch is stepped by the same count.
  void add(Envelope& e, int count) noexcept;
  // Steps every gathered recurrence count samples, stores the levels and empties the batch.
  void run(int count) noexcept;

  // A whole block of a silent voice at once: the calls of skip over the chunks of at most
  // `chunk` samples that make up `samples`, for an envelope past its attack. The silence test
  // at the start of each call is made lane by lane, and a lane found silent is held at 0 for
  // the rest of the block.
  bool hasRoom(int n) const noexcept { return size + n <= capacity; }
  void addBlock(Envelope& e) noexcept;
  void runBlock(int samples, int chunk) noexcept;

 private:
  int size = 0;
  Envelope* owner[capacity];
  alignas(64) float level[capacity];
  alignas(64) float target[capacity];
  alignas(64) float coefficient[capacity];
};

}  // namespace vorn
