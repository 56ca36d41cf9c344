// The General MIDI program table. Each group of eight programs is one General MIDI family; every
// program has a patch of its own, made from the closest sound of the library and measured against
// a General MIDI player's rendering of the same phrase (scripts/gm-compare).
#include "session/gm_programs.h"

#include <algorithm>
#include <array>

#include "session/patch_library.h"

namespace vorn {
namespace {

// Turns a MIDI program number into the factory patch that plays it, and decides from channel and
// bank whether a channel plays drums instead. The position in the table is the program number,
// counted from 0: Acoustic Grand Piano is 0, Celesta 8, Lead 1 (square) 80. Inserting or moving a
// row therefore shifts the programs after it. A row too many does not compile, but a missing one
// does and leaves the last entry empty. The second column is the key gmProgramPatch looks up in
// the patch library, so a patch renamed there must be renamed here.
constexpr std::array<GmProgram, 128> programs = {{
    // Piano
    {"Acoustic Grand Piano", "Soft Piano"},
    {"Bright Acoustic Piano", "Bright Piano"},
    {"Electric Grand Piano", "Electric Grand"},
    {"Honky-tonk Piano", "Honky-tonk Piano"},
    {"Electric Piano 1", "Electric Piano"},
    {"Electric Piano 2", "FM Piano"},
    {"Harpsichord", "Harpsichord"},
    {"Clavinet", "Clavinet"},
    // Chromatic percussion
    {"Celesta", "Celesta"},
    {"Glockenspiel", "Glocken Bell"},
    {"Music Box", "Music Box"},
    {"Vibraphone", "Vibraphone"},
    {"Marimba", "Marimba"},
    {"Xylophone", "Xylophone"},
    {"Tubular Bells", "Tubular Bells"},
    {"Dulcimer", "Dulcimer"},
    // Organ
    {"Drawbar Organ", "Drawbar Organ"},
    {"Percussive Organ", "Percussive Organ"},
    {"Rock Organ", "Rock Organ"},
    {"Church Organ", "Pipe Organ"},
    {"Reed Organ", "Reed Organ"},
    {"Accordion", "Accordion"},
    {"Harmonica", "Harmonica"},
    {"Tango Accordion", "Tango Accordion"},
    // Guitar
    {"Acoustic Guitar (nylon)", "Nylon Pluck"},
    {"Acoustic Guitar (steel)", "Steel Pluck"},
    {"Electric Guitar (jazz)", "Jazz Guitar"},
    {"Electric Guitar (clean)", "Clean Guitar"},
    {"Electric Guitar (muted)", "Muted Pluck"},
    {"Overdriven Guitar", "Overdrive Guitar"},
    {"Distortion Guitar", "Distortion Guitar"},
    {"Guitar Harmonics", "Guitar Harmonics"},
    // Bass
    {"Acoustic Bass", "Acoustic Bass"},
    {"Electric Bass (finger)", "Finger Bass"},
    {"Electric Bass (pick)", "Picked Bass"},
    {"Fretless Bass", "Fretless Bass"},
    {"Slap Bass 1", "Slap Bass"},
    {"Slap Bass 2", "Pop Bass"},
    {"Synth Bass 1", "Synth Bass"},
    {"Synth Bass 2", "Sub Bass"},
    // Strings
    {"Violin", "Solo Violin"},
    {"Viola", "Viola"},
    {"Cello", "Cello"},
    {"Contrabass", "Contrabass"},
    {"Tremolo Strings", "Tremolo Strings"},
    {"Pizzicato Strings", "Pizzicato"},
    {"Orchestral Harp", "Orchestral Harp"},
    {"Timpani", "Timpani"},
    // Ensemble
    {"String Ensemble 1", "String Ensemble"},
    {"String Ensemble 2", "Strings 2"},
    {"Synth Strings 1", "Synth Strings"},
    {"Synth Strings 2", "Synth Strings 2"},
    {"Choir Aahs", "Choir"},
    {"Voice Oohs", "Voice Oohs"},
    {"Synth Voice", "Synth Voice"},
    {"Orchestra Hit", "Orchestra Hit"},
    // Brass
    {"Trumpet", "Solo Trumpet"},
    {"Trombone", "Trombone"},
    {"Tuba", "Tuba"},
    {"Muted Trumpet", "Muted Trumpet"},
    {"French Horn", "French Horn"},
    {"Brass Section", "Brass Section"},
    {"Synth Brass 1", "Synth Brass"},
    {"Synth Brass 2", "Synth Brass 2"},
    // Reed
    {"Soprano Sax", "Soprano Sax"},
    {"Alto Sax", "Saxophone"},
    {"Tenor Sax", "Tenor Sax"},
    {"Baritone Sax", "Baritone Sax"},
    {"Oboe", "Oboe"},
    {"English Horn", "English Horn"},
    {"Bassoon", "Bassoon"},
    {"Clarinet", "Clarinet"},
    // Pipe
    {"Piccolo", "Piccolo"},
    {"Flute", "Flute"},
    {"Recorder", "Recorder"},
    {"Pan Flute", "Pan Flute"},
    {"Blown Bottle", "Blown Bottle"},
    {"Shakuhachi", "Shakuhachi"},
    {"Whistle", "Whistle"},
    {"Ocarina", "Ocarina"},
    // Synth lead
    {"Lead 1 (square)", "Square Lead"},
    {"Lead 2 (sawtooth)", "Saw Lead"},
    {"Lead 3 (calliope)", "Calliope Lead"},
    {"Lead 4 (chiff)", "Chiff Lead"},
    {"Lead 5 (charang)", "Sync Lead"},
    {"Lead 6 (voice)", "Voice Lead"},
    {"Lead 7 (fifths)", "Fifths Lead"},
    {"Lead 8 (bass + lead)", "Bass and Lead"},
    // Synth pad
    {"Pad 1 (new age)", "New Age Pad"},
    {"Pad 2 (warm)", "Warm Pad"},
    {"Pad 3 (polysynth)", "Polysynth Pad"},
    {"Pad 4 (choir)", "Choir Pad"},
    {"Pad 5 (bowed)", "Bowed Pad"},
    {"Pad 6 (metallic)", "Metallic Pad"},
    {"Pad 7 (halo)", "Halo Pad"},
    {"Pad 8 (sweep)", "Sweep Pad"},
    // Synth effects
    {"FX 1 (rain)", "Rain"},
    {"FX 2 (soundtrack)", "Dark Drone"},
    {"FX 3 (crystal)", "Crystal"},
    {"FX 4 (atmosphere)", "Atmosphere"},
    {"FX 5 (brightness)", "Brightness"},
    {"FX 6 (goblins)", "Goblins"},
    {"FX 7 (echoes)", "Echoes"},
    {"FX 8 (sci-fi)", "Laser Zap"},
    // Ethnic
    {"Sitar", "Sitar"},
    {"Banjo", "Banjo"},
    {"Shamisen", "Shamisen"},
    {"Koto", "Koto"},
    {"Kalimba", "Kalimba"},
    {"Bag pipe", "Bagpipe"},
    {"Fiddle", "Fiddle"},
    {"Shanai", "Shanai"},
    // Percussive
    {"Tinkle Bell", "Tinkle Bell"},
    {"Agogo", "Pitched Agogo"},
    {"Steel Drums", "Steel Drums"},
    {"Woodblock", "Pitched Woodblock"},
    {"Taiko Drum", "Taiko"},
    {"Melodic Tom", "Melodic Tom"},
    {"Synth Drum", "Synth Drum"},
    {"Reverse Cymbal", "Reverse Cymbal"},
    // Sound effects
    {"Guitar Fret Noise", "Guitar Fret Noise"},
    {"Breath Noise", "Breath Noise"},
    {"Seashore", "Wind Noise"},
    {"Bird Tweet", "Bird Chirp"},
    {"Telephone Ring", "Telephone Ring"},
    {"Helicopter", "Helicopter"},
    {"Applause", "Applause"},
    {"Gunshot", "Gunshot"},
}};

}  // namespace

// A view of the table itself and not a copy. The table has static storage, so the span stays valid
// for the whole run, and its index is again the program number from 0.
std::span<const GmProgram> gmPrograms() noexcept { return programs; }

// Goes from number to table row to patch, looking the name up in the library on each call. The
// result is a reference to what findPatch points at, so the caller gets no copy of its own.
const Patch& gmProgramPatch(int program) {
  // The clamp keeps the index inside the table: -1 gives program 0, the grand piano, and 200 gives
  // 127, Gunshot. Numbers count from 0 as in the MIDI message, so a chart that counts from 1 is
  // one higher.
  const GmProgram& entry = programs[static_cast<std::size_t>(std::clamp(program, 0, 127))];
  // Every name in the table is a factory patch; the library tests hold it to that.
  return *findPatch(entry.patch);
}

// The bank takes precedence over the channel, and the channel decides only when the bank names
// neither kind. The answer depends on the two arguments alone, so a caller has to ask again after
// a bank change.
bool gmPlaysDrums(int channel, int bankMsb) noexcept {
  // Lets a file play drums on channels other than the usual one, for instance for a second kit.
  if (bankMsb == gmRhythmBank) return true;
  // The opposite case: the drum channel itself becomes melodic. This has to come before the
  // channel test, which would otherwise claim that channel for drums.
  if (bankMsb == gmMelodyBank) return false;
  // Reached with any other bank value, so a file that selects neither of the two banks gets drums
  // on the drum channel and melodic programs elsewhere.
  return channel == gmDrumChannel;
}

}  // namespace vorn
