// The graphics overlay in headless Chromium at 1920x1080, fed exact
// graphics states, looks, match snapshots and tournaments by a loopback
// stand-in server: every panel drawn and written as a screenshot, the local
// hide by the server's clock, the tournament poll and its failures.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchBrowser, sleep } = require('./harness');
const { startStub } = require('./overlay-stub');
const F = require('./overlay-fixtures');
const { hasFFmpeg, picture, shot, pixels, until, settled, text } = require('./overlay-page');

const W = 1920, H = 1080;

let stub = null, browser = null, skipReason = null, gen = 100;

test.before(async () => {
  if (!fs.existsSync('/usr/bin/chromium')) { skipReason = 'no Chromium'; return; }
  if (!hasFFmpeg()) { skipReason = 'ffmpeg is not installed'; return; }
  stub = await startStub();
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
  stub.assets.logo['blue.png'] = picture('blue', '64x64', 'png');
  stub.assets.avatar['an.jpg'] = picture('yellow', '96x96', 'jpg');
  stub.assets.theme['standby.png'] = picture('0x204060', '320x180', 'png');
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

const stageOn = (page) => page.evaluate(() => document.getElementById('stage').classList.contains('on'));

// A new panel on air: a new generation, as the graphics manager gives it.
function show(kind, extra) {
  const g = F.graphics(Object.assign({ kind, visible: true, generation: ++gen, title: '', subtitle: '', tournamentId: '', matchId: '', team: 0, hideAt: 0, now: Date.now() }, extra || {}));
  stub.push('graphics', g);
  return g;
}

async function openPage(ctx, opts) {
  const page = await ctx.newPage();
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
  if (opts && opts.clockAt) await page.clock.install({ time: opts.clockAt });
  await page.goto(stub.base + '/graphics-overlay.html' + ((opts && opts.query) || ''));
  await until(page, () => window.quarroGraphics && window.quarroGraphics.state.g);
  return page;
}

function squad() {
  const p = (number, name, pos, starter, extra) => Object.assign({ number, name, pos, starter }, extra || {});
  return [
    p(1, 'Đặng Văn Lâm', 'GK', true), p(2, 'Hồ Tấn Tài', 'DF', true), p(3, 'Quế Ngọc Hải', 'DF', true, { captain: true }),
    p(4, 'Bùi Tiến Dũng', 'DF', true), p(5, 'Đoàn Văn Hậu', 'DF', true), p(8, 'Đỗ Hùng Dũng', 'MF', true, { photo: 'an.jpg' }),
    p(14, 'Nguyễn Hoàng Đức', 'MF', true), p(19, 'Nguyễn Quang Hải', 'MF', true), p(20, 'Phan Văn Đức', 'MF', true),
    p(10, 'Nguyễn Công Phượng', 'FW', true), p(9, 'Nguyễn Văn Toàn', 'FW', true),
    p(12, 'Nguyễn Văn Trường Giang Thành Long', 'MF', false), p(16, 'Lê Văn Xuân', 'DF', false), p(22, 'Nguyễn Tiến Linh', 'FW', false),
  ];
}

function footballSnap(extra) {
  return Object.assign(F.snap('football', {
    score: [2, 1], period: 2, winner: -1,
    teams: [F.team('Việt Nam', { short: 'VIE', color: '#d7263d', color2: '#ffd400', logo: 'red.png', formation: '4-4-2', coach: 'Kim Sang-sik', squad: squad() }),
      F.team('Thái Lan', { short: 'THA', color: '#1b8dff', logo: 'blue.png', squad: [] })],
    events: [{ type: 'goal', team: 0, player: 'Nguyễn Quang Hải', minute: 23 }, { type: 'goal', team: 1, player: '', minute: 45, extra: 2, kind: 'penalty' },
      { type: 'goal', team: 0, player: 'Nguyễn Văn Toàn', minute: 77, kind: 'own' }],
    stats: [{ shots: 12, onTarget: 6, corners: 5, fouls: 9, offsides: 2 }, { shots: 7, onTarget: 2, corners: 3, fouls: 14, offsides: 1 }],
    possession: [58, 42], cards: [{ yellow: 2, red: 0 }, { yellow: 3, red: 1 }],
  }), extra || {}, { version: (extra && extra.version) || 1 });
}

function tournament(id, format, matches, entrants) {
  return { id, name: 'Giải Mùa Hè', format, updatedAt: 1000, entrants: entrants || [
    { id: 'e1', name: 'Sài Gòn', players: ['An', 'Bình'] }, { id: 'e2', name: 'Hà Nội', players: ['Chi'] },
    { id: 'e3', name: 'Đà Nẵng', players: [] }, { id: 'e4', name: 'Huế', players: [] }], matches };
}

function match(id, round, number, a, b, status, extra) {
  return Object.assign({ id, round, number, label: '', a, b, court: '', startAt: 0, status, result: { score: [0, 0] }, winner: '', draw: false }, extra || {});
}

test('every panel draws over a transparent page', async (t) => {
  if (skipping(t)) return;
  const ctx = await browser.newContext({ viewport: { width: W, height: H }, timezoneId: 'Asia/Ho_Chi_Minh' });
  try {
    const start = Date.UTC(2026, 6, 4, 12, 30); // 19:30 in Hà Nội
    stub.tournaments.cup = { t: tournament('cup', 'knockout', [
      match('m1', 1, 1, 'e1', 'e2', 'done', { label: 'Bán kết 1', result: { score: [2, 1] }, winner: 'e1' }),
      match('m2', 1, 2, 'e3', 'e4', 'live', { label: 'Bán kết 2', result: { score: [1, 1] } }),
      match('m3', 2, 1, 'e1', '', 'pending', { label: 'Chung kết', startAt: start, court: 'Sân 1' }),
      match('m4', 2, 2, 'e2', '', 'pending', { label: 'Tranh hạng ba' }),
    ]), rows: [{ rank: 1, entrant: 'e1', played: 3, won: 2, drawn: 1, lost: 0, diff: 4, points: 7 }, { rank: 2, entrant: 'e2', played: 3, won: 1, drawn: 0, lost: 2, diff: -2, points: 3 }] };
    stub.push('theme', F.look({ version: 1, title: 'Giải Mùa Hè', lineupStyle: 'ucl' }));
    stub.push('live', footballSnap());
    show('standby', { title: 'Sắp bắt đầu', subtitle: 'Trận đấu sẽ bắt đầu lúc 19:30' });
    const page = await openPage(ctx, { query: '?instant' });
    const panels = [
      ['standby', {}, '.sb-title'],
      ['lowerthird', { title: 'Bình luận viên', subtitle: 'Nguyễn Văn A' }, '.lt-title'],
      ['summary', {}, '.fs-title'],
      ['stats', {}, '.st-row'],
      ['intro', {}, '.in-card'],
      ['lineup', { team: 0 }, '.up-pl'],
      ['possession', {}, '.po-fig'],
      ['var', {}, '.var-block'],
      ['bracket', { tournamentId: 'cup' }, '.br-match'],
      ['schedule', { tournamentId: 'cup' }, '.li-row'],
      ['results', { tournamentId: 'cup' }, '.li-row'],
      ['standings', { tournamentId: 'cup' }, '.sd-row'],
      ['matchup', { tournamentId: 'cup', matchId: 'm2' }, '.mu-name'],
    ];
    for (const [kind, extra, sel] of panels) {
      show(kind, extra);
      await until(page, (s) => document.querySelector('#stage.on ' + s), sel);
      await sleep(kind === 'lineup' || kind === 'intro' ? 2200 : 900);
      await settled(page);
      const png = await shot(page, 'graphics-' + kind + '.png');
      const [corner] = await pixels(page, png, [[W - 2, 2]]);
      if (kind !== 'standby' && kind !== 'intro') assert.equal(corner[3], 0, kind + ': transparent away from the panel');
    }
    // Texts of the panels.
    show('summary');
    await until(page, () => document.querySelector('#stage.on .fs-title'));
    assert.deepEqual(await text(page, '.fs-title'), ['KẾT THÚC HIỆP 2']);
    assert.deepEqual(await text(page, '.fs-a .fs-goal'), ["Nguyễn Quang Hải 23'", "Nguyễn Văn Toàn 77' (OG)"]);
    assert.deepEqual(await text(page, '.fs-b .fs-goal'), ["— 45+2' (pen)"]);
    assert.deepEqual(await text(page, '.st-name'), ['Kiểm soát bóng', 'Sút', 'Phạt góc', 'Thẻ vàng', 'Thẻ đỏ']);
    show('schedule', { tournamentId: 'cup' });
    await until(page, () => document.querySelector('#stage.on .li-row'));
    // A match without a start time comes last, live or not.
    assert.deepEqual(await text(page, '.li-tail'), ['04/07 19:30 · Sân 1', 'ĐANG ĐẤU']);
    assert.deepEqual(await text(page, '.li-mid'), ['vs', '1 - 1']);
    show('bracket', { tournamentId: 'cup' });
    await until(page, () => document.querySelector('#stage.on .br-match'));
    assert.deepEqual(await text(page, '.br-round'), ['Bán kết', 'Chung kết']);
    assert.deepEqual(await text(page, '.br-champ'), []);
    // Rally sports: the summary only once won, with the games table.
    stub.push('live', Object.assign(F.snap('badminton', { winner: 0, wins: [2, 1], label: 'Chung kết',
      games: [{ score: [21, 15], winner: 0 }, { score: [18, 21], winner: 1 }, { score: [21, 19], winner: 0 }],
      teams: [F.team('Sài Gòn', { players: ['An', 'Bình'], avatars: ['an.jpg', ''] }), F.team('Hà Nội')] }), { version: 7 }));
    show('summary');
    await until(page, () => document.querySelector('#stage.on .su-name'));
    await sleep(600);
    await shot(page, 'graphics-summary-rally.png');
    assert.deepEqual(await text(page, '.su-head > div'), ['', 'G1', 'G2', 'G3', 'GAME']);
    assert.deepEqual(await text(page, '.su-name'), ['Sài Gòn']);
    show('intro');
    await until(page, () => document.querySelector('#stage.on .in-card'));
    await sleep(1500);
    await shot(page, 'graphics-intro-rally.png');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.in-pics .tb-av').length), 4, 'doubles: two pictures a side');
    // The pitch view and the world cup view.
    stub.push('live', footballSnap({ version: 8 }));
    for (const style of ['pitch', 'worldcup']) {
      stub.push('theme', F.look({ version: 2, lineupStyle: style }));
      show('lineup', { team: 0 });
      await until(page, () => document.querySelector('#stage.on .lineup'));
      await sleep(2200);
      await shot(page, 'graphics-lineup-' + style + '.png');
    }
    assert.deepEqual(page.errors || [], []);
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('line-ups: the empty squad, formations that do not fit, the bench fit', async (t) => {
  if (skipping(t)) return;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  try {
    stub.push('theme', F.look({ version: 3, lineupStyle: 'ucl' }));
    stub.push('live', footballSnap({ version: 9 }));
    show('lineup', { team: 1 });
    const page = await openPage(ctx, { query: '?instant' });
    await until(page, () => document.querySelector('#stage.on .lu-empty'));
    assert.deepEqual(await text(page, '.lu-empty'), ['Chưa nhập đội hình cho Thái Lan'], 'the pitch view, also in the ucl style');
    // "0-x-4": only the line of 4 counts; six more starters go to the bench first.
    const snap = footballSnap({ version: 10 });
    snap.state.teams[0].formation = '0-x-4';
    stub.push('live', snap);
    stub.push('theme', F.look({ version: 4, lineupStyle: 'pitch' }));
    show('lineup', { team: 0 });
    await until(page, () => document.querySelector('#stage.on .pl'));
    assert.equal(await page.evaluate(() => document.querySelectorAll('.pl').length), 5);
    const bench = await text(page, '.bn-name');
    assert.deepEqual(bench.slice(0, 7), ['Đỗ Hùng Dũng', 'Nguyễn Hoàng Đức', 'Nguyễn Quang Hải', 'Phan Văn Đức', 'Nguyễn Công Phượng', 'Nguyễn Văn Toàn',
      'Nguyễn Văn Trường Giang Thành Long']);
    assert.equal(bench.length, 9, 'at most 9 on the pitch view\'s bench');
    const fits = await page.evaluate(() => Array.from(document.querySelectorAll('.bn-name')).every((n) => n.scrollWidth <= n.clientWidth + 1));
    assert.ok(fits, 'every bench name fits after the fit');
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('hideAt hides by the server\'s clock with the page clock 2 s behind', async (t) => {
  if (skipping(t)) return;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  try {
    const page = await openPage(ctx, { clockAt: Date.now() - 2000 });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 500));
    const now = Date.now();
    show('lowerthird', { title: 'Khách mời', hideAt: now + 5000, now });
    await until(page, () => document.querySelector('#stage.on .lt-title'));
    await page.clock.runFor(4700);
    assert.equal(await stageOn(page), true, 'still on before 5 s of server time');
    await page.clock.runFor(600);
    assert.equal(await stageOn(page), false, 'off after 5 s of server time, not 7');
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('tournament boards: the champion from the final only, 7 of 10 in the schedule, failures', async (t) => {
  if (skipping(t)) return;
  const ctx = await browser.newContext({ viewport: { width: W, height: H }, timezoneId: 'Asia/Ho_Chi_Minh' });
  try {
    const final = match('f', 2, 1, 'e1', 'e3', 'live', { label: 'Chung kết' });
    const third = match('t3', 2, 2, 'e2', 'e4', 'done', { label: 'Tranh hạng ba', result: { score: [3, 0] }, winner: 'e2' });
    const semis = [match('s1', 1, 1, 'e1', 'e2', 'done', { winner: 'e1' }), match('s2', 1, 2, 'e3', 'e4', 'done', { winner: 'e3' })];
    stub.tournaments['ko/2'] = { t: tournament('ko/2', 'knockout', semis.concat([final, third])), rows: [] };
    show('bracket', { tournamentId: 'ko/2' });
    const page = await openPage(ctx, { query: '?instant' });
    await until(page, () => document.querySelector('#stage.on .br-match'));
    assert.deepEqual(await text(page, '.br-champ'), [], 'the third-place match decides no champion');
    assert.ok(stub.asked.includes('/api/tournaments/ko%2F2'), 'the id is escaped in the path: ' + JSON.stringify(stub.asked));
    stub.tournaments['ko/2'].t = Object.assign(tournament('ko/2', 'knockout', semis.concat([
      Object.assign({}, final, { status: 'done', result: { score: [2, 1] }, winner: 'e3' }), third])), { updatedAt: 2000 });
    await until(page, () => document.querySelector('.br-champ'), null, 5000);
    assert.deepEqual(await text(page, '.br-champ'), ['Vô địch: Đà Nẵng']);

    // 10 matches ahead: the 7 earliest.
    const day = Date.UTC(2026, 6, 4, 1, 0);
    const ms = [];
    for (let i = 0; i < 10; i++) ms.push(match('x' + i, 1, i + 1, 'e1', 'e2', i % 2 ? 'ready' : 'pending', { startAt: day + (9 - i) * 3600000, label: 'Trận ' + (i + 1) }));
    stub.tournaments.rr = { t: tournament('rr', 'roundrobin', ms), rows: null };
    show('schedule', { tournamentId: 'rr' });
    await until(page, () => document.querySelector('#stage.on .li-row') && document.querySelector('.li-label').textContent === 'Trận 10');
    assert.deepEqual(await text(page, '.li-label'), ['Trận 10', 'Trận 9', 'Trận 8', 'Trận 7', 'Trận 6', 'Trận 5', 'Trận 4']);
    // Failed standings count as none.
    show('standings', { tournamentId: 'rr' });
    await until(page, () => document.querySelector('#stage.on .empty'));
    assert.deepEqual(await text(page, '.empty'), ['Chưa có dữ liệu']);

    // A tournament that goes away fades the stage; coming back it draws again.
    const saved = stub.tournaments.rr;
    delete stub.tournaments.rr;
    await until(page, () => !document.getElementById('stage').classList.contains('on'), null, 5000);
    stub.tournaments.rr = saved;
    await until(page, () => document.getElementById('stage').classList.contains('on'), null, 5000);
    // An unknown tournament: nothing on air.
    show('results', { tournamentId: 'nope' });
    await sleep(800);
    assert.equal(await stageOn(page), false);
    await page.close();
  } finally {
    await ctx.close();
  }
});

test('a possession panel moves its bar without rebuilding; a new snapshot rebuilds a summary without the entrance', async (t) => {
  if (skipping(t)) return;
  const ctx = await browser.newContext({ viewport: { width: W, height: H } });
  try {
    stub.push('live', footballSnap({ version: 20 }));
    show('possession');
    const page = await openPage(ctx);
    await until(page, () => document.querySelector('#stage.on .po-fig') && document.querySelector('.po-fig').textContent === '58%');
    await page.evaluate(() => { document.querySelector('.poss').dataset.mark = 'first'; });
    const snap = footballSnap({ version: 21 });
    snap.state.possession = [40, 60];
    stub.push('live', snap);
    await until(page, () => document.querySelector('.po-fig').textContent === '40%');
    assert.equal(await page.evaluate(() => document.querySelector('.poss').dataset.mark), 'first', 'not rebuilt');
    const tr = await page.evaluate(() => document.querySelector('.po-fill').style.transform);
    assert.equal(tr, 'scaleX(0.4)');
    show('stats');
    await until(page, () => document.querySelector('#stage.on .st-row'));
    await page.evaluate(() => { document.querySelector('.frame').dataset.mark = 'first'; document.getElementById('stage').classList.remove('enter'); });
    stub.push('live', footballSnap({ version: 21 }));
    await sleep(300);
    assert.equal(await page.evaluate(() => document.querySelector('.frame').dataset.mark), 'first', 'the same version changes nothing');
    stub.push('live', footballSnap({ version: 22 }));
    await until(page, () => !document.querySelector('.frame').dataset.mark);
    assert.equal(await page.evaluate(() => document.getElementById('stage').classList.contains('enter')), false, 'no entrance for a new snapshot');
    await page.close();
  } finally {
    await ctx.close();
  }
});
