// The scoreboard overlay's and the team bar's rules under node: texts,
// clocks, placement, fits, defaults and timings, and a scan of the pages'
// styles for what OBS's older built-in browser needs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const TB = require(path.join(__dirname, '..', '..', 'web', 'teambar.js'));
const R = require(path.join(__dirname, '..', '..', 'web', 'overlay.js'));
const F = require('./overlay-fixtures');

const WEB = path.join(__dirname, '..', '..', 'web');

test('the team bar middle: VS before the first point, then points, games or the only game', () => {
  const cases = [
    ['pickleball before the first point', F.state('pickleball'), { text: 'VS', score: false }],
    ['pickleball after the first point', F.state('pickleball', { score: [1, 0] }), { text: '1 – 0', score: true }],
    ['badminton won 2-1 in games', F.state('badminton', { winner: 0, wins: [2, 1], score: [0, 0],
      games: [{ score: [21, 15], winner: 0 }, { score: [18, 21], winner: 1 }, { score: [21, 19], winner: 0 }] }), { text: '2 – 1', score: true }],
    ['a one-game match won 11 to 7', F.state('pickleball', { winner: 0, wins: [1, 0], score: [0, 0],
      games: [{ score: [11, 7], winner: 0 }] }), { text: '11 – 7', score: true }],
    ['football before kick-off', F.state('football'), { text: '0 – 0', score: true }],
    ['games won count as started', F.state('volleyball', { wins: [1, 0] }), { text: '0 – 0', score: true }],
  ];
  for (const [name, st, want] of cases) assert.deepEqual(TB.middle(st, F.info(st.config.sport)), want, name);
});

test('football periods: period 0 or missing is the first half, any decided match is over', () => {
  const cases = [
    [{ period: 0, winner: -1 }, 'HIỆP 1'], [{ winner: -1 }, 'HIỆP 1'], [{ period: 2, winner: -1 }, 'HIỆP 2'],
    [{ period: 3, winner: -1 }, 'HIỆP PHỤ 1'], [{ period: 4, winner: -1 }, 'HIỆP PHỤ 2'], [{ period: 7, winner: -1 }, ''],
    [{ period: 2, winner: 2 }, 'KẾT THÚC'], [{ period: 2, winner: 1 }, 'KẾT THÚC'],
  ];
  const fb = F.info('football');
  for (const [st, want] of cases) assert.equal(TB.periodText(st, fb), want, JSON.stringify(st));
  // The board and the team bar share the one rule.
  assert.equal(R.footballPeriod({ period: 0, winner: -1, clocks: [] }, 0, fb), 'HIỆP 1');
  const top = TB.topText(F.state('football', { period: 0 }), F.look({ title: 'Giải' }), fb);
  assert.equal(top, 'HIỆP 1');
});

// The sports' names above the bar come from their Info in capitals; these
// are the texts the bar printed when it kept its own list.
test('the team bar\'s top: the look\'s title or the sport\'s name', () => {
  const names = { pickleball: 'PICKLEBALL', badminton: 'CẦU LÔNG', volleyball: 'BÓNG CHUYỀN', billiards: 'BI-DA' };
  for (const [sport, name] of Object.entries(names)) {
    assert.equal(TB.topText(F.state(sport), F.look(), F.info(sport)), name, sport);
    assert.equal(TB.topText(F.state(sport), F.look({ title: 'Giải' }), F.info(sport)), 'Giải', sport);
  }
  assert.equal(TB.topText(F.state('chess'), F.look(), null), '', 'a sport without Info');
});

test('team bar pictures: slots by format, silhouettes for missing files, none without any', () => {
  assert.equal(TB.slots({ sport: 'pickleball', format: 'singles' }), 1);
  assert.equal(TB.slots({ sport: 'volleyball', format: 'beach' }), 2);
  assert.equal(TB.slots({ sport: 'billiards', format: '' }), 1);
  assert.equal(TB.slots({ sport: 'football', format: '' }), 0);
  const doubles = F.state('pickleball', { teams: [F.team('A'), F.team('B', { avatars: ['', 'b2.png'] })] });
  assert.deepEqual(TB.pictures(doubles, F.look()), [['', ''], ['', '/assets/avatar/b2.png']]);
  assert.equal(TB.pictures(F.state('pickleball'), F.look()), null, 'no picture at all');
  assert.equal(TB.pictures(doubles, F.look({ hideAvatars: true })), null);
});

