// Every football goal, card and strip style drawn once at its key frame in
// headless Chromium at 1920x1080 (through the look tab's preview messages,
// against the loopback stand-in), each written as a screenshot named by its
// style and checked by pixels: the effect draws its own surface, and where
// the look fixes a colour, that colour is there. All of them go on one
// contact sheet. Then the replay overlay's tag and waiting screen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { sleep } = require('./harness');
const F = require('./overlay-fixtures');
const { OUT, picture, shot, pixels, near, until, settled, unionBox, overlaySuite } = require('./overlay-page');

const W = 1920, H = 1080;
const RED = [0xd7, 0x26, 0x3d], BLUE = [0x1b, 0x8d, 0xff], YELLOW = [0xf5, 0xd4, 0x00];

const suite = overlaySuite(test, (stub) => {
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
});

function football() {
  return F.snap('football', {
    score: [1, 0], period: 1, clocks: [F.matchClock(30 * 60000, 45 * 60000, false, 0)],
    teams: [F.team('Sài Gòn FC', { short: 'SGN', color: '#d7263d', logo: 'red.png',
      squad: [{ number: 9, name: 'Nguyễn Trường Giang Thành Long', starter: true }, { number: 14, name: 'Lê Ễ Ộ Ệ Dự', starter: false }] }),
    F.team('Hà Nội FC', { short: 'HAN', color: '#1b8dff',
      squad: [{ number: 7, name: 'Đỗ Ẫ Ấ Ầ Ổ Ỗ Ẩ Hùng', starter: true }, { number: 18, name: 'Phạm Tuấn Hải', starter: false }] })],
  });
}

function grid(r, n) {
  const pts = [];
  for (let i = 0; i < n; i++) for (let j = 0; j < n; j++) pts.push([r.x + (i + 0.5) * r.w / n, r.y + (j + 0.5) * r.h / n]);
  return pts;
}

// The share of a region whose pixels differ from the idle picture.
async function changed(page, png, idle, r) {
  const pts = grid(r, 24);
  const [a, b] = [await pixels(page, png, pts), await pixels(page, idle, pts)];
  return a.filter((p, i) => p.some((v, c) => Math.abs(v - b[i][c]) > 48)).length / pts.length;
}

// The sheet's tiles: the board's corner, the strips' corner and the corner card's.
const TOP = { x: 0, y: 0, width: 1120, height: 300 };
const BR = { x: W - 1120, y: H - 300, width: 1120, height: 300 };
const BL = { x: 0, y: H - 300, width: 1120, height: 300 };

async function tile(page, clip, label, file) {
  await page.evaluate(({ label, x, y }) => {
    document.body.style.background = '#3a6b35';
    const l = document.createElement('div');
    l.id = 'sheet-label';
    l.textContent = label;
    l.style.cssText = `position:fixed;left:${x + 8}px;top:${y + 6}px;z-index:99;font:700 22px sans-serif;color:#fff;background:#000a;padding:2px 8px`;
    document.body.append(l);
  }, { label, x: clip.x, y: clip.y });
  await page.screenshot({ path: file, clip });
  await page.evaluate(() => { document.body.style.background = ''; document.getElementById('sheet-label').remove(); });
}

