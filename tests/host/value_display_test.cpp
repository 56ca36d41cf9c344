// Parameter value texts: the telling values of every kind, the shared buffer, and a sweep over
// out-of-range indices and values that must never overrun the buffer.
#include "host/value_display.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace vorn {
namespace {

struct TextCase {
  int index;
  int value;
  const char* text;  // null: no text
};

// Indices in the host's table order: 0 Touch, 1 Osc1Mode, 9 Osc1Shift, 10 Osc1Pitch,
// 15 Osc1Mix, 28 Osc2DblPitchLin, 34 NoiseMix, 41 Filter1Envelope, 42 Filter1KeyTrack,
// 46 Filter1Mode, 49 FilterSustain, 55 PitchEnv, 59 PitchGlide, 60 Attack, 62 Sustain,
// 65 AmpSpeed, 70 Note.
const TextCase textCases[] = {
    {0, 16384, "+0.0000"},
    {0, 32768, "+1.0000"},
    {0, 0, "-1.0000"},
    {1, 0, "////"},
    {1, 128, "^_^_"},
    {1, 64, "0.500"},
    {1, 1, "0.008"},
    {16, 128, "^_^_"},
    {2, 32767, "1.0000"},
    {10, 0, "-12.0000 st"},
    {10, 8192, "-6.0000 st"},
    {10, 16384, "+0.0000 st"},
    {10, 32768, "+12.0000 st"},
    {27, 32768, "+12.0000 st"},
    {9, 0, "1.0000"},
    {9, 32767, "16.0000"},
    {28, 0, "-20.0000 Hz"},
    {28, 32768, "+20.0000 Hz"},
    {15, 0, "-inf"},
    {15, 16384, "-6.021 dB"},
    {33, 32768, "0.000 dB"},
    {34, 0, "-inf"},
    {34, 16384, "-24.082 dB"},
    {60, 0, "0.100 ms"},
    {60, 127, "25118.864 ms"},
    {60, 128, "27702.546 ms"},
    {11, 64, "52.633 ms"},
    {62, 0, "-inf"},
    {62, 128, "0.068 dB"},
    {13, 127, "0.000 dB"},
    {49, 50, "0.394"},
    {49, 128, "1.008"},
    {41, 32767, "+3.9998"},
    {42, 0, "-2.0000"},
    {46, 0, "Lowpass"},
    {46, 1, "Bandpass"},
    {46, 2, "Highpass"},
    {46, 3, "--"},
    {46, -1, "--"},
    {55, 0, "-32.0"},
    {55, 64, "0.0"},
    {55, 128, "32.0"},
    {3, 100, nullptr},
    {43, 10, nullptr},
    {59, 0, nullptr},
    {65, 10, nullptr},
    {70, 0x45, nullptr},
    {73, 0, nullptr},
    {-1, 0, nullptr},
    {INT_MIN, 0, nullptr},
};

TEST(ValueDisplay, TextsOfTellingValues) {
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
    const char* text = describeValue(c.index, c.value);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST(ValueDisplay, AnswersShareOneBuffer) {
  const char* first = describeValue(0, 0);
  ASSERT_STREQ(first, "-1.0000");
  const char* second = describeValue(60, 0);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "0.100 ms");
}

// Indices whose parameters have no text, in the host's table order.
bool hasNoText(int index) {
  static const std::vector<int> none = {3, 4, 6, 7, 18, 19, 21, 22, 43, 44, 45, 56, 57, 58, 59};
  if (index < 0 || index > 63) return true;
  for (int n : none) {
    if (n == index) return true;
  }
  return false;
}

TEST(ValueDisplay, AnyIndexAndValueStayInsideTheBuffer) {
  std::vector<int> values = {INT_MIN, INT_MIN + 1, INT_MAX, -1, -16384, 100000, 1 << 20};
  for (int v = 0; v <= 65535; ++v) values.push_back(v);
  for (int index = -2; index <= 80; ++index) {
    for (int v : values) {
      const char* text = describeValue(index, v);
      if (hasNoText(index)) {
        ASSERT_EQ(text, nullptr) << index << " " << v;
        continue;
      }
      ASSERT_NE(text, nullptr) << index << " " << v;
      // Shown whole: shorter than the buffer minus the terminator, so snprintf never cut it.
      ASSERT_LT(strnlen(text, valueTextCapacity) + 1, valueTextCapacity) << index << " " << v;
    }
  }
}

}  // namespace
}  // namespace vorn
