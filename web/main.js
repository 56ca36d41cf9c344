// The page: the patch menu, a few main controls with the machine's own texts, each oscillator's
// wave, the on-screen and computer keyboard, Web MIDI and the level meter, all driving one
// machine in an audio worklet; and window.vorn, the hook that tests and scripts use (docs/web.md).
import { Engine } from './vorn.mjs';

const firstKey = 48;  // the on-screen keyboard: C3 to C5
const lastKey = 72;
// The computer keys: a row of white keys from C4 with the sharps above, as on a piano.
const computerKeys = { a: 60, w: 61, s: 62, e: 63, d: 64, f: 65, t: 66, g: 67, y: 68, h: 69,
                       u: 70, j: 71, k: 72 };
const shownControls = ['Filter1Cut', 'Filter1Emph', 'Attack', 'Decay', 'Sustain', 'Release',
                       'Osc1Shape', 'Osc2Shape'];
const velocity = 100;
// The settings the wave generator reads: a change to any of them redraws that oscillator's wave.
const waveInputs = ['Mode', 'Shape', 'Strength', 'Width', 'Shift'];

const $ = (id) => document.getElementById(id);
let module = null;  // the compiled vorn.wasm, handed to every worklet
let engine = null;  // the page's own instance: the patch list, values and texts
let shadow = null;  // a machine on the page that holds the values the worklet has
let live = null;    // {context, node} once the first click has started the sound
let starting = null;
let level = 0;
let levelTime = 0;

function status(text) { $('status').textContent = text; }

async function compile() {
  const response = fetch('vorn.wasm');
  try {
    return await WebAssembly.compileStreaming(response);
  } catch {
    // A server that does not say application/wasm: compile the bytes instead.
    return WebAssembly.compile(await (await fetch('vorn.wasm')).arrayBuffer());
  }
}

// ---- the sound ------------------------------------------------------------------------------

function currentParameters() {
  return engine.parameters().map((p) => [p.index, shadow.parameter(p.index)]);
}

async function workletNode(context, options) {
  await context.audioWorklet.addModule('worklet.js');
  return new AudioWorkletNode(context, 'vorn', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [options.channels],
    processorOptions: { module, patch: options.patch, parameters: options.parameters,
                        notes: options.notes },
  });
}

// Starts the live sound; browsers allow it only from a user's gesture (the first click).
function startSound() {
  if (starting) return starting;
  starting = (async () => {
    const context = new AudioContext({ latencyHint: 'interactive' });
    const node = await workletNode(context, { channels: 2, patch: 0,
                                              parameters: currentParameters() });
    node.onprocessorerror = () => status('The sound stopped: the engine failed in the worklet.');
    node.port.onmessage = (event) => {
      if (event.data.type !== 'level') return;
      level = event.data.peak;
      levelTime = performance.now();
    };
    node.connect(context.destination);
    await context.resume();
    live = { context, node };
    status(`Playing at ${context.sampleRate} Hz.`);
  })();
  return starting;
}

function send(message) { if (live) live.node.port.postMessage(message); }
function noteOn(key) { send({ type: 'midi', bytes: [0x90, key, velocity] }); }
function noteOff(key) { send({ type: 'midi', bytes: [0x80, key, 0] }); }

// The meter: the live output's recent peak in dBFS over 60 dB; falls back when nothing comes.
function drawMeter() {
  if (performance.now() - levelTime > 200) level = 0;
  const db = level > 0 ? 20 * Math.log10(level) : -Infinity;
  $('meter-fill').style.width = `${Math.max(0, Math.min(1, (db + 60) / 60)) * 100}%`;
  $('meter-text').textContent = Number.isFinite(db) ? `${db.toFixed(1)} dB` : '-inf dB';
  requestAnimationFrame(drawMeter);
}

// ---- the waves ------------------------------------------------------------------------------

