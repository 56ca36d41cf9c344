// Work filters the sounding voices side by side (two or four per pass in SSE2 lanes); rendering
// voice after voice must give the same samples, bit for bit, for any patch and any events, and
// so must either copy of the hot loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/machine_rig.h"
#include "voice/avx2_copy.h"

namespace {

using vorn::test::MachineRig;

struct Setting {
  int index;
  int value;
};

struct Note {
  int block;  // the Tick before this block's Work
  int track;
  int note;   // note byte; 255 note off
  int delay;  // Delay byte: a fraction delay/128 of the 5512-sample tick
};

struct GroupCase {
  const char* name;
  int tracks;
  int blockLength;
  std::vector<Setting> patch;
  std::vector<Note> notes;
};

// Renders the case into one vector; grouped selects Work's path.
std::vector<float> render(const GroupCase& c, bool grouped) {
  MachineRig rig(44100, c.tracks);
  rig.machine->groupedFilters = grouped;
  rig.writeDefaults();
  for (const Setting& s : c.patch) rig.set(s.index, s.value);
  rig.machine->Tick();
  rig.unsetAll();
  rig.idle();  // every player gets its two tables
  std::vector<float> out;
  constexpr int blocks = 48;
  for (int b = 0; b < blocks; ++b) {
    bool tick = false;
    for (const Note& n : c.notes) {
      if (n.block != b) continue;
      rig.track(n.track) = {static_cast<std::uint8_t>(n.note), 128,
                            static_cast<std::uint8_t>(n.delay)};
      tick = true;
    }
    if (tick) {
      rig.machine->Tick();
      rig.unsetAll();
    }
    const std::vector<float> block = rig.work(c.blockLength);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Notes on every track from block 0, a few at chunk-splitting delays.
std::vector<Note> chord(int tracks) {
  std::vector<Note> notes;
  for (int t = 0; t < tracks; ++t) notes.push_back({0, t, 0x30 + ((t * 5) % 12) + 1, 0});
  return notes;
}

TEST(GroupedFilters, WorkGivesTheSameSamplesAsVoiceAfterVoice) {
  // Osc2Mix 33, Osc2Double 26, NoiseMix 34, Filter1Cut 39, Filter1Emph 40, Filter1Envelope 41,
  // Filter1KeyTrack 42, Filter1Depth 43, Filter1Speed 44, Filter1Mode 46, FilterDecay 48,
  // FilterSustain 49, Release 63.
  const std::vector<Setting> resonant = {
      {33, 20000}, {26, 16000}, {34, 6000}, {39, 12000}, {40, 12000}};
  const std::vector<Setting> swept = {{39, 9000}, {40, 30000}, {41, 26000}, {42, 24000},
                                      {43, 90},   {44, 100},   {48, 60},    {49, 20}};
  std::vector<Setting> bandpass = swept;
  bandpass.push_back({46, 1});
  std::vector<Setting> highpass = resonant;
  highpass.push_back({46, 2});
  highpass.push_back({63, 10});
  // Events inside chunks (delays 1 and 77 of 128 split the tick's chunks), on the last sample of
  // a chunk (delay 26: sample 1119 = 34 * 32 + 31) and on the first of one (delay 29: sample
  // 1248 = 39 * 32), note offs, a voice that starts late while the others sound, and notes on
  // alternate tracks only.
  const std::vector<Note> staggered = {{0, 0, 0x41, 0},   {0, 1, 0x45, 1},  {0, 2, 0x48, 77},
                                       {2, 3, 0x51, 5},   {3, 4, 0x38, 26}, {10, 1, 255, 33},
                                       {12, 2, 0x4A, 29}, {20, 0, 255, 0},  {21, 4, 0x25, 127}};
  const std::vector<Note> alternate = {
      {0, 0, 0x41, 0}, {0, 2, 0x44, 0}, {0, 4, 0x47, 9}, {0, 6, 0x4A, 0}, {6, 6, 255, 0}};
  const GroupCase cases[] = {
      {"20 voices, resonant lowpass", 20, 256, resonant, chord(20)},
      {"5 voices (a pair of pairs and one alone), swept", 5, 256, swept, staggered},
      {"3 voices, bandpass, odd block length", 3, 100, bandpass, chord(3)},
      {"5 voices, highpass with events, short blocks", 5, 37, highpass, staggered},
      {"7 tracks, every other sounding", 7, 256, resonant, alternate},
      {"one voice alone", 1, 256, swept, chord(1)},
      {"2 voices, chunks of 7 samples", 2, 7, swept, chord(2)},
  };
  // Voice after voice with the copies of the hot loops the processor runs by default; grouped
  // with those and with the plain copies (the AVX2 ones, where they run, give the same bits).
  const bool defaultCopies = vorn::avx2Copies.load();
  for (const GroupCase& c : cases) {
    const std::vector<float> plain = render(c, false);
    for (const bool copies : {defaultCopies, false}) {
      vorn::avx2Copies = copies;
      const std::vector<float> grouped = render(c, true);
      vorn::avx2Copies = defaultCopies;
      const char* path = copies ? "grouped, AVX2 copies" : "grouped, plain copies";
      ASSERT_EQ(plain.size(), grouped.size()) << c.name;
      double energy = 0.0;
      std::size_t firstDifference = plain.size();
      for (std::size_t i = 0; i < plain.size(); ++i) {
        energy += double(plain[i]) * plain[i];
        if (firstDifference == plain.size() &&
            std::memcmp(&plain[i], &grouped[i], sizeof(float)) != 0)
          firstDifference = i;
      }
      EXPECT_GT(energy, 0.0) << c.name << ": the case renders silence and proves nothing";
      EXPECT_EQ(firstDifference, plain.size())
          << c.name << ": sample " << firstDifference << " is " << grouped[firstDifference] << " "
          << path << " and " << plain[firstDifference] << " voice after voice";
    }
  }
}

}  // namespace
