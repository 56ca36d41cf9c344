// Parameter names, titles and sections, and raw values read from and written as text.
#include "session/parameter_words.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/value_display.h"

namespace vorn {

namespace {

constexpr std::string_view osc1 = "Oscillator 1", osc2 = "Oscillator 2", noise = "Noise",
                           filter = "Filter", envelopes = "Envelopes", pitch = "Pitch",
                           amplitude = "Amplitude", lfos = "LFOs";
constexpr std::array<std::string_view, 8> sections = {osc1,      osc2,  noise,     filter,
                                                      envelopes, pitch, amplitude, lfos};

// Every global in the machine's table order. The filter and pitch envelopes are Envelopes (the
// oscillator and noise envelopes stay with their source), every LFO's depth, speed and wave are
// LFOs, and the amplitude envelope is Amplitude.
constexpr std::array<ParameterTitle, 70> titles = {{
    {"Touch", "Touch", ""},
    {"Osc1Mode", "Oscillator 1 mode", osc1},
    {"Osc1Shape", "Oscillator 1 shape", osc1},
    {"Osc1ShapeFast", "Oscillator 1 shape, fast sweep", osc1},
    {"Osc1ShapeSlow", "Oscillator 1 shape, slow sweep", osc1},
    {"Osc1Strength", "Oscillator 1 strength", osc1},
    {"Osc1StrengthFast", "Oscillator 1 strength, fast sweep", osc1},
    {"Osc1StrengthSlow", "Oscillator 1 strength, slow sweep", osc1},
    {"Osc1Width", "Oscillator 1 width", osc1},
    {"Osc1Shift", "Oscillator 1 shift", osc1},
    {"Osc1Pitch", "Oscillator 1 pitch", osc1},
    {"Osc1Attack", "Oscillator 1 attack", osc1},
    {"Osc1Decay", "Oscillator 1 decay", osc1},
    {"Osc1Sustain", "Oscillator 1 sustain", osc1},
    {"Osc1Release", "Oscillator 1 release", osc1},
    {"Osc1Mix", "Oscillator 1 level", osc1},
    {"Osc2Mode", "Oscillator 2 mode", osc2},
    {"Osc2Shape", "Oscillator 2 shape", osc2},
    {"Osc2ShapeFast", "Oscillator 2 shape, fast sweep", osc2},
    {"Osc2ShapeSlow", "Oscillator 2 shape, slow sweep", osc2},
    {"Osc2Strength", "Oscillator 2 strength", osc2},
    {"Osc2StrengthFast", "Oscillator 2 strength, fast sweep", osc2},
    {"Osc2StrengthSlow", "Oscillator 2 strength, slow sweep", osc2},
    {"Osc2Width", "Oscillator 2 width", osc2},
    {"Osc2Shift", "Oscillator 2 shift", osc2},
    {"Osc2Pitch", "Oscillator 2 pitch", osc2},
    {"Osc2Double", "Oscillator 2 double", osc2},
    {"Osc2DblPitch", "Oscillator 2 double pitch", osc2},
    {"Osc2DblPitchLin", "Oscillator 2 double pitch, linear", osc2},
    {"Osc2Attack", "Oscillator 2 attack", osc2},
    {"Osc2Decay", "Oscillator 2 decay", osc2},
    {"Osc2Sustain", "Oscillator 2 sustain", osc2},
    {"Osc2Release", "Oscillator 2 release", osc2},
    {"Osc2Mix", "Oscillator 2 level", osc2},
    {"NoiseMix", "Noise level", noise},
    {"NoiseAttack", "Noise attack", noise},
    {"NoiseDecay", "Noise decay", noise},
    {"NoiseSustain", "Noise sustain", noise},
    {"NoiseRelease", "Noise release", noise},
    {"Filter1Cut", "Filter cutoff", filter},
    {"Filter1Emph", "Filter emphasis", filter},
    {"Filter1Envelope", "Filter envelope amount", filter},
    {"Filter1KeyTrack", "Filter key tracking", filter},
    {"Filter1Depth", "Filter LFO depth", lfos},
    {"Filter1Speed", "Filter LFO speed", lfos},
    {"Filter1LfoWave", "Filter LFO wave", lfos},
    {"Filter1Mode", "Filter mode", filter},
    {"FilterAttack", "Filter envelope attack", envelopes},
    {"FilterDecay", "Filter envelope decay", envelopes},
    {"FilterSustain", "Filter envelope sustain", envelopes},
    {"FilterRelease", "Filter envelope release", envelopes},
    {"PitchAttack", "Pitch envelope attack", envelopes},
    {"PitchDecay", "Pitch envelope decay", envelopes},
    {"PitchSustain", "Pitch envelope sustain", envelopes},
    {"PitchRelease", "Pitch envelope release", envelopes},
    {"PitchEnv", "Pitch envelope amount", pitch},
    {"PitchDepth", "Pitch LFO depth", lfos},
    {"PitchSpeed", "Pitch LFO speed", lfos},
    {"PitchWave", "Pitch LFO wave", lfos},
    {"PitchGlide", "Glide", pitch},
    {"Attack", "Amplitude attack", amplitude},
    {"Decay", "Amplitude decay", amplitude},
    {"Sustain", "Amplitude sustain", amplitude},
    {"Release", "Amplitude release", amplitude},
    {"AmpDepth", "Amplitude LFO depth", lfos},
    {"AmpSpeed", "Amplitude LFO speed", lfos},
    {"AmpWave", "Amplitude LFO wave", lfos},
    {"LFO1Depth", "LFO 1 depth (no effect)", lfos},
    {"LFO1Speed", "LFO 1 speed (no effect)", lfos},
    {"LFO1Wave", "LFO 1 wave (no effect)", lfos},
}};

// The LFO wave choices 0, 1, 2: a sine, a ramp falling from +1 and a ramp rising from -1. The
// machine has no text for them.
constexpr std::array<std::string_view, 3> waveWords = {"Sine", "Ramp down", "Ramp up"};

bool isWaveChoice(const ParameterSlot& slot) noexcept {
  const std::string_view name = slot.name();
  return name.size() >= 4 && name.substr(name.size() - 4) == "Wave" && slot.info->minValue == 0 &&
         slot.info->maxValue == static_cast<int>(waveWords.size()) - 1;
}

std::string_view trimmed(std::string_view text) noexcept {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool sameWords(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The number a text starts with ("-6.021 dB" -> -6.021, "-inf" -> -infinity), or empty.
std::optional<double> leadingNumber(std::string_view text) {
  const std::string copy(trimmed(text));
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || std::isnan(value)) return std::nullopt;
  return value;
}

// The number value's text shows; the ends of a range whose texts are words (the oscillator
// modes' "////" and "^_^_") count as -infinity and +infinity, so the numbers rise through the
// whole range.
double shownNumber(const ParameterSlot& slot, int value) {
  if (const std::optional<double> n = leadingNumber(valueText(slot, value))) return *n;
  return value == slot.info->minValue ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
}

bool hasMachineText(const ParameterSlot& slot) noexcept {
  return describeValue(slot.index, slot.info->minValue) != nullptr ||
         describeValue(slot.index, slot.info->maxValue) != nullptr;
}

}  // namespace

// Turns words of text into a parameter slot or a number, and returns a refusal as a WordProblem
// instead of throwing. A name is looked up among the globals first, and the whole table is
// searched only to explain a failure. A value must parse completely before its range is checked.
// Refused words pass through quotedWord, which keeps the messages printable.
GlobalLookup findGlobalWord(const ParameterLayout& layout, std::string_view word,
                            std::string_view trackHint) {
  if (const ParameterSlot* slot = layout.findGlobal(word)) return {slot, std::nullopt};
  const std::string_view nearest = layout.nearestName(word);
  // The hint search covers track parameters too, so an exact match after the global lookup failed
  // means that the word names a track parameter.
  if (nearest == word) {
    return {nullptr, WordProblem{"track parameter " + quotedWord(word),
                                 "a global parameter (" + std::string(trackHint) + ")"}};
  }
  return {nullptr, WordProblem{"unknown parameter " + quotedWord(word),
                               "a parameter name as 'vorn params' lists it (did you mean " +
                                   quotedWord(nearest) + "?)"}};
}

ValueLookup parameterValueWord(const ParameterSlot& slot, std::string_view word) {
  const std::string range = "a value of " + std::string(slot.name()) + " in " +
                            std::to_string(slot.info->minValue) + ".." +
                            std::to_string(slot.info->maxValue);
  const std::optional<long long> value = wholeNumber(word);
  if (!value) return {0, WordProblem{quotedWord(word), "a whole number: " + range}};
  // Compared as long long before the cast, so that 5000000000 is refused rather than narrowed to
  // some int.
  if (*value < slot.info->minValue || *value > slot.info->maxValue)
    return {0, WordProblem{quotedWord(word), range}};
  return {static_cast<int>(*value), std::nullopt};
}

std::optional<long long> wholeNumber(std::string_view text) noexcept {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // stop != end refuses trailing characters, as in "12a"; from_chars also takes no leading '+' or
  // blank.
  if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
  return value;
}

std::string quotedWord(std::string_view text) {
  // Binary junk (a file that is no text at all) is shown escaped and cut short.
  constexpr std::size_t longest = 40;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  // The limit counts input bytes, not shown characters: 40 escaped bytes take 160.
  if (text.size() > longest) shown += "...";
  return "'" + shown + "'";
}

std::span<const std::string_view> parameterSections() noexcept { return sections; }

std::span<const ParameterTitle> parameterTitles() noexcept { return titles; }

const ParameterTitle* parameterTitle(std::string_view symbol) noexcept {
  for (const ParameterTitle& t : titles)
    if (t.symbol == symbol) return &t;
  return nullptr;
}

std::string valueText(const ParameterSlot& slot, int value) {
  if (isWaveChoice(slot) && value >= 0 && value < static_cast<int>(waveWords.size()))
    return std::string(waveWords[static_cast<std::size_t>(value)]);
  if (const char* text = describeValue(slot.index, value)) return text;
  return std::to_string(value);
}

std::optional<int> valueOfText(const ParameterSlot& slot, std::string_view typed) {
  const std::string_view text = trimmed(typed);
  const int min = slot.info->minValue, max = slot.info->maxValue;
  // Words first: a short range's every text, and the ends of a long one ("-inf", "////").
  const auto says = [&](int v) { return sameWords(text, valueText(slot, v)); };
  constexpr int wordScan = 129;
  if (max - min < wordScan) {
    for (int v = min; v <= max; ++v)
      if (says(v)) return v;
  } else if (says(min) || says(max)) {
    return says(min) ? min : max;
  }
  const std::optional<double> number = leadingNumber(text);
  if (!number) return std::nullopt;
  // Without a unit (no machine text, or texts that are names) the number is the raw value.
  const bool numbersShown =
      hasMachineText(slot) && std::isfinite(shownNumber(slot, min + (max - min) / 2));
  if (!numbersShown) {
    const double raw = std::clamp(std::round(*number), double(min), double(max));
    return static_cast<int>(raw);
  }
  // The shown numbers rise with the raw value: the first value showing at least the number,
  // or the one below it when that lies nearer.
  int lo = min, hi = max;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (shownNumber(slot, mid) < *number)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > min &&
      std::abs(shownNumber(slot, lo - 1) - *number) <= std::abs(shownNumber(slot, lo) - *number))
    --lo;
  // Neighbours can show one number in two texts ("-0.0000 st", "+0.0000 st"): the one typed
  // wins when it lies on this run of equal numbers.
  constexpr int longestRun = 4096;
  const double shown = shownNumber(slot, lo);
  for (int v = lo; v <= max && v < lo + longestRun && shownNumber(slot, v) == shown; ++v)
    if (says(v)) return v;
  return lo;
}

}  // namespace vorn
