// The sponsor overlay in headless Chromium at 1920x1080 against the real
// program, as OBS shows it: the banner's place, rotation and hiding read
// from screenshots, clips played full-picture with their reports driving the
// queue, and two overlay pages sharing one stream. Media are made with
// ffmpeg at set-up; screenshots are written to the build tree to look at.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchProgram, getJSON, postJSON, sleep } = require('./harness');
const { hasFFmpeg, shot, near, pixels: pagePixels } = require('./overlay-page');

const W = 1920, H = 1080;

let program = null, browser = null, media = null, skipReason = null;

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
}

function makeMedia() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-sponsor-media-'));
  const f = (n) => path.join(dir, n);
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:s=400x225', '-frames:v', '1', f('red.png')]);
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=blue:s=400x225', '-frames:v', '1', f('blue.png')]);
  for (const [name, color] of [['green.webm', 'lime'], ['magenta.webm', 'magenta']]) {
    ffmpeg(['-f', 'lavfi', '-i', `color=c=${color}:s=640x360:r=25:d=1.2`, '-f', 'lavfi', '-i', 'sine=f=440:d=1.2',
      '-c:v', 'libvpx', '-b:v', '200k', '-deadline', 'realtime', '-cpu-used', '8', '-c:a', 'libopus', '-shortest', f(name)]);
  }
  // Starts like a clip, so the program stores it, but no browser can play it.
  fs.writeFileSync(f('broken.webm'), Buffer.concat([Buffer.from([0x1a, 0x45, 0xdf, 0xa3]), Buffer.alloc(4096, 0x5a)]));
  return { dir, file: (n) => fs.readFileSync(f(n)) };
}

