// Pure page logic of the console, loaded without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const web = path.join(__dirname, '..', '..', 'web');
const App = require(path.join(web, 'app.js'));
const L = App.logic;
const live = require(path.join(web, 'tab-live.js'));

test('clock texts', () => {
  const cases = [
    { name: 'zero', ms: 0, want: '00:00' },
    { name: 'negative reads as zero', ms: -5000, want: '00:00' },
    { name: 'seconds are floored', ms: 59999, want: '00:59' },
    { name: 'minutes do not wrap at 60', ms: 90 * 60000, want: '90:00' },
    { name: 'three digit minutes', ms: 100 * 60000 + 5000, want: '100:05' },
  ];
  for (const c of cases) assert.equal(App.fmtMs(c.ms), c.want, c.name);
  assert.equal(App.pad(7), '07');
  assert.equal(App.pad(123), '123');
});

test('fmtTime gives local day/month hour:minute and nothing for 0', () => {
  assert.equal(App.fmtTime(new Date(2026, 2, 7, 19, 5).getTime()), '07/03 19:05');
  assert.equal(App.fmtTime(0), '');
  assert.equal(App.fmtTime(undefined), '');
});

test('clock readings', () => {
  const now = 1_000_000;
  const cases = [
    { name: 'stopped clock reads its base', clock: { mode: 'down', baseMs: 42000, running: false, startedAt: 0 }, want: '00:42' },
    { name: 'running down clock', clock: { mode: 'down', baseMs: 60000, running: true, startedAt: now - 15500 }, want: '00:44' },
    { name: 'down clock past zero', clock: { mode: 'down', baseMs: 10000, running: true, startedAt: now - 60000 }, want: '00:00', value: 0 },
    { name: 'start in the future counts nothing', clock: { mode: 'up', baseMs: 1000, running: true, startedAt: now + 5000 }, want: '00:01' },
    { name: 'stoppage time', clock: { mode: 'up', baseMs: 45 * 60000, running: true, startedAt: now - 133000, limitMs: 45 * 60000 }, want: '45:00 +02:13' },
    { name: 'exactly at the limit', clock: { mode: 'up', baseMs: 45 * 60000, running: false, limitMs: 45 * 60000 }, want: '45:00' },
    { name: 'down clock never shows stoppage', clock: { mode: 'down', baseMs: 60000, running: false, limitMs: 30000 }, want: '01:00' },
  ];
  for (const c of cases) {
    assert.equal(L.clockTextAt(c.clock, now), c.want, c.name);
    if ('value' in c) assert.equal(L.clockAt(c.clock, now), c.value, c.name);
  }
});

test('error texts of failed requests', () => {
  const cases = [
    { name: '401 whatever its text', status: 401, text: 'unauthorized\n', want: 'Không có quyền: mở lại bằng liên kết có mã truy cập' },
    { name: 'invalid prefix is dropped', status: 422, text: 'invalid: tên quá dài\n', want: 'tên quá dài' },
    { name: 'a logo refusal shows its reason', status: 422, text: 'invalid logo: ảnh quá lớn\n', want: 'ảnh quá lớn' },
    { name: 'a player-picture refusal shows its reason', status: 422, text: 'invalid avatar: chỉ nhận ảnh PNG, JPG hoặc GIF\n', want: 'chỉ nhận ảnh PNG, JPG hoặc GIF' },
    { name: 'only a leading kind goes', status: 422, text: 'tên: invalid logo: x', want: 'tên: invalid logo: x' },
    { name: 'other kinds stay', status: 422, text: 'invalid command: no timeouts left\n', want: 'invalid command: no timeouts left' },
    { name: 'empty text', status: 500, text: '  \n', want: 'Lỗi 500' },
  ];
  for (const c of cases) assert.equal(L.errorText(c.status, c.text), c.want, c.name);
});

