// The web build in a real browser: Debian's chromium, headless, driven by puppeteer-core.
//
//   node browser-test.mjs SITE NATIVE OUT
//
// SITE is the web build's site folder, NATIVE the desktop build (vimbrel-capture and
// zededida.dat), OUT a folder for the screenshots and captures. Checks the demo's start-up
// lines and no page error, the sound (AudioContext running, the callback called at the
// pace of the sound), the flashes against the music as heard on the AudioContext's clock
// (heard.mjs), one frame in each of the five scenes, the end at 60 s, Space and
// Escape (in the vector build, on its SIMD kernels), Escape while loading, the end overlay
// in full screen, a missing data file reported on the page, and the capture entry's frames
// (plain and vector) against the desktop tool's, byte for byte.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { flashOffsets, heardAt, median, songHeardAt } from './heard.mjs';

const [site, native, out] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!site || !native || !out) {
  console.error('usage: node browser-test.mjs SITE NATIVE OUT');
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

// --- The site, on this machine only.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vimbrel-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
  ],
});

// before: a function run in the page ahead of its own scripts; missing: a file of the site
// that the server answers as not found.
async function openPage(query, before, missing) {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 480 });
  const log = { lines: [], errors: [] };
  page.on('console', (m) => log.lines.push(m.text()));
  // A thrown string arrives as an error without a message.
  page.on('pageerror', (e) => log.errors.push(e.message || String(e)));
  if (before) await page.evaluateOnNewDocument(before);
  if (missing) {
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/' + missing) r.respond({ status: 404, body: '' });
      else r.continue();
    });
  }
  await page.goto(base + query);
  return { page, log };
}

// Polls fn in the tab's page until it returns something truthy. Gives up at a page error:
// a program that threw gets no further.
async function waitFor(tab, fn, timeoutMs, arg) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await tab.page.evaluate(fn, arg);
    if (v) return v;
    if (tab.log.errors.length || Date.now() > end) return null;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// PNG (8-bit RGB or RGBA, no interlace) to RGB bytes, for the pixel comparisons.
function decodePng(buf) {
  let pos = 8, width = 0, height = 0, channels = 3;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, rgb = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++)
      line.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
    prev = line;
  }
  return { width, height, rgb };
}

// Share of pixels whose RGB are the same in a and b (RGB byte buffers of one size).
function samePixels(a, b) {
  let same = 0;
  for (let i = 0; i < a.length; i += 3)
    if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) same++;
  return same / (a.length / 3);
}

// Mean colour of each 20x20 block of a 640x480 RGB frame: the picture's layout, without
// the detail that the live run's history and sound make differ.
function blocks(rgb) {
  const out = new Float64Array(32 * 24 * 3);
  for (let y = 0; y < 480; y++)
    for (let x = 0; x < 640; x++)
      for (let c = 0; c < 3; c++)
        out[(((y / 20) | 0) * 32 + ((x / 20) | 0)) * 3 + c] += rgb[(y * 640 + x) * 3 + c] / 400;
  return out;
}

// Mean difference of the block colours, 0 to 255.
function distance(a, b) {
  let d = 0;
  for (let i = 0; i < a.length; i++) d += Math.abs(a[i] - b[i]);
  return d / a.length;
}

function litPixels(rgb) {
  let lit = 0;
  for (let i = 0; i < rgb.length; i += 3) if (rgb[i] + rgb[i + 1] + rgb[i + 2] > 48) lit++;
  return lit / (rgb.length / 3);
}

