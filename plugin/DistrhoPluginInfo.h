// What the plugin formats are told about vorn: a stereo instrument with MIDI in, no audio in,
// its own editor (drawn with Cairo; hosts show their generic controls in a build without it),
// the host's transport for the tempo.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Kelvarosk"
#define DISTRHO_PLUGIN_NAME "vorn"
#define DISTRHO_PLUGIN_URI "urn:kelvarosk:vorn"
#define DISTRHO_PLUGIN_CLAP_ID "com.kelvarosk.vorn"
// The maintainer's address in the LV2 description (foaf:mbox): the project's own.
#define DISTRHO_PLUGIN_MAINTAINER_EMAIL "vorn@kelvarosk.org"

#ifndef VORN_EDITOR
#define VORN_EDITOR 0
#endif
#define DISTRHO_PLUGIN_HAS_UI VORN_EDITOR
#define DISTRHO_UI_USE_CAIRO 1
// The editor's size at scale 1 (ui/editor_layout.h); hosts that ask before it exists get this.
#define DISTRHO_UI_DEFAULT_WIDTH 1240
#define DISTRHO_UI_DEFAULT_HEIGHT 620
#define DISTRHO_UI_USER_RESIZABLE 0
// The editor reaches the plugin object (for its output meter) wherever DPF runs both in one
// process: not in LV2, where hosts may keep them apart. For VST3 this also keeps the plugin one
// class that is its own controller, as it is without an editor: with a separate controller
// class DPF calls the host back from inside its own program change, and Ardour, holding a lock
// there, froze on every preset.
#ifndef DISTRHO_PLUGIN_TARGET_LV2
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS VORN_EDITOR
#endif
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
// The factory patches as programs (LV2 presets, CLAP and VST3 programs).
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
// The parameters are the whole state: no state keys, so no full-state interface either.
#define DISTRHO_PLUGIN_WANT_FULL_STATE 0
// The state is every parameter value. CLAP and VST3 hosts keep it through DPF's state
// interface, which needs this even without state keys of our own; LV2 hosts keep control port
// values themselves, and with it DPF's LV2 side would demand the worker feature of every host.
#ifdef DISTRHO_PLUGIN_TARGET_LV2
#define DISTRHO_PLUGIN_WANT_STATE 0
#else
#define DISTRHO_PLUGIN_WANT_STATE 1
#endif

#define DISTRHO_PLUGIN_LV2_CATEGORY "lv2:InstrumentPlugin"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "stereo"