test('pager arithmetic', () => {
  // 23 items in an area that holds 10 rows of 30 px.
  let pm = L.pageMath(23, 300, 30, 0);
  assert.deepEqual([pm.n, pm.pages, pm.first, pm.last], [10, 3, 0, 10]);
  assert.equal(L.pagerLabel(pm, 23), '1–10 / 23');
  pm = L.pageMath(23, 300, 30, 2);
  assert.equal(L.pagerLabel(pm, 23), '21–23 / 23');
  assert.equal(pm.page, pm.pages - 1);
  // A page past the end is clamped to the last one.
  assert.equal(L.pageMath(23, 300, 30, 9).page, 2);
  assert.equal(L.pageMath(5, 300, 30, 3).page, 0);
  // An area smaller than a row still shows one row per page.
  assert.deepEqual([L.pageMath(3, 10, 30, 0).n, L.pageMath(3, 10, 30, 0).pages], [1, 3]);
  // An empty list has one page.
  assert.equal(L.pageMath(0, 300, 30, 0).pages, 1);
  // Fits on one page.
  assert.equal(L.pageMath(10, 300, 30, 0).pages, 1);
  assert.equal(L.pageMath(10, 305, 30, 0).n, 10);
});

test('a pager that counts only some items numbers those alone', () => {
  // A squad table: a heading, 11 starters, a heading, 4 bench rows; the
  // first page holds 15 items, so 13 rows.
  const flags = [false, ...Array(11).fill(true), false, ...Array(4).fill(true)];
  const cases = [
    { page: 0, want: '1–13 / 15' },
    { page: 1, want: '14–15 / 15' },
  ];
  for (const c of cases) assert.equal(L.countedLabel(L.pageMath(flags.length, 15 * 28, 28, c.page), flags), c.want, 'page ' + c.page);
});

test('fit scale', () => {
  assert.equal(L.fitScale(500, 500), 1);
  assert.equal(L.fitScale(500, 501), 1, 'one pixel of slack');
  assert.equal(L.fitScale(0, 900), 1, 'a box without height is left alone');
  assert.equal(Math.round(L.fitScale(500, 600) * 100), 83, '20 % taller');
  assert.equal(L.fitScale(500, 1000), 0.75, 'twice as tall stops at 75 %');
});

test('features and the OBS lamp', () => {
  assert.equal(L.hasFeature(['serve', 'timeouts'], 'squads|timeouts'), true);
  assert.equal(L.hasFeature(['serve'], 'squads'), false);
  assert.equal(L.hasFeature(undefined, 'squads'), false);
  const cases = [
    { obs: null, lamp: 'bad', text: 'OBS' },
    { obs: { state: 'connected', ready: true, message: 'x' }, lamp: 'ok', text: 'OBS đã sẵn sàng' },
    { obs: { state: 'connected', ready: false, message: 'Đang chuẩn bị' }, lamp: 'wait', text: 'Đang chuẩn bị' },
    { obs: { state: 'unavailable', message: 'Chưa kết nối OBS.' }, lamp: 'bad', text: 'Chưa kết nối OBS.' },
    { obs: { state: 'auth', message: '' }, lamp: 'bad', text: 'OBS' },
    { obs: { state: 'connecting', message: 'Đang tìm OBS…' }, lamp: 'wait', text: 'Đang tìm OBS…' },
  ];
  for (const c of cases) {
    assert.equal(L.lampOf(c.obs), c.lamp, JSON.stringify(c.obs));
    assert.equal(L.footText(true, c.obs), c.text, JSON.stringify(c.obs));
  }
  assert.equal(L.footText(false, { state: 'connected', ready: true }), 'Mất kết nối ứng dụng');
});

test('match clock field', () => {
  const cases = [
    ['90:00', 5400000], ['5:7', 307000], [' 45:00 ', 2700000], ['999:59', 59999000],
    ['100:60', null], ['45', null], ['1000:00', null], ['4:5:6', null], ['', null], ['-1:00', null],
  ];
  for (const [text, want] of cases) assert.equal(live.parseClockField(text), want, text);
});

// Each sport's Info as GET /api/sports sends it.
const WORDS = Object.fromEntries(require('./sports.json').map((i) => [i.id, i]));

