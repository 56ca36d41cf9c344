// The audio worklet: one machine from vorn.wasm, rendering each 128-frame quantum of the
// context. Live, it plays the MIDI messages and parameter changes the page posts (at the start
// of the next quantum) and posts back the output's recent peak for the meter; offline it plays
// the note list it was given, each message at its exact frame. Nothing here may sleep or block.
import { Engine } from './vorn.mjs';
import { NotePlayer, noteEvents } from './player.mjs';

const levelBlocks = 8;  // quanta per level message: about 23 ms at 44100 Hz

class VornProcessor extends AudioWorkletProcessor {
  // processorOptions: module (the compiled vorn.wasm), patch (an index of the page's list),
  // parameters ([index, raw value] pairs set after the patch), notes (an offline render's list).
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.synth = Engine.loadNow(o.module).synth(sampleRate);
    this.synth.applyPatch(o.patch ?? 0);
    for (const [index, value] of o.parameters ?? []) this.synth.setParameter(index, value);
    this.synth.preroll();
    this.player = o.notes ? new NotePlayer(this.synth, noteEvents(o.notes, sampleRate)) : null;
    this.block = new Float32Array(128);
    this.peak = 0;
    this.blocks = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.type === 'midi') this.synth.midi(message.bytes);
    else if (message.type === 'parameter') this.synth.setParameter(message.index, message.value);
    else if (message.type === 'patch') this.synth.applyPatch(message.index);
  }

  process(_inputs, outputs) {
    const channels = outputs[0];
    const frames = channels[0].length;
    if (this.block.length !== frames) this.block = new Float32Array(frames);
    (this.player ?? this.synth).render(this.block);
    for (const channel of channels) channel.set(this.block);
    if (this.player === null) this.meter();
    return true;
  }

  meter() {
    for (const v of this.block) this.peak = Math.max(this.peak, Math.abs(v));
    if (++this.blocks < levelBlocks) return;
    this.port.postMessage({ type: 'level', peak: this.peak });
    this.peak = 0;
    this.blocks = 0;
  }
}

registerProcessor('vorn', VornProcessor);
