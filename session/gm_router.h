// Which machine instance plays a MIDI channel's note, by General MIDI rules: each channel's
// program (and bank) picks a factory patch, channel 10 plays the drum kit with one instance per
// drum patch at the drum's own pitch. The MIDI import uses it; so can a live host.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "session/patch.h"

namespace vorn {

// The user's own sounds for programs and drum keys, over the General MIDI tables: program
// 0..127 -> patch, drum key 0..127 -> patch. The patches must outlive every router using it.
struct GmPatchMap {
  std::map<int, const Patch*> programs;
  std::map<int, const Patch*> drums;
};

struct GmOptions {
  bool gm = true;     // false: one instance per channel with one patch, drums played as notes
  bool drums = true;  // false: the drum channel plays its program like any other channel
  const Patch* patch = nullptr;     // every melodic channel plays this instead of its program;
                                    // with gm off, every channel (null: the machine's defaults)
  const GmPatchMap* map = nullptr;  // with gm on: programs and drum keys it names play its
                                    // patches (below patch, over the tables)
};

class GmRouter {
 public:
  // Drum instances hold two voices that take turns, so each hit rings on under the next one;
  // drums ignore note offs and ring out with their own decay.
  static constexpr int drumTracks = 2;

  struct Instance {
    std::string name;              // "ch1-soft-piano", "ch10-punch-kick"; "ch1" with gm off
    const Patch* patch = nullptr;  // null: the machine's defaults
    int channel = 0;               // 0-based
    bool drum = false;
    int maxTracks = 20;
  };
  // A note for an instance: the key it plays (a drum's fixed pitch on drum instances).
  struct Note {
    int instance = 0;
    int key = 0;
  };

  explicit GmRouter(const GmOptions& options) : options_(options) {}

  // Bank select MSB (controller 0) and program change of a channel, from that point on.
  void controller(int channel, int number, int value);
  void program(int channel, int program);

  // The instance and key for a note on of key on channel; makes the instance on its first note.
  Note noteOn(int channel, int key);
  // Where a note off of key on channel goes: the instance of that key's oldest sounding note,
  // or none (drums, or a key that is not sounding).
  std::optional<Note> noteOff(int channel, int key);
  // The open hi-hat instance a closed or pedal hat on channel silences, if it exists.
  std::optional<int> chokedBy(int channel, int key) const;

  // In order of their first note.
  std::span<const Instance> instances() const noexcept { return instances_; }
  // True when channel's notes play the drum kit now.
  bool playsDrums(int channel) const noexcept;

 private:
  struct Channel {
    int program = 0;
    int bank = -1;  // no bank select seen
  };
  const Patch* melodicPatch(const Channel& channel) const;
  const Patch* drumPatch(int key) const;
  int instanceFor(int channel, const Patch* patch, bool drum);

  GmOptions options_;
  std::map<int, Channel> channels_;
  std::vector<Instance> instances_;
  std::map<std::pair<int, const Patch*>, int> byPatch_;       // (channel, patch) -> instance
  std::map<std::pair<int, int>, std::vector<int>> sounding_;  // (channel, key) -> instances
};

}  // namespace vorn