test('team bar place and name fit', () => {
  const ticker = (extra) => F.look({ ticker: Object.assign({ enabled: true, items: ['x'], size: 100, offset: 0 }, extra) });
  assert.equal(TB.barBottom(ticker({})), 5);
  assert.equal(TB.barBottom(ticker({ position: 'top' })), 2.4);
  assert.equal(TB.barBottom(ticker({ size: 200, offset: 1 })), 8.6);
  assert.equal(TB.barBottom(ticker({ items: [] })), 2.4);
  assert.equal(TB.barBottom(null), 2.4);
  // Whole tenths from 2.3vw down to the 1.1vw floor.
  const tried = [];
  assert.equal(TB.fitTenths((s) => { tried.push(s); return false; }), 11);
  assert.deepEqual(tried, [23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12]);
  assert.equal(TB.fitTenths((s) => s <= 18), 18);
  assert.equal(TB.fitTenths(() => true), 23);
});

test('a picture name in CSS cannot end the url() early', () => {
  assert.equal(TB.cssURL('/assets/avatar/a.png'), 'url("/assets/avatar/a.png")');
  assert.equal(TB.cssURL('/x/a") ; background:red; ("'), 'url("/x/a\\") ; background:red; (\\"")');
  assert.equal(TB.cssURL('/x/a\\b\nc'), 'url("/x/a\\\\b\\a c")');
});

test('board placement: margins from the page width, anchors, scale from the top-left corner', () => {
  const W = 1920, H = 1080;
  assert.deepEqual(R.placeBoard(null, W, H, 1000, 200), { x: 57.6, y: 76.8, k: 1 }, 'before any look');
  assert.deepEqual(R.placeBoard(F.look(), W, H, 1000, 200), { x: 57.6, y: 76.8, k: 1 });
  assert.deepEqual(R.placeBoard({}, W, H, 1000, 200), { x: 57.6, y: 76.8, k: 1 }, 'a look without the fields');
  const br = F.look({ anchor: 'bottom-right', scale: 150, marginX: 2, marginY: 2 });
  for (const bw of [600, 800]) {
    const p = R.placeBoard(br, W, H, bw, 120);
    assert.ok(Math.abs(p.x + bw * 1.5 - (W - 38.4)) < 0.11, 'right edge kept at ' + bw);
    assert.ok(Math.abs(p.y + 120 * 1.5 - (H - 38.4)) < 0.11);
  }
  assert.deepEqual(R.placeBoard(F.look({ anchor: 'top-center' }), W, H, 1000, 200), { x: 460, y: 76.8, k: 1 });
  assert.deepEqual(R.placeBoard(F.look({ anchor: 'sideways' }), W, H, 1000, 200), { x: 57.6, y: 76.8, k: 1 }, 'unknown anchor');
  assert.deepEqual(R.slideFrom(null), { x: 0, y: 2 });
  assert.deepEqual(R.slideFrom(F.look({ anchor: 'top-right' })), { x: 3, y: -2 });
  assert.deepEqual(R.slideFrom(F.look({ anchor: 'bottom-center' })), { x: 0, y: 2 });
});

test('size factors: 0 or missing is the default, text grows by the power 0.7', () => {
  assert.deepEqual(R.factors(null), { w: 1, h: 1, t: 1, tickerSize: 1, tickerOffset: 0, dim: 0.7 });
  assert.deepEqual(R.factors({ boardW: 0, boardH: 0, timeoutOpacity: 0, ticker: { size: 0 } }),
    { w: 1, h: 1, t: 1, tickerSize: 1, tickerOffset: 0, dim: 0.7 });
  const f = R.factors({ boardW: 120, boardH: 150, timeoutOpacity: 40, ticker: { size: 80, offset: 2 } });
  assert.deepEqual(f, { w: 1.2, h: 1.5, t: 1.328, tickerSize: 0.8, tickerOffset: 2, dim: 0.4 });
});

