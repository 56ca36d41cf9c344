// The kit table. Pitches are where the drum patches were designed to sound: kicks near 49 Hz
// (G-2), the snare's head near 220 Hz, six toms a third or so apart from 82 Hz (E-3) up,
// cymbals, cowbell and rim around 520-590 Hz (C-6, D-6), triangles and bells at 2.1 kHz (C-8),
// where their partials sit as high as a real triangle's. Pairs of one instrument (two bongos,
// two agogos, two wood blocks, scratch push and pull, two surdos) share a patch a few semitones
// apart; the noise patches follow the pitch with their filter, so a higher key of the pair is
// also a brighter one.
#include "session/gm_drum_kit.h"

#include <algorithm>
#include <array>

namespace vorn {
namespace {

constexpr std::array<GmDrum, gmLastDrumKey - gmFirstDrumKey + 1> kit = {{
    {27, "High Q", "High Q", 67},
    {28, "Slap", "Hand Clap", 60},
    {29, "Scratch Push", "Scratch", 55},
    {30, "Scratch Pull", "Scratch", 62},
    {31, "Sticks", "Sticks", 72},
    {32, "Square Click", "Square Click", 72},
    {33, "Metronome Click", "Metronome Click", 84},
    {34, "Metronome Bell", "Metronome Bell", 96},
    {35, "Acoustic Bass Drum", "Sine Kick", 31},
    {36, "Bass Drum 1", "Punch Kick", 31},
    {37, "Side Stick", "Rim Shot", 74},
    {38, "Acoustic Snare", "Noise Snare", 57},
    {39, "Hand Clap", "Hand Clap", 60},
    {40, "Electric Snare", "Noise Snare", 59},
    {41, "Low Floor Tom", "Synth Tom", 40},
    {42, "Closed Hi-Hat", "Closed Hat", 60},
    {43, "High Floor Tom", "Synth Tom", 43},
    {44, "Pedal Hi-Hat", "Closed Hat", 60},
    {45, "Low Tom", "Synth Tom", 46},
    {46, "Open Hi-Hat", "Open Hat", 60},
    {47, "Low-Mid Tom", "Synth Tom", 49},
    {48, "Hi-Mid Tom", "Synth Tom", 52},
    {49, "Crash Cymbal 1", "Crash Cymbal", 72},
    {50, "High Tom", "Synth Tom", 55},
    {51, "Ride Cymbal 1", "Ride Cymbal", 74},
    {52, "Chinese Cymbal", "China Cymbal", 72},
    {53, "Ride Bell", "Ride Bell", 79},
    {54, "Tambourine", "Tambourine", 60},
    {55, "Splash Cymbal", "Splash Cymbal", 79},
    {56, "Cowbell", "Cowbell", 73},
    {57, "Crash Cymbal 2", "Crash Cymbal", 70},
    {58, "Vibraslap", "Vibraslap", 60},
    {59, "Ride Cymbal 2", "Ride Cymbal", 72},
    {60, "Hi Bongo", "Hand Drum", 67},
    {61, "Low Bongo", "Hand Drum", 62},
    {62, "Mute Hi Conga", "Hand Drum", 60},
    {63, "Open Hi Conga", "Hand Drum", 58},
    {64, "Low Conga", "Hand Drum", 55},
    {65, "High Timbale", "Timbale", 64},
    {66, "Low Timbale", "Timbale", 59},
    {67, "High Agogo", "Cowbell", 86},
    {68, "Low Agogo", "Cowbell", 81},
    {69, "Cabasa", "Shaker", 64},
    {70, "Maracas", "Noise Hat", 60},
    {71, "Short Whistle", "Samba Whistle", 84},
    {72, "Long Whistle", "Samba Whistle", 81},
    {73, "Short Guiro", "Guiro", 62},
    {74, "Long Guiro", "Guiro", 57},
    {75, "Claves", "Wood Block", 91},
    {76, "Hi Wood Block", "Wood Block", 86},
    {77, "Low Wood Block", "Wood Block", 81},
    {78, "Mute Cuica", "Cuica", 67},
    {79, "Open Cuica", "Cuica", 60},
    {80, "Mute Triangle", "Mute Triangle", 96},
    {81, "Open Triangle", "Open Triangle", 96},
    {82, "Shaker", "Shaker", 62},
    {83, "Jingle Bell", "Tambourine", 64},
    {84, "Bell Tree", "Bell Tree", 96},
    {85, "Castanets", "Sticks", 67},
    {86, "Mute Surdo", "Synth Tom", 38},
    {87, "Open Surdo", "Synth Tom", 42},
}};

}  // namespace

std::span<const GmDrum> gmDrumKit() noexcept { return kit; }

const GmDrum& gmDrum(int key) noexcept {
  return kit[static_cast<std::size_t>(std::clamp(key, gmFirstDrumKey, gmLastDrumKey) -
                                      gmFirstDrumKey)];
}

std::optional<int> gmDrumPitchKey(std::string_view patch) noexcept {
  for (const GmDrum& drum : kit)
    if (drum.patch == patch) return drum.pitchKey;
  return std::nullopt;
}

bool gmChokesOpenHat(int key) noexcept { return key == 42 || key == 44; }

}  // namespace vorn
