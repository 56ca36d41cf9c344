// The loader of vorn.wasm: its few imports (a clock, standard error, memory growth) and a small
// object around the C entry. The same file runs in a page, in an AudioWorkletGlobalScope (which
// has neither TextDecoder nor performance) and in node.

// Reads a NUL-terminated string at address; the texts are ASCII and UTF-8.
function readText(memory, address) {
  if (address === 0) return null;
  const bytes = new Uint8Array(memory.buffer, address);
  let end = 0;
  while (bytes[end] !== 0) ++end;
  if (typeof TextDecoder !== 'undefined') return new TextDecoder().decode(bytes.subarray(0, end));
  let text = '';
  for (let i = 0; i < end; ++i) text += String.fromCharCode(bytes[i]);
  return decodeURIComponent(escape(text));
}

function nowNanoseconds() {
  const ms = typeof performance !== 'undefined' ? performance.now() : Date.now();
  return BigInt(Math.round(ms * 1e6));
}

// The WASI calls the standalone module makes: a monotonic clock (the idle run's bound), writes
// to standard error (a failed check in the engine says why there), and exit.
function imports(state) {
  const view = () => new DataView(state.memory.buffer);
  let pending = '';
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      clock_time_get(_id, _precision, out) {
        view().setBigUint64(out, nowNanoseconds(), true);
        return 0;
      },
      fd_write(_fd, iovs, count, written) {
        let total = 0;
        for (let i = 0; i < count; ++i) {
          const base = view().getUint32(iovs + 8 * i, true);
          const length = view().getUint32(iovs + 8 * i + 4, true);
          const bytes = new Uint8Array(state.memory.buffer, base, length);
          for (const b of bytes) pending += String.fromCharCode(b);
          total += length;
        }
        const lines = pending.split('\n');
        pending = lines.pop();
        for (const line of lines) console.warn('vorn: ' + line);
        view().setUint32(written, total, true);
        return 0;
      },
      fd_close: () => 0,
      fd_seek: () => 0,
      proc_exit(code) {
        throw new Error('vorn.wasm exited with status ' + code);
      },
    },
  };
}

// One machine. Its calls are the C entry's (web/vorn_c.cpp); render() fills a Float32Array.
export class Synth {
  constructor(engine, rate) {
    this.engine = engine;
    this.handle = engine.exports.vorn_create(rate);
    if (this.handle === 0) throw new Error('vorn: the machine could not be made');
    this.rate = rate;
    this.buffer = 0;
    this.frames = 0;
    this.bytes = engine.exports.vorn_alloc(4);
  }
  applyPatch(index) { return this.engine.exports.vorn_apply_patch(this.handle, index) === 1; }
  setParameter(index, value) { this.engine.exports.vorn_set_parameter(this.handle, index, value); }
  parameter(index) { return this.engine.exports.vorn_parameter(this.handle, index); }
  preroll() { this.engine.exports.vorn_preroll(this.handle); }
  noteOn(key, velocity) { this.engine.exports.vorn_note_on(this.handle, key, velocity); }
  noteOff(key) { this.engine.exports.vorn_note_off(this.handle, key); }
  allNotesOff() { this.engine.exports.vorn_all_notes_off(this.handle); }
  // A MIDI channel message (an array of 1..3 bytes), now or at frame of the next render.
  midi(bytes, frame = -1) {
    const size = Math.min(bytes.length, 3);
    new Uint8Array(this.engine.memory.buffer, this.bytes, 4).set(bytes.slice(0, size));
    if (frame < 0) return this.engine.exports.vorn_midi(this.handle, this.bytes, size);
    return this.engine.exports.vorn_midi_at(this.handle, frame, this.bytes, size) === 1;
  }
  // Renders into out (a Float32Array); true when any of it is sound.
  render(out) {
    const ex = this.engine.exports;
    if (out.length > this.frames) {
      if (this.buffer !== 0) ex.vorn_free(this.buffer);
      this.buffer = ex.vorn_alloc(out.length * 4);
      this.frames = out.length;
    }
    const sounded = ex.vorn_render(this.handle, this.buffer, out.length) === 1;
    out.set(new Float32Array(this.engine.memory.buffer, this.buffer, out.length));
    return sounded;
  }
  // One period (256 samples, full scale 1.0) of the wave oscillator 1 or 2 starts a note with,
  // made from this machine's settings; for a picture, not from the audio thread.
  wave(oscillator) {
    const ex = this.engine.exports;
    if (this.waveBuffer === undefined) this.waveBuffer = ex.vorn_alloc(256 * 4);
    const count = ex.vorn_wave(this.handle, oscillator, this.waveBuffer, 256);
    return new Float32Array(this.engine.memory.buffer, this.waveBuffer, count).slice();
  }
  destroy() {
    const ex = this.engine.exports;
    ex.vorn_free(this.buffer);
    ex.vorn_free(this.bytes);
    if (this.waveBuffer !== undefined) ex.vorn_free(this.waveBuffer);
    ex.vorn_destroy(this.handle);
    this.handle = 0;
  }
}

// The engine instantiated from a compiled WebAssembly.Module (or its bytes).
export class Engine {
  static async load(moduleOrBytes) {
    const state = { memory: null };
    const module = moduleOrBytes instanceof WebAssembly.Module
      ? moduleOrBytes : await WebAssembly.compile(moduleOrBytes);
    const instance = await WebAssembly.instantiate(module, imports(state));
    return new Engine(instance, state);
  }
  // The same at once, for an AudioWorkletProcessor's constructor, which cannot wait.
  static loadNow(module) {
    const state = { memory: null };
    return new Engine(new WebAssembly.Instance(module, imports(state)), state);
  }
  constructor(instance, state) {
    this.exports = instance.exports;
    state.memory = this.exports.memory;
    this.memory = this.exports.memory;
    this.exports._initialize();
  }
  text(address) { return readText(this.memory, address); }

  synth(rate) { return new Synth(this, rate); }

  // The page's patch list: Init first, then the factory patches with their families.
  patches() {
    const ex = this.exports;
    const list = [];
    for (let i = 0; i < ex.vorn_patch_count(); ++i)
      list.push({ index: i, name: this.text(ex.vorn_patch_name(i)),
                  family: this.text(ex.vorn_patch_family(i)) });
    return list;
  }
  // The index of the patch of that name (ASCII case ignored), or -1.
  patchIndex(name) {
    const wanted = String(name).toLowerCase();
    return this.patches().findIndex((p) => p.name.toLowerCase() === wanted);
  }
  // Every global parameter: index, name, title and raw range.
  parameters() {
    const ex = this.exports;
    const list = [];
    for (let i = 0; i < ex.vorn_parameter_count(); ++i)
      list.push({ index: i, name: this.text(ex.vorn_parameter_name(i)),
                  title: this.text(ex.vorn_parameter_title(i)),
                  min: ex.vorn_parameter_range(i, 0), max: ex.vorn_parameter_range(i, 1),
                  default: ex.vorn_parameter_range(i, 2) });
    return list;
  }
  // The machine's display text of a raw value.
  valueText(index, value) { return this.text(this.exports.vorn_value_text(index, value)); }
}