function nativeCapture(args, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(path.join(native, 'vimbrel-capture'), [...args, '-o', dir], {
    cwd: native,
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

// --- The demo from start to end.
const scenes = [
  { name: 'height field', at: 2500 },
  { name: 'logo', at: 7500 },
  { name: 'noise', at: 15000 },
  { name: 'frames', at: 32000 },
  { name: 'greetings', at: 52000 },
];
const windows = [[0, 5000], [5000, 10000], [10000, 20000], [20000, 45000], [45000, 60000]];
// A frame shows its scene: drawn in the scene's time, not black, and not the picture before
// (neither the same pixels nor the same layout of colours).
function showsScene(s, i, prev) {
  const lit = litPixels(s.rgb);
  const same = prev ? samePixels(s.rgb, prev.rgb) : 0;
  const moved = prev ? distance(blocks(s.rgb), blocks(prev.rgb)) : 255;
  const [from, to] = windows[i];
  return { ok: s.ms >= from && s.ms < to && lit > 0.05 && same < 0.5 && moved > 8, lit, same, moved };
}
const loadStart = Date.now();
const demo = await openPage('');
const samples = [];
// Up to five frames of each scene, half a second apart, until one shows it: a flash that
// follows the music can light two scenes' frames alike at any one moment.
const tries = 5, apart = 500;
for (const [i, scene] of scenes.entries()) {
  let sample = null;
  for (let t = 0; t < tries; t++) {
    const got = await waitFor(
      demo,
      (at) => {
        if (window.vtExitStatus !== undefined) return { ended: true };
        if (!window.Module || !Module.vtwebFirstSceneAt || !(Module.vtwebFrameMs >= at))
          return null;
        // The frame on the canvas and its demo time, read in one go.
        const c = document.getElementById('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let rgb = '';
        for (let p = 0; p < d.length; p += 4)
          rgb += String.fromCharCode(d[p], d[p + 1], d[p + 2]);
        return { ms: Module.vtwebFrameMs, rgb: btoa(rgb) };
      },
      120000,
      scene.at + t * apart,
    );
    if (!got || got.ended) {
      if (!sample) sample = got;
      break;
    }
    sample = { ...scene, ms: got.ms, rgb: Buffer.from(got.rgb, 'base64') };
    if (showsScene(sample, i, samples[i - 1]).ok) break;
  }
  if (!sample || sample.ended) {
    // The later scenes cannot come either.
    const why = sample ? 'the program ended' : demo.log.errors.length ? 'page error' : 'timed out';
    check(false, `scene ${i + 1} (${scene.name}) reached (${why})`);
    break;
  }
  await demo.page.screenshot({ path: path.join(out, `scene-${i + 1}.png`) });
  samples.push(sample);
}
const audio = await demo.page.evaluate(() => ({
  states: window.vtAudioContexts.map((c) => c.state),
  calls: Module.vtwebAudioCalls || [],
  startedAt: Module.vtwebStartedAt,
}));
const ended = await waitFor(demo, () => window.vtExitStatus !== undefined, 120000);
// What the page kept of the run on the AudioContext's clock (see heard.mjs).
const heardLog = await demo.page.evaluate(() => ({
  shown: Module.vtwebShown || [],
  scheduled: Module.vtwebScheduled || [],
  buffers: Module.vtwebBuffers || [],
  triggers: Module.vtwebTriggers || [],
}));
fs.writeFileSync(path.join(out, 'heard.json'), JSON.stringify(heardLog));
const timing = await demo.page.evaluate(() => ({
  lastFrameMs: Module.vtwebFrameMs,
  prevFrameMs: Module.vtwebPrevFrameMs,
  firstFrame: Module.vtwebFirstFrameAt,
  firstScene: Module.vtwebFirstSceneAt,
  status: window.vtExitStatus,
}));
console.log(`demo run: ${((Date.now() - loadStart) / 1000).toFixed(1)} s wall-clock`);

// Start-up: the lines the desktop program prints, in its order.
const startup = [
  'Solvenmark',
  'ZOLM simple demoengine initializing.',
  'Code, music and pictures by the Vimbrel crew.',
  'Using libSDL, zlib and modified stb_image.',
  'See README.txt for more information.',
  'Initializing resources subsystem.',
  'Data archive: /zededida.dat',
  'Initializing miniQVX mixer with fmt=3, chn=2, freq=44100',
  'Trying to init SDL audio with: fmt=32784, chn=2, freq=44100',
  'Initializing SDL video 640 x 480 x 32bpp, flags=0x20000000',
  'Vector kernels: none',
];
const lines = demo.log.lines;
check(startup.every((l, i) => lines[i] === l),
      `start-up lines on the console (got: ${JSON.stringify(lines.slice(0, startup.length))})`);
check(demo.log.errors.length === 0, `no page error (${demo.log.errors.join('; ') || 'none'})`);

// Sound: running, and each call one buffer (16384 frames at 44100 Hz) at the pace the
// AudioContext plays them: after the first queue is filled, the calls keep up with real
// time without long gaps.
check(audio.states.includes('running'), `AudioContext running (${audio.states.join(', ')})`);
const buffer = 16384 / 44100;
const calls = audio.calls;
if (calls.length >= 12) {
  const steady = calls.slice(5);
  const span = (steady[steady.length - 1] - steady[0]) / 1000;
  const rate = ((steady.length - 1) * buffer) / span;
  let gap = 0;
  for (let i = 1; i < steady.length; i++) gap = Math.max(gap, steady[i] - steady[i - 1]);
  console.log(`audio: ${calls.length} calls, ${rate.toFixed(3)} s of sound per second, ` +
              `longest gap ${(gap / 1000).toFixed(2)} s`);
  check(rate > 0.8 && rate < 1.25, 'audio callback keeps pace with the sound');
  // Called all through the run. Five buffers (1.9 s) are queued ahead, so shorter gaps are
  // never heard; a busy machine can stall the page's timers for longer, which is not a
  // fault of the build, so only a stop of several seconds fails.
  check(gap < 5000, 'audio callback called all through the run');
} else {
  check(false, `audio callback called steadily (only ${calls.length} calls)`);
}

// In step as heard: the program's estimate of the song frame heard against the song frame
// the AudioContext plays at that moment, and each flash onset against the moment its
// trigger is heard, all on the context's clock.
{
  const lags = [];
  for (const f of heardLog.shown) {
    if (!(f.songFrame > 0) || !(f.performanceTime > 0)) continue;
    const at = songHeardAt(heardLog, f.songFrame);
    // The context time at the moment the program estimated it heard.
    const heard = heardAt({ ...f, at: f.heardMs });
    if (at !== null) lags.push((heard - at) * 1000);
  }
  const lag = median(lags);
  console.log(`heard minus estimate: median ${lag.toFixed(1)} ms over ${lags.length} frames`);
  check(lags.length > 100 && Math.abs(lag) <= 10,
        'the estimate of the song heard follows the AudioContext within 10 ms');
  const r = flashOffsets(heardLog);
  const sizes = r.offsets.map(Math.abs);
  console.log(`flash minus heard trigger: median ${median(r.offsets).toFixed(1)} ms, worst ` +
              `${Math.max(...sizes).toFixed(1)} ms, ${r.offsets.length} flashes for ` +
              `${r.triggers} triggers`);
  check(r.triggers > 20, `triggers heard while frames were shown (${r.triggers})`);
  check(r.misplaced.length === 0,
        `every flash within one frame of its heard trigger (${JSON.stringify(r.misplaced)})`);
  check(r.missed.length === 0, `no trigger without a flash (song frames ${r.missed})`);
  check(Math.abs(median(r.offsets)) <= 10, 'flashes after their heard triggers by 10 ms median');
  // The program's own summary at the end, as -v prints it on the desktop.
  const summary = demo.log.lines.find((l) => l.startsWith('Sound buffering '));
  console.log(summary);
  check(/^Sound buffering \d+ ms \(the browser's clock\); [1-9]\d* flashes/.test(summary || ''),
        "the program's summary of the heard clock and the flashes");
}

// Scenes: the frame kept for each.
samples.forEach((s, i) => {
  const { ok, lit, same, moved } = showsScene(s, i, samples[i - 1]);
  console.log(`scene ${i + 1} at ${s.ms} ms: ${(100 * lit).toFixed(1)}% lit, ` +
              `${(100 * same).toFixed(1)}% of the pixels and ${moved.toFixed(1)} of block ` +
              `colour from the frame before`);
  check(ok, `scene ${i + 1} (${s.name}) on screen`);
});

check(ended !== null && timing.status === 0, `demo ended with status ${timing.status}`);
const fps = lines.find((l) => /^\d+ frames in \d+ ms, fps = [\d.]+$/.test(l));
check(fps !== undefined, `fps line (${fps})`);
check(lines.includes('Vimbrelassa on kivaa.'), 'farewell line');
const ms = /in (\d+) ms/.exec(fps || '');
// The last frame drawn is the first at 60 s or later. How long the count runs past it
// depends on the machine's load (a busy one has stalled a frame for seconds).
check(ms && Number(ms[1]) >= 60000 && timing.prevFrameMs < 60000 && timing.lastFrameMs >= 60000,
      `the end at 60 s of demo time (the last frames at ${timing.prevFrameMs} and ` +
      `${timing.lastFrameMs} ms)`);
console.log(`page load to first frame ${timing.firstFrame?.toFixed(0)} ms, ` +
            `to the first scene ${timing.firstScene?.toFixed(0)} ms; ${fps}`);
await demo.page.close();

// --- Space pauses (demo time stands still, then goes on) and Escape ends, as in the program;
// in the vector build, which uses its SIMD kernels.
const keys = await openPage('?vec=1');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frameMs = () => keys.page.evaluate(() => Module.vtwebFrameMs);
if (await waitFor(keys, () => window.Module && Module.vtwebFrameMs > 500, 120000)) {
  await keys.page.keyboard.press('Space');
  await sleep(500);
  const paused = await frameMs();
  await sleep(1500);
  const stillPaused = await frameMs();
  await keys.page.keyboard.press('Space');
  const resumed = await waitFor(keys, (t) => Module.vtwebFrameMs > t + 200, 30000, paused);
  check(stillPaused === paused && resumed, `Space pauses and resumes (${paused}, ${stillPaused} ms)`);
  await keys.page.keyboard.press('Escape');
  await waitFor(keys, () => window.vtExitStatus !== undefined, 30000);
  const status = await keys.page.evaluate(() => window.vtExitStatus);
  check(status === 0 && keys.log.lines.includes('Vimbrelassa on kivaa.'), 'Escape ends the demo');
} else {
  check(false, 'second demo run started');
}
check(keys.log.lines.includes('Vector kernels: sse2'),
      `vector build on its SIMD kernels (${keys.log.lines.find((l) => l.startsWith('Vector'))})`);
check(keys.log.errors.length === 0, 'no page error in the second run');
await keys.page.close();

// --- Escape while the loading bar runs ends the program there, as on the desktop: the sound
// never starts, no frame of the demo is drawn, the shut-down is the normal one. The key is
// sent from the first picture the program puts on the canvas (the loading bar's), from
// within its drawing, so it always arrives before the load is done.
const early = await openPage('', () => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    if (window.vtEscapeSent) return;
    window.vtEscapeSent = true;
    const key = new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true });
    Object.defineProperty(key, 'keyCode', { get: () => 27 });
    document.dispatchEvent(key);
  };
});
await waitFor(early, () => window.vtExitStatus !== undefined, 120000);
const quit = await early.page.evaluate(() => ({
  status: window.vtExitStatus,
  sent: window.vtEscapeSent,
  started: Module.vtwebStartedAt !== undefined,
}));
// After the start-up, only the shut-down's lines (and the browser's SDL's own note).
const kernels = early.log.lines.findIndex((l) => l.startsWith('Vector kernels: '));
const tail = early.log.lines.slice(kernels + 1)
  .filter((l) => l !== 'SDL_Quit called (and ignored)');
check(quit.sent && quit.status === 0 && !quit.started && kernels >= 0 &&
      JSON.stringify(tail) === JSON.stringify(['Shutting down.', 'Vimbrelassa on kivaa.']),
      `Escape while loading ends the program before the demo (status ${quit.status}, ` +
      `sound started: ${quit.started}, then: ${JSON.stringify(tail)})`);
check(early.log.errors.length === 0,
      `no page error when quitting while loading (${early.log.errors.join('; ') || 'none'})`);
// The end overlay stays in sight in full screen: it is part of what goes full screen and is
// the topmost thing at the screen's centre.
await early.page.click('#fullscreen');
const fullscreen = await waitFor(early, () => {
  const fs = document.fullscreenElement;
  if (!fs) return null;
  const overlay = document.getElementById('overlay');
  const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
  return {
    inside: fs.contains(overlay),
    shown: getComputedStyle(overlay).display !== 'none',
    top: overlay.contains(hit),
    text: overlay.textContent,
  };
}, 10000);
check(fullscreen && fullscreen.inside && fullscreen.shown && fullscreen.top,
      `the end overlay shows in full screen (${JSON.stringify(fullscreen)})`);
await early.page.close();

// --- A data file that cannot be loaded is reported on the page, not only on the console.
const nodata = await openPage('', null, 'zededida.dat');
const shown = await waitFor(nodata, () => {
  const overlay = document.getElementById('overlay');
  return window.vtPageError && getComputedStyle(overlay).display !== 'none'
    ? overlay.textContent : null;
}, 30000);
check(shown && shown.includes('Could not load the data') && shown.includes('404'),
      `a missing data file is shown on the page (${JSON.stringify(shown)})`);
await nodata.page.close();

// --- The capture entry, plain and vector, against the desktop tool.
const times = ['2.5', '14.2', '27', '41.5', '55'];
const args = [...times.flatMap((t) => ['--at', t]), '--step', '100'];
const refDir = path.join(out, 'native-capture');
nativeCapture(args, refDir);
for (const vec of [false, true]) {
  const query = '?' + (vec ? 'vec=1&' : '') + times.map((t) => `at=${t}`).join('&') + '&step=100';
  const start = Date.now();
  const cap = await openPage(query);
  const frames = await waitFor(cap, () => {
    if (!window.vtCapture) return null;
    const f = {};
    for (const [ms, png] of Object.entries(vtCapture.frames)) {
      let s = '';
      for (let i = 0; i < png.length; i++) s += String.fromCharCode(png[i]);
      f[ms] = btoa(s);
    }
    return { status: vtCapture.status, frames: f };
  }, 300000);
  const name = vec ? 'vector' : 'plain';
  check(frames && frames.status === 0, `${name} capture ran (${(Date.now() - start) / 1000} s)`);
  for (const t of times) {
    const ms = Math.round(Number(t) * 1000);
    const file = `frame-${String(ms).padStart(7, '0')}.png`;
    const png = frames && frames.frames[ms] ? Buffer.from(frames.frames[ms], 'base64') : null;
    if (png) fs.writeFileSync(path.join(out, `${name}-${file}`), png);
    check(png && png.equals(fs.readFileSync(path.join(refDir, file))),
          `${name} capture at ${t} s equals the desktop's ${file}`);
  }
  check(cap.log.errors.length === 0, `${name} capture without page error`);
  await cap.page.close();
}

await browser.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
if (failures.length) {
  console.error(`${failures.length} browser check(s) failed`);
  process.exit(1);
}
console.log('all browser checks passed');
