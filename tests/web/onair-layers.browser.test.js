// The scoreboard and graphics overlays as OBS stacks them (the graphics
// source above the scoreboard), in headless Chromium at 1920x1080 against
// the loopback stand-in: for every kind of graphics panel, nothing of the
// board or the team bar may lie under the panel's texts, what the panel
// does not cover stays, and both come back when the panel goes. Each case
// is written as one composed screenshot.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { sleep } = require('./harness');
const F = require('./overlay-fixtures');
const { OUT, picture, shot, pixels, until, settled, unionBox, overlaySuite } = require('./overlay-page');
const rules = require('../../web/overlay.js');

const W = 1920, H = 1080;
const LONG_A = 'Nguyễn Trường Giang Thành Long';
const LONG_B = 'ỄỘỆ Ẫ Ấ Ầ Ổ Ỗ Ẩ Hoàng Anh Gia Lai';

const suite = overlaySuite(test, (stub) => {
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
  stub.assets.logo['blue.png'] = picture('blue', '64x64', 'png');
});
let gen = 500;

function squad() {
  const names = ['Đặng Văn Lâm', 'Hồ Tấn Tài', 'Quế Ngọc Hải', 'Bùi Tiến Dũng', 'Đoàn Văn Hậu', 'Đỗ Hùng Dũng', 'Nguyễn Hoàng Đức',
    'Nguyễn Quang Hải', 'Phan Văn Đức', 'Nguyễn Công Phượng', 'Nguyễn Văn Toàn'];
  const pos = ['GK', 'DF', 'DF', 'DF', 'DF', 'MF', 'MF', 'MF', 'MF', 'FW', 'FW'];
  return names.map((name, i) => ({ number: i + 1, name, pos: pos[i], starter: true }))
    .concat([{ number: 12, name: LONG_A, pos: 'MF', starter: false }]);
}

function football(extra) {
  return F.snap('football', Object.assign({
    score: [2, 1], period: 2, clocks: [F.matchClock(70 * 60000, 90 * 60000, false, 0)],
    teams: [F.team(LONG_A, { short: 'SGN', color: '#d7263d', logo: 'red.png', formation: '4-4-2', squad: squad() }),
      F.team(LONG_B, { short: 'HAG', color: '#1b8dff', logo: 'blue.png', squad: [] })],
    events: [{ type: 'goal', team: 0, player: 'Nguyễn Quang Hải', minute: 23, at: 1 }],
    stats: [{ shots: 12, onTarget: 6, corners: 5, fouls: 9, offsides: 2 }, { shots: 7, onTarget: 2, corners: 3, fouls: 14, offsides: 1 }],
    possession: [58, 42],
  }, extra || {}));
}

function pickleball(extra) {
  return F.snap('pickleball', Object.assign({ score: [7, 5], teams: [F.team(LONG_A, { players: ['An', 'Bình'] }), F.team(LONG_B)] }, extra || {}));
}

function tournament() {
  const m = (id, round, number, a, b, status, extra) => Object.assign({ id, round, number, label: 'Trận ' + number, a, b, court: 'Sân 1',
    startAt: Date.UTC(2026, 6, 4, 12, 30), status, result: { score: [0, 0] }, winner: '', draw: false }, extra || {});
  return {
    t: { id: 'cup', name: 'Giải Mùa Hè', format: 'knockout', updatedAt: 1000,
      entrants: [{ id: 'e1', name: LONG_A, players: [] }, { id: 'e2', name: LONG_B, players: [] }, { id: 'e3', name: 'Đà Nẵng', players: [] },
        { id: 'e4', name: 'Huế', players: [] }],
      matches: [m('m1', 1, 1, 'e1', 'e2', 'done', { result: { score: [2, 1] }, winner: 'e1' }), m('m2', 1, 2, 'e3', 'e4', 'ready'),
        m('m3', 2, 1, 'e1', '', 'pending')] },
    rows: [{ rank: 1, entrant: 'e1', played: 1, won: 1, drawn: 0, lost: 0, diff: 1, points: 3 },
      { rank: 2, entrant: 'e2', played: 1, won: 0, drawn: 0, lost: 1, diff: -1, points: 0 }],
  };
}

