// Patches, routing options, parameters and song files by name.
#include "python/call_inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

#include "cli/patch_choice.h"
#include "cli/song_loader.h"
#include "session/parameter_layout.h"
#include "session/patch.h"
#include "session/patch_library.h"

namespace vorn::python {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edit distance ignoring ASCII case from a to b, or with within set, from a to the closest
// stretch of b (what is left out of b around it costs nothing): "cutof" is 2 from "Filter1Cut".
std::size_t distance(std::string_view a, std::string_view b, bool within = false) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = within ? 0 : j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return within ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

// The settable parameter nearest to what was typed: first as a part of its name, then as the
// whole name. Track parameters cannot be set in params, so they are never suggested.
std::string_view nearestGlobal(const ParameterLayout& layout, std::string_view typed) {
  std::string_view best;
  std::pair<std::size_t, std::size_t> bestDistance{static_cast<std::size_t>(-1), 0};
  for (const ParameterSlot& slot : layout.globals()) {
    const std::pair d{distance(typed, slot.name(), true), distance(typed, slot.name())};
    if (d < bestDistance) {
      bestDistance = d;
      best = slot.name();
    }
  }
  return best;
}

bool missing(const std::string& path) {
  std::error_code ignored;
  return !std::filesystem::exists(path, ignored);
}

bool isPatchFile(const std::string& word) {
  return std::filesystem::path(word).extension() == ".vpatch";
}

// The command's patch and map errors sorted into Python's kinds; the message stays vorn's.
[[noreturn]] void rethrowSorted(const InputError& e, const std::string& patch,
                                const std::string& file) {
  if (!patch.empty() && findPatch(patch) == nullptr && !isPatchFile(patch))
    throw UnknownName(e.what());
  if ((isPatchFile(patch) && missing(patch)) || (!file.empty() && missing(file)))
    throw MissingFile(e.what());
  throw;
}

}  // namespace

std::vector<int> patchValues(const std::string& patch) {
  if (samePatchName(patch, initPatchName)) return defaultGlobalValues();
  try {
    return patchNamed(patch).values;
  } catch (const InputError& e) {
    rethrowSorted(e, patch, "");
  }
}

GmOptions midiOptions(const GmRequest& request) {
  try {
    return gmOptionsOf(request);
  } catch (const InputError& e) {
    rethrowSorted(e, request.patch, request.map);
  }
}

void applyParameters(std::vector<int>& values, const std::map<std::string, long long>& params) {
  const ParameterLayout& layout = ParameterLayout::linked();
  for (const auto& [name, value] : params) {
    const ParameterSlot* slot = layout.findGlobal(name);
    if (slot == nullptr) {
      throw UnknownName("unknown parameter '" + name + "' (did you mean '" +
                        std::string(nearestGlobal(layout, name)) +
                        "'? vorn.parameters() lists them)");
    }
    const CMachineParameter& p = *slot->info;
    if (value < p.minValue || value > p.maxValue) {
      throw InputError(name + " " + std::to_string(value) + ": expected a whole number in " +
                       std::to_string(p.minValue) + ".." + std::to_string(p.maxValue));
    }
    values[static_cast<std::size_t>(slot->index)] = static_cast<int>(value);
  }
}

Song loadSongFile(const std::string& path, const GmOptions& gm) {
  try {
    return loadSong(path, gm);
  } catch (const InputError& e) {
    if (missing(path)) throw MissingFile(e.what());
    throw;
  }
}

}  // namespace vorn::python