// One period of the wave each oscillator starts a note with, made by the shadow machine's
// engine on the page's thread (a wave synthesis, some 33 us), never in the
// worklet, whose audio it would hold up. Scaled to the wave's own peak, as in the plugins'
// editor: every table has one energy, so it is the shape that differs.
function drawWave(oscillator) {
  const canvas = $(`wave${oscillator}`);
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  const wave = shadow.wave(oscillator);
  const peak = wave.reduce((m, v) => Math.max(m, Math.abs(v)), 1e-9);
  const style = getComputedStyle(document.documentElement);
  context.clearRect(0, 0, width, height);
  context.strokeStyle = '#3a3e48';
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(0, height / 2 + 0.5);
  context.lineTo(width, height / 2 + 0.5);
  context.stroke();
  context.strokeStyle = style.getPropertyValue('--accent').trim() || '#f0a030';
  context.lineWidth = 2;
  context.beginPath();
  const scale = (height / 2 - 5) / peak;
  for (let i = 0; i <= wave.length; ++i) {
    const x = 2 + ((width - 4) * i) / wave.length;
    const y = height / 2 - wave[i % wave.length] * scale;
    if (i === 0) context.moveTo(x, y); else context.lineTo(x, y);
  }
  context.stroke();
}

function drawWaves() {
  drawWave(1);
  drawWave(2);
}

// The oscillator (1 or 2) whose wave the parameter shapes, or 0.
function waveOf(name) {
  const match = /^Osc([12])(\w+)$/.exec(name);
  return match && waveInputs.includes(match[2]) ? Number(match[1]) : 0;
}

// ---- the controls ---------------------------------------------------------------------------

function buildPatchMenu() {
  const select = $('patch');
  let group = null;
  for (const patch of engine.patches()) {
    const option = new Option(patch.name, String(patch.index));
    if (patch.family === '') {
      select.append(option);  // Init, which has no family, first
      continue;
    }
    if (!group || group.label !== patch.family) {
      group = document.createElement('optgroup');
      group.label = patch.family;
      select.append(group);
    }
    group.append(option);
  }
  select.addEventListener('change', () => choosePatch(Number(select.value)));
}

function choosePatch(index) {
  shadow.applyPatch(index);
  const patch = engine.patches()[index];
  $('family').textContent = patch.family;
  send({ type: 'patch', index });
  for (const input of document.querySelectorAll('.control input')) {
    input.value = shadow.parameter(Number(input.dataset.index));
    showValue(input);
  }
  drawWaves();
}

function showValue(input) {
  input.parentElement.querySelector('output').textContent =
    engine.valueText(Number(input.dataset.index), Number(input.value));
}

function buildControls() {
  const byName = new Map(engine.parameters().map((p) => [p.name, p]));
  for (const name of shownControls) {
    const p = byName.get(name);
    if (!p) continue;
    const label = document.createElement('label');
    label.className = 'control';
    label.innerHTML = `<span><span></span><output></output></span>`;
    label.querySelector('span span').textContent = p.title;
    const input = document.createElement('input');
    Object.assign(input, { type: 'range', min: p.min, max: p.max, value: shadow.parameter(p.index) });
    input.dataset.index = p.index;
    input.addEventListener('input', () => {
      shadow.setParameter(p.index, Number(input.value));
      send({ type: 'parameter', index: p.index, value: Number(input.value) });
      showValue(input);
      if (waveOf(p.name)) drawWave(waveOf(p.name));
    });
    label.append(input);
    $('controls').append(label);
    showValue(input);
  }
}

// ---- the keyboards --------------------------------------------------------------------------

const isBlack = (key) => [1, 3, 6, 8, 10].includes(key % 12);
const keyElements = new Map();

function press(key, down) {
  const element = keyElements.get(key);
  if (element) element.classList.toggle('down', down);
  (down ? noteOn : noteOff)(key);
}