// What the match tab offers per sport: its own parts and what the sport's
// Info tells. Before the Info came, a sport has no serve, no formats and no
// games.
test('match tab parts per sport', () => {
  const cases = [
    ['pickleball', { serve: 'Giao bóng', turn: false, timeouts: false, club: false, callout: true, winBy: true, games: true, players: true, periods: false, shot: false },
      [['doubles', 'Đôi'], ['singles', 'Đơn']]],
    ['badminton', { serve: 'Giao cầu', turn: false, timeouts: false, club: false, callout: true, winBy: false, games: true, players: true, periods: false, shot: false },
      [['doubles', 'Đôi'], ['singles', 'Đơn']]],
    ['volleyball', { serve: 'Giao bóng', turn: false, timeouts: true, club: false, callout: true, winBy: false, games: true, players: true, periods: false, shot: false },
      [['indoor', 'Trong nhà'], ['beach', 'Bãi biển']]],
    ['football', { serve: null, turn: false, timeouts: false, club: true, callout: false, winBy: false, games: false, players: false, periods: true, shot: false },
      [['11', '11 người'], ['7', '7 người'], ['futsal', 'Futsal']]],
    ['billiards', { serve: null, turn: true, timeouts: false, club: false, callout: true, winBy: false, games: false, players: true, periods: false, shot: true },
      [['singles', 'Đơn'], ['doubles', 'Đôi']]],
  ];
  for (const [sport, want, formats] of cases) {
    const ui = live.uiFor(sport, WORDS[sport]);
    assert.deepEqual(ui, Object.assign({ formats }, want, { formats }), sport);
  }
  const none = live.uiFor('badminton', undefined);
  assert.deepEqual([none.serve, none.formats, none.games], [null, [], false], 'before the Info came');
  const chess = live.uiFor('chess', { features: ['serve', 'periods'], formats: [{ id: 'blitz', name: 'Cờ chớp' }], bestOfOptions: [1, 3] });
  assert.deepEqual([chess.serve, chess.formats, chess.games, chess.periods, chess.players], ['Giao bóng', [['blitz', 'Cờ chớp']], true, true, true],
    'a sport the page does not know');
});

test('match title and other small texts', () => {
  assert.equal(live.matchTitle({ config: { sport: 'billiards', gameTo: 7 } }, WORDS.billiards), 'Đua tới 7');
  assert.equal(live.matchTitle({ config: { sport: 'pickleball', bestOf: 3 }, gameNo: 2 }, WORDS.pickleball), 'Game 2/3');
  assert.equal(live.matchTitle({ config: { sport: 'pickleball', bestOf: 1 }, gameNo: 1 }, WORDS.pickleball), '');
  // Volleyball plays sets, as its board on air says.
  assert.equal(live.matchTitle({ config: { sport: 'volleyball', bestOf: 5 }, gameNo: 1 }, WORDS.volleyball), 'Set 1/5');
  assert.equal(live.matchTitle({ config: { sport: 'badminton', bestOf: 3 }, gameNo: 3 }, WORDS.badminton), 'Game 3/3');
  assert.equal(live.matchTitle({ config: { sport: 'football' }, period: 3 }, WORDS.football), 'Hiệp phụ 1');
  assert.equal(live.matchTitle({ config: { sport: 'football' }, period: 0 }, WORDS.football), 'Chưa bắt đầu');
  // Before the sport list has arrived the page still says something sensible.
  assert.equal(live.matchTitle({ config: { sport: 'football' }, period: 3 }, undefined), 'Hiệp 3');
  assert.equal(live.matchTitle({ config: { sport: 'volleyball', bestOf: 5 }, gameNo: 1 }, {}), 'Game 1/5');
  assert.equal(live.shotStep({ shotSec: 0 }), 30);
  assert.equal(live.shotStep({ shotSec: -1 }), 30);
  assert.equal(live.shotStep({ shotSec: 45 }), 45);
  assert.deepEqual(live.splitPlayers('An / Bình /'), ['An', 'Bình']);
  assert.deepEqual(live.splitPlayers(''), []);
  assert.equal(live.usualPeriodMin('7'), 25);
  assert.equal(live.usualPeriodMin('futsal'), 20);
  assert.equal(live.usualPeriodMin('x'), 45);
  assert.equal(live.scoringName('sideout'), 'Side-out (truyền thống)');
  assert.equal(live.scoringName('other'), 'other');
});