// kind: the preview message; sel: where the effect draws; at: its key frame
// in ms (1.7 s unless given); max: the most share of that region a style
// that draws nothing may change (others must change at least a quarter);
// px: [fraction across, fraction down, colour] of `in` (else of the region).
const GOALS = [
  { style: 'epl', sel: '.sting' }, { style: 'simple', sel: '.sting' },
  { style: 'flash', sel: '.flash-cover', at: 120 },
  { style: 'none', sel: '#foot .fb-bar', max: 0.02 },
  { style: 'ucl', px: [0.06, 0.5, RED] }, { style: 'wc' }, { style: 'letters', sel: '.tk .lt', at: 1500 },
  { style: 'team', px: [0.06, 0.5, RED] }, { style: 'hex', px: [0.12, 0.5, [250, 189, 63]] },
  { style: 'curtain', px: [0.06, 0.5, RED], at: 1500 },
  ...['net', 'netlogo', 'netnight', 'neon', 'flame', 'stadium', 'glitch', 'ribbon', 'burst', 'flip3d', 'marquee', 'confetti', 'shock'].map((style) => ({ style })),
  // The gold band (#ffd23a, #ffa51f, #ff6a13) at 70 % across, dark letters on it.
  { style: 'vlslide', at: 2200, px: [0.7, 0.5, [255, 141, 26]], ink: [0x2b, 0x12, 0x00] },
  // The band in the team colour, shading toward the far end.
  { style: 'teamslide', at: 2200, px: [0.7, 0.5, [176, 31, 50]] },
];
const CARDS = [
  { style: 'corner', sel: '.ccard', clip: BL, px: [0.95, 0.5, [11, 16, 32]] },
  { style: 'none', sel: '#foot .fb-bar', max: 0.02 },
  { style: 'bar', sel: '.tk .cb-box', in: '.cb-low', px: [0.95, 0.5, [0xe9, 0xe7, 0xe2]] },
  { style: 'flip', sel: '.tk .cf-card, .tk .cf-label', in: '.cf-card', at: 1500, px: [0.5, 0.5, YELLOW] },
  { style: 'slam', in: '.cfr-box', px: [0.001, 0.5, YELLOW] },
  { style: 'stripe' },
  { style: 'pulse', in: '.cfr-box', px: [0.001, 0.5, YELLOW] },
  { style: 'spin', in: '.cd-icon', at: 1400, px: [0.5, 0.5, YELLOW] },
  // The card colour over the bar, the texts in its ink.
  { style: 'wipe', px: [0.03, 0.1, YELLOW] },
];
// Side B: its colour without a logo, so the strip's own surface shows.
const STRIPS = [
  { style: 'none', sel: '.strip', max: 0 },
  { style: 'bar', px: [0.985, 0.5, [13, 68, 122]] },
  { style: 'card', px: [0.985, 0.5, [0xf4, 0xf1, 0xea]], ink: [0x1b, 0x1b, 0x1b] },
  { style: 'card', kind: 'sub', px: [0.985, 0.5, [0xf4, 0xf1, 0xea]] },
  { style: 'hex', px: [0.985, 0.5, BLUE] },
  { style: 'plain', px: [0.985, 0.985, BLUE] },
];

