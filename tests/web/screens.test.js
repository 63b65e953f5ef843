// Pure logic of the home, settings, phone, scorer, tournaments and sponsors
// screens, loaded without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const web = path.join(__dirname, '..', '..', 'web');
const home = require(path.join(web, 'tab-home.js'));
const settings = require(path.join(web, 'tab-settings.js'));
const phone = require(path.join(web, 'tab-phone.js'));
const scorer = require(path.join(web, 'scorer.js'));
const tours = require(path.join(web, 'tab-tournaments.js'));
const spons = require(path.join(web, 'tab-sponsors.js'));
const SPORTS = require('./sports.json');

const team = (name) => ({ name });

test('home: sport order, short result and OBS strip', () => {
  const list = ['badminton', 'billiards', 'curling', 'football', 'pickleball', 'volleyball'].map((id) => ({ id, name: id }));
  assert.deepEqual(home.orderSports(list).map((s) => s.id), ['pickleball', 'badminton', 'volleyball', 'football', 'billiards', 'curling']);
  assert.equal(home.describe('curling'), '');
  const base = { teams: [team('A'), team('B')], score: [0, 0], wins: [0, 0], events: [], winner: -1 };
  const cases = [
    { name: 'not started', st: base, want: '' },
    { name: 'points', st: { ...base, score: [5, 3] }, want: 'A 5 - 3 B' },
    { name: 'a game won at 0-0', st: { ...base, wins: [1, 0] }, want: 'A 0 - 0 B' },
    { name: 'an event only', st: { ...base, events: [{ type: 'timeout' }] }, want: 'A 0 - 0 B' },
    { name: 'over', st: { ...base, score: [11, 3], winner: 0 }, want: 'Trận trước đã kết thúc' },
    { name: 'drawn football', st: { ...base, winner: 2 }, want: 'Trận trước đã kết thúc' },
  ];
  for (const c of cases) assert.equal(home.summary(c.st), c.want, c.name);
  assert.equal(home.obsLamp(null), 'wait');
  assert.equal(home.obsLamp({ state: 'auth' }), 'bad');
  assert.equal(home.obsLamp({ state: 'connected', ready: true }), 'ok');
  assert.equal(home.obsText(null), 'Đang kiểm tra OBS…');
  assert.equal(home.obsText({ state: 'connecting', message: 'Đang kết nối' }), 'Đang kết nối');
});

test('settings: the OBS form body, install button and lamps', () => {
  const cases = [
    { name: 'auto sends only the mode', form: { mode: 'auto', host: 'x', port: '1', password: '' }, want: { mode: 'auto' } },
    { name: 'auto with a typed password', form: { mode: 'auto', password: 'p' }, want: { mode: 'auto', password: 'p' } },
    { name: 'manual, port read from its leading digits', form: { mode: 'manual', host: ' 10.0.0.2 ', port: '44a55', password: '' }, want: { mode: 'manual', host: '10.0.0.2', port: 44 } },
    { name: 'manual, no digits is 0', form: { mode: 'manual', host: 'h', port: 'abc', password: 'pw' }, want: { mode: 'manual', host: 'h', port: 0, password: 'pw' } },
  ];
  for (const c of cases) assert.deepEqual(settings.obsBody(c.form), c.want, c.name);
  assert.deepEqual(['missing', 'outdated', 'unavailable', 'current', 'x'].map((s) => settings.installLabel(s, false)),
    ['Cài Dock vào OBS', 'Cập nhật Dock', 'Chưa dùng được', 'Cài lại Dock', 'Cài lại Dock']);
  assert.equal(settings.installLabel('missing', true), 'Đang cài…');
  assert.deepEqual(['current', 'unavailable', 'missing'].map(settings.dockLamp), ['ok', 'bad', 'wait']);
  assert.deepEqual(['ok', 'warn', 'fail'].map(settings.checkLamp), ['ok', 'wait', 'bad']);
});