test('picture slots per configuration', () => {
  const cases = [
    [{ sport: 'pickleball', format: 'doubles' }, 2],
    [{ sport: 'volleyball', format: 'indoor' }, 0],
    [{ sport: 'volleyball', format: 'beach' }, 2],
    [{ sport: 'billiards', format: 'singles' }, 1],
    [{ sport: 'billiards', format: 'team' }, 1],
    [{ sport: 'football', format: '11' }, 0],
  ];
  for (const [cfg, n] of cases) assert.equal(live.slotsFor(cfg), n, JSON.stringify(cfg));
});

test('shoot-out turn and end question', () => {
  assert.equal(live.nextKicker({ first: 0, kicks: [[true, false, true], [true, true]] }), 1);
  assert.equal(live.nextKicker({ first: 1, kicks: [null, null] }), 1);
  assert.equal(live.nextKicker({ first: 1, kicks: [[], [true]] }), 0);
  assert.equal(live.kickGoals({ kicks: [[true, false, true], null] }, 0), 2);
  const lvl = live.endQuestion({ config: { periods: 4 }, period: 2, score: [1, 1] });
  assert.ok(lvl.text.includes('sang hiệp phụ hoặc '), lvl.text);
  assert.equal(lvl.ok, 'Kết thúc, hoà');
  assert.equal(lvl.text, 'Hai đội đang hoà 1 - 1. Kết thúc trận với tỷ số hoà? Trận loại trực tiếp cần đội thắng: sang hiệp phụ hoặc bấm "Đá luân lưu".');
  assert.ok(!live.endQuestion({ config: { periods: 2 }, period: 2, score: [1, 1] }).text.includes('hiệp phụ'));
  assert.deepEqual(live.endQuestion({ config: { periods: 2 }, period: 2, score: [2, 1] }), { text: 'Kết thúc trận đấu?', ok: 'Kết thúc trận' });
  assert.equal(live.endQuestion({ config: { periods: 2 }, period: 2, score: [1, 1], shootout: { first: 0 } }).ok, 'Kết thúc trận');
});

test('event lines', () => {
  const teams = [{ name: 'Hà Nội' }, { name: 'Sài Gòn' }];
  const cases = [
    [{ type: 'goal', team: 0, minute: 13, player: 'Quang Hải', number: 19, kind: 'penalty' }, "⚽ 13' Hà Nội — #19 Quang Hải (phạt đền)"],
    [{ type: 'goal', team: 1, minute: 45, extra: 2, kind: 'own' }, "⚽ 45+2' Sài Gòn (phản lưới)"],
    [{ type: 'card', team: 0, minute: 50, kind: 'red', player: 'A', number: 7, reason: 'second_yellow' }, "🟥 50' Hà Nội — #7 A (thẻ vàng thứ hai)"],
    [{ type: 'card', team: 1, minute: 0, kind: 'yellow', player: 'B' }, '🟨 Sài Gòn — B'],
    [{ type: 'sub', team: 0, minute: 60, player: 'C', number: 12, out: 'D', outNumber: 9 }, "⇅ 60' Hà Nội — vào #12 C, ra #9 D"],
    [{ type: 'shootout', team: 1 }, '🥅 Bắt đầu đá luân lưu — Sài Gòn đá trước'],
    [{ type: 'kick', team: 0, kind: 'goal' }, '● Luân lưu — Hà Nội vào'],
    [{ type: 'kick', team: 1, kind: 'miss' }, '○ Luân lưu — Sài Gòn trượt'],
    [{ type: 'period', period: 2 }, '⏱ Hiệp 2', WORDS.football],
    [{ type: 'timeout', team: 1 }, '⏸ Timeout — Sài Gòn'],
    [{ type: 'frame', team: 0, period: 3 }, '🎱 Frame 3 — Hà Nội', WORDS.billiards],
    [{ type: 'mystery', team: 0 }, 'mystery'],
  ];
  for (const [ev, want, words] of cases) assert.equal(live.eventText(ev, teams, words || WORDS.football), want, ev.type);
});