test('the clock of the other boards: shot, timeout, then the serve clock for 3 s after zero', () => {
  const now = 1_000_000;
  const shot = (extra) => Object.assign({ id: 'shot', mode: 'down', baseMs: 30000, running: false, startedAt: 0, limitMs: 30000 }, extra);
  const serve = { id: 'serve', mode: 'down', baseMs: 10000, running: true, startedAt: now - 4000, limitMs: 10000 };
  const on = F.look({ serveClock: true });
  const pick = (clocks, look, t) => R.pickClock({ clocks }, look, t === undefined ? now : t);
  assert.equal(pick([shot()], on), null, 'a reset, stopped shot clock is not shown');
  assert.equal(pick([shot({ baseMs: 12400 })], on).text, '13', 'seconds left rounded up');
  assert.equal(pick([shot({ running: true, startedAt: now - 1000 })], on).text, '29');
  assert.equal(pick([{ id: 'timeout', mode: 'down', baseMs: 60000, running: true, startedAt: now - 5500 }], on).text, '00:54', 'whole seconds, floored');
  assert.equal(pick([serve], on).text, 'GIAO BÓNG 6');
  assert.equal(pick([serve], F.look()), null, 'serve clock off in the look');
  const low = pick([serve], on, now + 4000);
  assert.ok(low.low && !low.zero, 'the last 3 s');
  const zero = pick([serve], on, now + 8500);
  assert.equal(zero.text, 'GIAO BÓNG 0');
  assert.ok(zero.zero);
  assert.equal(pick([serve], on, now + 9001), null, 'gone 3 s after zero although it runs');
  const up = { id: 'timeout', mode: 'up', baseMs: 0, running: true, startedAt: now - 65000, limitMs: 60000 };
  assert.equal(pick([up], on).text, '01:00 +00:05');
  assert.equal(pick([], on), null);
  assert.equal(R.pickClock({}, on, now), null, 'a snapshot without clocks');
});

test('the football clock: added time past the limit, HẾT at the stopped end of a half', () => {
  const now = 5_000_000;
  const s = F.state('football', { period: 1, added: 3, clocks: [F.matchClock(47 * 60000 + 10000, 45 * 60000, true, now)] });
  assert.deepEqual(R.footballClock(s, now), { main: '45:00', excess: '+02:10', running: true });
  assert.equal(R.addedChip(s), '+3');
  assert.equal(R.logosTab(s, now), "+02:10  (+3')");
  const fb = F.info('football');
  assert.equal(R.footballPeriod(s, now, fb), 'HIỆP 1');
  const before = F.state('football', { period: 1, added: 3, clocks: [F.matchClock(44 * 60000, 45 * 60000, true, now)] });
  assert.equal(R.logosTab(before, now), "+3'");
  const end = F.state('football', { period: 1, clocks: [F.matchClock(45 * 60000, 45 * 60000, false, now)] });
  assert.equal(R.footballPeriod(end, now, fb), 'HẾT HIỆP 1');
  const done = F.state('football', { period: 2, winner: 2, added: 4, clocks: [F.matchClock(95 * 60000, 90 * 60000, false, now)] });
  assert.equal(R.footballPeriod(done, now, fb), 'KẾT THÚC');
  assert.equal(R.addedChip(done), '', 'no added chip once decided');
  assert.equal(R.footballClock(F.state('football'), now), null, 'no match clock');
});

