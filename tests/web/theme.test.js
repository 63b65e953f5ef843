// Pure rules of the look and graphics tabs, loaded without a browser: the
// tiles' on-air test, the auto-hide seconds, tournament choices, the save
// copy, page and card rules, sliders, swatches, bundles and ticker rows.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const gx = require(path.join(__dirname, '..', '..', 'web', 'tab-graphics.js'));
const th = require(path.join(__dirname, '..', '..', 'web', 'tab-theme.js'));

test('a tile is on air by the toggle route rule: kind and ids, not titles', () => {
  const g = { visible: true, kind: 'lowerthird', title: 'An', tournamentId: '', matchId: '', team: 0 };
  assert.equal(gx.onAir(g, { kind: 'lowerthird', title: 'Bình' }), true, 'another title still counts as on air');
  assert.equal(gx.onAir(Object.assign({}, g, { visible: false }), { kind: 'lowerthird' }), false);
  assert.equal(gx.onAir(g, { kind: 'standby' }), false);
  const lineup = { visible: true, kind: 'lineup', team: 0 };
  assert.equal(gx.onAir(lineup, { kind: 'lineup', team: 0 }), true);
  assert.equal(gx.onAir(lineup, { kind: 'lineup', team: 1 }), false);
  const board = { visible: true, kind: 'bracket', tournamentId: 't1' };
  assert.equal(gx.onAir(board, { kind: 'bracket', tournamentId: 't1' }), true);
  assert.equal(gx.onAir(board, { kind: 'bracket', tournamentId: 't2' }), false);
  assert.equal(gx.onAir({ visible: true, kind: 'summary' }, { kind: 'summary', tournamentId: '', matchId: '' }), true, 'missing ids count as empty');
  assert.equal(gx.onAir(null, { kind: 'summary' }), false);
});

test('the status line names the panel and its title', () => {
  assert.equal(gx.statusText({ visible: true, kind: 'lowerthird', title: 'Nguyễn Văn A' }), 'ĐANG LÊN SÓNG: Lower-third · Nguyễn Văn A');
  assert.equal(gx.statusText({ visible: true, kind: 'stats', title: '' }), 'ĐANG LÊN SÓNG: stats');
  assert.equal(gx.statusText({ visible: false, kind: 'summary' }), 'Không có đồ họa trên sóng');
});

test('auto-hide goes out as whole seconds from 0 to 600', () => {
  const cases = [['900', 600], ['', 0], ['12.5', 12], ['-5', 0], ['8', 8], [' 30 ', 30], ['abc', 0], ['600', 600], ['599.99', 599], ['1e3', 600], [undefined, 0]];
  for (const [typed, want] of cases) assert.equal(gx.autoHideSec(typed), want, String(typed));
  assert.deepEqual(gx.lowerThird({ ltTitle: 'A', ltSub: 'B', ltHide: '12.5' }), { kind: 'lowerthird', title: 'A', subtitle: 'B', autoHideSec: 12 });
});

test('tournament and match choices follow the lists', () => {
  const list = [{ id: 't1' }, { id: 't2' }];
  assert.equal(gx.pickTournament(list, 't2'), 't2');
  assert.equal(gx.pickTournament(list, 'gone'), 't1');
  assert.equal(gx.pickTournament([], 't1'), '');
  const detail = {
    entrants: [{ id: 'e1', name: '<b>Sông Lam</b>' }, { id: 'e2', name: 'Hải Phòng' }],
    matches: [
      { id: 'm1', label: 'V1', a: 'e1', b: '', status: 'bye' },
      { id: 'm2', label: 'V1', a: 'e1', b: 'e2', status: 'done' },
      { id: 'm3', label: 'CK', a: 'e2', b: '', status: 'ready' },
    ],
  };
  assert.deepEqual(gx.matchChoices(detail).map((m) => m.id), ['m2', 'm3'], 'byes are left out');
  assert.equal(gx.pickMatch(detail, 'm2'), 'm2');
  assert.equal(gx.pickMatch(detail, 'gone'), 'm3', 'the first ready or live match');
  assert.equal(gx.pickMatch({ matches: [{ id: 'x', status: 'done' }] }, ''), '');
  assert.equal(gx.matchLabel(detail, detail.matches[2]), 'CK: Hải Phòng vs Chưa xác định');
  assert.equal(gx.matchLabel(detail, detail.matches[1]), 'V1: <b>Sông Lam</b> vs Hải Phòng');
});

