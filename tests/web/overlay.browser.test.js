// The scoreboard overlay in headless Chromium at 1920x1080 (and once at
// 1280x720), fed exact match snapshots, looks and graphics states by a
// loopback stand-in server: every sport's board, the football board and its
// effects, the team bar, the timeout screen and bad input. Screenshots are
// written to the build tree and read back by pixels at fixed places.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchBrowser, sleep } = require('./harness');
const { startStub } = require('./overlay-stub');
const F = require('./overlay-fixtures');
const { hasFFmpeg, picture, shot, pixels, near, until, text } = require('./overlay-page');

const W = 1920, H = 1080;

let stub = null, browser = null, skipReason = null;

test.before(async () => {
  if (!fs.existsSync('/usr/bin/chromium')) { skipReason = 'no Chromium'; return; }
  if (!hasFFmpeg()) { skipReason = 'ffmpeg is not installed'; return; }
  stub = await startStub();
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
  stub.assets.logo['blue.png'] = picture('blue', '64x64', 'png');
  stub.assets.avatar['an.jpg'] = picture('yellow', '96x96', 'jpg');
  stub.assets.theme['league.png'] = picture('white', '64x64', 'png');
  browser = await launchBrowser();
});

test.after(async () => {
  if (browser) await browser.close();
  if (stub) await stub.close();
});

function skipping(t) {
  if (!skipReason) return false;
  t.skip(skipReason);
  return true;
}

async function newContext(size) {
  const s = size || { width: W, height: H };
  return browser.newContext({ viewport: s, timezoneId: 'Asia/Ho_Chi_Minh' });
}

// Publishes the records, opens the page and waits for its first paint.
async function openOverlay(ctx, records, opts) {
  const o = opts || {};
  for (const [k, d] of Object.entries(records)) stub.push(k, d);
  const page = await ctx.newPage();
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
  if (o.clock) await page.clock.install();
  await page.goto(stub.base + '/overlay.html');
  await page.waitForFunction(() => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
  if (o.clock) await page.clock.runFor(1500);
  else await settle(page);
  return page;
}

// Until the way in is over and nothing but endless effects runs.
async function settle(page, ms) {
  await sleep(ms || 1600);
}

const rect = (page, sel) => page.evaluate((s) => {
  const e = document.querySelector(s);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom };
}, sel);

test('every sport draws its board at the look\'s place over a transparent page', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const cases = [
      { name: 'pickleball', snap: F.snap('pickleball', { score: [5, 3], teams: [F.team('Sài Gòn', { players: ['An', 'Bình'] }), F.team('Hà Nội')] }),
        look: F.look(), sel: '#pickle', a: [0x3e, 0xf0, 0xa0] },
      { name: 'pickleball-black-blue', snap: F.snap('pickleball', { score: [2, 9] }), look: F.look({ skin: 'black-blue' }), sel: '#pickle', a: [0x0a, 0x5c, 0xff] },
      { name: 'pickleball-red-black', snap: F.snap('pickleball', { score: [2, 9] }), look: F.look({ skin: 'red-black', title: 'Giải\nMùa hè' }), sel: '#pickle', a: [255, 255, 255] },
      { name: 'badminton', snap: F.snap('badminton', { score: [12, 9], gameNo: 2, games: [{ score: [21, 18], winner: 0 }], wins: [1, 0] }),
        look: F.look(), sel: '#stacked', a: [0x1b, 0x8d, 0xff] },
      { name: 'volleyball', snap: F.snap('volleyball', { score: [20, 24], config: { sport: 'volleyball', format: 'indoor', bestOf: 5, gameTo: 25, decidingTo: 15, timeouts: 2 }, timeouts: [1, 0] }),
        look: F.look(), sel: '#stacked', a: [0xff, 0x7a, 0x1a] },
      { name: 'billiards', snap: F.snap('billiards', { score: [4, 6], config: { sport: 'billiards', format: 'singles', bestOf: 1, gameTo: 9 } }),
        look: F.look(), sel: '#stacked', a: [0xe8, 0xc1, 0x4a] },
      { name: 'unknown-sport', snap: F.snap('cricket', { score: [1, 2] }), look: F.look(), sel: '#stacked', a: [0xd7, 0x26, 0x3d] },
    ];
    for (const c of cases) {
      const page = await openOverlay(ctx, { live: c.snap, theme: c.look, graphics: F.graphics() });
      const box = await rect(page, c.sel);
      assert.ok(box && Math.abs(box.x - 57.6) < 0.6 && Math.abs(box.y - 76.8) < 0.6, c.name + ': board at 3/4 % of the width ' + JSON.stringify(box));
      const png = await shot(page, 'overlay-' + c.name + '.png');
      const score = await rect(page, c.sel === '#pickle' ? '.pb-a .pb-score' : '.sb-score');
      const [inside, away, corner] = await pixels(page, png, [[score.x + 3, score.y + 3], [W / 2, H / 2], [W - 3, H - 3]]);
      near(inside, c.a.concat(255), c.name + ': score colour of side A');
      assert.equal(away[3], 0, c.name + ': transparent away from the board');
      assert.equal(corner[3], 0, c.name + ': transparent corner');
      assert.deepEqual(page.errors || [], []);
      await page.close();
    }
  } finally {
    await ctx.close();
  }
});