test('stacked and pickleball texts', () => {
  const vb = (extra) => F.state('volleyball', Object.assign({ config: { sport: 'volleyball', format: 'indoor', bestOf: 5, gameTo: 25, decidingTo: 15, timeouts: 2 } }, extra));
  const [vbi, bi, bdi, pbi] = ['volleyball', 'billiards', 'badminton', 'pickleball'].map(F.info);
  assert.equal(R.stackedRule(vb({ gameNo: 4 }), vbi), 'CHẠM 25');
  assert.equal(R.stackedRule(vb({ gameNo: 5 }), vbi), 'CHẠM 15', 'the deciding set');
  assert.equal(R.stackedRule(vb({ gameNo: 5, winner: 1 }), vbi), 'CHẠM 25', 'decided');
  assert.equal(R.stackedRule(F.state('billiards', { config: { sport: 'billiards', gameTo: 9 } }), bi), 'ĐUA TỚI 9');
  assert.equal(R.stackedStatus(vb({ gameNo: 2 }), vbi), 'SET 2 / 5');
  assert.equal(R.stackedStatus(F.state('badminton', { config: { sport: 'badminton', bestOf: 1 } }), bdi), 'GAME 1');
  assert.equal(R.stackedStatus(F.state('billiards', { config: { sport: 'billiards', gameTo: 9 } }), bi), '', 'a race of frames');
  assert.equal(R.stackedStatus(vb({ winner: 0 }), vbi), 'KẾT THÚC TRẬN');
  const cricket = F.state('cricket', { config: { sport: 'cricket', bestOf: 3, gameTo: 11 } });
  assert.deepEqual([R.stackedRule(cricket, null), R.stackedStatus(cricket, null)], ['CHẠM 11', 'GAME 1 / 3'], 'a sport without Info');
  assert.equal(R.sportTag({ sportName: 'Cờ vua', state: F.state('chess') }, null), 'CỜ VUA', 'an unknown sport');
  assert.equal(R.sportTag({ sportName: 'Cầu lông', state: F.state('badminton') }, bdi), 'CẦU LÔNG');
  assert.equal(R.formatWord(F.SPORTS, 'beach'), 'BÃI BIỂN');
  const pb = (extra) => F.state('pickleball', Object.assign({ config: { sport: 'pickleball', format: 'doubles', bestOf: 1 } }, extra));
  assert.equal(R.pickleGameText(pb({ label: 'Chung kết' }), pbi), 'Chung kết', 'bestOf 1 with a label');
  assert.equal(R.pickleGameText(pb({}), pbi), 'GAME 1');
  assert.equal(R.pickleGameText(pb({ label: 'Chung kết', winner: 1 }), pbi), 'Chung kết · KẾT THÚC');
  assert.deepEqual(R.pickleTitle(F.look({ title: 'Giải\nMùa hè' }), pb({}), pbi, F.SPORTS), { title: 'Giải\nMùa hè', sub: 'PICKLEBALL • ĐÔI' });
  assert.deepEqual(R.pickleTitle(F.look(), pb({}), pbi, F.SPORTS), { title: 'PICKLEBALL', sub: 'ĐÔI' });
  assert.equal(R.streakText(pb({ streak: { team: 0, points: 2 } }), F.look(), 0), '');
  assert.equal(R.streakText(pb({ streak: { team: 0, points: 3 } }), F.look(), 0), '3 ĐIỂM LIÊN TIẾP');
  assert.equal(R.streakText(pb({ streak: { team: 0, points: 3 } }), F.look(), 1), '');
  assert.equal(R.streakText(pb({ streak: { team: 0, points: 5 }, winner: 0 }), F.look(), 0), '', 'decided');
  assert.equal(R.streakText(pb({ streak: { team: 0, points: 5 } }), F.look({ hideStreak: true }), 0), '');
  assert.equal(R.calloutText('3-2–1'), '3 - 2 - 1');
  assert.equal(R.skinOf(F.look({ skin: 'custom' })), 'navy-gold', 'custom without a picture');
  assert.equal(R.skinOf(F.look({ skin: 'custom', skinImage: 'a.png' })), 'custom');
  assert.equal(R.skinOf({}), 'navy-gold');
});

