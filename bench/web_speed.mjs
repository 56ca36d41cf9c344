// The WebAssembly build's speed against the native build's, on the same calls: 1, 5 and 20
// voices of the machine's defaults held for 8 s at 48 kHz in 128-frame blocks, each run with
// and without its notes so that the idle run before them (and the native program's start)
// drops out. Prints the median of the rounds in ns of CPU time per voice-sample for vorn.wasm in
// node and for the native program (which pins itself to one processor, as the browser's machine
// has one, and is linked without link-time optimisation, as the tests are).
// Usage: node bench/web_speed.mjs PAGE_DIR NATIVE_RENDER [ROUNDS]
//   PAGE_DIR from scripts/web; NATIVE_RENDER: build/tests/web/vorn_web_native
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { Engine } from '../web/vorn.mjs';
import { noteEvents, renderNotes } from '../web/player.mjs';
import { CallLog } from '../tests/web/scenarios.mjs';

const [dir, native, roundsText = '5'] = process.argv.slice(2);
if (!dir || !native) {
  console.error('usage: node bench/web_speed.mjs PAGE_DIR NATIVE_RENDER [ROUNDS]');
  process.exit(1);
}
const engine = await Engine.load(readFileSync(join(dir, 'vorn.wasm')));
const rate = 48000;
const seconds = 8;
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One run: the idle run, then voices notes (or none) for the whole render; its CPU seconds.
function wasmRun(voices) {
  const log = new CallLog(engine.synth(rate));
  const start = cpuNow();
  log.applyPatch(0);
  log.preroll();
  const notes = Array.from({ length: voices }, (_, i) =>
    ({ key: 40 + 2 * i, velocity: 100, start: 0, duration: seconds }));
  renderNotes(log, noteEvents(notes, rate), seconds * rate);
  const elapsed = cpuNow() - start;
  log.synth.destroy();
  return { elapsed, calls: log.text() };
}

// The native program's CPU time (user and system, from the kernel's count for a child), so that
// the wait for a processor on a busy machine does not count; its samples go to /dev/null.
const childCpu = 'import resource, subprocess, sys\n' +
  'subprocess.run([sys.argv[1]], stdin=sys.stdin, stdout=subprocess.DEVNULL, check=True)\n' +
  'r = resource.getrusage(resource.RUSAGE_CHILDREN)\n' +
  'print(r.ru_utime + r.ru_stime)\n';
function nativeRun(calls) {
  return Number(execFileSync('python3', ['-c', childCpu, native], { input: calls }).toString());
}

// This process's CPU time in seconds.
const cpuNow = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };

const rounds = Number(roundsText);
console.log('voices  wasm ns/voice-sample  native ns/voice-sample  ratio');
for (const voices of [1, 5, 20]) {
  const wasm = [], nat = [];
  for (let r = 0; r < rounds; ++r) {
    const idle = wasmRun(0), busy = wasmRun(voices);
    wasm.push(busy.elapsed - idle.elapsed);
    nat.push(nativeRun(busy.calls) - nativeRun(idle.calls));
  }
  const perSample = (t) => (t / (voices * seconds * rate)) * 1e9;
  const w = perSample(median(wasm)), n = perSample(median(nat));
  console.log(`${String(voices).padStart(6)}  ${w.toFixed(1).padStart(20)}  ${n.toFixed(1).padStart(22)}  ${(w / n).toFixed(2).padStart(5)}`);
}
