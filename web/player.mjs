// A note list played into a synth block by block: each note's on and off as MIDI messages at
// their exact frame inside the block they fall in. The worklet's offline renders and node's
// renders both play through this, so the machine sees the same calls in both.

// notes: [{key, velocity, start, duration}] with times in seconds.
export function noteEvents(notes, rate) {
  const events = [];
  notes.forEach((note, order) => {
    const on = Math.round(note.start * rate);
    const off = Math.round((note.start + note.duration) * rate);
    const velocity = Math.max(1, Math.min(127, Math.round(note.velocity ?? 100)));
    events.push({ frame: on, order, bytes: [0x90, note.key, velocity] });
    events.push({ frame: Math.max(off, on), order: order + 0.5, bytes: [0x80, note.key, 0] });
  });
  // Stable by frame: a note's off follows its own on at one frame.
  return events.sort((a, b) => a.frame - b.frame || a.order - b.order);
}

export class NotePlayer {
  // events: from noteEvents, or {frame, bytes} in frame order.
  constructor(synth, events) {
    this.synth = synth;
    this.events = events;
    this.next = 0;
    this.position = 0;  // frames rendered so far
  }
  // Renders the next out.length frames.
  render(out) {
    const end = this.position + out.length;
    while (this.next < this.events.length && this.events[this.next].frame < end) {
      const event = this.events[this.next];
      // A full queue (hundreds of messages in one block) holds the rest for the next block.
      if (!this.synth.midi(event.bytes, Math.max(0, event.frame - this.position))) break;
      ++this.next;
    }
    this.position = end;
    return this.synth.render(out);
  }
}

// The whole render, in blocks of blockFrames (the worklet's quantum is 128).
export function renderNotes(synth, events, frames, blockFrames = 128) {
  const out = new Float32Array(frames);
  const player = new NotePlayer(synth, events);
  for (let at = 0; at < frames; at += blockFrames)
    player.render(out.subarray(at, Math.min(frames, at + blockFrames)));
  return out;
}
