// The description record and parameter table as the host sees them through GetInfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/machine_interface.h"
#include "host/parameter_table.h"
#include "host/value_blocks.h"

namespace {

TEST(MachineInfo, DescribesAGeneratorWithSeventyGlobalsAndThreeTrackParameters) {
  const CMachineInfo* info = GetInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, GetInfo());  // one static record
  EXPECT_EQ(info->type, 1);
  EXPECT_EQ(info->version, 15);
  EXPECT_EQ(info->flags, 0);
  EXPECT_EQ(info->minTracks, 1);
  EXPECT_EQ(info->maxTracks, 20);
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

struct Expected {
  int index;
  const char* name;
  const char* description;
  int type, min, max, noValue, flags, def;
};

// The rows whose range, default or flags differ from their neighbours.
TEST(ParameterTable, RangesDefaultsAndFlagsThatDifferPerGroup) {
  const Expected rows[] = {
      {0, "Touch", "Touch", 3, 0, 32768, 65535, 2, 16384},
      {1, "Osc1Mode", "Osc1Mode", 2, 0, 128, 255, 2, 0},
      {8, "Osc1Width", "Osc1Width", 3, 0, 32767, 65535, 2, 32767},
      {10, "Osc1Pitch", "Osc1Pitch", 3, 0, 32768, 65535, 2, 16384},
      {11, "Osc1Attack", "Osc1Attack", 2, 0, 128, 255, 2, 0},
      {13, "Osc1Sustain", "Osc1Sustain", 2, 0, 128, 255, 2, 128},
      {15, "Osc1Mix", "Osc1Mix", 3, 0, 32767, 65535, 2, 32767},
      {25, "Osc2Pitch", "Osc2Pitch", 3, 0, 32768, 65535, 2, 16384},
      {26, "Osc2Double", "Osc2Double", 3, 0, 32767, 65535, 2, 0},
      {27, "Osc2DblPitch", "Osc2DblPitch", 3, 0, 32768, 65535, 2, 16384},
      {28, "Osc2DblPitchLin", "Osc2DblPitchLin", 3, 0, 32768, 65535, 2, 16384},
      {33, "Osc2Mix", "Osc2Mix", 3, 0, 32767, 65535, 2, 0},
      {38, "NoiseRelease", "NoiseRelease", 2, 0, 128, 255, 2, 128},
      {43, "Filter1Depth", "Filter1Depth", 2, 0, 127, 255, 2, 0},
      {44, "Filter1Speed", "Filter1Speed", 2, 0, 127, 255, 2, 0},
      {45, "Filter1LfoWave", "Filter1LfoWave", 2, 0, 2, 255, 2, 0},
      {46, "Filter1Mode", "Filter1Mode", 2, 0, 2, 255, 2, 0},
      {47, "FilterAttack", "FilterAttack", 2, 0, 128, 255, 2, 6},
      {49, "FilterSustain", "FilterSustain", 2, 0, 128, 255, 2, 50},
      {54, "PitchRelease", "PitchRelease", 2, 0, 128, 255, 2, 20},
      {55, "PitchEnv", "PitchEnv", 2, 0, 128, 255, 2, 64},
      {59, "PitchGlide", "PitchGlide", 2, 0, 128, 255, 2, 0},
      {61, "Decay", "Decay", 2, 0, 128, 255, 2, 30},
      {66, "AmpWave", "AmpWave", 2, 0, 2, 255, 2, 0},
      {69, "LFO1Wave", "LFO1Wave", 2, 0, 2, 255, 2, 0},
      {70, "Note", "Note", 0, 1, 156, 0, 0, 0},
      {71, "Velocity", "Note velocity", 2, 0, 128, 255, 0, 128},
      {72, "Delay", "Trigger delay", 2, 0, 127, 0, 0, 0},
  };
  const CMachineInfo* info = GetInfo();
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.name);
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
  EXPECT_EQ(position, int(sizeof(vorn::GlobalValues)));

  // A word written by the host lands little-endian at its position.
  vorn::GlobalValues values;
  std::memset(&values, 0, sizeof values);
  auto* raw = reinterpret_cast<unsigned char*>(&values);
  raw[64] = 0x34;
  raw[65] = 0x12;
  raw[84] = 99;
  EXPECT_EQ(values.filter1Cut.value(), 0x1234);
  EXPECT_EQ(values.pitchEnvAmount, 99);
}

}  // namespace
