// Parameter value texts: one conversion per parameter kind, formatted into a shared buffer.
#include "host/value_display.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "voice/envelope.h"
#include "voice/pitch_curve.h"

namespace vorn {

namespace {

// One process-wide answer buffer, overwritten by every formatted answer.
char text[valueTextCapacity] = {};

// How a parameter's raw value becomes text.
enum class Kind {
  None,             // no text: the host shows the raw number
  Touch,            // -1..1
  OscMode,          // v/128, with names for the two ends
  Unit,             // v/32767, 0..1
  Shift,            // 1 + 15 v/32767, 1..16
  Pitch,            // semitones of the pitch curve, -12..12
  PitchLinear,      // Hz of the double player's linear detune, -20..20
  Mix,              // dB of v/32768
  NoiseMix,         // dB of (v/32768)^4
  Sustain,          // dB of v/127
  SustainFraction,  // v/127
  Time,             // ms of the envelope time law
  FilterEnvelope,   // -4..4
  KeyTrack,         // -2..2
  FilterMode,       // mode name
  PitchEnv,         // semitones of the full pitch-envelope swing, -32..32
};

// The parameter kinds in the host's table order; indices above 63 have no text.
constexpr Kind kindOf(unsigned index) noexcept {
  switch (index) {
    case 0:
      return Kind::Touch;
    case 1:
    case 16:
      return Kind::OscMode;
    case 2:
    case 5:
    case 8:
    case 17:
    case 20:
    case 23:
    case 39:
    case 40:
      return Kind::Unit;
    case 9:
    case 24:
      return Kind::Shift;
    case 10:
    case 25:
    case 27:
      return Kind::Pitch;
    case 28:
      return Kind::PitchLinear;
    case 15:
    case 26:
    case 33:
      return Kind::Mix;
    case 34:
      return Kind::NoiseMix;
    case 13:
    case 31:
    case 37:
    case 62:
      return Kind::Sustain;
    case 49:
    case 53:
      return Kind::SustainFraction;
    case 11:
    case 12:
    case 14:
    case 29:
    case 30:
    case 32:
    case 35:
    case 36:
    case 38:
    case 47:
    case 48:
    case 50:
    case 51:
    case 52:
    case 54:
    case 60:
    case 61:
    case 63:
      return Kind::Time;
    case 41:
      return Kind::FilterEnvelope;
    case 42:
      return Kind::KeyTrack;
    case 46:
      return Kind::FilterMode;
    case 55:
      return Kind::PitchEnv;
    default:
      return Kind::None;
  }
}

// Formats into the shared buffer; snprintf's bound keeps any value, however far out of range,
// inside it.
[[gnu::format(printf, 1, 2)]] const char* print(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

constexpr double per127 = 0.007874015748031496;  // 1/127

// dB of a gain; a negative gain (only from out-of-range values) prints as printf shows NaN.
double decibels(double gain) noexcept { return 20.0 * std::log10(gain); }

const char* oscModeText(int raw) noexcept {
  if (raw == 0) return "////";    // even harmonics at full weight: the ramp's saw-like slope
  if (raw == 128) return "^_^_";  // even harmonics removed: a square-like wave
  return print("%1.3f", raw * 0.0078125);
}

const char* pitchText(double v) noexcept {
  const double factor = pitchFactor(v * 0.000030517578125);  // v / 32768
  return print("%+1.4f st", 12.0 * std::log(factor) / std::log(2.0));
}

const char* filterModeText(int v) noexcept {
  switch (v) {
    case 0:
      return "Lowpass";
    case 1:
      return "Bandpass";
    case 2:
      return "Highpass";
    default:
      return "--";
  }
}

// Every conversion works on the value as a double, so no integer arithmetic can overflow.
const char* describeKind(Kind kind, int raw) noexcept {
  const double v = raw;
  switch (kind) {
    case Kind::None:
      return nullptr;
    case Kind::Touch:
      return print("%+1.4f", (v - 16384.0) * 0.00006103515625);
    case Kind::OscMode:
      return oscModeText(raw);
    case Kind::Unit:
      return print("%1.4f", v * 0.00003051850947599719);
    case Kind::Shift:
      return print("%1.4f", v * 0.0004577776421399579 + 1.0);
    case Kind::Pitch:
      return pitchText(v);
    case Kind::PitchLinear:
      return print("%+1.4f Hz", (v - 16384.0) * 0.001220703125);
    case Kind::Mix:
      return raw == 0 ? "-inf" : print("%1.3f dB", decibels(v / 32768.0));
    case Kind::NoiseMix: {
      if (raw == 0) return "-inf";
      const double g = v / 32768.0;
      return print("%1.3f dB", decibels(g * g * g * g));
    }
    case Kind::Sustain:
      return raw == 0 ? "-inf" : print("%1.3f dB", decibels(v * per127));
    case Kind::SustainFraction:
      return print("%1.3f", v * per127);
    case Kind::Time:
      return print("%1.3f ms", envelopeTimeMs(raw));
    case Kind::FilterEnvelope:
      return print("%+1.4f", (v - 16384.0) * 0.000244140625);
    case Kind::KeyTrack:
      return print("%+1.4f", (v - 16384.0) * 0.0001220703125);
    case Kind::FilterMode:
      return filterModeText(raw);
    case Kind::PitchEnv:
      return print("%1.1f", (v - 64.0) * 0.5);
  }
  return nullptr;
}

}  // namespace

const char* describeValue(int index, int value) noexcept {
  // A negative index taken as unsigned lies above 63 as well.
  return describeKind(kindOf(static_cast<unsigned>(index)), value);
}

}  // namespace vorn