test('phone: addresses, links per address and manual sources', () => {
  const info = {
    token: 'tok',
    scorerLinks: ['http://192.168.1.5:8787/s/aa', 'http://10.0.0.7:8787/s/aa'],
    remoteLinks: ['http://192.168.1.5:8787/r/bb', 'http://10.0.0.7:8787/r/bb'],
    mobileLinks: ['http://192.168.1.5:8787/control.html?token=tok', 'http://10.0.0.7:8787/control.html?token=tok'],
  };
  const offered = phone.addresses(info);
  assert.deepEqual(offered, ['localhost', '192.168.1.5', '10.0.0.7']);
  assert.equal(phone.chooseAddr(null, offered), '192.168.1.5', 'the first network address at first');
  assert.equal(phone.chooseAddr('10.0.0.7', offered), '10.0.0.7');
  assert.equal(phone.chooseAddr('172.16.0.1', offered), '192.168.1.5', 'an address no longer offered');
  assert.equal(phone.chooseAddr(null, ['localhost']), 'localhost');
  assert.equal(phone.linkFor(info.remoteLinks, '10.0.0.7'), 'http://10.0.0.7:8787/r/bb');
  assert.equal(phone.linkFor(info.remoteLinks, 'localhost'), 'http://192.168.1.5:8787/r/bb');
  // "10.0.0.7" must not match inside "110.0.0.7".
  assert.equal(phone.linkFor(['http://110.0.0.7:1/s/x', 'http://10.0.0.7:1/s/y'], '10.0.0.7'), 'http://10.0.0.7:1/s/y');
  assert.equal(phone.linkFor([], 'x'), '');
  assert.deepEqual(phone.addresses(null), ['localhost']);
  const local = phone.manualLinks('localhost', '8787', 'tok').map((l) => l.link);
  assert.deepEqual(local, ['http://localhost:8787/overlay.html', 'http://localhost:8787/sponsor-overlay.html',
    'http://localhost:8787/graphics-overlay.html', 'http://localhost:8787/replay-overlay.html']);
  const lan = phone.manualLinks('10.0.0.7', '80', 'tok').map((l) => l.link);
  assert.deepEqual(lan, ['http://10.0.0.7:80/overlay.html', 'http://10.0.0.7:80/sponsor-overlay.html?token=tok',
    'http://10.0.0.7:80/graphics-overlay.html', 'http://10.0.0.7:80/replay-overlay.html?token=tok']);
});

