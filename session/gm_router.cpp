// General MIDI routing of channel notes to instances.
#include "session/gm_router.h"

#include <cctype>

#include "session/gm_drum_kit.h"
#include "session/gm_programs.h"
#include "session/patch_library.h"

namespace vorn {
namespace {

constexpr int bankSelectMsb = 0;  // controller 0

// Null covers both a missing key and a key stored with a null patch, so in either case the caller
// falls through to the General MIDI table.
const Patch* mapped(const std::map<int, const Patch*>& map, int number) {
  const auto found = map.find(number);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

// Only the bank select is kept. It changes no note already sounding: the bank is looked up again
// at each note on.
void GmRouter::controller(int channel, int number, int value) {
  if (number == bankSelectMsb) channels_[channel].bank = value;
}

void GmRouter::program(int channel, int program) { channels_[channel].program = program; }

// Looks the channel up with find, since a const method can't let operator[] add an entry; a
// channel not seen yet counts as bank -1.
bool GmRouter::playsDrums(int channel) const noexcept {
  if (!options_.gm || !options_.drums) return false;
  const auto found = channels_.find(channel);
  return gmPlaysDrums(channel, found == channels_.end() ? -1 : found->second.bank);
}

// With gm off this returns options_.patch even when it is null, which stands for the machine's
// defaults.
const Patch* GmRouter::melodicPatch(const Channel& channel) const {
  if (options_.patch != nullptr || !options_.gm) return options_.patch;
  if (options_.map != nullptr)
    if (const Patch* patch = mapped(options_.map->programs, channel.program)) return patch;
  return &gmProgramPatch(channel.program);
}

const Patch* GmRouter::drumPatch(int key) const {
  if (options_.map != nullptr)
    if (const Patch* patch = mapped(options_.map->drums, key)) return patch;
  return findPatch(gmDrum(key).patch);
}

int GmRouter::instanceFor(int channel, const Patch* patch, bool drum) {
  // The 0 is a placeholder until the new index is stored below. Drum keys that share a patch on
  // one channel share one instance, too.
  const auto [at, added] = byPatch_.try_emplace({channel, patch}, 0);
  if (!added) return at->second;
  Instance instance;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
  instance.name = "ch";
  instance.name += std::to_string(channel + 1);
  // With gm off the patch can be null, so its name is read only inside this branch.
  if (options_.gm) {
    instance.name += '-';
    instance.name += patchSlug(patch->name);
  }
  instance.patch = patch;
  instance.channel = channel;
  instance.drum = drum;
  instance.maxTracks = drum ? drumTracks : 20;
  // Taken before the push_back, so the size is the new element's index: with three instances
  // present, the fourth gets 3. Instances are never removed, which keeps stored indices valid.
  at->second = static_cast<int>(instances_.size());
  instances_.push_back(std::move(instance));
  return at->second;
}

// Drum hits return before sounding_ is touched, which is why their note offs find nothing.
GmRouter::Note GmRouter::noteOn(int channel, int key) {
  if (playsDrums(channel)) {
    const GmDrum& drum = gmDrum(key);
    return Note{instanceFor(channel, drumPatch(key), true), drum.pitchKey};
  }
  const int instance = instanceFor(channel, melodicPatch(channels_[channel]), false);
  sounding_[{channel, key}].push_back(instance);
  return Note{instance, key};
}

// First in, first out, whatever the channel's program is by now. If key 60 starts on instance 0
// and, after a program change, again on instance 1, the list is {0, 1}: the first note off goes to
// 0, the second to 1, a third gets none.
std::optional<GmRouter::Note> GmRouter::noteOff(int channel, int key) {
  const auto found = sounding_.find({channel, key});
  if (found == sounding_.end() || found->second.empty()) return std::nullopt;
  const int instance = found->second.front();
  found->second.erase(found->second.begin());
  return Note{instance, key};
}

// Searches without creating: an open hat not yet played on this channel has no instance to
// silence.
std::optional<int> GmRouter::chokedBy(int channel, int key) const {
  if (!playsDrums(channel) || !gmChokesOpenHat(key)) return std::nullopt;
  const Patch* openHat = drumPatch(gmOpenHatKey);
  const auto found = byPatch_.find({channel, openHat});
  if (found == byPatch_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vorn