test('possession share', () => {
  assert.equal(gx.shareA({ possession: [0, 0] }), 50);
  assert.equal(gx.shareA({}), 50);
  assert.equal(gx.shareA({ possession: [62, 38] }), 62);
  assert.equal(gx.shareText(62), '62% · 38%');
});

test('the save copy leaves out every picture built in as data', () => {
  const view = {
    anchor: 'top-left', logo: 'aaaaaaaaaaaaaaaa.png', logoData: 'data:image/png;base64,AAAA', version: 7,
    ticker: { items: [{ text: 'A', logo: 'bbbbbbbbbbbbbbbb.png', data: 'data:image/png;base64,BBBB' }, { text: 'B', logo: '' }] },
  };
  const c = th.stripped(view);
  assert.equal('logoData' in c, false);
  assert.deepEqual(c.ticker.items, [{ text: 'A', logo: 'bbbbbbbbbbbbbbbb.png' }, { text: 'B', logo: '' }]);
  assert.equal(c.logo, 'aaaaaaaaaaaaaaaa.png');
  assert.equal(view.logoData, 'data:image/png;base64,AAAA', 'the look itself is untouched');
  assert.equal(view.ticker.items[0].data, 'data:image/png;base64,BBBB');
});

test('pages and the colour card follow the sport', () => {
  const sport = (features) => (f) => f.split('|').some((x) => features.includes(x));
  const pickleball = sport(['board', 'skins', 'titles', 'winstyle', 'serve', 'timeouts', 'streak', 'serveclock', 'customskin']);
  const football = sport(['board', 'skins', 'footballskins', 'clock', 'periods', 'cards', 'scorers', 'squads', 'lineup']);
  const badminton = sport(['serve', 'timeouts']);
  assert.deepEqual(th.pagesFor(pickleball), ['board', 'logo', 'ticker', 'onair']);
  assert.deepEqual(th.pagesFor(football), ['bundle', 'board', 'effects', 'strips', 'logo', 'ticker', 'onair']);
  assert.equal(th.pageFor('effects', pickleball), 'board');
  assert.equal(th.pageFor('bundle', football), 'bundle');
  assert.equal(th.pageFor('nonsense', football), 'board');
  assert.equal(th.colourPage(pickleball), 'logo');
  assert.equal(th.colourPage(badminton), 'board');
  assert.equal(th.colourPage(football), null);
  const list = require('./look-info.json').skins;
  const skins = (has) => list.filter((s) => th.skinAllowed(s, has)).map((s) => s.id);
  assert.equal(require('../../web/common.js').skinOf({}), list[0].id, 'the pages fall back on the look\'s default');
  assert.deepEqual(skins(pickleball), ['navy-gold', 'black-blue', 'orange-navy', 'light-green', 'red-black', 'night-redgold', 'custom']);
  assert.equal(skins(football).length, 12, 'football has its designs but no own picture');
  assert.equal(th.PAGES[th.PAGES.length - 1].id, 'onair');
});

test('sliders show a value inside their bounds without writing it', () => {
  const s = th.SLIDERS;
  assert.equal(th.shownValue(25, s.scorerDelay), 15, 'set elsewhere beyond the slider');
  assert.equal(th.shownValue(undefined, s.scorerDelay), 3);
  assert.equal(th.shownValue(0, s.scorerDelay), 0);
  assert.equal(th.shownValue(0, s.scorerHold), 7);
  assert.equal(th.shownValue(30, s.subHold), 20);
  assert.equal(th.shownValue(0, s.goalHold), 7);
  assert.equal(th.shownValue(0.3, s['ticker.speed']), 20);
  assert.equal(th.shownValue(0, s.boardW), 100);
});

