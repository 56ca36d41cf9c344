// One instance of a MIDI file through a live session.
#include "cli/play/midi_player.h"

#include <algorithm>
#include <cmath>

#include "session/parameter_layout.h"
#include "session/send_effects.h"

namespace vorn {

MidiPlayer::MidiPlayer(const Song& song, int machine, const SessionOptions& options, int channels)
    : score_(song.midi.get()),
      cues_(score_->cues[static_cast<std::size_t>(machine)]),
      sampleRate_(options.sampleRate),
      blockSize_(options.blockSize),
      endSample_(score_->tempo.sampleAt(score_->endTick, options.sampleRate)),
      tailLimit_(std::llround(options.tailSeconds * options.sampleRate)),
      session_(ParameterLayout::linked(), options.sampleRate, TableMaking::insideWork),
      strip_(options.sampleRate, channels, song.machines[static_cast<std::size_t>(machine)].level,
             song.machines[static_cast<std::size_t>(machine)].pan),
      scratch_(static_cast<std::size_t>(options.blockSize)),
      sends_(options.effects),
      sendStrips_{MixerChannel(options.sampleRate, 1, SendEffects::defaultReverbSend),
                  MixerChannel(options.sampleRate, 1, SendEffects::defaultChorusSend)},
      mid_(static_cast<std::size_t>(options.blockSize)) {
  const MachineSetup& setup = song.machines[static_cast<std::size_t>(machine)];
  for (std::size_t g = 0; g < setup.values.size(); ++g)
    session_.setParameter(static_cast<int>(g), setup.values[g]);
  session_.setVelocitySensitivity(options.velocity ? 1.0 : 0.0);
  session_.applyChanges();
  session_.preroll();
}

void MidiPlayer::apply(const MidiCue& cue) noexcept {
  switch (cue.kind) {
    case MidiCue::Kind::message:
      return session_.midi(cue.bytes.data(), cue.size);
    case MidiCue::Kind::releaseAll:
      return session_.allNotesOff();
    case MidiCue::Kind::tempo:
      return session_.setMicrosPerBeat(cue.micros);
    case MidiCue::Kind::level:
      return strip_.setLevel(cue.value);
    case MidiCue::Kind::pan:
      return strip_.setPan(cue.value);
    case MidiCue::Kind::reverbSend:
      return setSend(0, cue.value);
    case MidiCue::Kind::chorusSend:
      return setSend(1, cue.value);
  }
}

// A send set before the instance's first sound holds from the start (files set their sends
// with the first notes, at the same tick); later changes ramp, as a level does.
void MidiPlayer::setSend(std::size_t send, double value) noexcept {
  if (sounded_) return sendStrips_[send].setLevel(value);
  sendStrips_[send] = MixerChannel(sampleRate_, 1, value);
}

bool MidiPlayer::renderPiece(std::int64_t from, std::int64_t to, int offset) noexcept {
  if (to <= from) return false;
  const int n = static_cast<int>(to - from);
  const int at = static_cast<int>(from - position_);
  const bool sounded = session_.render(scratch_.data() + at, n);
  const std::array<float*, MixerChannel::maxChannels> out{
      planes_[0].data() + offset + at,
      strip_.channels() > 1 ? planes_[1].data() + offset + at : nullptr};
  strip_.process(scratch_.data() + at, n, out);
  if (sends_) sendPiece(out, n, offset + at);
  sounded_ = sounded_ || sounded;
  return sounded;
}

void MidiPlayer::sendPiece(const std::array<float*, MixerChannel::maxChannels>& out, int n,
                           int at) noexcept {
  // The mean of the two sides: a centred instance sends its own level, one panned hard to a
  // side 3 dB less (its power is all on that side).
  if (strip_.channels() > 1) {
    for (int i = 0; i < n; ++i) mid_[static_cast<std::size_t>(i)] = 0.5f * (out[0][i] + out[1][i]);
  } else {
    std::copy_n(out[0], n, mid_.data());
  }
  for (std::size_t s = 0; s < sendStrips_.size(); ++s) {
    float* plane = sendPlanes_[s].data() + at;
    sendStrips_[s].process(mid_.data(), n, std::span<float* const>(&plane, 1));
  }
}

// As the plugins split a host block: render up to each message's sample, then apply it. The
// file's end releases every note at the start of the first block after it, as a host stops
// its transport between blocks (a split of its own would change the samples around it).
void MidiPlayer::renderBlock(int frames, int offset) {
  if (!ended_ && position_ >= endSample_) {
    ended_ = true;
    session_.allNotesOff();
  }
  const std::int64_t end = position_ + frames;
  std::int64_t done = position_;
  bool sounded = false;
  while (next_ < cues_.size()) {
    const std::int64_t at = std::max(done, score_->tempo.sampleAt(cues_[next_].tick, sampleRate_));
    if (at >= end) break;
    sounded = renderPiece(done, at, offset) || sounded;
    done = at;
    apply(cues_[next_++]);
  }
  sounded = renderPiece(done, end, offset) || sounded;
  blocks_.push_back(BlockRecord{frames, sounded, position_ >= endSample_});
  position_ = end;
}

void MidiPlayer::renderPeriod(int capacity) {
  const int period = preparePlanes(planes_, strip_.channels(), capacity, blockSize_);
  if (sends_) preparePlanes(sendPlanes_, 2, capacity, blockSize_);
  blocks_.clear();
  const std::int64_t last = endSample_ + tailLimit_;
  int filled = 0;
  while (position_ < last) {
    const int frames = static_cast<int>(std::min<std::int64_t>(blockSize_, last - position_));
    if (filled + frames > period) break;
    renderBlock(frames, filled);
    filled += frames;
  }
}

}  // namespace vorn
