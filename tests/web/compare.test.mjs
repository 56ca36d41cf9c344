// The WebAssembly build against the native build, bit for bit: each scenario played on
// vorn.wasm in node, its calls written down and made again by the native program, pinned to one
// processor as the browser's machine is. Environment: VORN_WEB_DIR (the page folder that
// scripts/web built) and VORN_WEB_NATIVE (tests/web/native_render).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { Engine } from '../../web/vorn.mjs';
import { CallLog, scenarios } from './scenarios.mjs';

const dir = process.env.VORN_WEB_DIR;
const native = process.env.VORN_WEB_NATIVE;
const engine = await Engine.load(readFileSync(join(dir, 'vorn.wasm')));

function nativeRender(calls) {
  const bytes = execFileSync(native, [], { input: calls, maxBuffer: 1 << 28 });
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

// The first sample whose bits differ, or -1.
function firstDifference(a, b) {
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
  for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return i;
  return x.length === y.length ? -1 : Math.min(x.length, y.length);
}

const peak = (samples) => samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

for (const rate of [48000, 44100]) {
  for (const scenario of scenarios) {
    test(`${scenario.name} at ${rate} Hz: wasm and native render the same bits`, () => {
      const log = new CallLog(engine.synth(rate));
      const wasm = scenario.play(log, engine);
      log.synth.destroy();
      // A render of silence would agree without proving anything.
      assert.ok(peak(wasm) > 0.01, `peak ${peak(wasm)}`);
      const reference = nativeRender(log.text());
      assert.equal(reference.length, wasm.length);
      const at = firstDifference(wasm, reference);
      assert.equal(at, -1, `first difference at sample ${at}: wasm ${wasm[at]}, native ${reference[at]}`);
    });
  }
}

test('a patch index outside the list is refused and changes nothing', () => {
  const synth = engine.synth(48000);
  const count = engine.patches().length;
  synth.setParameter(39, 1234);
  for (const index of [-1, count, count + 5]) assert.equal(synth.applyPatch(index), false);
  assert.equal(synth.parameter(39), 1234);
  assert.equal(synth.applyPatch(count - 1), true);
  synth.destroy();
});
