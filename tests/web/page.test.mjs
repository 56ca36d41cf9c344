// The page in headless Chromium (Debian's, driven by puppeteer-core): it loads with a clean
// console and says that Web MIDI is refused, it draws each oscillator's wave from the patch, its
// offline render of A4 is 440 Hz and the same bits as node's, a key pressed after a click moves
// the meter, and the keyboard is drawn. Environment:
// VORN_WEB_DIR, the page folder from scripts/web; the screenshot is written there (page.png).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { Engine } from '../../web/vorn.mjs';
import { noteEvents, renderNotes } from '../../web/player.mjs';
import { a4 } from './scenarios.mjs';

const dir = process.env.VORN_WEB_DIR;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
                '.css': 'text/css', '.wasm': 'application/wasm', '.png': 'image/png' };

// A static server for the page folder, as `python3 -m http.server` serves it.
function serve() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    try {
      const body = readFileSync(join(dir, path === '/' ? 'index.html' : path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'text/html' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server, browser, page;
const problems = [];  // console errors and warnings, page errors, failed requests

before(async () => {
  server = await serve();
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--autoplay-policy=user-gesture-required'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 720 });
  page.on('console', (m) => { if (['error', 'warn'].includes(m.type())) problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`); });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.evaluate(() => window.vorn.ready);
});

after(async () => {
  await browser?.close();
  server?.close();
});

test('the page loads with a clean console and says that Web MIDI is refused', async () => {
  await page.waitForFunction(() => !document.getElementById('midi').textContent.includes('asking'));
  const midi = await page.$eval('#midi', (e) => e.textContent);
  assert.match(midi, /MIDI: not available here/);
  const patches = await page.$$eval('#patch option', (o) => o.map((x) => x.textContent));
  assert.equal(patches[0], 'Init');
  assert.ok(patches.length > 10, `${patches.length} patches`);
  const texts = await page.$$eval('.control output', (o) => o.map((x) => x.textContent));
  assert.ok(texts.some((t) => t.endsWith(' ms')), texts.join(', '));
  assert.deepEqual(problems, []);
});

// Upward zero crossings, interpolated, over a window of the sustain: the fundamental in Hz.
function frequency(samples, rate, from, to) {
  const ups = [];
  for (let i = from + 1; i < to; ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ups.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  return (ups.length - 1) / ((ups.at(-1) - ups[0]) / rate);
}

const rmsDb = (s, from, to) =>
  10 * Math.log10(s.slice(from, to).reduce((t, v) => t + v * v, 0) / (to - from));

test('renderOffline plays A4 at 440 Hz, the same bits as node', async () => {
  const samples = Float32Array.from(await page.evaluate(
    async (options) => Array.from(await window.vorn.renderOffline(options)), a4));
  const rate = a4.rate;
  assert.equal(samples.length, a4.seconds * rate);
  assert.ok(Math.abs(frequency(samples, rate, 0.2 * rate, 0.7 * rate) - 440) < 0.05);
  // The sustain of the machine's defaults, a saw well under full scale; silence once released.
  const sustain = rmsDb(samples, 0.2 * rate, 0.7 * rate);
  assert.ok(sustain > -30 && sustain < -20, `sustain ${sustain} dBFS`);
  assert.ok(samples.slice(0.9 * rate).every((v) => v === 0));

  const engine = await Engine.load(readFileSync(join(dir, 'vorn.wasm')));
  const synth = engine.synth(rate);
  synth.applyPatch(engine.patchIndex(a4.patch));
  synth.preroll();
  const node = renderNotes(synth, noteEvents(a4.notes, rate), samples.length);
  const differ = samples.findIndex((v, i) => !Object.is(v, node[i]));
  assert.equal(differ, -1, `first difference at ${differ}: page ${samples[differ]}, node ${node[differ]}`);
  assert.deepEqual(problems, []);
});

test('choosing a patch shows its values in the controls, in the machine\'s texts', async () => {
  const engine = await Engine.load(readFileSync(join(dir, 'vorn.wasm')));
  const synth = engine.synth(48000);
  const cutoff = engine.parameters().find((p) => p.name === 'Filter1Cut').index;
  const shown = () => page.$eval(`input[data-index="${cutoff}"]`,
                                 (i) => [Number(i.value), i.parentElement.querySelector('output').textContent]);
  const values = [];
  for (const name of ['Saw Lead', 'Init']) {
    const index = engine.patchIndex(name);
    await page.select('#patch', String(index));
    synth.applyPatch(index);
    const value = synth.parameter(cutoff);
    assert.deepEqual(await shown(), [value, engine.valueText(cutoff, value)], name);
    values.push(value);
  }
  synth.destroy();
  assert.notEqual(values[0], values[1], 'the two patches have one cutoff: the check shows nothing');
});

// Where the page's wave canvas has the trace's colour: for each sampled column, the rows lit.
async function waveTrace(oscillator, columns) {
  return page.evaluate((id, columns) => {
    // Read from a copy: reading the page's own canvas back would make it warn.
    const canvas = document.getElementById(id);
    const copy = new OffscreenCanvas(canvas.width, canvas.height);
    const context = copy.getContext('2d', { willReadFrequently: true });
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const lit = (x, y) => {
      const at = 4 * (y * canvas.width + x);
      return data[at] > 180 && data[at + 1] > 100 && data[at + 2] < 120 && data[at + 3] > 128;
    };
    return columns.map((x) => {
      const rows = [];
      for (let y = 0; y < canvas.height; ++y) if (lit(x, y)) rows.push(y);
      return rows;
    });
  }, `wave${oscillator}`, columns);
}

test('each oscillator\'s wave is drawn from its table, and follows the chosen patch', async () => {
  const engine = await Engine.load(readFileSync(join(dir, 'vorn.wasm')));
  const synth = engine.synth(48000);
  const waveOf = (index, oscillator) => { synth.applyPatch(index); return synth.wave(oscillator); };
  // A factory patch whose first oscillator has another wave than the defaults' saw.
  const init = waveOf(0, 1);
  assert.equal(init.length, 256);
  const other = engine.patches().slice(1).find((p) => {
    const w = waveOf(p.index, 1);
    return w.some((v, i) => Math.abs(v - init[i]) > 0.2);
  });
  assert.ok(other, 'no factory patch with another wave');
  const { width, height } = await page.$eval('#wave1', (c) => ({ width: c.width, height: c.height }));
  const samples = Array.from({ length: 16 }, (_, k) => 8 + 15 * k);  // of the 256
  const columns = samples.map((i) => Math.round(2 + ((width - 4) * i) / 256));
  const traces = [];
  for (const patch of [other, engine.patches()[0]]) {
    await page.select('#patch', String(patch.index));
    for (const oscillator of [1, 2]) {
      const wave = waveOf(patch.index, oscillator);
      const peak = wave.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
      const trace = await waveTrace(oscillator, columns);
      samples.forEach((i, k) => {
        const y = height / 2 - (wave[i] * (height / 2 - 5)) / peak;
        assert.ok(trace[k].some((row) => Math.abs(row - y) <= 3),
                  `${patch.name}, oscillator ${oscillator}, sample ${i}: expected near row ` +
                  `${y.toFixed(1)}, lit ${trace[k].join(' ')}`);
      });
      if (oscillator === 1) traces.push(JSON.stringify(trace));
    }
  }
  synth.destroy();
  assert.notEqual(traces[0], traces[1], `${other.name} and Init draw one wave`);
  assert.deepEqual(problems, []);
});

test('an unknown patch name is refused', async () => {
  const message = await page.evaluate(() =>
    window.vorn.renderOffline({ patch: 'No Such Patch' }).then(() => 'rendered', (e) => e.message));
  assert.match(message, /no patch named 'No Such Patch'/);
});

test('a key pressed after a click moves the meter, and the keyboard is drawn', async () => {
  const quiet = () => page.evaluate(() => window.vorn.level());
  // Before the first click the computer keys only say how to start.
  await page.keyboard.down('h');
  assert.match(await page.$eval('#status', (e) => e.textContent), /^Click once/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.down').length), 0);
  await page.keyboard.up('h');
  await page.click('header');  // the gesture that starts the sound; no note
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Playing'));
  assert.equal(await quiet(), 0);
  await page.keyboard.down('h');  // A4
  await page.waitForFunction(() => window.vorn.level() > 0.05, { timeout: 3000 });
  // While it sounds, the A4 key is lit and the keyboard shows its white and black keys.
  const box = await (await page.$('#keyboard')).boundingBox();
  const shot = await page.screenshot({ path: join(dir, 'page.png') });
  const colours = await page.evaluate(async (png, box, dpr) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    const at = (x, y) => Array.from(context.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data);
    const a4 = document.querySelector('[data-key="69"]').getBoundingClientRect();
    const c4 = document.querySelector('[data-key="60"]').getBoundingClientRect();
    const cSharp = document.querySelector('[data-key="61"]').getBoundingClientRect();
    return {
      lit: at(a4.x + a4.width / 2, a4.bottom - 20), white: at(c4.x + c4.width / 4, c4.bottom - 20),
      black: at(cSharp.x + cSharp.width / 2, cSharp.y + 10),
      inside: box.y <= c4.y + 1 && c4.bottom <= box.y + box.height + 1,
    };
  }, Buffer.from(shot).toString('base64'), box, await page.evaluate(() => devicePixelRatio));
  await page.keyboard.up('h');
  assert.ok(colours.inside);
  assert.ok(colours.white.slice(0, 3).every((c) => c > 220), `white key ${colours.white}`);
  assert.ok(colours.black.slice(0, 3).every((c) => c < 60), `black key ${colours.black}`);
  const [r, g, b] = colours.lit;
  assert.ok(r > 200 && g > 120 && g < 190 && b < 90, `lit key ${colours.lit}`);
  assert.deepEqual(problems, []);
});

test('on a touch screen a held key plays and a quick first tap leaves no note hanging', async () => {
  const phone = await browser.newPage();
  const errors = [];
  phone.on('console', (m) => { if (['error', 'warn'].includes(m.type())) errors.push(m.text()); });
  phone.on('pageerror', (e) => errors.push(String(e)));
  await phone.setViewport({ width: 390, height: 800, isMobile: true, hasTouch: true });
  await phone.goto(`http://127.0.0.1:${server.address().port}/`);
  await phone.evaluate(() => window.vorn.ready);
  const centre = async (key) => {
    const box = await (await phone.$(`[data-key="${key}"]`)).boundingBox();
    return [box.x + box.width / 2, box.y + box.height - 15];
  };
  // Waits until, ms from now on, the meter reads silence.
  const silentAfter = async (ms) => {
    const since = ms + (await phone.evaluate(() => performance.now()));
    await phone.waitForFunction((t) => performance.now() > t && window.vorn.level() === 0,
                                { timeout: 3000 }, since);
  };
  await phone.tap('[data-key="64"]');  // starts the sound; released before it has started
  await phone.waitForFunction(() => document.getElementById('status').textContent.startsWith('Playing'));
  await silentAfter(300);
  assert.equal(await phone.$$eval('.down', (keys) => keys.length), 0);
  await phone.touchscreen.touchStart(...(await centre(67)));
  await phone.waitForFunction(() => window.vorn.level() > 0.05, { timeout: 3000 });
  await phone.touchscreen.touchEnd();
  await silentAfter(100);
  await phone.close();
  assert.deepEqual(errors, []);
});
