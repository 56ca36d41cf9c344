/* The sound checks every plugin format's test host runs on vorn: pitch, stereo, the onset at the
 * event's frame, a parameter change at its frame, 20 voices and the 21st stealing, the sustain
 * pedal, controllers at their frame. A host supplies create/render/destroy for its format; the
 * checks are plain C so that the C host (CLAP) and the C++ hosts (LV2, VST3) share them.
 *
 * The host program pins itself to one processor before it loads the plugin: the machine then
 * makes its wave tables inside its own audio call, so two instances fed the same events give
 * the same samples and a change shows as the first sample where they part. */
#pragma once

#define _GNU_SOURCE 1
#include <math.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHECK_RATE 44100
#define CHECK_BLOCK 512
#define CHECK_MAX_EVENTS 64

typedef enum { EVENT_MIDI, EVENT_PARAM } EventKind;

typedef struct {
  int frame; /* from the start of the render */
  EventKind kind;
  uint8_t midi[3];
  int param;    /* EVENT_PARAM: global parameter index */
  double value; /* its raw value */
} CheckEvent;

typedef struct {
  void* (*create)(void* context);
  void (*destroy)(void* instance);
  /* Renders frames samples in blocks of at most CHECK_BLOCK, each event at its frame. */
  void (*render)(void* instance, const CheckEvent* events, int count, int frames, float* left,
                 float* right);
  void* context;
  int filterModeParam; /* index of Filter1Mode */
} CheckSynth;

static int checkFailures = 0;

#define CHECK(condition, ...)                                       \
  do {                                                              \
    if (!(condition)) {                                             \
      fprintf(stderr, "%s:%d: check failed: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                                 \
      fputc('\n', stderr);                                          \
      ++checkFailures;                                              \
    }                                                               \
  } while (0)

/* Keeps this process on the processor it runs on now (see the top of this file). */
static inline void pinToOneProcessor(void) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    perror("sched_setaffinity");
    exit(2);
  }
}

static inline CheckEvent midiEvent(int frame, int status, int a, int b) {
  CheckEvent e = {frame, EVENT_MIDI, {(uint8_t)status, (uint8_t)a, (uint8_t)b}, 0, 0.0};
  return e;
}

static inline CheckEvent paramEvent(int frame, int param, double value) {
  CheckEvent e = {frame, EVENT_PARAM, {0, 0, 0}, param, value};
  return e;
}

static inline double rmsOf(const float* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (double)x[i] * x[i];
  return n > 0 ? sqrt(sum / n) : 0.0;
}

/* First sample louder than -80 dB, or -1. */
static inline int onsetOf(const float* x, int n) {
  for (int i = 0; i < n; ++i)
    if (fabsf(x[i]) > 1e-4f) return i;
  return -1;
}

/* Power of the signal at frequency hz (Goertzel), normalised to a full-scale sine's 1/4. */
static inline double powerAt(const float* x, int n, double hz) {
  const double w = 2.0 * M_PI * hz / CHECK_RATE;
  const double c = 2.0 * cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < n; ++i) {
    /* Hann window: neighbouring notes' leakage stays far below the note itself */
    const double s0 = x[i] * (0.5 - 0.5 * cos(2.0 * M_PI * i / n)) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / ((double)n * n);
}

/* The fundamental from the autocorrelation's first strong peak between 50 and 2000 Hz, refined
 * by a parabola through the peak and its neighbours. */
static inline double fundamentalOf(const float* x, int n) {
  const int minLag = CHECK_RATE / 2000, maxLag = CHECK_RATE / 50;
  static double r[CHECK_RATE / 50 + 2];
  double best = 0.0;
  for (int lag = 0; lag <= maxLag + 1; ++lag) {
    double sum = 0.0;
    for (int i = 0; i + lag < n; ++i) sum += (double)x[i] * x[i + lag];
    r[lag] = sum;
  }
  for (int lag = minLag; lag <= maxLag; ++lag) best = r[lag] > best ? r[lag] : best;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    if (r[lag] > 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
      return CHECK_RATE / (lag + shift);
    }
  }
  return 0.0;
}

static inline double keyHz(int key) { return 440.0 * pow(2.0, (key - 69) / 12.0); }

/* Renders events into fresh buffers (left and right), freeing nothing: the caller frees both. */
static inline void renderFresh(const CheckSynth* s, const CheckEvent* events, int count, int frames,
                               float** left, float** right) {
  void* instance = s->create(s->context);
  *left = (float*)calloc((size_t)frames, sizeof(float));
  *right = (float*)calloc((size_t)frames, sizeof(float));
  s->render(instance, events, count, frames, *left, *right);
  s->destroy(instance);
}