test('every goal, card and strip style draws its own surface at its key frame, and leaves nothing', async (t) => {
  if (suite.skipping(t)) return;
  const { stub, browser } = suite;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-sheet-'));
  try {
    stub.push('graphics', F.graphics());
    stub.push('theme', F.look({ goalHold: 14 }));
    stub.push('live', football());
    const page = await ctx.newPage();
    page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
    await page.goto(stub.base + '/overlay.html');
    await until(page, () => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
    await sleep(300);
    await settled(page);
    const idle = await shot(page, 'onair-style-idle.png');
    const cases = [
      ...GOALS.map((c) => Object.assign({ family: 'goal', msg: { quarroGoalTest: 1, team: 0, style: c.style }, sel: '.tk', clip: TOP }, c)),
      ...CARDS.map((c) => Object.assign({ family: 'card', msg: { quarroCardTest: 1, team: 0, kind: 'yellow', style: c.style }, sel: '.tk', clip: TOP, at: 1000 }, c)),
      ...STRIPS.map((c) => Object.assign({ family: 'strip', msg: { quarroStripTest: 1, team: 1, kind: c.kind || 'scorer', style: c.style, pos: 'br', hold: 3 },
        sel: '.strip', clip: BR, at: 900 }, c)),
    ];
    let n = 0;
    for (const c of cases) {
      const name = c.family + '-' + c.style + (c.kind ? '-' + c.kind : '');
      await page.evaluate((m) => window.postMessage(m, '*'), c.msg);
      await sleep(c.at || 1700);
      const png = await shot(page, 'onair-style-' + name + '.png');
      const r = await unionBox(page, c.sel);
      if (c.max === 0) {
        assert.equal(r, null, name + ': nothing drawn');
      } else {
        assert.ok(r, name + ': drawn at ' + c.sel);
        const share = await changed(page, png, idle, r);
        if (c.max !== undefined) assert.ok(share <= c.max, name + ': changes ' + share.toFixed(2) + ' of the bar');
        else assert.ok(share >= 0.25, name + ': its own surface covers ' + share.toFixed(2) + ' of ' + JSON.stringify(r));
      }
      if (c.px) {
        const b = c.in ? await unionBox(page, c.in) : r;
        const [p] = await pixels(page, png, [[b.x + b.w * c.px[0], b.y + b.h * c.px[1]]]);
        near(p, c.px[2].concat(255), name + ': its colour at ' + c.px.slice(0, 2).join(','));
      }
      if (c.ink) {
        const ink = await page.evaluate((s) => getComputedStyle(document.querySelector(s)).color, c.family === 'strip' ? '.strip .sp-name' : '.tk .vl-word');
        assert.equal(ink, 'rgb(' + c.ink.join(', ') + ')', name + ': text colour');
      }
      if (c.family === 'card' && c.style === 'stripe') {
        // Stripes of the card colour and black, running sideways.
        const box = await unionBox(page, '.cfr-box');
        const row = Array.from({ length: 40 }, (_, i) => [box.x + 4 + i * 2, box.y + 3]);
        const a = await pixels(page, png, row);
        assert.ok(a.some((p) => Math.abs(p[0] - YELLOW[0]) < 40 && Math.abs(p[1] - YELLOW[1]) < 40 && p[2] < 60), name + ': card-coloured stripes');
        assert.ok(a.some((p) => p[0] < 40 && p[1] < 40 && p[2] < 40 && p[3] === 255), name + ': black stripes');
        const moved = [];
        for (let i = 0; i < 2; i++) {
          moved.push(await page.evaluate(() => new DOMMatrix(getComputedStyle(document.querySelector('.cs-stripes')).transform).e));
          await sleep(250);
        }
        assert.notEqual(moved[0], moved[1], name + ': the stripes move');
      }
      await tile(page, c.clip, c.family + ' ' + c.style + (c.kind ? ' ' + c.kind : ''), path.join(dir, 'sheet-' + String(n++).padStart(3, '0') + '.png'));
    }
    // Every effect ends and takes its elements with it.
    await sleep(9000);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.tk, .sting, .ccard, .strip, .flash-cover, .spark').length), 0);
    assert.deepEqual(page.errors || [], []);
    const rows = Math.ceil(n / 4);
    fs.mkdirSync(OUT, { recursive: true });
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-framerate', '1', '-i', path.join(dir, 'sheet-%03d.png'),
      '-vf', `scale=560:150,tile=4x${rows}`, '-frames:v', '1', path.join(OUT, 'onair-styles-sheet.png')]);
    assert.ok(fs.statSync(path.join(OUT, 'onair-styles-sheet.png')).size > 0);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await ctx.close();
  }
});