test('football texts: name sizes by code points, ink on team colours, minute labels', () => {
  assert.equal(R.labelSize('A'.repeat(18)), 1.05);
  assert.equal(R.labelSize('A'.repeat(14)), 1.25);
  assert.equal(R.labelSize('A'.repeat(13)), 0);
  assert.equal(R.labelSize('Đ'.repeat(17)), 1.25, 'code points, not bytes');
  assert.equal(R.labelSize('😀'.repeat(14)), 1.25, 'one emoji is one');
  assert.equal(R.teamLabel({ name: 'Hà Nội FC', short: 'HN' }, F.look({ shortNames: true })), 'HN');
  assert.equal(R.teamLabel({ name: 'Hà Nội FC', short: '' }, F.look({ shortNames: true })), 'Hà Nội FC');
  assert.equal(R.inkOn('#ffffff'), '#111');
  assert.equal(R.inkOn('#0e5db8'), '#fff');
  for (const bad of ['', 'red', '#fff', null, '#12345g']) assert.equal(R.inkOn(bad), '#111', String(bad));
  assert.equal(R.minuteLabel({ minute: 45, extra: 2 }), "45+2'");
  assert.equal(R.minuteLabel({ minute: 12 }), "12'");
  assert.equal(R.goalSuffix('penalty'), ' (pen)');
  assert.equal(R.goalSuffix('own'), ' (OG)');
  assert.equal(R.shortSurname('Nguyễn Văn Anh'), 'Văn Anh');
  assert.equal(R.shortSurname('Pelé'), 'Pelé');
  assert.deepEqual(R.shootoutView({ kicks: [[true, false, true, true, true, false, true], [true, true, false, true, true, true]] }),
    { n: 7, kicks: [[true, false, true, true, true, false, true], [true, true, false, true, true, true]], goals: [5, 5] });
  assert.equal(R.shootoutView({ kicks: [[], [true]] }).n, 5);
});

test('effects: keys, the 2500 ms age rule, timings at k = 1 and k = 2', () => {
  assert.equal(R.startDecision({ done: 'a' }, 'a', 0), 'skip');
  assert.equal(R.startDecision({ playing: 'a' }, 'a', 99999), 'update');
  assert.equal(R.startDecision({}, 'b', 2501), 'old');
  assert.equal(R.startDecision({}, 'b', 2500), 'play');
  assert.equal(R.holdK(F.look()), 1, 'goalHold missing');
  assert.equal(R.holdK(F.look({ goalHold: 0 })), 1, 'goalHold 0');
  assert.equal(R.holdK(F.look({ goalHold: 14 })), 2);
  assert.deepEqual(R.stingTimes(1), { exit: 4500, total: 5220 });
  assert.deepEqual(R.stingTimes(2), { exit: 9000, total: 9720 });
  assert.deepEqual(R.lookTimes('ucl', 2), { exit: 7200, total: 8600 });
  assert.deepEqual(R.lookTimes('card:bar', 1, 'red2'), { exit: 4400, total: 5100 });
  assert.equal(R.goalFamily(''), 'sting');
  assert.equal(R.goalFamily('simple'), 'sting');
  assert.equal(R.goalFamily('flash'), 'flash');
  assert.equal(R.goalFamily('net'), 'takeover');
  assert.equal(R.goalFamily('none'), 'none');
  assert.equal(R.takeoverStyle('netlogo', 'own'), 'team');
  assert.equal(R.takeoverStyle('ucl', 'own'), 'ucl');
  assert.equal(R.cardKind({ kind: 'red', reason: 'second_yellow' }), 'red2');
  assert.equal(R.cardHeadline('red2'), 'THẺ VÀNG THỨ HAI');
  assert.equal(R.cardPlayer({ number: 7, player: 'An' }, { name: 'SG' }, true), '#7 An');
  assert.equal(R.cardPlayer({ number: 7, player: '' }, { name: 'SG' }, true), 'SG');
});