test('swatches set the palette and its colours', () => {
  const lime = th.applySwatch({ colors: {} }, 'lime');
  assert.equal(lime.palette, 'lime');
  assert.deepEqual(lime.colors, { accent: '#b8e62e', accentInk: '#10260a', panel: '#10231b', header: '#0a1a13', text: '#ffffff' });
  assert.deepEqual(th.applySwatch({ colors: lime.colors }, '').colors, { accent: '', accentInk: '', panel: '', header: '', text: '' });
  const own = { accent: '#123456', accentInk: '#ffffff', panel: '', header: '', text: '' };
  assert.deepEqual(th.applySwatch({ colors: Object.assign({}, own) }, 'custom').colors, own, 'custom keeps the colours');
  assert.equal(th.applySwatch({ colors: {} }, 'custom').colors.accent, '#b8e62e', 'or takes lime without an accent');
  assert.equal(th.safeColor('#ABCDEF'), '#ABCDEF');
  for (const bad of ['red', '#abc', 'url(x)', '#abcdefg', '#abcdeg']) assert.equal(th.safeColor(bad), '', bad);
});

test('bundles set their keys, and the replay look only with replay settings', () => {
  const logos = th.BUNDLES.find((b) => b.id === 'logos');
  const look = th.applyBundle({ goalLogoBg: false }, logos);
  assert.deepEqual(look, {
    goalLogoBg: true, skin: 'clean', barLayout: 'logos', goalStyle: 'teamslide', cardStyle: 'wipe', scorerStyle: 'bar',
    subStyle: 'bar', lineupStyle: 'worldcup',
  });
  assert.equal(th.applyBundle({ goalLogoBg: false }, th.BUNDLES[0]).goalLogoBg, false);
  assert.equal(th.replayBody(null, 'neon'), null);
  assert.equal(th.replayBody({}, 'neon'), null);
  assert.deepEqual(th.replayBody({ settings: { seconds: 8, look: 'classic', dir: '/x' } }, 'neon'), { seconds: 8, look: 'neon', dir: '/x' });
  assert.deepEqual(th.BUNDLES.map((b) => b.replay), ['vleague', 'worldcup', 'circle', 'navy', 'logo3d', 'neon', 'classic']);
});

test('ticker rows: one empty row for the next, never a ninth', () => {
  assert.equal(th.rowCount([]), 1);
  assert.equal(th.rowCount(new Array(7).fill({ text: 'x' })), 8);
  assert.equal(th.rowCount(new Array(8).fill({ text: 'x' })), 8);
  const items = [{ text: 'a', logo: '' }];
  assert.deepEqual(th.setRowText(items, 3, 'd'), [{ text: 'a', logo: '' }, { text: '', logo: '' }, { text: '', logo: '' }, { text: 'd', logo: '' }]);
  assert.deepEqual(items, [{ text: 'a', logo: '' }], 'the list given is not changed');
});

test('titles are cut to two lines; preview messages carry the copy and defaults', () => {
  assert.equal(th.twoLines('A\nB\nC'), 'A\nB');
  assert.equal(th.twoLines('A\r\nB\r\nC'), 'A\nB');
  assert.equal(th.twoLines('One line'), 'One line');
  assert.deepEqual(th.goalMsg('', 1), { quarroGoalTest: true, style: 'epl', team: 1 });
  assert.deepEqual(th.cardMsg({}, 'red2', 1), { quarroCardTest: true, style: 'corner', kind: 'red2', team: 1 });
  assert.deepEqual(th.stripMsg({}, 'scorer'), { quarroStripTest: true, kind: 'scorer', style: 'bar', pos: 'br', hold: 7, team: 0 });
  assert.deepEqual(th.stripMsg({ subStyle: 'hex', subPos: 'tc', subHold: 12 }, 'sub'),
    { quarroStripTest: true, kind: 'sub', style: 'hex', pos: 'tc', hold: 12, team: 0 });
});