test('the replay tag at the lower right with its blinking dot, and the waiting screen\'s glows and moving layers', async (t) => {
  if (suite.skipping(t)) return;
  const { stub, browser } = suite;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  try {
    stub.push('theme', {});
    stub.push('replay', { settings: { look: 'classic' }, player: { mode: 'off', generation: 0 }, clips: [] });
    const page = await ctx.newPage();
    page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
    await page.goto(stub.base + '/replay-overlay.html');
    await until(page, () => window.replayOverlay && window.replayOverlay.state.look !== null);
    await page.evaluate(() => window.postMessage({ quarroReplayLook: 'classic' }, '*'));
    await until(page, () => document.getElementById('wait').classList.contains('on'));
    // The waiting screen shows for 1.7 s of the preview.
    await sleep(400);
    const pos = () => page.evaluate(() => Array.from(document.querySelectorAll('#wait .drift, #wait .run, #wait .beam'))
      .map((e) => new DOMMatrix(getComputedStyle(e).transform).e));
    const p0 = await pos();
    await sleep(300);
    const p1 = await pos();
    const rows = await page.evaluate(() => Array.from(document.querySelectorAll('#wait .run')).map((e) => [e.textContent, e.getAnimations()[0].effect.getTiming().duration]));
    // The letters fly in one by one, each drawn while it flies: held 300 ms
    // into its flight, every letter shows.
    const held = await page.evaluate(() => Array.from(document.querySelectorAll('#wait .word span')).map((e, i) => {
      for (const a of e.getAnimations()) { a.pause(); a.currentTime = 120 + 45 * i + 300; }
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    }));
    const wait = await shot(page, 'onair-replay-waiting.png');
    const lit = await pixels(page, wait, held.flatMap((box) => grid(box, 12)));
    held.forEach((box, i) => {
      const n = lit.slice(i * 144, (i + 1) * 144).filter((p) => p[0] > 90 && p[1] > 80).length;
      assert.ok(n > 12, 'letter ' + i + ' shows in flight: ' + n + ' light pixels');
    });
    await page.evaluate(() => document.querySelectorAll('#wait .word span').forEach((e) => e.getAnimations().forEach((a) => a.play())));
    const [low, high] = await pixels(page, wait, [[W / 2, H - 4], [W / 2, 4]]);
    assert.ok(low[0] > low[1] + 40 && low[0] > low[2] + 20, 'a red glow from below: ' + JSON.stringify(low));
    assert.ok(high[0] > high[2] + 20 && high[1] > high[2], 'a gold glow from above: ' + JSON.stringify(high));
    assert.equal(p0.length, 5, 'the stripes, two rows and two beams');
    p0.forEach((x, i) => assert.notEqual(x, p1[i], 'layer ' + i + ' moves'));
    assert.deepEqual(rows.map((r) => r[1]), [22000, 26000]);
    assert.ok(p1[1] < p0[1] && p1[2] > p0[2], 'the rows run in opposite directions');
    for (const [txt] of rows) assert.ok(txt.startsWith('REPLAY · PHÁT LẠI · REPLAY · PHÁT LẠI · '), txt);

    // 1.7 s in the waiting screen goes and the tag comes in.
    await until(page, () => !document.getElementById('wait').classList.contains('on'));
    await sleep(300);
    await settled(page);
    const tag = await page.evaluate(() => { const r = document.getElementById('tag').getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom }; });
    assert.ok(Math.abs(tag.right - (W - 57.6)) < 1 && Math.abs(tag.bottom - (H - 99.84)) < 1, 'lower right, 3vw and 5.2vw in: ' + JSON.stringify(tag));
    const seen = [];
    for (let i = 0; i < 8; i++) {
      const png = await shot(page, i ? 'onair-replay-tag-' + i + '.png' : 'onair-replay-tag.png');
      const dot = await page.evaluate(() => { const r = document.querySelector('#tag .dot').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
      const [inside, corner, dotPx] = await pixels(page, png, [[tag.right - 12, tag.bottom - 12], [tag.right - 1, tag.bottom - 1], dot]);
      if (!i) {
        near(inside, RED.concat(255), 'the tag\'s red near its corner');
        assert.ok(corner[0] < 60, 'the corner rounded off: ' + JSON.stringify(corner));
      }
      seen.push(dotPx[1] > 200 ? 'white' : 'dim');
      await sleep(180);
    }
    assert.ok(seen.includes('white') && seen.includes('dim'), 'the dot blinks: ' + seen.join(' '));
    assert.deepEqual(page.errors || [], []);
  } finally {
    await ctx.close();
  }
});