function buildKeyboard() {
  const board = $('keyboard');
  const whites = [];
  for (let key = firstKey; key <= lastKey; ++key) if (!isBlack(key)) whites.push(key);
  const letterOf = new Map(Object.entries(computerKeys).map(([letter, key]) => [key, letter]));
  for (let key = firstKey; key <= lastKey; ++key) {
    const element = document.createElement('div');
    element.className = isBlack(key) ? 'black' : 'white';
    element.dataset.key = key;
    element.textContent = (letterOf.get(key) ?? '').toUpperCase();
    if (isBlack(key)) {
      const left = whites.indexOf(key - 1) + 1;
      element.style.left = `calc(${(left / whites.length) * 100}% - ${50 / whites.length * 0.6}%)`;
      element.style.width = `${(100 / whites.length) * 0.6}%`;
    }
    keyElements.set(key, element);
    board.append(element);
  }
  // One note per pointer (each finger of a touch), gliding from key to key while held.
  const held = new Map();
  const keyAt = (event) => {
    const element = document.elementFromPoint(event.clientX, event.clientY);
    return element && element.dataset.key ? Number(element.dataset.key) : null;
  };
  const move = (event, down) => {
    const before = held.get(event.pointerId) ?? null;
    const now = down ? keyAt(event) : null;
    if (before === now) return;
    if (before !== null) press(before, false);
    if (now !== null) press(now, true);
    if (now === null) held.delete(event.pointerId); else held.set(event.pointerId, now);
  };
  // The first touch starts the sound, which takes a moment: its note sounds only if the
  // pointer is still down by then (a quick tap would otherwise leave its note hanging).
  const down = new Set();
  board.addEventListener('pointerdown', async (event) => {
    event.preventDefault();
    down.add(event.pointerId);
    await startSound();
    if (down.has(event.pointerId)) move(event, true);
  });
  board.addEventListener('pointermove', (event) => {
    if (held.has(event.pointerId)) move(event, true);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) {
    board.addEventListener(type, (event) => {
      down.delete(event.pointerId);
      move(event, false);
    });
  }
}

function listenToComputerKeys() {
  const down = new Set();
  document.addEventListener('keydown', (event) => {
    const key = computerKeys[event.key.toLowerCase()];
    if (key === undefined || event.repeat || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target instanceof HTMLSelectElement) return;
    if (!live) return status('Click once to start the sound, then the keys play.');
    down.add(key);
    press(key, true);
  });
  document.addEventListener('keyup', (event) => {
    const key = computerKeys[event.key.toLowerCase()];
    if (key !== undefined && down.delete(key)) press(key, false);
  });
}

// Web MIDI: every input's channel messages go to the machine as raw bytes. Browsers without it,
// or that refuse it (headless ones do), leave the page playable without.
async function listenToMidi() {
  const shown = $('midi');
  if (!navigator.requestMIDIAccess) {
    shown.textContent = 'MIDI: this browser has no Web MIDI.';
    return;
  }
  try {
    const access = await navigator.requestMIDIAccess();
    const attach = () => {
      for (const input of access.inputs.values()) {
        input.onmidimessage = (event) => {
          if (event.data.length > 0 && event.data[0] < 0xF0) send({ type: 'midi', bytes: [...event.data] });
        };
      }
      shown.textContent = `MIDI: ${access.inputs.size} input${access.inputs.size === 1 ? '' : 's'}.`;
    };
    access.onstatechange = attach;
    attach();
  } catch (error) {
    shown.textContent = `MIDI: not available here (${error.name}); the keyboards still play.`;
  }
}

// ---- the hook -------------------------------------------------------------------------------

// The mono render of a note list through an OfflineAudioContext and the same worklet.
async function renderOffline({ patch = 'Init', rate = 48000, seconds = 1, notes = [] } = {}) {
  await window.vorn.ready;
  const index = engine.patchIndex(patch);
  if (index < 0) throw new Error(`no patch named '${patch}'`);
  const context = new OfflineAudioContext(1, Math.round(seconds * rate), rate);
  const node = await workletNode(context, { channels: 1, patch: index, notes });
  const failed = new Promise((_, reject) => {
    node.onprocessorerror = () => reject(new Error('the engine failed in the worklet'));
  });
  node.connect(context.destination);
  const buffer = await Promise.race([context.startRendering(), failed]);
  return buffer.getChannelData(0);
}

async function start() {
  module = await compile();
  engine = await Engine.load(module);
  shadow = engine.synth(48000);
  buildPatchMenu();
  buildControls();
  drawWaves();
  buildKeyboard();
  listenToComputerKeys();
  document.addEventListener('pointerdown', () => startSound(), { once: true });
  status('Click or touch the keyboard to start the sound.');
  requestAnimationFrame(drawMeter);
  listenToMidi();
}

window.vorn = {
  ready: start(),
  renderOffline,
  level: () => level,
};
window.vorn.ready.catch((error) => status(`The engine did not load: ${error.message}`));