// The texts a panel puts on air, as page boxes [x, y, w, h].
const textBoxes = (page) => page.evaluate(() => {
  const out = [];
  const walk = document.createTreeWalker(document.getElementById('stage'), NodeFilter.SHOW_TEXT);
  while (walk.nextNode()) {
    const n = walk.currentNode;
    if (!n.textContent.trim()) continue;
    const r = document.createRange();
    r.selectNodeContents(n);
    for (const b of r.getClientRects()) {
      const x = Math.max(0, b.left), y = Math.max(0, b.top);
      const w = Math.min(innerWidth, b.right) - x, h = Math.min(innerHeight, b.bottom) - y;
      if (w > 1 && h > 1) out.push([x, y, w, h]);
    }
  }
  return out;
});

// Until the pages' ways in and out are over: the bar is switched two
// display frames after a message, and a loaded machine draws late.
async function quiet(...pages) {
  await sleep(300);
  for (const p of pages) await settled(p);
}

function grid(boxes, step) {
  const pts = [];
  for (const [x, y, w, h] of boxes) {
    for (let px = x + 1; px < x + w - 1; px += step) for (let py = y + 1; py < y + h - 1; py += step) pts.push([px, py]);
  }
  return pts;
}

// The graphics page over the scoreboard page, as OBS composes them.
function compose(under, over, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-layers-'));
  try {
    fs.writeFileSync(path.join(dir, 'a.png'), under);
    fs.writeFileSync(path.join(dir, 'b.png'), over);
    fs.mkdirSync(OUT, { recursive: true });
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `color=c=0x3a6b35:s=${W}x${H}`,
      '-i', path.join(dir, 'a.png'), '-i', path.join(dir, 'b.png'),
      '-filter_complex', '[0][1]overlay=format=auto[u];[u][2]overlay=format=auto', '-frames:v', '1', path.join(OUT, name)]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function open(ctx, file, bad) {
  const page = await ctx.newPage();
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/favicon.ico') bad.push('asked ' + r.url()); });
  page.on('response', (r) => { if (r.status() >= 400) bad.push(r.status() + ' ' + r.url()); });
  await page.goto(suite.stub.base + '/' + file);
  return page;
}

const rect = (page, sel) => page.evaluate((s) => {
  const e = document.querySelector(s);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
}, sel);

// One pixel of the board (the side A score box) and one of the team bar
// (its outer stripe): opaque while on air, clear once taken away.
async function onAir(sb, png, boardSel) {
  const score = await rect(sb, boardSel);
  const body = await rect(sb, '.tbar .tb-body');
  const [b, t] = await pixels(sb, png, [[score.x + score.w / 2, score.y + 3], [body.x + 3, body.y + body.h / 2]]);
  return { board: b[3] > 200, bar: t[3] > 200 };
}

test('a graphics panel takes away what of the board and the team bar lies under it, and gives it back', async (t) => {
  if (suite.skipping(t)) return;
  const { stub, browser } = suite;
  stub.tournaments.cup = tournament();
  const teamBar = F.look({ teamBar: true });
  const fb = '#foot .fb-sa', pb = '.pb-a .pb-score';
  const cases = [
    ...['standby', 'intro', 'lineup', 'summary', 'stats'].map((kind) => ({ kind, live: football(), look: teamBar, sel: fb, board: false, bar: false })),
    ...['bracket', 'results', 'standings', 'schedule'].map((kind) => ({ kind, live: football(), look: teamBar, sel: fb, board: false, bar: false, panel: { tournamentId: 'cup' } })),
    { kind: 'matchup', live: football(), look: teamBar, sel: fb, board: true, bar: false, panel: { tournamentId: 'cup', matchId: 'm2' } },
    { kind: 'lowerthird', live: football(), look: teamBar, sel: fb, board: true, bar: false, panel: { title: LONG_B, subtitle: 'Huấn luyện viên trưởng' } },
    { kind: 'possession', live: football(), look: teamBar, sel: fb, board: true, bar: false },
    { kind: 'var', live: football(), look: teamBar, sel: fb, board: true, bar: false },
    { name: 'possession-bottom-board', kind: 'possession', live: football(), look: F.look({ teamBar: true, anchor: 'bottom-left' }), sel: fb, board: false, bar: false },
    { name: 'lowerthird-bottom-right-board', kind: 'lowerthird', live: football(), look: F.look({ teamBar: true, anchor: 'bottom-right' }), sel: fb, board: false, bar: false,
      panel: { title: LONG_B } },
    { name: 'summary-pickleball-decided', kind: 'summary', live: pickleball({ winner: 0, games: [{ score: [11, 7], winner: 0 }], wins: [1, 0] }), look: teamBar, sel: pb,
      board: false, bar: false },
    // Undecided, the summary draws nothing and the team bar stands in for it.
    { name: 'summary-pickleball-undecided', kind: 'summary', live: pickleball(), look: F.look(), sel: pb, board: true, bar: true },
  ];
  const ctx = await browser.newContext({ viewport: { width: W, height: H }, timezoneId: 'Asia/Ho_Chi_Minh' });
  const bad = [];
  try {
    stub.push('graphics', F.graphics());
    stub.push('live', cases[0].live);
    stub.push('theme', cases[0].look);
    const sb = await open(ctx, 'overlay.html', bad);
    const gfx = await open(ctx, 'graphics-overlay.html', bad);
    await until(sb, () => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
    await until(gfx, () => window.quarroGraphics && window.quarroGraphics.state.g);
    for (const c of cases) {
      const name = c.name || c.kind;
      stub.push('graphics', F.graphics());
      stub.push('theme', c.look);
      stub.push('live', c.live);
      await quiet(sb, gfx);
      let png = await shot(sb, 'onair-layers-' + name + '-before.png');
      assert.deepEqual(await onAir(sb, png, c.sel), { board: true, bar: !!c.look.teamBar }, name + ': on air before the panel');

      stub.push('graphics', F.graphics(Object.assign({ kind: c.kind, visible: true, generation: ++gen, title: '', subtitle: '', team: 0, hideAt: 0, now: Date.now() }, c.panel || {})));
      await until(gfx, (g) => window.quarroGraphics.state.g.generation === g, gen);
      await quiet(sb, gfx);
      png = await shot(sb, 'onair-layers-' + name + '-board.png');
      const over = await shot(gfx, 'onair-layers-' + name + '-panel.png');
      compose(png, over, 'onair-layers-' + name + '.png');
      assert.deepEqual(await onAir(sb, png, c.sel), { board: c.board, bar: c.bar }, name + ': what stays on air under the panel');
      const boxes = await textBoxes(gfx);
      const under = (await pixels(sb, png, grid(boxes, 6))).filter((p) => p[3] > 0).length;
      assert.equal(under, 0, name + ': pixels of the scoreboard page under the panel\'s texts');
      const area = rules.PANEL_AREAS[c.kind];
      if (area) {
        // The scoreboard page knows the bottom panels' places by kind: the
        // graphics page must draw each within its area.
        const b = await unionBox(gfx, '#stage > *');
        const vw = W / 100;
        assert.ok(b.x >= area[0] * vw - 1 && b.x + b.w <= area[1] * vw + 1 && b.y + b.h <= H - area[2] * vw + 1 && b.y >= H - area[3] * vw - 1,
          name + ': the panel ' + JSON.stringify(b) + ' within ' + JSON.stringify(area.map((v) => v * vw)));
      }

      stub.push('graphics', F.graphics({ kind: c.kind, visible: false, generation: gen }));
      await quiet(sb, gfx);
      png = await shot(sb, 'onair-layers-' + name + '-after.png');
      assert.deepEqual(await onAir(sb, png, c.sel), { board: true, bar: !!c.look.teamBar }, name + ': back when the panel goes');
    }
    assert.deepEqual(sb.errors || [], []);
    assert.deepEqual(gfx.errors || [], []);
    assert.deepEqual(bad, [], 'no request of the pages fails, the icon included');
  } finally {
    await ctx.close();
  }
});

test('the corner card and a strip over the team bar take it away while they show', async (t) => {
  if (suite.skipping(t)) return;
  const { stub, browser } = suite;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  const bad = [];
  try {
    stub.push('graphics', F.graphics());
    stub.push('theme', F.look({ teamBar: true }));
    stub.push('live', football());
    const sb = await open(ctx, 'overlay.html', bad);
    await until(sb, () => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
    await quiet(sb);
    const card = { type: 'card', team: 1, player: LONG_B, number: 4, kind: 'yellow', minute: 71, at: stub.now() };
    stub.push('live', football({ events: [card], cards: [{ yellow: 0, red: 0 }, { yellow: 1, red: 0 }] }));
    await until(sb, () => document.querySelector('.ccard'));
    await quiet(sb);
    let png = await shot(sb, 'onair-layers-corner-card.png');
    const cc = await rect(sb, '.ccard');
    const body = await rect(sb, '.tbar .tb-body');
    // The bar's right end: its left end lies under the card.
    const [barPx, cardPx] = await pixels(sb, png, [[body.x + body.w - 3, body.y + body.h / 2], [cc.x + cc.w - 6, cc.y + cc.h / 2]]);
    assert.equal(barPx[3], 0, 'the team bar is away under the card');
    assert.ok(cardPx[3] > 200, 'the card is on air');
    // 4.2 s in, the card leaves; 550 ms later the bar comes back.
    await until(sb, () => !document.querySelector('.ccard'), null, 8000);
    await quiet(sb);
    png = await shot(sb, 'onair-layers-corner-card-after.png');
    const [back] = await pixels(sb, png, [[body.x + body.w - 3, body.y + body.h / 2]]);
    assert.ok(back[3] > 200, 'the team bar is back');
    assert.equal(await sb.evaluate(() => document.querySelectorAll('.ccard').length), 0);

    // Strips: the default corner lies over the bar's top edge (and over its
    // names once the scrolling text lifts the bar); a top corner does not.
    const ticker = { enabled: true, items: ['Trực tiếp từ sân Thống Nhất'], size: 100, offset: 0, position: 'bottom' };
    for (const c of [{ pos: 'br', look: F.look({ teamBar: true }), away: true }, { pos: 'br', look: F.look({ teamBar: true, ticker }), away: true },
      { pos: 'tr', look: F.look({ teamBar: true, ticker }), away: false }]) {
      stub.push('theme', c.look);
      await quiet(sb);
      await sb.evaluate((pos) => window.postMessage({ quarroStripTest: 1, kind: 'scorer', team: 0, pos, hold: 4 }, '*'), c.pos);
      await until(sb, () => document.querySelector('.strip'));
      await quiet(sb);
      const name = 'onair-layers-strip-' + c.pos + (c.look.ticker.enabled ? '-ticker' : '');
      png = await shot(sb, name + '.png');
      const tb = await rect(sb, '.tbar .tb-body');
      const [px] = await pixels(sb, png, [[tb.x + tb.w / 2, tb.y + tb.h / 2]]);
      assert.equal(px[3] === 0, c.away, name + ': the bar ' + (c.away ? 'away' : 'stays') + ' under the strip');
      await until(sb, () => !document.querySelector('.strip'), null, 8000);
      await quiet(sb);
      png = await shot(sb, name + '-after.png');
      const [again] = await pixels(sb, png, [[tb.x + tb.w / 2, tb.y + tb.h / 2]]);
      assert.ok(again[3] > 200, name + ': the bar back after the strip');
    }
    for (const file of ['replay-overlay.html', 'sponsor-overlay.html']) {
      const p = await open(ctx, file, bad);
      await sleep(500);
      await p.close();
    }
    assert.deepEqual(bad, [], 'no request of the pages fails, the icon included');
  } finally {
    await ctx.close();
  }
});

test('in the console\'s preview frame, where no graphics source lies above, a panel on air leaves the board and bar alone', async (t) => {
  if (suite.skipping(t)) return;
  const { stub, browser } = suite;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  try {
    stub.push('theme', F.look({ teamBar: true }));
    stub.push('live', football());
    stub.push('graphics', F.graphics({ kind: 'standby', visible: true, generation: ++gen }));
    const page = await ctx.newPage();
    await page.setContent(`<body style="margin:0"><iframe src="${stub.base}/overlay.html" style="border:0;width:${W}px;height:${H}px"></iframe></body>`);
    const frame = () => page.frames().find((f) => f.url().endsWith('/overlay.html'));
    for (let i = 0; i < 100 && !frame(); i++) await sleep(50);
    await frame().waitForFunction(() => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
    await quiet(frame());
    const png = await shot(page, 'onair-layers-preview-frame.png');
    assert.deepEqual(await onAir(frame(), png, '#foot .fb-sa'), { board: true, bar: true });
  } finally {
    await ctx.close();
  }
});