test('strips: defaults, the first look primes, a renamed scorer is a new strip, an undone goal none', () => {
  assert.equal(R.scorerDelay(F.look()), 3);
  assert.equal(R.scorerDelay(F.look({ scorerDelay: 0 })), 0, '0 shows at once');
  assert.equal(R.scorerDelay(F.look({ scorerDelay: 5 })), 5);
  assert.deepEqual(R.stripSpec('scorer', F.look({ scorerHold: 0 })), { style: 'bar', pos: 'br', hold: 7 });
  assert.deepEqual(R.stripSpec('sub', F.look({ subStyle: 'hex', subPos: 'tl', subHold: 4 })), { style: 'hex', pos: 'tl', hold: 4 });
  assert.deepEqual(R.stripSpec('sub', F.look(), { style: 'plain', pos: 'bc', hold: 2 }), { style: 'plain', pos: 'bc', hold: 2 });
  const seen = new Set();
  const g = { type: 'goal', team: 0, player: 'An', minute: 3, at: 100 };
  const sub = { type: 'sub', team: 1, player: 'B', out: 'C', minute: 50, at: 200 };
  assert.deepEqual(R.watchStrips({ events: [g] }, seen, false), [], 'entries there at the start are never replayed');
  assert.deepEqual(R.watchStrips({ events: [g, sub] }, seen, true), [{ kind: 'sub', ev: sub }]);
  const renamed = Object.assign({}, g, { player: 'Bình' });
  assert.deepEqual(R.watchStrips({ events: [renamed, sub] }, seen, true), [{ kind: 'scorer', ev: renamed }]);
  assert.deepEqual(R.watchStrips({ events: [renamed, sub] }, seen, true), [], 'nothing twice');
  assert.deepEqual(R.watchStrips({}, seen, true), [], 'a snapshot without events');
  // At the end of the delay the goal is looked up again by its moment.
  assert.equal(R.goalStill({ events: [renamed] }, 100, 'Bình'), renamed);
  assert.equal(R.goalStill({ events: [renamed] }, 100, 'An'), null, 'renamed meanwhile');
  assert.equal(R.goalStill({ events: [] }, 100, 'Bình'), null, 'undone meanwhile');
  assert.equal(R.goalStill(null, 100, 'Bình'), null);
  const st = F.state('football', { teams: [F.team('A', { squad: [{ number: 9, name: 'An', photo: 'an.jpg' }] }), F.team('B')] });
  assert.equal(R.scorerPhoto(st, { team: 0, number: 9 }), 'an.jpg');
  assert.equal(R.scorerPhoto(st, { team: 1, number: 9, kind: 'own' }), 'an.jpg', 'an own goal: the other squad');
  assert.equal(R.scorerPhoto(st, { team: 0, number: 0 }), '');
});

test('the team bar is kept away by a summary panel already on air when the match was decided', () => {
  const mem = {};
  const pb = (winner) => F.snap('pickleball', { winner });
  const pbi = F.info('pickleball');
  const sum = (gen) => F.graphics({ visible: true, kind: 'summary', generation: gen });
  assert.equal(R.barWanted(pb(-1), F.look(), sum(1), mem, pbi), true, 'summary of an undecided match');
  assert.equal(R.barWanted(pb(0), F.look(), sum(1), mem, pbi), false, 'decided while on air');
  assert.equal(R.barWanted(pb(-1), F.look({ teamBar: true }), sum(1), mem, pbi), false, 'the next match, same panel');
  assert.equal(R.barWanted(pb(-1), F.look({ teamBar: true }), F.graphics(), mem, pbi), true, 'panel taken off');
  assert.equal(R.barWanted(pb(-1), F.look(), sum(2), mem, pbi), true, 'a new panel');
  assert.equal(R.barWanted(F.snap('football', {}), F.look(), sum(3), {}, F.info('football')), false, 'football has its own summary');
  assert.equal(R.barWanted(null, F.look({ teamBar: true }), null, {}, null), false, 'no snapshot');
  assert.equal(R.panelCover(sum(4), F.state('pickleball'), pbi), null, 'no rally summary before the match is decided');
  assert.equal(R.panelCover(sum(4), F.state('football'), F.info('football')), 'full');
});

