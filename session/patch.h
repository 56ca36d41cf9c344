// A patch: a named sound for the machine, the raw value of every global parameter, read from the
// patch text format (the body of a song's machine block, with a name, a family and a description).
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct Patch {
  std::string name;         // what users type: `patch "Saw Lead"`, `--patch "Saw Lead"`
  std::string family;       // one of patchFamilies() in the factory library
  std::string description;  // one short sentence: what it sounds like, what it is for
  std::vector<int> values;  // one raw value per global parameter, in table order
};

// A patch text that is not understood. what() reads "source:line:column: found ..., expected ...",
// the shape of the song reader's messages.
class PatchError : public std::runtime_error {
 public:
  explicit PatchError(const std::string& message) : std::runtime_error(message) {}
};

// Reads one patch:
//   name Saw Lead               the rest of the line is the text
//   family Leads
//   description Two saws a few cents apart, a filter that opens on every note.
//   Osc1Mix 20000               a global parameter by name, a raw value inside its range
// Lines in any order; '#' at the start of a word comments out the rest of its line. Name,
// family and description once each; each parameter at most once; the ones not named keep their
// defaults. Throws PatchError at the first thing not understood; source names the text.
Patch parsePatch(std::string_view text, const std::string& source);

// A patch is a few dozen short lines (about 2 KiB with every parameter named and a long
// description); anything past this is not a patch.
inline constexpr std::size_t maxPatchBytes = std::size_t{256} << 10;

// Reads the patch file at path (parsePatch with the path as source). Throws PatchError, also
// when the file cannot be read, is not a regular file (a folder, a FIFO, a device) or is longer
// than maxPatchBytes.
Patch readPatchFile(const std::string& path);

// The text of a patch file, or of another small text file of the patch library's (a program
// map), with readPatchFile's checks. Throws PatchError "cannot read 'path': ...".
std::string readPatchText(const std::string& path);

// A name for files and instances: letters and digits in lower case, anything else '-'
// ("Soft Piano" -> "soft-piano").
std::string patchSlug(std::string_view name);

// Every global parameter's default raw value, in table order.
std::vector<int> defaultGlobalValues();

// The patch as text that parsePatch reads back to the same patch: the three texts, then the
// parameters that differ from their defaults.
std::string patchText(const Patch& patch);

// The edit distance between two names (insertions, deletions, substitutions), ASCII case
// ignored: how far a typed name is from a patch's, for "did you mean" hints.
std::size_t nameDistance(std::string_view a, std::string_view b);

// True when the two names are the same, ignoring ASCII case.
bool samePatchName(std::string_view a, std::string_view b) noexcept;

}  // namespace vorn