test('scorer page texts', () => {
  const st = (o) => Object.assign({
    config: { sport: 'pickleball', bestOf: 3, timeouts: 2 }, teams: [team('Hà Nội'), team('Sài Gòn')], score: [4, 2],
    server: { team: 0, number: 2 }, gameNo: 2, winner: -1, period: 0, timeouts: [1, 2], callout: '4-2-2', notice: '',
    serverNumbers: true,
  }, o);
  const snap = (s) => ({ sportName: 'Pickleball', state: s });
  const [pb, bi, fbi, vb] = ['pickleball', 'billiards', 'football', 'volleyball'].map((id) => SPORTS.find((i) => i.id === id));
  assert.equal(scorer.subLine(snap(st()), pb), 'Pickleball · Game 2/3');
  assert.equal(scorer.subLine(snap(st()), null), 'Pickleball', 'before the sports have come');
  // The phone says "Game" whatever the sport calls it.
  assert.equal(scorer.subLine(snap(st({ config: { sport: 'volleyball', bestOf: 5 } })), vb), 'Pickleball · Game 2/5');
  assert.equal(scorer.subLine(snap(st({ config: { sport: 'billiards', bestOf: 3 } })), bi), 'Pickleball');
  const fb = st({ config: { sport: 'football' }, period: 1, clocks: [{ id: 'match', running: false, baseMs: 0 }], events: [] });
  assert.equal(scorer.subLine({ sportName: 'Bóng đá', state: fb }, fbi), 'Bóng đá', 'no half before kick-off');
  fb.clocks[0].running = true;
  assert.equal(scorer.subLine({ sportName: 'Bóng đá', state: fb }, fbi), 'Bóng đá · Hiệp 1');
  fb.period = 3;
  assert.equal(scorer.subLine({ sportName: 'Bóng đá', state: fb }, fbi), 'Bóng đá · Hiệp 3', 'by number');
  assert.equal(scorer.markText(st(), 0, pb), '● GIAO #2');
  assert.equal(scorer.markText(st({ serverNumbers: false }), 0, pb), '● GIAO');
  assert.equal(scorer.markText(st(), 1, pb), '');
  assert.equal(scorer.markText(st({ config: { sport: 'billiards' } }), 0, bi), '● ĐANG CHƠI');
  assert.equal(scorer.markText(st({ config: { sport: 'football' } }), 0, fbi), '');
  assert.equal(scorer.markText(st(), 0, null), '', 'before the sports have come');
  assert.equal(scorer.markText(st({ winner: 1 }), 1, pb), '★ THẮNG');
  assert.equal(scorer.markText(st({ winner: 1 }), 0, pb), '');
  assert.equal(scorer.calloutText(st()), '4-2-2');
  assert.equal(scorer.calloutText(st({ winner: 0 })), 'KẾT THÚC');
  assert.equal(scorer.noticeText(st({ winner: 0 })), 'Hà Nội THẮNG');
  assert.equal(scorer.noticeText(st({ winner: 2 })), 'HÒA');
  assert.equal(scorer.noticeText(st({ notice: 'GAME POINT' })), 'GAME POINT');
  assert.deepEqual([0, 1].map((t) => scorer.timeoutsLeft(st(), t)), [1, 0]);
  assert.equal(scorer.refusalText(401, 'unauthorized'), 'Link không còn hiệu lực. Quét lại mã QR mới.');
  assert.equal(scorer.refusalText(403, 'forbidden: the scorer link can only record points'), 'Thao tác này không được phép trên điện thoại.');
  assert.equal(scorer.refusalText(422, 'match is over\n'), 'match is over');
  assert.equal(scorer.refusalText(500, ''), 'Lỗi 500');
});

test('tournaments: labels, champion, rounds, entrants and results', () => {
  const t = {
    format: 'knockout',
    entrants: [{ id: 'e1', name: 'Một', players: [] }, { id: 'e2', name: 'Hai', players: [] }],
    matches: [
      { id: 'm1', round: 1, label: 'Bán kết' }, { id: 'm3', round: 2, label: 'Tranh hạng ba' },
      { id: 'm2', round: 2, label: 'Chung kết', winner: 'e2' }, { id: 'm0', round: 3 },
    ],
  };
  assert.equal(tours.champion(t), 'Hai');
  assert.equal(tours.champion({ ...t, format: 'list' }), '');
  assert.equal(tours.entrantName(t, 'e9'), '—');
  assert.deepEqual(tours.rounds(t), [1, 2, 3]);
  assert.deepEqual([[-1, 6], [5, 6], [2, 6], [4, 2]].map(([o, n]) => tours.clampRoundOff(o, n)), [0, 3, 2, 0]);
  assert.equal(tours.formatLabel('roundrobin'), 'Vòng tròn');
  assert.deepEqual(tours.statusBadge('live'), { text: 'Đang đấu', cls: 'live' });
  assert.deepEqual(tours.statusBadge('odd'), { text: 'odd', cls: '' });
  assert.equal(tours.scheduleText({ court: 'Sân 1', startAt: 5 }, () => '07/03 19:05'), 'Sân 1 · 07/03 19:05');
  assert.equal(tours.scheduleText({ court: '', startAt: 0 }, () => 'x'), '');
  assert.equal(tours.bracketScale(500, 400, 1000, 300), 0.55);
  assert.equal(tours.bracketScale(800, 400, 1000, 300), 0.8);
  assert.equal(tours.bracketScale(1200, 400, 1000, 300), 1);
  assert.deepEqual(tours.parseEntrants(' Đội 1 | An, Bình ,\n\nĐội 2\nĐội 3 | Cường | thừa\n'), [
    { name: 'Đội 1', players: ['An', 'Bình'] }, { name: 'Đội 2', players: [] }, { name: 'Đội 3', players: ['Cường'] }]);
  const info = { id: 'pickleball', bestOfOptions: [1, 3, 5], defaults: { gameTo: 11, bestOf: 1, winBy: 2 } };
  assert.deepEqual(tours.buildConfig(info, 15, 3, 0), { gameTo: 15, bestOf: 3, winBy: 2, sport: 'pickleball' });
  const football = SPORTS.find((s) => s.id === 'football');
  const billiards = SPORTS.find((s) => s.id === 'billiards');
  assert.equal(tours.buildConfig(football, 0, 3, 0).bestOf, 1, 'a sport without games keeps its one');
  assert.equal(tours.buildConfig(football, 0, 3, 0).periodMin, 45);
  assert.equal(tours.buildConfig(football, 0, 1, 30).periodMin, 30);
  assert.equal(tours.buildConfig(billiards, 9, 3, 30).bestOf, 1);
  assert.equal(tours.buildConfig(billiards, 9, 3, 30).periodMin, 0, 'no halves without a clock');
  assert.equal(tours.buildConfig({ id: 'football', features: ['periods'], defaults: {} }, 0, 1, 0).periodMin, 45);
  const done = { status: 'done', result: { score: [2, 1] } };
  assert.equal(tours.resultChanged(done, '2', '1', ''), false);
  assert.equal(tours.resultChanged(done, '2', '0', ''), true);
  assert.equal(tours.resultChanged({ status: 'ready' }, '', '', ''), false, 'unchanged empty scores send only the schedule');
  assert.equal(tours.resultChanged({ status: 'ready' }, '', '', 'A'), true);
  assert.equal(tours.num('x'), 0);
  assert.equal(tours.num(' 7 '), 7);
  assert.ok(tours.notFound('not found: tournament "x"'));
  assert.ok(tours.notFound('Giải KHÔNG TỒN TẠI'));
  const ms = new Date(2026, 2, 7, 19, 5).getTime();
  assert.equal(tours.localInput(ms), '2026-03-07T19:05');
  assert.equal(tours.fromLocalInput('2026-03-07T19:05'), ms);
  assert.equal(tours.fromLocalInput(''), 0);
});