async function api(method, p, body) {
  const r = await fetch(program.base + p, {
    method, body, headers: typeof body === 'string' ? { 'Content-Type': 'application/json' } : {},
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${text.trim()}`);
  return text ? JSON.parse(text) : null;
}

async function freshLibrary(settings) {
  await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'video_stop' }));
  await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'banner_stop' }));
  for (const s of (await getJSON(program.base, '/api/sponsors')).sponsors) await api('DELETE', '/api/sponsors/' + s.id);
  await api('PUT', '/api/sponsors/settings', JSON.stringify(Object.assign({
    position: 'bottom-right', scalePct: 20, opacityPct: 100, transition: 'fade',
    bannerAuto: true, bannerSeconds: 10, videoAuto: true, videoSound: true,
  }, settings)));
}

async function sponsor(name, files = {}) {
  const { id } = await postJSON(program.base, '/api/sponsors', { name });
  for (const [kind, file] of Object.entries(files)) await api('PUT', `/api/sponsors/${id}/${kind}`, media.file(file));
  return id;
}

async function newContext() {
  return browser.newContext({ viewport: { width: W, height: H } });
}

async function openOverlay(ctx, query = '') {
  const page = await ctx.newPage();
  await page.goto(program.base + '/sponsor-overlay.html' + query);
  await page.waitForFunction(() => window.sponsorOverlay && window.sponsorOverlay.state.snap !== null);
  return page;
}

// The colour of screenshot pixels, read back on a page of its own.
async function pixels(ctx, png, points) {
  const reader = await ctx.newPage();
  try {
    return await pagePixels(reader, png, points);
  } finally {
    await reader.close();
  }
}

test.before(async () => {
  if (!hasFFmpeg()) {
    skipReason = 'ffmpeg is not installed';
    return;
  }
  const launched = await launchProgram();
  if (!launched.program) {
    skipReason = launched.reason;
    return;
  }
  program = launched.program;
  media = makeMedia();
  const { chromium } = require('playwright-core');
  // A browser source may start clips with sound on its own; so may this one.
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (program) {
    await program.stop();
    if (program.dataDir) fs.rmSync(program.dataDir, { recursive: true, force: true });
  }
  if (media) fs.rmSync(media.dir, { recursive: true, force: true });
});

function skipping(t) {
  if (!skipReason) return false;
  console.log('# skipped: ' + skipReason);
  t.skip(skipReason);
  return true;
}

test('the banner shows at its place within a second, rotates after bannerSeconds and hides on stop', async (t) => {
  if (skipping(t)) return;
  await freshLibrary({ position: 'top-left', scalePct: 20, bannerSeconds: 2 });
  const red = await sponsor('Đỏ', { logo: 'red.png' });
  const blue = await sponsor('Xanh', { logo: 'blue.png' });
  const ctx = await newContext();
  try {
    const page = await openOverlay(ctx);
    const t0 = Date.now();
    await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'banner_start' }));
    await page.waitForFunction((id) => {
      const b = document.getElementById('banner');
      const img = b.querySelector('img');
      return b.dataset.sponsor === id && img && img.complete && img.naturalWidth > 0 &&
        getComputedStyle(b).opacity === '1';
    }, red, { timeout: 1000 });
    const shown = Date.now() - t0;
    const box = await page.evaluate(() => {
      const r = document.getElementById('banner').getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    });
    // top 3vw, left 3vw, 20vw by 11vw of a 1920-pixel page.
    assert.ok(Math.abs(box.x - 57.6) < 0.5 && Math.abs(box.y - 57.6) < 0.5, JSON.stringify(box));
    assert.ok(Math.abs(box.w - 384) < 0.5 && Math.abs(box.h - 211.2) < 0.5, JSON.stringify(box));
    let png = await shot(page, 'sponsor-banner.png');
    let [inside, outside, corner] = await pixels(ctx, png, [[57 + 192, 57 + 105], [57 + 192, 57 + 260], [W - 5, H - 5]]);
    near(inside, [255, 0, 0, 255], 'the red logo at the banner\'s place');
    assert.equal(outside[3], 0, 'below the banner the page is transparent');
    assert.equal(corner[3], 0, 'the rest of the picture is transparent');
    assert.ok(shown <= 1000, `shown after ${shown} ms`);

    // The page turns the banner itself when the period is over.
    await page.waitForFunction((id) => {
      const img = document.querySelector('#banner img');
      return document.getElementById('banner').dataset.sponsor === id && img && img.complete && img.naturalWidth > 0;
    }, blue, { timeout: 3500 });
    const turned = Date.now() - t0;
    assert.ok(turned >= 1900, `turned after ${turned} ms, not before the 2 s period`);
    png = await shot(page, 'sponsor-banner-rotated.png');
    [inside] = await pixels(ctx, png, [[57 + 192, 57 + 105]]);
    near(inside, [0, 0, 255, 255], 'the next sponsor\'s logo');

    // A page reloaded while the banner is on air shows it at once, unfaded.
    await page.reload();
    const firstSeen = await page.waitForFunction(() => {
      const b = document.getElementById('banner');
      return b.classList.contains('show') ? getComputedStyle(b).opacity : false;
    }, null, { timeout: 2000 });
    assert.equal(await firstSeen.jsonValue(), '1', 'no fade after a reload');

    await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'banner_stop' }));
    try {
      await page.waitForFunction(() => getComputedStyle(document.getElementById('banner')).opacity === '0', null, { timeout: 2000 });
    } catch (e) {
      const st = await page.evaluate(() => ({ cls: document.getElementById('banner').className, op: getComputedStyle(document.getElementById('banner')).opacity, mode: window.sponsorOverlay.state.snap.player.mode, tr: document.body.dataset.transition, bc: document.body.className }));
      throw new Error('not hidden: ' + JSON.stringify(st));
    }
    png = await shot(page, 'sponsor-banner-stopped.png');
    [inside] = await pixels(ctx, png, [[57 + 192, 57 + 105]]);
    assert.equal(inside[3], 0, 'the banner is gone');
  } finally {
    await ctx.close();
  }
});

test('clips play full-picture and their end or error moves the queue on', async (t) => {
  if (skipping(t)) return;
  await freshLibrary({});
  const green = await sponsor('Xanh lá', { video: 'green.webm' });
  const broken = await sponsor('Hỏng', { video: 'broken.webm' });
  const magenta = await sponsor('Tím', { video: 'magenta.webm' });
  const ctx = await newContext();
  try {
    const page = await openOverlay(ctx);
    const reports = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/sponsors/report')) reports.push(r.postDataJSON());
    });
    const started = await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'video_start' }));
    const gen = started.player.generation;
    await page.waitForFunction(() => {
      const v = document.getElementById('video');
      return v.classList.contains('on') && v.currentTime > 0.3 && !v.paused;
    }, null, { timeout: 3000 });
    const box = await page.evaluate(() => {
      const r = document.getElementById('video').getBoundingClientRect();
      return [r.x, r.y, r.width, r.height];
    });
    assert.deepEqual(box, [0, 0, W, H]);
    const png = await shot(page, 'sponsor-clip.png');
    const [mid, bar] = await pixels(ctx, png, [[W / 2, H / 2], [5, 5]]);
    near(mid, [0, 255, 0, 255], 'the clip fills the picture');
    near(bar, [0, 255, 0, 255], 'a 16:9 clip leaves no bars');

    const off = async () => (await getJSON(program.base, '/api/sponsors')).player.mode === 'off';
    const until = Date.now() + 10000;
    while (!(await off()) && Date.now() < until) await sleep(100);
    assert.equal(await off(), true, 'the queue played through and ended');
    assert.deepEqual(reports, [
      { type: 'video_ended', generation: gen, sponsor: green },
      { type: 'video_error', generation: gen + 1, sponsor: broken },
      { type: 'video_ended', generation: gen + 2, sponsor: magenta },
    ]);
    assert.equal(await page.evaluate(() => document.getElementById('video').classList.contains('on')), false);
  } finally {
    await ctx.close();
  }
});

test('a browser that forbids sound gets one audio_blocked report and the clip plays on muted', async (t) => {
  if (skipping(t)) return;
  await freshLibrary({ videoAuto: false });
  const green = await sponsor('Xanh lá', { video: 'green.webm' });
  // This Chromium lets clips start with sound; a browser source set up
  // without that right refuses a start with sound the way browsers do.
  const ctx = await newContext();
  await ctx.addInitScript(() => {
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (!this.muted) return Promise.reject(new DOMException('play() needs a user gesture', 'NotAllowedError'));
      return play.call(this);
    };
  });
  try {
    const page = await openOverlay(ctx);
    const reports = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/sponsors/report')) reports.push(r.postDataJSON());
    });
    const started = await api('POST', '/api/sponsors/play', JSON.stringify({ action: 'video_start' }));
    await page.waitForFunction(() => {
      const v = document.getElementById('video');
      return v.muted && !v.paused && v.currentTime > 0.3;
    }, null, { timeout: 3000 });
    const snap = await getJSON(program.base, '/api/sponsors');
    assert.equal(snap.player.audioBlocked, true);
    assert.equal(snap.player.generation, started.player.generation, 'the same clip, not a new one');
    const until = Date.now() + 5000;
    while ((await getJSON(program.base, '/api/sponsors')).player.mode !== 'off' && Date.now() < until) await sleep(100);
    assert.deepEqual(reports, [
      { type: 'audio_blocked', generation: started.player.generation, sponsor: green },
      { type: 'video_ended', generation: started.player.generation, sponsor: green },
    ]);
  } finally {
    await ctx.close();
  }
});

test('two overlay pages share one stream, both get every message, and a new build reloads both', async (t) => {
  if (skipping(t)) return;
  await freshLibrary({});
  const ctx = await newContext();
  try {
    let streams = 0;
    let otherBuild = false;
    await ctx.route('**/api/overlay/events', async (route) => {
      streams++;
      if (!otherBuild) return route.continue();
      // The program came back with other pages.
      otherBuild = false;
      await route.fulfill({
        status: 200, headers: { 'Content-Type': 'text/event-stream' },
        body: 'data: {"k":"hello","d":{"build":"0123456789abcdef"}}\n\n',
      });
    });
    const a = await openOverlay(ctx, '?page=a');
    const b = await openOverlay(ctx, '?page=b');
    await sleep(500);
    assert.equal(streams, 1, 'the program sees one overlay stream');
    const holders = await Promise.all([a, b].map((p) => p.evaluate(() => overlayBus.holdsStream())));
    assert.deepEqual(holders.sort(), [false, true]);

    for (const p of [a, b]) await p.evaluate(() => { window.seen = []; overlayBus.on('sponsor', (d) => window.seen.push(d.version)); });
    const versions = [];
    for (const name of ['Một', 'Hai', 'Ba']) {
      await postJSON(program.base, '/api/sponsors', { name });
      versions.push((await getJSON(program.base, '/api/sponsors')).version);
    }
    for (const p of [a, b]) {
      await p.waitForFunction((want) => want.every((v) => window.seen.includes(v)), versions, { timeout: 3000 });
    }

    const loads = [0, 0];
    a.on('load', () => loads[0]++);
    b.on('load', () => loads[1]++);
    otherBuild = true;
    await program.stop();
    const reason = await program.start();
    assert.equal(reason, null, 'the program starts again');
    const until = Date.now() + 8000;
    while ((loads[0] < 1 || loads[1] < 1) && Date.now() < until) await sleep(100);
    assert.deepEqual(loads.map((n) => n >= 1), [true, true], 'both pages reloaded');
    // After the reload they follow the program again, through one stream
    // that stays open.
    await Promise.all([a, b].map((p) => p.waitForFunction(() => window.sponsorOverlay && window.sponsorOverlay.state.snap !== null)));
    const after = await Promise.all([a, b].map((p) => p.evaluate(() => overlayBus.holdsStream())));
    assert.deepEqual(after.sort(), [false, true]);
    streams = 0;
    await sleep(2000);
    assert.equal(streams, 0, 'no page opens a stream of its own or reconnects');
  } finally {
    await ctx.close();
  }
});