test('the floating logo effect timing and the scrolling text', () => {
  assert.deepEqual(R.effectTiming('glint', 1), { delay: 700, cycle: 2000, pass: 1200 });
  assert.deepEqual(R.effectTiming('float', 1), { delay: 700, cycle: 2000, pass: 1600 });
  assert.deepEqual(R.effectTiming('spin3d', 1.5), { delay: 700, cycle: 2000, pass: 1500 });
  assert.deepEqual(R.effectTiming('pulse', 0), { delay: 700, cycle: 8000, pass: 900 }, 'every 0 is 8 s');
  assert.equal(R.effectTiming('none', 3), null);
  assert.equal(R.effectTiming('', 3), null);
  let x = 1280;
  for (let i = 0; i < 20; i++) x = R.tickerStep(x, 5000, 120, 1280, 50);
  assert.equal(Math.round((1280 - x) * 1000) / 1000, 80, '120 on a 1280 page is 80 px/s');
  assert.equal(R.tickerStep(100, 5000, 0, 1920, 100), 88, 'speed 0 is 120');
  assert.equal(R.tickerStep(100, 5000, 120, 1920, 1000), 88, 'a stalled frame moves at most 100 ms');
  assert.equal(R.tickerStep(100, 5000, 120, 1920, 0), 100, 'the first frame does not move');
  assert.equal(R.tickerStep(-990, 1000, 120, 1920, 100), -2, 'wraps by one pass');
  assert.equal(R.tickerCopies(1920, 300), 13);
  assert.equal(R.tickerCopies(1920, 5000), 2);
  const a = F.look({ ticker: { enabled: true, items: ['x', { text: 'y', logo: 'l.png' }], size: 100, speed: 60, position: 'top' } });
  const b = F.look({ ticker: { enabled: true, items: ['x', { text: 'y', logo: 'l.png' }], size: 100, speed: 200, position: 'bottom', transparent: true } });
  assert.equal(R.tickerKey(a), R.tickerKey(b), 'speed, position and transparency do not restart the line');
  const c = F.look({ ticker: { enabled: true, items: ['x', { text: 'z', logo: 'l.png' }], size: 100 } });
  assert.notEqual(R.tickerKey(a), R.tickerKey(c));
  assert.deepEqual(R.tickerItems(F.look({ ticker: { enabled: false, items: ['x'] } })), []);
});

test('previews use their own placeholder events on the match on the board', () => {
  const st = F.state('football', { teams: [F.team('A', { squad: [{ number: 4, name: 'Dự bị', starter: false }, { number: 9, name: 'An', starter: true }] }), F.team('B')] });
  assert.deepEqual(R.previewGoal(st, 0, 77), { type: 'goal', team: 0, player: 'An', number: 9, minute: 12, at: 77 });
  assert.equal(R.previewGoal(st, 1, 77).player, 'Cầu thủ thử');
  const card = R.previewCard(st, 1, 'red2', 5);
  assert.deepEqual([card.kind, card.reason, card.number, card.minute], ['red', 'second_yellow', 5, 32]);
  const sub = R.previewStrip(st, 0, 'sub', 5);
  assert.deepEqual([sub.player, sub.number, sub.out, sub.outNumber, sub.minute], ['Dự bị', 4, 'An', 9, 63]);
  const scorer = R.previewStrip(st, 1, 'scorer', 5);
  assert.deepEqual([scorer.player, scorer.number, scorer.minute], ['Cầu thủ thử', 10, 27]);
});