test('the draft moves by its transitions: edits, answers, drops, the stream and pictures', () => {
  const D = th.Draft;
  const stored = { version: 9, anchor: 'top-left', title: 'Lưu', logo: 'a.png', logoData: 'data:a', leagueLogo: 'l.png' };
  const edited = { version: 8, anchor: 'bottom-right', title: 'Đang gõ', logo: 'old.png', logoData: 'data:old', leagueLogo: '' };
  const still = { sport: 'football', look: edited, seq: 3, unanswered: false, rewrite: false };
  const waiting = Object.assign({}, still, { unanswered: true });
  const shown = Object.assign({}, still, { rewrite: true });
  const right = (look) => { look.anchor = 'top-right'; };
  const cases = [
    { name: 'an edit changes a copy and waits for its answer', from: still, step: (d) => D.edit(d, right),
      want: { look: Object.assign({}, edited, { anchor: 'top-right' }), seq: 4, unanswered: true } },
    { name: 'nothing to edit before a look comes', from: D.empty(), step: (d) => D.edit(d, right), same: true },
    { name: 'an edit ends the rewrite of the field typed in', from: shown, step: (d) => D.edit(d, right),
      want: { look: Object.assign({}, edited, { anchor: 'top-right' }), seq: 4, unanswered: true, rewrite: false } },
    { name: 'the answer to the last edit is the look stored', from: waiting, step: (d) => D.saved(d, d, stored),
      want: { look: stored, unanswered: false } },
    { name: 'the answer to an edit edited again since changes nothing', from: waiting,
      step: (d) => D.saved(d, Object.assign({}, d, { seq: 2 }), stored), same: true },
    { name: 'the answer to a save of another sport changes nothing', from: waiting,
      step: (d) => D.saved(d, Object.assign({}, d, { sport: 'pickleball' }), stored), same: true },
    { name: 'a refusal shows what is stored, in the field typed in too', from: waiting, step: (d) => D.refused(d, d, stored),
      want: { look: stored, unanswered: false, rewrite: true } },
    { name: 'a refusal of an edit edited again since changes nothing', from: waiting,
      step: (d) => D.refused(d, Object.assign({}, d, { seq: 2 }), stored), same: true },
    { name: 'a reset drops the edit, so its answer will change nothing', from: waiting, step: (d) => D.reset(d, 'football', stored),
      want: { look: stored, seq: 4, unanswered: false } },
    { name: 'another sport on the board', from: shown, step: (d) => D.reset(d, 'pickleball', stored),
      want: { sport: 'pickleball', look: stored, seq: 4, rewrite: false } },
    { name: 'the first look', from: D.empty(), step: (d) => D.follow(d, stored), want: { look: stored } },
    { name: 'a look from the stream is followed while nothing waits', from: shown, step: (d) => D.follow(d, stored),
      want: { look: stored, rewrite: false } },
    { name: 'an edit waiting for its answer is kept', from: waiting, step: (d) => D.follow(d, stored), same: true },
    { name: 'a picture brings the whole look while nothing waits', from: still, step: (d) => D.picture(d, stored, 'logo', true),
      want: { look: stored } },
    { name: 'a picture while an edit waits brings its key and thumbnail alone', from: waiting,
      step: (d) => D.picture(d, stored, 'logo', true),
      want: { look: Object.assign({}, edited, { logo: 'a.png', logoData: 'data:a' }) } },
    { name: 'a picture of its own key alone', from: still, step: (d) => D.picture(d, stored, 'leagueLogo', false),
      want: { look: Object.assign({}, edited, { leagueLogo: 'l.png' }) } },
    { name: 'a removed logo takes its thumbnail along', from: still,
      step: (d) => D.picture(d, { version: 10, logo: '' }, 'logo', false),
      want: { look: { version: 8, anchor: 'bottom-right', title: 'Đang gõ', logo: '', leagueLogo: '' } } },
    { name: 'no picture before a look comes', from: D.empty(), step: (d) => D.picture(d, stored, 'leagueLogo', false), same: true },
  ];
  for (const c of cases) {
    const before = JSON.stringify(c.from);
    const got = c.step(c.from);
    assert.equal(JSON.stringify(c.from), before, c.name + ': the draft it moved from is untouched');
    if (c.same) {
      assert.equal(got, c.from, c.name);
      continue;
    }
    assert.deepEqual(got, Object.assign({}, c.from, { rewrite: false }, c.want), c.name);
    assert.notEqual(got.look, stored, c.name + ': a copy of the look stored, which an edit cannot reach');
  }
});
