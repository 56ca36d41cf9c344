// Patches, parameters and song files by name.
#include "python/patch_choice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

#include "cli/song_loader.h"
#include "session/parameter_layout.h"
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

// How far a name is from what was typed: first as a part of it, then as a whole.
std::pair<std::size_t, std::size_t> closeness(std::string_view typed, std::string_view name) {
  return {distance(typed, name, true), distance(typed, name)};
}

std::string nearestPatch(std::string_view name) {
  std::string best = initPatchName;
  auto bestDistance = closeness(name, best);
  for (const Patch& patch : factoryPatches()) {
    const auto d = closeness(name, patch.name);
    if (d < bestDistance) {
      bestDistance = d;
      best = patch.name;
    }
  }
  return best;
}

// Only globals are suggested: the track parameters cannot be set in params.
std::string_view nearestGlobal(const ParameterLayout& layout, std::string_view name) {
  std::string_view best;
  std::pair<std::size_t, std::size_t> bestDistance{static_cast<std::size_t>(-1), 0};
  for (const ParameterSlot& slot : layout.globals()) {
    const auto d = closeness(name, slot.name());
    if (d < bestDistance) {
      bestDistance = d;
      best = slot.name();
    }
  }
  return best;
}

bool looksLikePath(const std::string& word) {
  return word.find('/') != std::string::npos ||
         (word.size() > 7 && word.compare(word.size() - 7, 7, ".vpatch") == 0);
}

bool missing(const std::string& path) {
  std::error_code ignored;
  return !std::filesystem::exists(path, ignored);
}

}  // namespace

const Patch& factoryPatch(const std::string& name) {
  if (const Patch* patch = findPatch(name)) return *patch;
  throw UnknownName("unknown patch '" + name + "' (did you mean '" + nearestPatch(name) +
                    "'? 'vorn patches' lists them)");
}

std::vector<int> patchValues(const std::string& patch) {
  if (samePatchName(patch, initPatchName)) return defaultGlobalValues();
  if (const Patch* factory = findPatch(patch)) return factory->values;
  if (!looksLikePath(patch)) factoryPatch(patch);  // throws with the nearest name
  if (missing(patch)) throw MissingFile("cannot read '" + patch + "': no such file");
  try {
    return readPatchFile(patch).values;
  } catch (const PatchError& e) {
    throw InputError(e.what());
  }
}

void applyParameters(std::vector<int>& values, const std::map<std::string, long long>& params) {
  const ParameterLayout& layout = ParameterLayout::linked();
  for (const auto& [name, value] : params) {
    const ParameterSlot* slot = layout.findGlobal(name);
    if (slot == nullptr) {
      throw UnknownName("unknown parameter '" + name + "' (did you mean '" +
                        std::string(nearestGlobal(layout, name)) + "'? vorn.parameters() lists them)");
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