test('football at 47:10 of a 45-minute half with 3 added: classic and logos layouts', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const now = stub.now();
    const st = {
      score: [2, 1], period: 1, added: 3, clocks: [F.matchClock(47 * 60000 + 10000, 45 * 60000, true, now)],
      teams: [F.team('Sài Gòn FC', { color: '#d7263d', logo: 'red.png' }), F.team('Hà Nội FC', { color: '#1b8dff', logo: 'blue.png' })],
      cards: [{ yellow: 2, red: 0 }, { yellow: 0, red: 1 }],
      events: [{ type: 'goal', team: 0, player: 'Nguyễn Văn An', minute: 12, at: now - 2100000 },
        { type: 'goal', team: 1, player: '', minute: 30, kind: 'penalty', at: now - 1000000 }],
    };
    let page = await openOverlay(ctx, { live: F.snap('football', st), theme: F.look({ teamBar: true }), graphics: F.graphics() });
    assert.deepEqual(await text(page, '.fb-clock .fc-main'), ['45:00']);
    const ex = (await text(page, '.fb-clock .fc-ex'))[0];
    assert.match(ex, /^\+02:1\d$/, "the excess beside the limit, a few seconds after 47:10");
    assert.deepEqual(await text(page, '.fp-text'), ['HIỆP 1']);
    assert.deepEqual(await text(page, '.fp-add'), ['+3']);
    assert.deepEqual(await text(page, '.fb-cards .chip'), ['2', '']);
    assert.deepEqual(await text(page, '.fl-a .fl-line'), ["Nguyễn Văn An 12'"]);
    assert.deepEqual(await text(page, '.fl-b .fl-line'), ["30' (pen)"], 'a goal without a player: only its minute');
    const kit = await rect(page, '.fb-a .fb-kit');
    let png = await shot(page, 'overlay-football-classic.png');
    const logo = await rect(page, '.fb-a .fb-logo');
    const bar = await rect(page, '.tbar .tb-body');
    const [kitPx, logoPx, stripe] = await pixels(page, png, [[kit.x + kit.w / 2, kit.y + kit.h / 2], [logo.x + logo.w / 2, logo.y + logo.h / 2], [bar.x + 2, bar.y + bar.h / 2]]);
    near(kitPx, [0xd7, 0x26, 0x3d, 255], 'the kit stripe in the team colour');
    near(logoPx, [255, 0, 0, 255], 'the team logo');
    near(stripe, [0xd7, 0x26, 0x3d, 255], 'the team bar\'s stripe in side A\'s colour');
    await page.close();

    page = await openOverlay(ctx, { theme: F.look({ barLayout: 'logos', leagueLogo: 'league.png' }) });
    const tab = (await text(page, '.fb-ltab'))[0];
    assert.match(tab, /^\+02:1\d  \(\+3'\)$/);
    await shot(page, 'overlay-football-logos.png');
    await page.close();

    // The clock stopped at the end of the half.
    const end = Object.assign({}, st, { clocks: [F.matchClock(45 * 60000, 45 * 60000, false, now)] });
    page = await openOverlay(ctx, { live: F.snap('football', end), theme: F.look() });
    assert.deepEqual(await text(page, '.fp-text'), ['HẾT HIỆP 1']);
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('placement: bottom-right at scale 150 keeps its corner when the board grows; 1280x720 scales', async (t) => {
  if (skipping(t)) return;
  let ctx = await newContext();
  try {
    const look = F.look({ anchor: 'bottom-right', scale: 150, marginX: 2, marginY: 2 });
    const page = await openOverlay(ctx, { live: F.snap('badminton', {}), theme: look, graphics: F.graphics() });
    const corner = async () => {
      const r = await rect(page, '#inner');
      return [Math.round(r.right * 10) / 10, Math.round(r.bottom * 10) / 10];
    };
    const before = await corner();
    assert.ok(Math.abs(before[0] - (W - 38.4)) < 1 && Math.abs(before[1] - (H - 38.4)) < 1, JSON.stringify(before));
    stub.push('live', F.snap('badminton', { teams: [F.team('Sài Gòn', { players: ['Một', 'Hai'] }), F.team('Hà Nội')] }));
    await sleep(1200);
    const after = await corner();
    assert.ok(Math.abs(after[0] - before[0]) < 1 && Math.abs(after[1] - before[1]) < 1, 'corner kept: ' + JSON.stringify([before, after]));
    await page.close();
  } finally {
    await ctx.close();
  }
  ctx = await newContext({ width: 1280, height: 720 });
  try {
    const page = await openOverlay(ctx, { live: F.snap('pickleball', {}), theme: F.look(), graphics: F.graphics() });
    const box = await rect(page, '#pickle');
    assert.ok(Math.abs(box.x - 38.4) < 0.6 && Math.abs(box.y - 51.2) < 0.6 && Math.abs(box.w - 665.6) < 1, JSON.stringify(box));
    await shot(page, 'overlay-pickleball-1280.png');
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('bad input: missing fields, bad colours, missing logos, long and marked-up names, a failing drawing', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const bare = { serverNow: stub.now(), state: { config: { sport: 'football' }, teams: [{ name: '<b>A</b><img src=x onerror=alert(1)>', color: 'nope', logo: 'gone.png' }, { name: 'B'.repeat(60), color: '' }] } };
    const page = await openOverlay(ctx, { live: bare, theme: { teamBar: true }, graphics: F.graphics() });
    assert.deepEqual(page.errors || [], []);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#page b, #page img[src="x"]').length), 0, 'markup stays text');
    assert.deepEqual(await text(page, '.fb-a .fb-name'), ['<b>A</b><img src=x onerror=alert(1)>']);
    const fit = await page.evaluate(() => {
      const n = document.querySelector('.tbar [data-role="name-b"]');
      return { size: parseFloat(getComputedStyle(n).fontSize), vw: innerWidth / 100, over: n.scrollWidth > n.clientWidth, ell: getComputedStyle(n).textOverflow };
    });
    assert.ok(Math.abs(fit.size - 1.1 * fit.vw) < 0.2 && fit.over && fit.ell === 'ellipsis', 'a 60-character name at the floor, cut: ' + JSON.stringify(fit));
    assert.equal(await page.evaluate(() => document.querySelector('.fb-a .fb-logo').classList.contains('ok')), false, 'a missing logo stays empty');
    await shot(page, 'overlay-bad-input.png');

    // An unknown skin, an empty colour: the board stays and draws again.
    stub.push('theme', { skin: 'made-up', colors: { accent: '' } });
    stub.push('live', { serverNow: stub.now(), state: { config: { sport: 'volleyball' }, teams: [{}, {}] } });
    await sleep(300);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('inner')).opacity), '1');
    // A drawing that throws is reported and the board still shows.
    stub.push('live', { serverNow: stub.now(), state: { config: { sport: 'volleyball', bestOf: 3 }, teams: null, games: 5 } });
    await sleep(400);
    assert.ok(stub.reports.some((r) => /^overlay \/overlay\.html: render failed: /.test(r)), JSON.stringify(stub.reports));
    stub.push('live', F.snap('pickleball', { score: [3, 1] }));
    await sleep(300);
    assert.deepEqual((await text(page, '.pb-a .pb-score')), ['3'], 'the next message draws again');
    await page.close();
  } finally {
    await ctx.close();
  }
});

function footballState(now, extra) {
  return Object.assign({
    period: 1, clocks: [F.matchClock(20 * 60000, 45 * 60000, true, now)],
    teams: [F.team('Sài Gòn FC', { color: '#d7263d', logo: 'red.png', squad: [{ number: 9, name: 'Nguyễn An', starter: true, photo: 'an.jpg' }, { number: 14, name: 'Lê Dự', starter: false }] }),
      F.team('Hà Nội FC', { color: '#1b8dff' })],
  }, extra || {});
}

test('the goal sting plays once with its declared timing and leaves nothing; an old goal plays nothing', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    for (const [hold, k] of [[0, 1], [14, 2]]) {
      const now = stub.now();
      const page = await openOverlay(ctx, { live: F.snap('football', footballState(now)), theme: F.look({ goalHold: hold, noSparks: hold > 0 }), graphics: F.graphics() }, { clock: true });
      const goal = { type: 'goal', team: 0, player: '', minute: 20, at: stub.now() };
      stub.push('live', F.snap('football', footballState(now, { score: [1, 0], events: [goal] })));
      await page.waitForFunction(() => document.querySelector('.sting'));
      await page.clock.runFor(900);
      const st = await page.evaluate(() => {
        const s = document.querySelector('.sting');
        const word = s.querySelector('.st-word');
        return { exit: Number(s.dataset.exit), total: Number(s.dataset.total), word: word.textContent,
          reveal: word.getAnimations().map((a) => a.effect.getTiming()).map((tm) => [tm.duration, tm.delay]) };
      });
      assert.deepEqual([st.exit, st.total, st.word], [4500 * k, 4500 * k + 720, 'GOAL'], 'k = ' + k);
      assert.deepEqual(st.reveal, [[500, 800]]);
      if (k === 1) {
        await sleep(900);
        await shot(page, 'overlay-goal-sting.png');
      }
      await page.clock.runFor(4500 * k + 720);
      await page.clock.runFor(1600);
      // Scripted animations run on the display's time, not the page clock.
      await sleep(1700);
      const left = await page.evaluate(() => ({
        sting: document.querySelectorAll('.sting, .spark, .flash-cover').length,
        anims: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.effect.target.className + ':' + a.effect.getTiming().duration),
      }));
      assert.deepEqual(left, { sting: 0, anims: [] }, 'nothing left after the effect, k = ' + k);
      await page.close();
    }
    // A page opened 3 s after the goal plays no sting.
    const now = stub.now();
    const old = F.snap('football', footballState(now, { score: [1, 0], events: [{ type: 'goal', team: 0, player: '', minute: 20, at: now - 3000 }] }));
    const page = await openOverlay(ctx, { live: old, theme: F.look() });
    assert.equal(await page.evaluate(() => document.querySelectorAll('.sting').length), 0);
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('a page opened 60 s after a goal shows the open page\'s clock, plays no sting, and shares the one stream', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  const before = stub.streams;
  try {
    stub.setSkew(0);
    const now = stub.now();
    const goal = { type: 'goal', team: 1, player: '', minute: 20, at: now };
    const a = await openOverlay(ctx, { live: F.snap('football', footballState(now - 1000)), theme: F.look(), graphics: F.graphics() });
    // Fresh when it is pushed: a goal the page first sees 2.5 s after it
    // happened plays nothing, and opening the page may take that long.
    goal.at = stub.now();
    stub.push('live', F.snap('football', footballState(now - 1000, { score: [0, 1], events: [goal] })));
    await a.waitForFunction(() => document.querySelector('.sting'));
    // 60 s later on the server's clock; the match clock ran on.
    stub.setSkew(60000);
    stub.push('live', F.snap('football', footballState(now - 1000, { score: [0, 1], events: [goal] })));
    await sleep(300);
    const b = await ctx.newPage();
    await b.goto(stub.base + '/overlay.html');
    await b.waitForFunction(() => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
    await sleep(400);
    const clock = async (p) => p.evaluate(() => {
      const [m, s] = document.querySelector('.fb-clock .fc-main').textContent.split(':').map(Number);
      return m * 60 + s;
    });
    const [ca, cb] = [await clock(a), await clock(b)];
    assert.ok(Math.abs(ca - cb) <= 1 && ca >= 20 * 60 + 60, JSON.stringify([ca, cb]));
    assert.equal(await b.evaluate(() => document.querySelectorAll('.sting').length), 0, 'no sting on the late page');
    assert.equal(stub.streams - before, 1, 'one overlay stream for the context');
  } finally {
    stub.setSkew(0);
    await ctx.close();
  }
});

test('cards, strips and the shoot-out panel', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const now = stub.now();
    const page = await openOverlay(ctx, { live: F.snap('football', footballState(now)), theme: F.look({ scorerDelay: 1 }), graphics: F.graphics() }, { clock: true });
    // The page's clock stands still: only runFor moves its timers.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
    // A second yellow in the corner card turns red after 1.5 s.
    const card = { type: 'card', team: 0, player: 'Nguyễn An', number: 9, kind: 'red', reason: 'second_yellow', minute: 33, at: stub.now() };
    stub.push('live', F.snap('football', footballState(now, { events: [card], cards: [{ yellow: 1, red: 1 }, { yellow: 0, red: 0 }] })));
    await until(page, () => document.querySelector('.ccard'));
    assert.deepEqual(await text(page, '.cc-head'), ["THẺ VÀNG THỨ HAI  ·  33'"]);
    assert.deepEqual(await text(page, '.cc-player'), ['#9 Nguyễn An']);
    await page.clock.runFor(1800);
    assert.deepEqual(await text(page, '.cc-head'), ["THẺ ĐỎ  ·  33'"]);
    await sleep(800);
    await shot(page, 'overlay-corner-card.png');
    await page.clock.runFor(5200);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.ccard').length), 0);

    // A substitution strip at once; a scorer named and then undone within the delay shows nothing.
    const sub = { type: 'sub', team: 0, player: 'Lê Dự', number: 14, out: 'Nguyễn An', outNumber: 9, minute: 63, at: stub.now() };
    const goal = { type: 'goal', team: 0, player: 'Nguyễn An', number: 9, minute: 64, at: stub.now() };
    stub.push('live', F.snap('football', footballState(now, { events: [card, sub, goal], score: [1, 0] })));
    await until(page, () => document.querySelector('.strip'));
    assert.deepEqual(await text(page, '.strip .sp-tag'), ["Thay người · Sài Gòn FC · 63'"]);
    stub.push('live', F.snap('football', footballState(now, { events: [card, sub], score: [0, 0] })));
    await until(page, () => window.quarroOverlay.state.snap.state.events.length === 2);
    await page.clock.runFor(1200);
    await sleep(300);
    await shot(page, 'overlay-sub-strip.png');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.strip .sp-name').length), 0, 'an undone goal puts no scorer on air');
    await page.clock.runFor(8000);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.strip').length), 0, 'strips go after their hold');

    // Shoot-out: 7 kicks by A and 6 by B.
    const so = { first: 0, kicks: [[true, false, true, true, true, false, true], [true, true, false, true, true, true]] };
    stub.push('live', F.snap('football', footballState(now, { events: [], shootout: so, winner: -1 })));
    await until(page, () => document.querySelectorAll('.so-k').length === 14);
    assert.deepEqual(await text(page, '.so-score > span'), ['5', '–', '5']);
    assert.deepEqual(await text(page, '.so-plate'), ['ĐÁ LUÂN LƯU']);
    await page.clock.runFor(100);
    await sleep(800);
    await shot(page, 'overlay-shootout.png');
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('the timeout screen darkens the page under the board and goes 1.3 s after the switch', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const page = await openOverlay(ctx, { live: F.snap('pickleball', { score: [4, 4] }), theme: F.look({ timeoutOpacity: 50 }), graphics: F.graphics({ timeout: true }) });
    await sleep(1800);
    assert.deepEqual(await text(page, '.to-l'), ['T', 'I', 'M', 'E', 'O', 'U', 'T']);
    const png = await shot(page, 'overlay-timeout.png');
    const [dark, board] = await pixels(page, png, [[W - 20, H / 2 + 250], [100, 200]]);
    near(dark, [0, 0, 0, 128], 'the cover at timeoutOpacity', 8);
    assert.equal(board[3], 255, 'the board stays over the cover');
    stub.push('graphics', F.graphics({ timeout: false }));
    await sleep(600);
    stub.push('graphics', F.graphics({ timeout: true }));
    await sleep(1000);
    assert.equal(await page.evaluate(() => document.getElementById('timeout').classList.contains('on')), true, 'switched on again within 1.3 s');
    stub.push('graphics', F.graphics({ timeout: false }));
    await sleep(1500);
    assert.equal(await page.evaluate(() => document.getElementById('timeout').classList.contains('on')), false);
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('previews from the look tab and a take-over look: own keys, nothing left, the real goal still plays', async (t) => {
  if (skipping(t)) return;
  const ctx = await newContext();
  try {
    const now = stub.now();
    const page = await openOverlay(ctx, { live: F.snap('football', footballState(now)), theme: F.look({ goalStyle: 'ucl' }), graphics: F.graphics() }, { clock: true });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
    // A preview of the take-over look, of a card on the board and of a strip.
    await page.evaluate(() => window.postMessage({ quarroGoalTest: 1, team: 1, style: 'ucl' }, '*'));
    await until(page, () => document.querySelector('.tk.look-ucl'));
    await sleep(700);
    await shot(page, 'overlay-takeover-ucl.png');
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.tk').length), 0, 'the preview leaves nothing');
    await page.evaluate(() => window.postMessage({ quarroCardTest: 1, team: 0, kind: 'red2', style: 'bar' }, '*'));
    await until(page, () => document.querySelector('.card-look .cd-head'));
    assert.deepEqual(await text(page, '.card-look .cd-head'), ['THẺ VÀNG THỨ HAI']);
    await page.clock.runFor(1800);
    assert.deepEqual(await text(page, '.card-look .cd-head'), ['THẺ ĐỎ']);
    await page.clock.runFor(4000);
    // Two strips at one place: the second replaces the first at once, and
    // the first one's late timer leaves the second alone.
    await page.evaluate(() => window.postMessage({ quarroStripTest: 1, kind: 'sub', team: 0, pos: 'bl', hold: 2 }, '*'));
    await until(page, () => document.querySelectorAll('.strip.pos-bl').length === 1);
    await page.clock.runFor(1000);
    await page.evaluate(() => window.postMessage({ quarroStripTest: 1, kind: 'scorer', team: 0, pos: 'bl', hold: 4, style: 'hex' }, '*'));
    await until(page, () => document.querySelector('.strip.pos-bl .sp-name'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('.strip.pos-bl').length), 1);
    await page.clock.runFor(1600);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.strip.pos-bl .sp-name').length), 1, 'the replaced strip\'s timer did not take the new one');
    await page.clock.runFor(4000);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.strip').length), 0);
    // The real goal after the previews still plays its take-over look.
    const goal = { type: 'goal', team: 1, player: '', minute: 30, at: stub.now() };
    stub.push('live', F.snap('football', footballState(now, { score: [0, 1], events: [goal] })));
    await until(page, () => document.querySelector('.tk.look-ucl'));
    const f = await page.evaluate(() => { const e = document.querySelector('.tk.look-ucl'); return [Number(e.dataset.exit), Number(e.dataset.total)]; });
    assert.deepEqual(f, [3600, 4300]);
    await page.clock.runFor(4400);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.tk').length), 0);
    assert.deepEqual(page.errors || [], []);
    await page.close();
  } finally {
    await ctx.close();
  }
});