test('sponsors: badges, on-air text, order and upload errors', () => {
  const snap = {
    current: 's2', bannerPlaylist: ['s1', 's2'], videoPlaylist: ['s2'],
    sponsors: [{ id: 's1', name: 'Một' }, { id: 's2', name: 'Hai' }], player: { mode: 'off', playlist: [] },
  };
  assert.deepEqual(spons.badges(snap, snap.sponsors[1]), ['ĐANG PHÁT', 'banner #2', 'video #1']);
  assert.deepEqual(spons.badges(snap, snap.sponsors[0]), ['banner #1']);
  assert.equal(spons.airText(snap), 'Không có quảng cáo trên sóng');
  assert.equal(spons.airText({ ...snap, player: { mode: 'banner' } }), 'ĐANG PHÁT BANNER: Hai');
  assert.equal(spons.airText({ ...snap, current: 'gone', player: { mode: 'video', index: 1, playlist: ['a', 'b', 'c'] } }), 'ĐANG PHÁT VIDEO 2/3: …');
  assert.deepEqual(spons.swapped(['a', 'b', 'c'], 1, -1), ['b', 'a', 'c']);
  assert.deepEqual(spons.swapped(['a', 'b', 'c'], 2, 1), ['a', 'b', 'c']);
  assert.equal(spons.uploadError(413, 'tệp quá lớn'), 'Tệp quá lớn');
  assert.equal(spons.uploadError(422, 'invalid: tệp không phải ảnh \n'), 'tệp không phải ảnh');
  assert.equal(spons.uploadError(500, ' '), 'Lỗi 500');
  assert.deepEqual(spons.settingsBody({ position: 'center', scalePct: '25', opacityPct: '90.7', transition: 'none', bannerAuto: 1, bannerSeconds: 'x', videoAuto: false, videoSound: true }),
    { position: 'center', scalePct: 25, opacityPct: 90, transition: 'none', bannerAuto: true, bannerSeconds: 0, videoAuto: false, videoSound: true });
});
