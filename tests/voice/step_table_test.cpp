// The committed band-limited step tables against the known shape of the step, and the
// process-wide choice between them.
#include "voice/step_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace vorn {
namespace {

// Checks that both step tables hold the same values, through sample entries, extremes and a mirror
// symmetry, and that selectStepTable() switches the shared choice between them at 60000 Hz.
TEST(StepTable, HoldsTheBandLimitedStep) {
  struct Row {
    int entry;
    std::int32_t value;
  };
  const Row rows[] = {{0, 1},       {64, -1},     {128, -110},  {192, -42},   {256, 612},
                      {320, -7},    {384, -2302}, {448, 1630},  {511, 16384}, {512, 16661},
                      {576, 31444}, {640, 35034}, {704, 32712}, {768, 32172}, {832, 32821},
                      {896, 32872}, {960, 32767}, {1024, 32768}};
  for (const std::int32_t* table : {stepTableLowRate, stepTableHighRate}) {
    for (const Row& row : rows) EXPECT_EQ(table[row.entry], row.value) << "entry " << row.entry;

    const auto* end = table + stepTableSize;
    const auto* low = std::min_element(table, end);
    const auto* high = std::max_element(table, end);
    EXPECT_EQ(*low, -2373);
    EXPECT_EQ(low - table, 393);
    EXPECT_EQ(*high, 35140);
    EXPECT_EQ(high - table, 629);

    for (int j = 0; j <= 1022; ++j) {
      // Entries mirror around 511: the extremes at 393 and 629 give -2373 + 35140 = 32767. Entry
      // 511 would pair with itself and give 2 * 16384 = 32768, so it is left out.
      if (j != 511) {
        EXPECT_EQ(table[j] + table[1022 - j], 32767) << "entry " << j;
      }
    }
    EXPECT_EQ(table[1023], 32768);
    EXPECT_EQ(table[1024], 32768);
  }
  EXPECT_TRUE(std::equal(stepTableLowRate, stepTableLowRate + stepTableSize, stepTableHighRate));
}

TEST(StepTable, ChoiceFollowsTheSampleRate) {
  // The choice is shared by the whole process, so it is noted here and put back at the end through
  // a rate that selects the same table.
  const std::int32_t* before = stepTable();
  const struct {
    int rate;
    const std::int32_t* table;
  } cases[] = {{44100, stepTableLowRate},
               {59999, stepTableLowRate},
               {60000, stepTableHighRate},
               {96000, stepTableHighRate},
               {22050, stepTableLowRate}};
  for (const auto& c : cases) {
    selectStepTable(c.rate);
    // The tables have equal contents, so only the pointer tells which one was chosen. The last
    // case checks the way back from high to low.
    EXPECT_EQ(stepTable(), c.table) << c.rate << " Hz";
  }
  selectStepTable(before == stepTableHighRate ? 96000 : 44100);
}

}  // namespace
}  // namespace vorn
