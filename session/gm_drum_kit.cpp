// The kit table. Pitches are where the drum patches were designed to sound: kicks near 49 Hz
// (G-2), the snare's head near 175 Hz (F-4), six toms a third or so apart from 82 Hz (E-3) up,
// cymbals, cowbell and rim around 520-590 Hz (C-6, D-6). Latin and other hand percussion plays
// the closest drum of the set, tuned into its own register.
#include "session/gm_drum_kit.h"

#include <algorithm>
#include <array>

namespace vorn {
namespace {

constexpr std::array<GmDrum, gmLastDrumKey - gmFirstDrumKey + 1> kit = {{
    {35, "Acoustic Bass Drum", "Sine Kick", 31},
    {36, "Bass Drum 1", "Punch Kick", 31},
    {37, "Side Stick", "Rim Shot", 74},
    {38, "Acoustic Snare", "Noise Snare", 53},
    {39, "Hand Clap", "Hand Clap", 60},
    {40, "Electric Snare", "Noise Snare", 56},
    {41, "Low Floor Tom", "Synth Tom", 40},
    {42, "Closed Hi-Hat", "Noise Hat", 60},
    {43, "High Floor Tom", "Synth Tom", 43},
    {44, "Pedal Hi-Hat", "Noise Hat", 60},
    {45, "Low Tom", "Synth Tom", 46},
    {46, "Open Hi-Hat", "Open Hat", 60},
    {47, "Low-Mid Tom", "Synth Tom", 49},
    {48, "Hi-Mid Tom", "Synth Tom", 52},
    {49, "Crash Cymbal 1", "Crash Cymbal", 72},
    {50, "High Tom", "Synth Tom", 55},
    {51, "Ride Cymbal 1", "Ride Cymbal", 74},
    {52, "Chinese Cymbal", "Crash Cymbal", 75},
    {53, "Ride Bell", "Ride Cymbal", 79},
    {54, "Tambourine", "Noise Hat", 60},
    {55, "Splash Cymbal", "Crash Cymbal", 79},
    {56, "Cowbell", "Cowbell", 73},
    {57, "Crash Cymbal 2", "Crash Cymbal", 70},
    {58, "Vibraslap", "Rim Shot", 70},
    {59, "Ride Cymbal 2", "Ride Cymbal", 72},
    {60, "Hi Bongo", "Synth Tom", 67},
    {61, "Low Bongo", "Synth Tom", 62},
    {62, "Mute Hi Conga", "Synth Tom", 60},
    {63, "Open Hi Conga", "Synth Tom", 58},
    {64, "Low Conga", "Synth Tom", 55},
    {65, "High Timbale", "Synth Tom", 64},
    {66, "Low Timbale", "Synth Tom", 59},
    {67, "High Agogo", "Cowbell", 77},
    {68, "Low Agogo", "Cowbell", 72},
    {69, "Cabasa", "Noise Hat", 60},
    {70, "Maracas", "Noise Hat", 60},
    {71, "Short Whistle", "Cowbell", 84},
    {72, "Long Whistle", "Cowbell", 81},
    {73, "Short Guiro", "Noise Hat", 60},
    {74, "Long Guiro", "Open Hat", 60},
    {75, "Claves", "Rim Shot", 79},
    {76, "Hi Wood Block", "Rim Shot", 77},
    {77, "Low Wood Block", "Rim Shot", 72},
    {78, "Mute Cuica", "Synth Tom", 64},
    {79, "Open Cuica", "Synth Tom", 60},
    {80, "Mute Triangle", "Ride Cymbal", 84},
    {81, "Open Triangle", "Ride Cymbal", 86},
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
