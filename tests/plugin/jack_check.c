/* Two JACK clients against the standalone: one sends A4 to vorn:events-in, the other records
 * vorn:audio_out_1 and _2 and checks that the tone is there (440 Hz, the same on both sides).
 * The server is the one JACK_DEFAULT_SERVER names (the test's private dummy server).
 * Usage: vorn_jack_check */
#include "sound_checks.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdatomic.h>
#include <unistd.h>

#define RECORD_FRAMES (2 * CHECK_RATE)

static jack_port_t* midiOut;
static jack_port_t* audioIn[2];
static float recorded[2][RECORD_FRAMES];
static atomic_int framesRecorded;
static atomic_int noteState; /* 0 wait, 1 send the note on, 2 sent */

static int sendProcess(jack_nframes_t frames, void* arg) {
  (void)arg;
  void* buffer = jack_port_get_buffer(midiOut, frames);
  jack_midi_clear_buffer(buffer);
  if (atomic_load(&noteState) == 1) {
    const jack_midi_data_t on[3] = {0x90, 69, 100};
    jack_midi_event_write(buffer, frames / 2, on, 3);
    atomic_store(&noteState, 2);
  }
  return 0;
}

static int recordProcess(jack_nframes_t frames, void* arg) {
  (void)arg;
  const int done = atomic_load(&framesRecorded);
  if (atomic_load(&noteState) != 2 || done >= RECORD_FRAMES) return 0;
  const int n = (int)frames < RECORD_FRAMES - done ? (int)frames : RECORD_FRAMES - done;
  for (int c = 0; c < 2; ++c)
    memcpy(recorded[c] + done, jack_port_get_buffer(audioIn[c], frames), (size_t)n * sizeof(float));
  atomic_store(&framesRecorded, done + n);
  return 0;
}

static jack_client_t* openClient(const char* name) {
  jack_client_t* client = jack_client_open(name, JackNoStartServer, NULL);
  if (!client) {
    fprintf(stderr, "cannot reach the JACK server %s\n", getenv("JACK_DEFAULT_SERVER"));
    exit(1);
  }
  return client;
}

int main(void) {
  jack_client_t* sender = openClient("vorn-test-send");
  jack_client_t* recorder = openClient("vorn-test-record");
  CHECK(jack_get_sample_rate(recorder) == CHECK_RATE, "the server runs at %u Hz",
        jack_get_sample_rate(recorder));
  midiOut = jack_port_register(sender, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  audioIn[0] = jack_port_register(recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  audioIn[1] = jack_port_register(recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(sender, sendProcess, NULL);
  jack_set_process_callback(recorder, recordProcess, NULL);
  if (jack_activate(sender) || jack_activate(recorder)) return 1;
  CHECK(jack_connect(sender, "vorn-test-send:out", "vorn:events-in") == 0,
        "cannot connect the MIDI");
  CHECK(jack_connect(recorder, "vorn:audio_out_1", "vorn-test-record:in_1") == 0 &&
            jack_connect(recorder, "vorn:audio_out_2", "vorn-test-record:in_2") == 0,
        "cannot connect the audio");
  if (checkFailures) return 1;
  usleep(200000); /* the connections settle over a few cycles */
  atomic_store(&noteState, 1);
  for (int waited = 0; atomic_load(&framesRecorded) < RECORD_FRAMES && waited < 600; ++waited)
    usleep(50000); /* the dummy driver runs in real time: about 2 s */
  CHECK(atomic_load(&framesRecorded) == RECORD_FRAMES, "recorded only %d frames",
        atomic_load(&framesRecorded));
  jack_client_close(sender);
  jack_client_close(recorder);
  const double hz = fundamentalOf(recorded[0] + CHECK_RATE / 2, 16384);
  CHECK(fabs(hz - 440.0) < 1.0, "the standalone plays A4 at %.2f Hz", hz);
  CHECK(rmsOf(recorded[0] + CHECK_RATE / 2, 16384) > 0.01, "the standalone is silent");
  /* The standalone writes its mono signal to both outputs. A cycle in which the standalone is
   * late (a loaded machine, the sanitizer build) can hand this client one output written and the
   * other half-written, so a few periods may differ; a wrong channel differs nearly everywhere. */
  int differing = 0;
  for (int i = 0; i < RECORD_FRAMES; ++i) differing += recorded[0][i] != recorded[1][i];
  CHECK(differing <= RECORD_FRAMES / 20, "left and right differ in %d of %d frames", differing,
        RECORD_FRAMES);
  if (checkFailures) return 1;
  printf("JACK standalone: A4 at %.2f Hz on both outputs\n", hz);
  return 0;
}