static inline void checkPitchAndStereo(const CheckSynth* s) {
  const CheckEvent note = midiEvent(0, 0x90, 69, 100);
  const int frames = 16384;
  float *left, *right;
  renderFresh(s, &note, 1, frames, &left, &right);
  const double hz = fundamentalOf(left + 4096, 8192);
  CHECK(fabs(hz - 440.0) < 0.5, "A4 sounds at %.3f Hz, expected 440", hz);
  CHECK(memcmp(left, right, frames * sizeof(float)) == 0, "left and right differ");
  CHECK(rmsOf(left + 4096, 8192) > 0.01, "A4 is too quiet: rms %g", rmsOf(left + 4096, 8192));
  free(left);
  free(right);
}

static inline void checkOnsets(const CheckSynth* s) {
  /* Frames inside a block, at a block edge and across one, so that the split is what places
   * them, not the host's blocks. */
  static const int frames[] = {0, 1000, 1333, CHECK_BLOCK, 3 * CHECK_BLOCK - 1};
  for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
    const CheckEvent note = midiEvent(frames[i], 0x90, 60, 127);
    float *left, *right;
    renderFresh(s, &note, 1, 4096, &left, &right);
    const int onset = onsetOf(left, 4096);
    CHECK(onset >= frames[i] && onset <= frames[i] + 2,
          "a note sent at frame %d starts at frame %d", frames[i], onset);
    free(left);
    free(right);
  }
}

static inline void checkParameterAtItsFrame(const CheckSynth* s) {
  /* Filter1Mode applies at once: the two renders must agree up to the change and part there. */
  static const int changeFrames[] = {3000, 2 * CHECK_BLOCK};
  for (size_t i = 0; i < sizeof changeFrames / sizeof changeFrames[0]; ++i) {
    const int at = changeFrames[i];
    const CheckEvent plain[] = {midiEvent(0, 0x90, 57, 127)};
    const CheckEvent changed[] = {midiEvent(0, 0x90, 57, 127),
                                  paramEvent(at, s->filterModeParam, 1.0)};
    float *a, *b, *ra, *rb;
    renderFresh(s, plain, 1, 8192, &a, &ra);
    renderFresh(s, changed, 2, 8192, &b, &rb);
    int parted = -1;
    for (int f = 0; f < 8192 && parted < 0; ++f)
      if (a[f] != b[f]) parted = f;
    CHECK(parted == at, "a filter mode change sent at frame %d changed the sound from frame %d", at,
          parted);
    free(a);
    free(b);
    free(ra);
    free(rb);
  }
}

/* 21 keys a minor third apart hold at once: the 21st takes the oldest note's voice. */
static inline void checkPolyphony(const CheckSynth* s) {
  enum { notes = 21, frames = 32768, window = 16384 };
  CheckEvent events[notes];
  int keys[notes];
  for (int i = 0; i < notes; ++i) {
    keys[i] = 36 + 3 * i; /* C2 .. C7 */
    events[i] = midiEvent(i * 64, 0x90, keys[i], 100);
  }
  float *twenty, *all, *r1, *r2;
  renderFresh(s, events, notes - 1, frames, &twenty, &r1);
  renderFresh(s, events, notes, frames, &all, &r2);
  const float* tail = all + frames - window;
  const float* tailTwenty = twenty + frames - window;
  const double first = powerAt(tail, window, keyHz(keys[0]));
  const double firstBefore = powerAt(tailTwenty, window, keyHz(keys[0]));
  const double newest = powerAt(tail, window, keyHz(keys[notes - 1]));
  CHECK(firstBefore > 1e-6, "the first of 20 notes is not heard: power %g", firstBefore);
  CHECK(first < firstBefore * 0.01, "the 21st note did not steal the oldest: %g of %g left", first,
        firstBefore);
  /* The two renders part where the 21st note starts, and what it added is its own pitch
   * (the difference holds the new note and the stolen one's absence). */
  int parted = -1;
  for (int f = 0; f < frames && parted < 0; ++f)
    if (all[f] != twenty[f]) parted = f;
  CHECK(parted >= events[notes - 1].frame && parted <= events[notes - 1].frame + 2,
        "the 21st note, sent at frame %d, changed the sound from frame %d", events[notes - 1].frame,
        parted);
  static float change[window];
  for (int f = 0; f < window; ++f) change[f] = tail[f] - tailTwenty[f];
  const double added = powerAt(change, window, keyHz(keys[notes - 1]));
  const double beside = powerAt(change, window, keyHz(keys[notes - 1] + 1));
  CHECK(newest > 1e-6 && added > 10.0 * beside, "the 21st note is not heard: power %g (%g beside)",
        added, beside);
  for (int i = 1; i < notes - 1; ++i) {
    const double p = powerAt(tail, window, keyHz(keys[i]));
    CHECK(p > 0.1 * powerAt(tailTwenty, window, keyHz(keys[i])),
          "note %d (key %d) lost its voice to the 21st: power %g", i, keys[i], p);
  }
  free(twenty);
  free(all);
  free(r1);
  free(r2);
}

