// What the overlay pages' browser tests share: small pictures made with
// ffmpeg, screenshots written to the build tree and read back by pixels,
// and waiting from node (which works while a page's clock stands still).
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');
const { sleep } = require('./harness');

const OUT = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'test-output');

function hasFFmpeg() {
  try {
    execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
    return true;
  } catch (e) {
    return false;
  }
}

// One picture of a plain colour, e.g. picture('red', '64x64', 'png').
function picture(color, size, ext) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-overlay-pic-'));
  const f = path.join(dir, 'p.' + ext);
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=${color}:s=${size}`, '-frames:v', '1', f]);
  const data = fs.readFileSync(f);
  fs.rmSync(dir, { recursive: true, force: true });
  return data;
}

async function shot(page, name) {
  const png = await page.screenshot({ omitBackground: true });
  fs.mkdirSync(OUT, { recursive: true });
  fs.writeFileSync(path.join(OUT, name), png);
  return png;
}

// A screenshot of the page at rest, written as `shot` writes one: once its
// animations have ended, taken again until two in a row are the same
// picture. Two pictures compared pixel by pixel tell something only when
// neither caught the page in the middle of a change (an entrance that began
// late, a redraw, a layer not yet dropped). Only for pages with nothing that
// loops or ticks.
async function stillShot(page, name, tries = 20) {
  await settled(page);
  let last = await page.screenshot({ omitBackground: true });
  for (let i = 0; i < tries; i++) {
    const png = await page.screenshot({ omitBackground: true });
    if (png.equals(last)) {
      fs.mkdirSync(OUT, { recursive: true });
      fs.writeFileSync(path.join(OUT, name), png);
      return png;
    }
    last = png;
  }
  throw new Error(name + ': the page was still changing after ' + (tries + 1) + ' screenshots');
}

// Runs `fn(contexts, arg)` in the page with each screenshot decoded once
// into a canvas context; `fn` goes as source, so it sees nothing of node.
function withImages(page, pngs, fn, arg) {
  return page.evaluate(async ({ datas, src, arg }) => {
    const contexts = await Promise.all(datas.map(async (data) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g;
    }));
    return new Function('return ' + src)()(contexts, arg);
  }, { datas: pngs.map((p) => p.toString('base64')), src: fn.toString(), arg });
}

// The colours of screenshot pixels, read back through a canvas in the page.
function pixels(page, png, points) {
  return withImages(page, [png], ([g], pts) => pts.map(([x, y]) => Array.from(g.getImageData(Math.round(x), Math.round(y), 1, 1).data)), points);
}

function near(rgba, want, what, tol) {
  const d = want.map((v, i) => Math.abs(rgba[i] - v));
  assert.ok(d.every((v) => v <= (tol || 40)), `${what}: pixel ${JSON.stringify(rgba)}, want about ${JSON.stringify(want)}`);
}

async function until(page, fn, arg, ms) {
  const end = Date.now() + (ms || 5000);
  for (;;) {
    if (await page.evaluate(fn, arg)) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + fn.toString().slice(0, 160));
    await sleep(30);
  }
}

// Until every animation of the page that ends has ended (looping ones go on),
// so a screenshot shows the same frame on a busy machine as on a quiet one,
// where a fixed wait may end in the middle of a late entrance.
const settled = (page) => until(page, () => document.getAnimations().every((a) =>
  a.playState === 'finished' || a.playState === 'idle' || !isFinite(a.effect.getComputedTiming().endTime)), null, 30000);

const text = (page, sel) => page.evaluate((s) => Array.from(document.querySelectorAll(s)).map((e) => e.textContent), sel);

// The box around everything `sel` finds that has a size, within the page:
// {x, y, w, h}, or null when nothing is drawn.
const unionBox = (page, sel) => page.evaluate((s) => {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const e of document.querySelectorAll(s)) {
    const r = e.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    x0 = Math.min(x0, r.left); y0 = Math.min(y0, r.top); x1 = Math.max(x1, r.right); y1 = Math.max(y1, r.bottom);
  }
  if (x0 === Infinity) return null;
  x0 = Math.max(0, x0); y0 = Math.max(0, y0); x1 = Math.min(innerWidth, x1); y1 = Math.min(innerHeight, y1);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}, sel);

// One test file's stand-in server and Chromium, started before its tests
// and closed after them; fill(stub) gives the stand-in its pictures. A test
// calls skipping(t) first: without Chromium or ffmpeg it skips, saying why.
function overlaySuite(test, fill) {
  const { launchBrowser } = require('./harness');
  const { startStub } = require('./overlay-stub');
  const s = { stub: null, browser: null, reason: null };
  test.before(async () => {
    if (!fs.existsSync('/usr/bin/chromium')) { s.reason = 'no Chromium'; return; }
    if (!hasFFmpeg()) { s.reason = 'ffmpeg is not installed'; return; }
    s.stub = await startStub();
    if (fill) fill(s.stub);
    s.browser = await launchBrowser();
  });
  test.after(async () => {
    if (s.browser) await s.browser.close();
    if (s.stub) await s.stub.close();
  });
  s.skipping = (t) => {
    if (!s.reason) return false;
    t.skip(s.reason);
    return true;
  };
  return s;
}

module.exports = { OUT, hasFFmpeg, picture, shot, stillShot, withImages, pixels, near, until, settled, text, unionBox, overlaySuite };
