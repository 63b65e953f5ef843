// The replay overlay in headless Chromium at 1920x1080 against the real
// program and the real ffmpeg, as OBS shows it: the cue screen, a clip cut
// by the program played on air and its end reported, a reload while it is
// on air, two plays of a repeat, a clip no browser can play, and sound that
// the browser refuses. Screenshots go to the build tree to look at.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchProgram, getJSON, sleep } = require('./harness');
const { OUT, hasFFmpeg } = require('./overlay-page');

const W = 1920, H = 1080;

let program = null, browser = null, quiet = null, obsDir = null, skipReason = null;

async function api(method, p, body) {
  const r = await fetch(program.base + p, {
    method, body: body === undefined ? undefined : JSON.stringify(body), headers: { 'Content-Type': 'application/json' },
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${text.trim()}`);
  return text ? JSON.parse(text) : null;
}

async function until(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

// A clip cut by the program from a file of the replay folder.
async function cutClip(seconds = 2) {
  const ordered = await api('POST', '/api/replay/render', { seconds, speed: 1 });
  return until('the clip', async () => {
    const s = await getJSON(program.base, '/api/replay');
    const c = s.clips.find((x) => x.id === ordered.id);
    if (c && c.status === 'failed') throw new Error('render failed: ' + c.error);
    return c && c.status === 'ready' ? c : null;
  }, 60000);
}

async function openOverlay(b) {
  const ctx = await b.newContext({ viewport: { width: W, height: H } });
  const page = await ctx.newPage();
  await page.goto(program.base + '/replay-overlay.html');
  await page.waitForFunction(() => window.replayOverlay && window.replayOverlay.state.look !== null);
  return { ctx, page };
}

async function shot(page, name) {
  fs.mkdirSync(OUT, { recursive: true });
  fs.writeFileSync(path.join(OUT, name), await page.screenshot());
}

const player = async () => (await getJSON(program.base, '/api/replay')).player;
const playing = (page) => page.waitForFunction(() => {
  const v = document.getElementById('video');
  return !v.paused && v.currentTime > 0.2 && document.getElementById('stage').classList.contains('shown');
}, null, { timeout: 10000 });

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
  obsDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-replay-obs-'));
  const src = path.join(obsDir, 'Replay 2026-12-31 20-00-00.mkv');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    'testsrc2=size=640x360:rate=25:duration=4', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', src], { stdio: ['ignore', 'ignore', 'pipe'] });
  const old = new Date(Date.now() - 10000);
  fs.utimesSync(src, old, old);
  await api('PUT', '/api/replay/settings', { dir: obsDir });
  const { chromium } = require('playwright-core');
  // A browser source may start clips with sound on its own; this one may too.
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required'],
  });
  // And one that wants a user's gesture first, as a stricter browser does.
  quiet = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=user-gesture-required'],
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (quiet) await quiet.close();
  if (program) {
    await program.stop();
    if (program.dataDir) fs.rmSync(program.dataDir, { recursive: true, force: true });
  }
  if (obsDir) fs.rmSync(obsDir, { recursive: true, force: true });
});

function skipping(t) {
  if (!skipReason) return false;
  console.log('# skipped: ' + skipReason);
  t.skip(skipReason);
  return true;
}

test('the cue, a clip on air, a reload while it plays, and its end taking it off air', async (t) => {
  if (skipping(t)) return;
  const clip = await cutClip(3);
  const { ctx, page } = await openOverlay(browser);
  try {
    assert.equal(await page.evaluate(() => document.getElementById('stage').classList.contains('shown')), false);
    // The cue comes from the one-touch replay, which needs OBS: given to the page as the stream would.
    await page.evaluate(() => window.replayOverlay.render({
      settings: { look: 'classic' }, clips: [], player: { mode: 'cue', generation: -1 },
    }));
    // The next snapshot from the program draws what is really on air.
    await page.waitForFunction(() => document.getElementById('wait').classList.contains('on'));
    await sleep(900);
    await shot(page, 'replay-waiting.png');

    await api('POST', '/api/replay/play', { clip: clip.id, repeat: 1 });
    await playing(page);
    await sleep(300);
    await shot(page, 'replay-playing.png');
    const size = await page.evaluate(() => [document.getElementById('video').videoWidth, document.getElementById('video').videoHeight]);
    assert.deepEqual(size, [640, 360]);

    // A reload while it is on air: the stage at once, the clip from its start.
    await page.reload();
    await page.waitForFunction(() => window.replayOverlay && window.replayOverlay.state.gen !== null, null, { timeout: 5000 });
    const right = await page.evaluate(() => ({
      shown: document.getElementById('stage').classList.contains('shown'),
      t: document.getElementById('video').currentTime,
    }));
    assert.equal(right.shown, true);
    assert.ok(right.t < 1, 'from its start: ' + right.t);
    await playing(page);
    // Its end: the program takes it off air.
    const off = await until('the end of the clip', async () => ((await player()).mode === 'off' ? true : null), 10000);
    assert.ok(off);
    await page.waitForFunction(() => !document.getElementById('stage').classList.contains('shown'), null, { timeout: 3000 });
  } finally {
    await ctx.close();
  }
});

test('a repeat of two plays twice; a clip no browser can play is reported', async (t) => {
  if (skipping(t)) return;
  const clip = await cutClip(2);
  const { ctx, page } = await openOverlay(browser);
  try {
    const first = await api('POST', '/api/replay/play', { clip: clip.id, repeat: 2 });
    const gen = first.player.generation;
    const second = await until('the second play', async () => {
      const p = await player();
      return p.mode === 'clip' && p.plays === 1 && p.generation === gen + 1 ? p : null;
    }, 10000);
    assert.ok(second);
    await playing(page);
    assert.ok(await until('the end of the second play', async () => ((await player()).mode === 'off' ? true : null), 10000));

    // The same clip's file spoiled: the page reports it and the program takes it off air.
    const file = path.join(program.dataDir, 'replay', 'clips', clip.file);
    fs.writeFileSync(file, Buffer.alloc(4096, 0x5a));
    await api('POST', '/api/replay/play', { clip: clip.id, repeat: 1 });
    assert.ok(await until('the error report', async () => ((await player()).mode === 'off' ? true : null), 12000));
  } finally {
    await ctx.close();
  }
});

test('refused sound: one audio_blocked, and the clip plays muted', async (t) => {
  if (skipping(t)) return;
  const clip = await cutClip(3);
  // Nothing is evaluated in the page before the play: the tool's
  // evaluations count as a user's gesture, which would let the sound through.
  const ctx = await quiet.newContext({ viewport: { width: W, height: H } });
  const page = await ctx.newPage();
  try {
    await page.goto(program.base + '/replay-overlay.html');
    await sleep(1500);
    await api('POST', '/api/replay/play', { clip: clip.id, repeat: 1 });
    const blocked = await until('the report', async () => {
      const p = await player();
      return p.audioBlocked ? p : null;
    }, 10000);
    assert.equal(blocked.mode, 'clip');
    await playing(page);
    assert.equal(await page.evaluate(() => document.getElementById('video').muted), true);
    await api('POST', '/api/replay/stop');
  } finally {
    await ctx.close();
  }
});