static inline void checkSustainPedal(const CheckSynth* s) {
  enum { frames = 22050 };
  const CheckEvent pedalled[] = {midiEvent(0, 0xB0, 64, 127), midiEvent(100, 0x90, 64, 100),
                                 midiEvent(4000, 0x80, 64, 0), midiEvent(14000, 0xB0, 64, 0)};
  float *left, *right;
  renderFresh(s, pedalled, 4, frames, &left, &right);
  const double held = rmsOf(left + 10000, 2000);
  const double before = rmsOf(left + 2000, 2000);
  const double after = rmsOf(left + 18000, 2000);
  CHECK(held > 0.3 * before, "the pedal did not hold the note: rms %g of %g", held, before);
  CHECK(after < 1e-4, "the note rings on after the pedal came up: rms %g", after);
  free(left);
  free(right);
  const CheckEvent unpedalled[] = {midiEvent(100, 0x90, 64, 100), midiEvent(4000, 0x80, 64, 0)};
  renderFresh(s, unpedalled, 2, frames, &left, &right);
  CHECK(rmsOf(left + 10000, 2000) < 1e-4, "without the pedal the note rings on: rms %g",
        rmsOf(left + 10000, 2000));
  free(left);
  free(right);
}

/* A controller takes effect at its frame too: a note held only by the pedal (pressed with the
 * note, in the same block as its release) ends where the pedal comes up, and pitch bend moves a
 * sounding note where it is sent. Each render is compared with the same events less the
 * controller: the two agree up to its frame and part there. The release moves the very next
 * samples; the bend glides in, so its first samples differ from the unbent ones only after a
 * few, but well within one 32-sample segment, far from the block edges around each frame. */
static inline void checkControllersAtTheirFrame(const CheckSynth* s) {
  static const struct {
    const char* what;
    uint8_t status, a, b;
    int within; /* samples after its frame by which the sound must have changed */
  } controllers[] = {{"the pedal coming up", 0xB0, 64, 0, 2}, {"a pitch bend", 0xE0, 0, 96, 32}};
  static const int changeFrames[] = {3000, 2 * CHECK_BLOCK + 100};
  enum { frames = 8192 };
  for (size_t c = 0; c < sizeof controllers / sizeof controllers[0]; ++c) {
    for (size_t i = 0; i < sizeof changeFrames / sizeof changeFrames[0]; ++i) {
      const int at = changeFrames[i];
      const CheckEvent plain[] = {midiEvent(0, 0xB0, 64, 127), midiEvent(0, 0x90, 57, 127),
                                  midiEvent(500, 0x80, 57, 0)};
      const CheckEvent changed[] = {
          plain[0], plain[1], plain[2],
          midiEvent(at, controllers[c].status, controllers[c].a, controllers[c].b)};
      float *a, *b, *ra, *rb;
      renderFresh(s, plain, 3, frames, &a, &ra);
      renderFresh(s, changed, 4, frames, &b, &rb);
      int parted = -1;
      for (int f = 0; f < frames && parted < 0; ++f)
        if (a[f] != b[f]) parted = f;
      CHECK(parted >= at && parted <= at + controllers[c].within,
            "%s sent at frame %d changed the sound from frame %d", controllers[c].what, at, parted);
      free(a);
      free(b);
      free(ra);
      free(rb);
    }
  }
}

static inline void runSoundChecks(const CheckSynth* s) {
  checkPitchAndStereo(s);
  checkOnsets(s);
  checkParameterAtItsFrame(s);
  checkPolyphony(s);
  checkSustainPedal(s);
  checkControllersAtTheirFrame(s);
}
