// The General MIDI program table. Each group of eight programs is one General MIDI family; the
// patches are the closest sound of the library, with the family's own patch where the library
// has one.
#include "session/gm_programs.h"

#include <algorithm>
#include <array>

#include "session/patch_library.h"

namespace vorn {
namespace {

constexpr std::array<GmProgram, 128> programs = {{
    // Piano
    {"Acoustic Grand Piano", "Soft Piano"},
    {"Bright Acoustic Piano", "Soft Piano"},
    {"Electric Grand Piano", "Electric Piano"},
    {"Honky-tonk Piano", "Harpsichord"},
    {"Electric Piano 1", "Electric Piano"},
    {"Electric Piano 2", "Electric Piano"},
    {"Harpsichord", "Harpsichord"},
    {"Clavinet", "Clavinet"},
    // Chromatic percussion
    {"Celesta", "Glocken Bell"},
    {"Glockenspiel", "Glocken Bell"},
    {"Music Box", "Glocken Bell"},
    {"Vibraphone", "Vibraphone"},
    {"Marimba", "Marimba"},
    {"Xylophone", "Marimba"},
    {"Tubular Bells", "Crystal"},
    {"Dulcimer", "Steel Pluck"},
    // Organ
    {"Drawbar Organ", "Drawbar Organ"},
    {"Percussive Organ", "Drawbar Organ"},
    {"Rock Organ", "Rock Organ"},
    {"Church Organ", "Pipe Organ"},
    {"Reed Organ", "Pipe Organ"},
    {"Accordion", "Oboe"},
    {"Harmonica", "Oboe"},
    {"Tango Accordion", "Oboe"},
    // Guitar
    {"Acoustic Guitar (nylon)", "Nylon Pluck"},
    {"Acoustic Guitar (steel)", "Steel Pluck"},
    {"Electric Guitar (jazz)", "Nylon Pluck"},
    {"Electric Guitar (clean)", "Steel Pluck"},
    {"Electric Guitar (muted)", "Muted Pluck"},
    {"Overdriven Guitar", "Overdrive Guitar"},
    {"Distortion Guitar", "Overdrive Guitar"},
    {"Guitar Harmonics", "Glocken Bell"},
    // Bass
    {"Acoustic Bass", "Finger Bass"},
    {"Electric Bass (finger)", "Finger Bass"},
    {"Electric Bass (pick)", "Picked Bass"},
    {"Fretless Bass", "Sub Bass"},
    {"Slap Bass 1", "Picked Bass"},
    {"Slap Bass 2", "Picked Bass"},
    {"Synth Bass 1", "Acid Bass"},
    {"Synth Bass 2", "Glide Bass"},
    // Strings
    {"Violin", "Solo Violin"},
    {"Viola", "Solo Violin"},
    {"Cello", "Solo Violin"},
    {"Contrabass", "Solo Violin"},
    {"Tremolo Strings", "String Ensemble"},
    {"Pizzicato Strings", "Pizzicato"},
    {"Orchestral Harp", "Nylon Pluck"},
    {"Timpani", "Synth Tom"},
    // Ensemble
    {"String Ensemble 1", "String Ensemble"},
    {"String Ensemble 2", "Slow Strings"},
    {"Synth Strings 1", "String Ensemble"},
    {"Synth Strings 2", "Slow Strings"},
    {"Choir Aahs", "Choir"},
    {"Voice Oohs", "Choir"},
    {"Synth Voice", "Halo Pad"},
    {"Orchestra Hit", "Brass Section"},
    // Brass
    {"Trumpet", "Solo Trumpet"},
    {"Trombone", "Solo Trumpet"},
    {"Tuba", "Solo Trumpet"},
    {"Muted Trumpet", "Oboe"},
    {"French Horn", "Brass Section"},
    {"Brass Section", "Brass Section"},
    {"Synth Brass 1", "Synth Brass"},
    {"Synth Brass 2", "Synth Brass"},
    // Reed
    {"Soprano Sax", "Saxophone"},
    {"Alto Sax", "Saxophone"},
    {"Tenor Sax", "Saxophone"},
    {"Baritone Sax", "Saxophone"},
    {"Oboe", "Oboe"},
    {"English Horn", "Oboe"},
    {"Bassoon", "Oboe"},
    {"Clarinet", "Clarinet"},
    // Pipe
    {"Piccolo", "Flute"},
    {"Flute", "Flute"},
    {"Recorder", "Flute"},
    {"Pan Flute", "Flute"},
    {"Blown Bottle", "Flute"},
    {"Shakuhachi", "Flute"},
    {"Whistle", "Flute"},
    {"Ocarina", "Square Lead"},
    // Synth lead
    {"Lead 1 (square)", "Square Lead"},
    {"Lead 2 (sawtooth)", "Saw Lead"},
    {"Lead 3 (calliope)", "Flute"},
    {"Lead 4 (chiff)", "Band Lead"},
    {"Lead 5 (charang)", "Sync Lead"},
    {"Lead 6 (voice)", "Band Lead"},
    {"Lead 7 (fifths)", "Saw Lead"},
    {"Lead 8 (bass + lead)", "Sync Lead"},
    // Synth pad
    {"Pad 1 (new age)", "Glass Pad"},
    {"Pad 2 (warm)", "Warm Pad"},
    {"Pad 3 (polysynth)", "Synth Brass"},
    {"Pad 4 (choir)", "Halo Pad"},
    {"Pad 5 (bowed)", "Slow Strings"},
    {"Pad 6 (metallic)", "Glass Pad"},
    {"Pad 7 (halo)", "Halo Pad"},
    {"Pad 8 (sweep)", "Sweep Pad"},
    // Synth effects
    {"FX 1 (rain)", "Crystal"},
    {"FX 2 (soundtrack)", "Dark Drone"},
    {"FX 3 (crystal)", "Crystal"},
    {"FX 4 (atmosphere)", "Halo Pad"},
    {"FX 5 (brightness)", "Glass Pad"},
    {"FX 6 (goblins)", "Dark Drone"},
    {"FX 7 (echoes)", "Crystal"},
    {"FX 8 (sci-fi)", "Laser Zap"},
    // Ethnic
    {"Sitar", "Steel Pluck"},
    {"Banjo", "Steel Pluck"},
    {"Shamisen", "Muted Pluck"},
    {"Koto", "Nylon Pluck"},
    {"Kalimba", "Marimba"},
    {"Bag pipe", "Oboe"},
    {"Fiddle", "Solo Violin"},
    {"Shanai", "Oboe"},
    // Percussive
    {"Tinkle Bell", "Glocken Bell"},
    {"Agogo", "Cowbell"},
    {"Steel Drums", "Marimba"},
    {"Woodblock", "Rim Shot"},
    {"Taiko Drum", "Synth Tom"},
    {"Melodic Tom", "Synth Tom"},
    {"Synth Drum", "Synth Tom"},
    {"Reverse Cymbal", "Wind Noise"},
    // Sound effects
    {"Guitar Fret Noise", "Muted Pluck"},
    {"Breath Noise", "Wind Noise"},
    {"Seashore", "Wind Noise"},
    {"Bird Tweet", "Bird Chirp"},
    {"Telephone Ring", "Bird Chirp"},
    {"Helicopter", "Wind Noise"},
    {"Applause", "Wind Noise"},
    {"Gunshot", "Laser Zap"},
}};

}  // namespace

std::span<const GmProgram> gmPrograms() noexcept { return programs; }

const Patch& gmProgramPatch(int program) {
  const GmProgram& entry = programs[static_cast<std::size_t>(std::clamp(program, 0, 127))];
  // Every name in the table is a factory patch; the library tests hold it to that.
  return *findPatch(entry.patch);
}

bool gmPlaysDrums(int channel, int bankMsb) noexcept {
  if (bankMsb == gmRhythmBank) return true;
  if (bankMsb == gmMelodyBank) return false;
  return channel == gmDrumChannel;
}

}  // namespace vorn