test('setup values and the configuration sent', () => {
  assert.equal(live.formValues({ shotSec: -1 }).shotSec, -1);
  assert.equal(live.formValues({ shotSec: 0 }).shotSec, 30);
  assert.deepEqual(live.formValues({ sport: 'football' }), {
    sport: 'football', format: '', scoring: '', gameTo: 0, winBy: 2, bestOf: 1, periodMin: 45, periods: 2, extraMin: 15, shotSec: 30,
  });
  const form = { sport: 'volleyball', format: 'indoor', scoring: '', gameTo: '25', winBy: '2', bestOf: '5', periodMin: '45', periods: '2', extraMin: '', shotSec: '30' };
  const vb = { defaults: { cap: 0, decidingTo: 15 } };
  const cfg = live.buildConfig(form, { sport: 'pickleball', cap: 13 }, vb);
  assert.deepEqual(cfg, { sport: 'volleyball', format: 'indoor', gameTo: 25, winBy: 2, bestOf: 5, periodMin: 45, periods: 2, extraMin: 0, shotSec: 30, cap: 0, decidingTo: 15 });
  assert.equal(live.buildConfig(form, { sport: 'volleyball', cap: 27 }, vb).cap, 27, 'same sport keeps the live cap');
  assert.ok(!('timeouts' in cfg));
});

test('a look saved without its pictures\' data URLs, the console\'s own look untouched', () => {
  const view = {
    skin: 'navy-gold', logo: 'a.png', logoData: 'data:image/png;base64,AAAA', version: 4,
    ticker: { enabled: true, items: [{ text: 'Chào', logo: 'b.png', data: 'data:image/png;base64,BBBB' }, { text: 'Hai' }] },
  };
  const copy = App.logic.lookCopy(view);
  assert.deepEqual(copy, {
    skin: 'navy-gold', logo: 'a.png', version: 4,
    ticker: { enabled: true, items: [{ text: 'Chào', logo: 'b.png' }, { text: 'Hai' }] },
  });
  assert.equal(view.logoData, 'data:image/png;base64,AAAA');
  assert.equal(view.ticker.items[0].data, 'data:image/png;base64,BBBB');
  assert.deepEqual(App.logic.lookCopy(null), {});
});

test('a state takes the place of the one held unless it is behind it', () => {
  const cases = [
    { name: 'a late reply of an older look', k: 'theme', held: { version: 8 }, next: { version: 7 }, want: false },
    { name: 'the same look again', k: 'theme', held: { version: 8 }, next: { version: 8 }, want: true },
    { name: 'a newer look', k: 'theme', held: { version: 8 }, next: { version: 9 }, want: true },
    { name: 'nothing held yet', k: 'theme', held: undefined, next: { version: 1 }, want: true },
    { name: 'an older replay snapshot', k: 'replay', held: { version: 3, serverNow: 1 }, next: { version: 2, serverNow: 9 }, want: false },
    { name: 'the graphics go by the server time', k: 'graphics', held: { now: 10, generation: 1 }, next: { now: 9, generation: 2 }, want: false },
    { name: 'later graphics', k: 'graphics', held: { now: 9 }, next: { now: 10 }, want: true },
    { name: 'graphics at the same millisecond', k: 'graphics', held: { now: 10 }, next: { now: 10 }, want: true },
    { name: 'the first graphics', k: 'graphics', held: null, next: { now: 1 }, want: true },
    { name: 'a graphics version means nothing', k: 'graphics', held: { now: 10, version: 5 }, next: { now: 11, version: 1 }, want: true },
    { name: 'no match yet is a state too', k: 'live', held: { version: 4 }, next: null, want: true },
    { name: 'a topic without an order', k: 'obs', held: { state: 'connected', updatedAt: 9 }, next: { state: 'no_obs', updatedAt: 1 }, want: true },
    { name: 'a version that is not a count', k: 'about', held: { version: '2.1' }, next: { version: '2.0' }, want: true },
  ];
  for (const c of cases) assert.equal(L.newerState(c.k, c.held, c.next), c.want, c.name);
});

// A browser drops the rule after each leftover line of a merge without a word,
// so a page looks half-styled and no other test need notice.
test('page files carry no lines left by a merge', () => {
  const fs = require('node:fs');
  const left = [];
  for (const name of fs.readdirSync(web)) {
    if (!/\.(css|js|html)$/.test(name)) continue;
    fs.readFileSync(path.join(web, name), 'utf8').split('\n').forEach((line, i) => {
      if (/^(<{7}|={7}|>{7})( |$)/.test(line)) left.push(name + ':' + (i + 1));
    });
  }
  assert.deepEqual(left, []);
});
