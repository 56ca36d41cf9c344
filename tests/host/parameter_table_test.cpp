// The description record and parameter table as the host sees them through GetInfo.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "host/machine_interface.h"
#include "host/parameter_table.h"
#include "host/value_blocks.h"

namespace {

// Checks the machine's static description record, then the 73 parameter descriptors it points to,
// then the byte layout of the block that carries the global values. The parts depend on one
// another: a descriptor's type decides how many bytes the host writes for it, so changing a type
// or the order of descriptors also moves fields in vorn::GlobalValues. The tests only read the
// shared record, so they can run in any order.
TEST(MachineInfo, DescribesAGeneratorWithSeventyGlobalsAndThreeTrackParameters) {
  const CMachineInfo* info = GetInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, GetInfo());  // one static record
  EXPECT_EQ(info->type, 1);
  EXPECT_EQ(info->version, 15);
  EXPECT_EQ(info->flags, 0);
  EXPECT_EQ(info->minTracks, 1);
  EXPECT_EQ(info->maxTracks, 20);
  // Globals come first in the parameter array, at indices 0 to 69, and the three track parameters
  // follow at 70 to 72. The later loops that stop at 70 rely on this split.
  EXPECT_EQ(info->numGlobalParameters, 70);
  EXPECT_EQ(info->numTrackParameters, 3);
  EXPECT_EQ(info->numAttributes, 0);
  EXPECT_EQ(info->attributes, nullptr);
  EXPECT_STREQ(info->name, "zk vorn");
  EXPECT_STREQ(info->shortName, "vorn");
  EXPECT_STREQ(info->author, "Kelvarosk");
  EXPECT_STREQ(info->commands, "About zk vorn...");
  EXPECT_EQ(info->libInterface, nullptr);
}

// One expected descriptor. The row carries its own index so that a row inserted or dropped in the
// middle shows up as a shifted position rather than as many unrelated mismatches.
struct Expected {
  int index;
  const char* name;
  const char* description;
  // noValue is the number that stands for no entry. It lies outside min to max in each row except
  // Delay, where 0 is the no-entry value, the minimum and the default at once.
  int type, min, max, noValue, flags, def;
};

