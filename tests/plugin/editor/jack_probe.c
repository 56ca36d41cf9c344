/* jack_probe MIDI_PORT AUDIO_PORT SECONDS: a JACK client that holds A4 on MIDI_PORT (a
 * synthesizer's MIDI input) and prints the RMS of AUDIO_PORT (its output) every 0.25 s as
 * "t=SECONDS rms=VALUE", for the editor tests of the JACK standalone and the LV2 editor in jalv. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t *midiOut, *audioIn;
static atomic_int noteSent, waited;
static double sum;
static long counted;
static float rms[1024];
static atomic_int blocks;

static int process(jack_nframes_t n, void* arg) {
  (void)arg;
  void* midi = jack_port_get_buffer(midiOut, n);
  jack_midi_clear_buffer(midi);
  // The note waits for the tenth block: a host may still be setting the plugin up before that.
  if (!atomic_load(&noteSent) && atomic_fetch_add(&waited, 1) >= 10) {
    const jack_midi_data_t on[3] = {0x90, 69, 100};
    if (jack_midi_event_write(midi, 0, on, 3) == 0) atomic_store(&noteSent, 1);
  }
  const float* in = jack_port_get_buffer(audioIn, n);
  for (jack_nframes_t i = 0; i < n; ++i) sum += (double)in[i] * in[i];
  counted += n;
  const long quarter = jack_get_sample_rate((jack_client_t*)arg) / 4;
  if (counted >= quarter) {
    const int b = atomic_load(&blocks);
    if (b < 1024) rms[b] = (float)sqrt(sum / counted);
    atomic_store(&blocks, b + 1);
    sum = 0;
    counted = 0;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: jack_probe MIDI_PORT AUDIO_PORT SECONDS\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  jack_client_t* c = jack_client_open("vorn_editor_probe", JackNoStartServer, NULL);
  if (!c) {
    printf("FAIL - no JACK server\n");
    return 1;
  }
  midiOut = jack_port_register(c, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  audioIn = jack_port_register(c, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(c, process, c);
  if (jack_activate(c) != 0) {
    printf("FAIL - activate\n");
    return 1;
  }
  if (jack_connect(c, jack_port_name(midiOut), argv[1]) != 0 ||
      jack_connect(c, argv[2], jack_port_name(audioIn)) != 0) {
    printf("FAIL - cannot connect %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  const int wanted = (int)(atof(argv[3]) * 4);
  int shown = 0;
  while (shown < wanted) {
    usleep(20000);
    for (const int b = atomic_load(&blocks); shown < b && shown < 1024; ++shown)
      printf("t=%.2f rms=%.6f\n", (shown + 1) * 0.25, rms[shown]);
  }
  jack_client_close(c);
  return 0;
}