// OBS's browser is older than Debian's Chromium: each color-mix() needs a
// plain declaration of the same property just before it, masks need the
// prefixed form too, and nested rules are not understood.
test('page styles carry fallbacks for the older built-in browser', () => {
  const files = ['overlay.html', 'graphics-overlay.html', 'teambar.css', 'skin-colors.css']
    .filter((f) => fs.existsSync(path.join(WEB, f)));
  assert.ok(files.length >= 3);
  for (const f of files) {
    let css = fs.readFileSync(path.join(WEB, f), 'utf8');
    if (f.endsWith('.html')) css = (css.match(/<style>([\s\S]*?)<\/style>/g) || []).join('\n');
    css = css.replace(/\/\*[\s\S]*?\*\//g, '');
    const rules = css.match(/[^{}]*\{[^{}]*\}/g) || [];
    // A brace inside a rule body would be nesting (keyframes aside).
    const stripped = css.replace(/@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*\s*\}/g, '');
    for (const body of stripped.match(/\{[^{}]*\{/g) || []) assert.fail(f + ': nested rule near ' + body.slice(0, 60));
    for (const rule of rules) {
      const decls = rule.slice(rule.indexOf('{') + 1, -1).split(/;(?![^(]*\))/).map((d) => d.trim()).filter(Boolean);
      decls.forEach((d, i) => {
        if (!/color-mix\(/.test(d)) return;
        const prop = d.slice(0, d.indexOf(':')).trim();
        const before = decls.slice(0, i).filter((x) => x.slice(0, x.indexOf(':')).trim() === prop && !/color-mix\(/.test(x));
        // Or the plain value stands in an earlier rule of the same selector.
        const sel = rule.slice(0, rule.indexOf('{')).trim();
        const earlier = rules.slice(0, rules.indexOf(rule)).some((r) => r.slice(0, r.indexOf('{')).trim() === sel &&
          r.split(/;(?![^(]*\))/).some((x) => x.replace(/^[^{]*\{/, '').trim().startsWith(prop + ':') && !/color-mix\(/.test(x)));
        assert.ok(before.length > 0 || earlier, f + ': ' + sel + ' has ' + prop + ' with color-mix() and no plain value before it');
      });
      const props = decls.map((d) => d.slice(0, d.indexOf(':')).trim());
      if (props.includes('mask-image')) assert.ok(props.includes('-webkit-mask-image'), f + ': mask-image without -webkit-mask-image');
      if (props.includes('backdrop-filter')) assert.ok(props.includes('-webkit-backdrop-filter'), f + ': backdrop-filter without prefix');
    }
    if (f.endsWith('.html')) assert.match(css, /html\s*,\s*body\s*\{[^}]*background:\s*transparent/, f + ': transparent page background');
  }
});

test('the ink rule: every team colour gets an ink that stands out 4.5 : 1, the usual one whenever it does', () => {
  const hex = (n) => '#' + n.toString(16).padStart(6, '0');
  for (let r = 0; r < 256; r += 17) for (let g = 0; g < 256; g += 17) for (let b = 0; b < 256; b += 17) {
    const c = hex((r << 16) | (g << 8) | b);
    const ink = R.inkOn(c);
    assert.ok(TB.contrast(ink, c) >= TB.READABLE, `${c}: ${ink} at ${TB.contrast(ink, c).toFixed(2)}`);
    const usual = 0.299 * r + 0.587 * g + 0.114 * b > 150 ? '#111' : '#fff';
    if (TB.contrast(usual, c) >= TB.READABLE) assert.equal(ink, usual, c);
  }
  const cases = [
    // [text, backgrounds, ink]
    ['#0b1230', ['#10163a'], '#fff'],                     // dark on dark turns white
    ['#ffffff', ['rgb(255, 106, 0)'], '#111'],            // white on orange turns dark
    ['#ffffff', ['#0b2a88', 'rgb(5, 15, 61)'], '#ffffff'], // already readable: kept
    ['rgb(255, 255, 255)', ['rgba(245, 212, 0, 1)', '#f7f6ee'], '#111'],
    ['#fff', [], '#fff'],                                 // nothing known below: kept
    ['#fff', ['transparent', 'none'], '#fff'],
  ];
  for (const [ink, bgs, want] of cases) assert.equal(TB.readableOver(ink, bgs), want, ink + ' over ' + bgs.join(', '));
  assert.deepEqual(TB.rgbOf('#abc'), [0xaa, 0xbb, 0xcc, 1]);
  assert.deepEqual(TB.rgbOf('rgba(1, 2, 3, 0.5)'), [1, 2, 3, 0.5]);
  assert.equal(TB.rgbOf('color-mix(in srgb, red, blue)'), null);
  assert.equal(Math.round(TB.contrast('#000', '#fff')), 21);
});