// Every one of the 73 descriptors, field by field, as the host reads them: the table the host
// lays out its value blocks by (type 0 note, 2 byte, 3 word; flags 2 = the host's state flag).
TEST(ParameterTable, EveryDescriptorMatchesTheTable) {
  const Expected rows[] = {
      {0, "Touch", "Touch", 3, 0, 32768, 65535, 2, 16384},
      {1, "Osc1Mode", "Osc1Mode", 2, 0, 128, 255, 2, 0},
      {2, "Osc1Shape", "Osc1Shape", 3, 0, 32767, 65535, 2, 0},
      {3, "Osc1ShapeFast", "Osc1ShapeFast", 3, 0, 32767, 65535, 2, 16384},
      {4, "Osc1ShapeSlow", "Osc1ShapeSlow", 3, 0, 32767, 65535, 2, 16384},
      {5, "Osc1Strength", "Osc1Strength", 3, 0, 32767, 65535, 2, 0},
      {6, "Osc1StrengthFast", "Osc1StrengthFast", 3, 0, 32767, 65535, 2, 16384},
      {7, "Osc1StrengthSlow", "Osc1StrengthSlow", 3, 0, 32767, 65535, 2, 16384},
      {8, "Osc1Width", "Osc1Width", 3, 0, 32767, 65535, 2, 32767},
      {9, "Osc1Shift", "Osc1Shift", 3, 0, 32767, 65535, 2, 0},
      {10, "Osc1Pitch", "Osc1Pitch", 3, 0, 32768, 65535, 2, 16384},
      {11, "Osc1Attack", "Osc1Attack", 2, 0, 128, 255, 2, 0},
      {12, "Osc1Decay", "Osc1Decay", 2, 0, 128, 255, 2, 0},
      {13, "Osc1Sustain", "Osc1Sustain", 2, 0, 128, 255, 2, 128},
      {14, "Osc1Release", "Osc1Release", 2, 0, 128, 255, 2, 128},
      {15, "Osc1Mix", "Osc1Mix", 3, 0, 32767, 65535, 2, 32767},
      {16, "Osc2Mode", "Osc2Mode", 2, 0, 128, 255, 2, 0},
      {17, "Osc2Shape", "Osc2Shape", 3, 0, 32767, 65535, 2, 0},
      {18, "Osc2ShapeFast", "Osc2ShapeFast", 3, 0, 32767, 65535, 2, 16384},
      {19, "Osc2ShapeSlow", "Osc2ShapeSlow", 3, 0, 32767, 65535, 2, 16384},
      {20, "Osc2Strength", "Osc2Strength", 3, 0, 32767, 65535, 2, 0},
      {21, "Osc2StrengthFast", "Osc2StrengthFast", 3, 0, 32767, 65535, 2, 16384},
      {22, "Osc2StrengthSlow", "Osc2StrengthSlow", 3, 0, 32767, 65535, 2, 16384},
      {23, "Osc2Width", "Osc2Width", 3, 0, 32767, 65535, 2, 32767},
      {24, "Osc2Shift", "Osc2Shift", 3, 0, 32767, 65535, 2, 0},
      {25, "Osc2Pitch", "Osc2Pitch", 3, 0, 32768, 65535, 2, 16384},
      {26, "Osc2Double", "Osc2Double", 3, 0, 32767, 65535, 2, 0},
      {27, "Osc2DblPitch", "Osc2DblPitch", 3, 0, 32768, 65535, 2, 16384},
      {28, "Osc2DblPitchLin", "Osc2DblPitchLin", 3, 0, 32768, 65535, 2, 16384},
      {29, "Osc2Attack", "Osc2Attack", 2, 0, 128, 255, 2, 0},
      {30, "Osc2Decay", "Osc2Decay", 2, 0, 128, 255, 2, 0},
      {31, "Osc2Sustain", "Osc2Sustain", 2, 0, 128, 255, 2, 128},
      {32, "Osc2Release", "Osc2Release", 2, 0, 128, 255, 2, 128},
      {33, "Osc2Mix", "Osc2Mix", 3, 0, 32767, 65535, 2, 0},
      {34, "NoiseMix", "NoiseMix", 3, 0, 32767, 65535, 2, 0},
      {35, "NoiseAttack", "NoiseAttack", 2, 0, 128, 255, 2, 0},
      {36, "NoiseDecay", "NoiseDecay", 2, 0, 128, 255, 2, 0},
      {37, "NoiseSustain", "NoiseSustain", 2, 0, 128, 255, 2, 128},
      {38, "NoiseRelease", "NoiseRelease", 2, 0, 128, 255, 2, 128},
      {39, "Filter1Cut", "Filter1Cut", 3, 0, 32767, 65535, 2, 32767},
      {40, "Filter1Emph", "Filter1Emph", 3, 0, 32767, 65535, 2, 0},
      {41, "Filter1Envelope", "Filter1Envelope", 3, 0, 32767, 65535, 2, 16384},
      {42, "Filter1KeyTrack", "Filter1KeyTrack", 3, 0, 32767, 65535, 2, 16384},
      {43, "Filter1Depth", "Filter1Depth", 2, 0, 127, 255, 2, 0},
      {44, "Filter1Speed", "Filter1Speed", 2, 0, 127, 255, 2, 0},
      {45, "Filter1LfoWave", "Filter1LfoWave", 2, 0, 2, 255, 2, 0},
      {46, "Filter1Mode", "Filter1Mode", 2, 0, 2, 255, 2, 0},
      {47, "FilterAttack", "FilterAttack", 2, 0, 128, 255, 2, 6},
      {48, "FilterDecay", "FilterDecay", 2, 0, 128, 255, 2, 30},
      {49, "FilterSustain", "FilterSustain", 2, 0, 128, 255, 2, 50},
      {50, "FilterRelease", "FilterRelease", 2, 0, 128, 255, 2, 20},
      {51, "PitchAttack", "PitchAttack", 2, 0, 128, 255, 2, 6},
      {52, "PitchDecay", "PitchDecay", 2, 0, 128, 255, 2, 30},
      {53, "PitchSustain", "PitchSustain", 2, 0, 128, 255, 2, 50},
      {54, "PitchRelease", "PitchRelease", 2, 0, 128, 255, 2, 20},
      {55, "PitchEnv", "PitchEnv", 2, 0, 128, 255, 2, 64},
      {56, "PitchDepth", "PitchDepth", 2, 0, 127, 255, 2, 0},
      {57, "PitchSpeed", "PitchSpeed", 2, 0, 127, 255, 2, 0},
      {58, "PitchWave", "PitchWave", 2, 0, 2, 255, 2, 0},
      {59, "PitchGlide", "PitchGlide", 2, 0, 128, 255, 2, 0},
      {60, "Attack", "Attack", 2, 0, 128, 255, 2, 6},
      {61, "Decay", "Decay", 2, 0, 128, 255, 2, 30},
      {62, "Sustain", "Sustain", 2, 0, 128, 255, 2, 50},
      {63, "Release", "Release", 2, 0, 128, 255, 2, 20},
      {64, "AmpDepth", "AmpDepth", 2, 0, 127, 255, 2, 0},
      {65, "AmpSpeed", "AmpSpeed", 2, 0, 127, 255, 2, 0},
      {66, "AmpWave", "AmpWave", 2, 0, 2, 255, 2, 0},
      {67, "LFO1Depth", "LFO1Depth", 2, 0, 127, 255, 2, 0},
      {68, "LFO1Speed", "LFO1Speed", 2, 0, 127, 255, 2, 0},
      {69, "LFO1Wave", "LFO1Wave", 2, 0, 2, 255, 2, 0},
      {70, "Note", "Note", 0, 1, 156, 0, 0, 0},
      {71, "Velocity", "Note velocity", 2, 0, 128, 255, 0, 128},
      {72, "Delay", "Trigger delay", 2, 0, 127, 0, 0, 0},
  };
  // 70 globals plus 3 track parameters. The loop below runs over the rows and not over the
  // machine's table, so a missing row would go untested without this compile-time count.
  static_assert(std::size(rows) == 73);
  const CMachineInfo* info = GetInfo();
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.name);
    // The reference e points into rows, so the pointer difference is the row's position: 4 for
    // Osc1ShapeSlow. Iterating by value would break this. A mismatch ends the test at once,
    // because the comparisons after it would use the wrong descriptor.
    ASSERT_EQ(e.index, &e - rows);
    const CMachineParameter* p = info->parameters[e.index];
    EXPECT_STREQ(p->name, e.name);
    EXPECT_STREQ(p->description, e.description);
    EXPECT_EQ(p->type, e.type);
    EXPECT_EQ(p->minValue, e.min);
    EXPECT_EQ(p->maxValue, e.max);
    EXPECT_EQ(p->noValue, e.noValue);
    EXPECT_EQ(p->flags, e.flags);
    EXPECT_EQ(p->defaultValue, e.def);
  }
}

