// The renders the web build is checked on, and a synth that writes down every call it gets in
// the words tests/web/native_render.cpp reads, so the native build can make the same calls.
import { noteEvents, renderNotes } from '../../web/player.mjs';

// Records each call of a Synth (web/vorn.mjs) as it forwards it.
export class CallLog {
  constructor(synth) {
    this.synth = synth;
    this.lines = [`create ${synth.rate}`];
  }
  get rate() { return this.synth.rate; }
  applyPatch(index) { this.lines.push(`patch ${index}`); return this.synth.applyPatch(index); }
  setParameter(index, value) {
    this.lines.push(`param ${index} ${value}`);
    this.synth.setParameter(index, value);
  }
  preroll() { this.lines.push('preroll'); this.synth.preroll(); }
  noteOn(key, velocity) { this.lines.push(`on ${key} ${velocity}`); this.synth.noteOn(key, velocity); }
  noteOff(key) { this.lines.push(`off ${key}`); this.synth.noteOff(key); }
  midi(bytes, frame = -1) {
    this.lines.push(frame < 0 ? `midi ${bytes.join(' ')}` : `at ${frame} ${bytes.join(' ')}`);
    return this.synth.midi(bytes, frame);
  }
  render(out) { this.lines.push(`render ${out.length}`); return this.synth.render(out); }
  text() { return this.lines.join('\n') + '\n'; }
}

const chord = [48, 55, 60, 64, 67];
const notesOf = (keys, start, duration, velocity = 100) =>
  keys.map((key, i) => ({ key, velocity: velocity - i, start: start * i, duration }));

// Each scenario plays a synth (a Synth or a CallLog) and returns its output.
export const scenarios = [
  {
    // One note of the machine's defaults, off before the end: attack, sustain and release.
    name: 'one note',
    play(synth, engine) {
      synth.applyPatch(engine.patchIndex('Init'));
      synth.preroll();
      return renderNotes(synth, noteEvents([{ key: 60, velocity: 100, start: 0.01, duration: 1.5 }],
                                           synth.rate), 2 * synth.rate);
    },
  },
  {
    // Five notes, a few frames apart so that they land inside blocks, through a factory patch.
    name: 'chord',
    play(synth, engine) {
      synth.applyPatch(engine.patchIndex('Saw Lead'));
      synth.preroll();
      return renderNotes(synth, noteEvents(notesOf(chord, 0.0007, 1.5), synth.rate),
                         2 * synth.rate);
    },
  },
  {
    // All 20 voices at once, and a 21st note that takes a voice over, in a pad whose shapes
    // move: every voice keeps asking for new wave tables.
    name: 'twenty voices',
    play(synth, engine) {
      synth.applyPatch(engine.patchIndex('Halo Pad'));
      synth.preroll();
      const keys = Array.from({ length: 21 }, (_, i) => 36 + 2 * i);
      return renderNotes(synth, noteEvents(notesOf(keys, 0.003, 1.2), synth.rate),
                         Math.round(1.6 * synth.rate));
    },
  },
  {
    // A factory patch of another family, with its cutoff and emphasis moved between blocks.
    name: 'patch and controls',
    play(synth, engine) {
      const names = engine.parameters().map((p) => p.name);
      synth.applyPatch(engine.patchIndex('Nylon Pluck'));
      synth.preroll();
      const block = new Float32Array(128);
      const out = new Float32Array(Math.floor(synth.rate / block.length) * block.length);
      synth.noteOn(57, 110);
      for (let at = 0, b = 0; at < out.length; at += block.length, ++b) {
        if (b % 40 === 0) {
          synth.setParameter(names.indexOf('Filter1Cut'), 4000 + 300 * b);
          synth.setParameter(names.indexOf('Filter1Emph'), 20000 - 100 * b);
        }
        if (b === 200) synth.noteOff(57);
        synth.render(block);
        out.set(block, at);
      }
      return out;
    },
  },
  {
    // Raw MIDI bytes now and at odd frames: notes on two channels, velocity 0 as note off, the
    // bend range and a bend, the mod wheel, the pedal holding a released note, all notes off.
    name: 'raw midi',
    play(synth, engine) {
      synth.applyPatch(engine.patchIndex('Init'));
      synth.preroll();
      const events = [
        [0, [0x90, 62, 90]], [77, [0x91, 69, 64]],
        [5000, [0xB0, 101, 0]], [5000, [0xB0, 100, 0]], [5000, [0xB0, 6, 7]],
        [6001, [0xE0, 0x00, 0x70]], [9000, [0xB0, 1, 100]], [12000, [0xB0, 64, 127]],
        [12050, [0x90, 62, 0]], [20000, [0xE0, 0x00, 0x40]], [24000, [0xB0, 64, 0]],
        [30000, [0x90, 74, 120]], [36000, [0xB0, 123, 0]],
      ].map(([frame, bytes]) => ({ frame, bytes }));
      synth.midi([0x90, 50, 80]);  // at once, before the first block
      return renderNotes(synth, events, 44100);
    },
  },
];

// The A4 that the page's offline render plays (tests/web/page.test.mjs) at 44100 Hz.
export const a4 = { patch: 'Init', rate: 44100, seconds: 1,
                    notes: [{ key: 69, velocity: 127, start: 0, duration: 0.8 }] };