// Collects the names in table order, so one string comparison catches an extra, a missing and a
// moved name alike. With 32768 as the top, the default 16384 is the exact middle: Touch shows
// +0.0000 there and +1.0000 at the end.
TEST(ParameterTable, OnlyTheFivePitchAndTouchWordsEndAt32768) {
  const CMachineInfo* info = GetInfo();
  std::string at32768;
  for (int i = 0; i < 70; ++i) {
    const CMachineParameter* p = info->parameters[i];
    if (p->type == pt_word && p->maxValue == 32768) at32768 += std::string(p->name) + " ";
    if (p->type == pt_word) {
      EXPECT_TRUE(p->maxValue == 32767 || p->maxValue == 32768) << p->name;
    }
  }
  EXPECT_EQ(at32768, "Touch Osc1Pitch Osc2Pitch Osc2DblPitch Osc2DblPitchLin ");
}

// The host packs the global values in table order, one byte per byte parameter and two per
// word; our block layout must land every value where the host puts it.
TEST(ParameterTable, PackedPositionsMatchTheValueBlock) {
  // Each entry after the first is the one before it plus the width of the previous parameter:
  // Touch is a word, so Osc1Mode sits at 2, and Osc1Mode is a byte, so Osc1Shape sits at 3. Words
  // therefore fall on odd offsets too, which the block can match only without alignment padding.
  const int positions[70] = {0,  2,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 22, 23, 24, 25, 27, 28,
                             30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 53, 54, 55, 56, 58, 60,
                             61, 62, 63, 64, 66, 68, 70, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,
                             83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98};
  const CMachineInfo* info = GetInfo();
  int position = 0;
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(position, positions[i]) << info->parameters[i]->name;
    position += info->parameters[i]->type == pt_word ? 2 : 1;
  }
  // 29 words and 41 bytes make 58 + 41 = 99. Padding inside or at the end of the struct would make
  // it larger and fail here.
  EXPECT_EQ(position, int(sizeof(vorn::GlobalValues)));

  // A word written by the host lands little-endian at its position.
  vorn::GlobalValues values;
  std::memset(&values, 0, sizeof values);
  // An unsigned char pointer may view the bytes of any object, so this writes the block the way
  // the host does.
  auto* raw = reinterpret_cast<unsigned char*>(&values);
  // Offset 64 is Filter1Cut, index 39 in the positions above, and 84 is PitchEnv, index 55. Low
  // byte 0x34 and high byte 0x12 give 0x34 + 0x12 * 256 = 0x1234.
  raw[64] = 0x34;
  raw[65] = 0x12;
  raw[84] = 99;
  EXPECT_EQ(values.filter1Cut.value(), 0x1234);
  EXPECT_EQ(values.pitchEnvAmount, 99);
}

}  // namespace
