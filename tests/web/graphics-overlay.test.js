// The graphics overlay's rules under node: draw keys, the local hide, the
// tournament lists and the champion, statistics, and line-up placement.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const G = require(path.join(__dirname, '..', '..', 'web', 'graphics-overlay.js'));
const F = require('./overlay-fixtures');

function match(id, round, number, status, extra) {
  return Object.assign({ id, round, number, label: '', a: 'e1', b: 'e2', court: '', startAt: 0, status, result: { score: [0, 0] }, winner: '', draw: false }, extra || {});
}
const entrants = [{ id: 'e1', name: 'Sài Gòn' }, { id: 'e2', name: 'Hà Nội' }, { id: 'e3', name: 'Huế' }];

test('draw keys: what each panel depends on', () => {
  const g = (kind) => ({ kind, generation: 4 });
  const snap = { version: 9, state: F.state('pickleball') };
  const look = { version: 3, standbyImage: 'a.png', title: 'T' };
  assert.equal(G.drawKey(g('summary'), snap, look, null), '4|9|3');
  assert.equal(G.drawKey(g('lineup'), null, null, null), '4||');
  assert.equal(G.drawKey(g('standby'), snap, look, null), '4|a.png');
  assert.equal(G.drawKey(g('bracket'), snap, look, { t: { updatedAt: 77 }, rows: [1, 2] }), '4|77|2');
  assert.equal(G.drawKey(g('var'), snap, look, null), '4|');
  // A point during the introduction does not rebuild it.
  const scored = { version: 10, state: Object.assign({}, snap.state, { score: [1, 0] }) };
  assert.equal(G.drawKey(g('intro'), snap, look, null), G.drawKey(g('intro'), scored, look, null));
  const renamed = { version: 11, state: Object.assign({}, snap.state, { label: 'Chung kết' }) };
  assert.notEqual(G.drawKey(g('intro'), snap, look, null), G.drawKey(g('intro'), renamed, look, null));
  assert.ok(G.introKey(snap, null).endsWith('|'), 'no look');
});

test('the local hide counts in server time', () => {
  const g = { visible: true, hideAt: 10000 };
  assert.equal(G.hideDelay(g, 3000, 2000), 5000, 'page clock 2 s behind the server');
  assert.equal(G.hideDelay(g, 9000, 2000), 0, 'already past');
  assert.equal(G.hideDelay({ visible: true, hideAt: 0 }, 0, 0), -1);
  assert.equal(G.hideDelay({ visible: false, hideAt: 10000 }, 0, 0), -1);
  assert.equal(G.hideDelay(null, 0, 0), -1);
});

test('bracket rounds and the champion of the final', () => {
  const t = { format: 'knockout', entrants, matches: [
    match('q1', 1, 2, 'done'), match('q2', 1, 1, 'bye'), match('q3', 1, 3, 'done'), match('s1', 2, 1, 'done'),
    match('f', 3, 1, 'live', { label: 'Chung kết' }), match('b3', 3, 2, 'done', { label: 'Tranh hạng ba', winner: 'e2' }),
  ] };
  const rounds = G.bracketRounds(t);
  assert.deepEqual(rounds.map((r) => r.title), ['Tứ kết', 'Bán kết', 'Chung kết']);
  assert.deepEqual(rounds[0].matches.map((m) => m.id), ['q1', 'q3'], 'by number, byes left out');
  assert.equal(G.champion(t), '', 'the done third-place match of the last round is no final');
  t.matches[4] = match('f', 3, 1, 'done', { label: 'Chung kết', winner: 'e3' });
  assert.equal(G.champion(t), 'Huế');
  assert.equal(G.roundTitle(1, 5), 'Vòng 1');
  assert.equal(G.champion({ matches: [] }), '');
  assert.equal(G.entrantName({ entrants }, ''), 'Chưa xác định');
  assert.equal(G.entrantName({ entrants }, 'zz'), 'Chưa xác định');
});

test('schedule and results lists', () => {
  const ms = [];
  for (let i = 0; i < 10; i++) ms.push(match('m' + i, 1, i + 1, i % 3 ? 'ready' : 'pending', { startAt: 1000 * (10 - i) }));
  ms.push(match('late', 1, 11, 'ready'), match('wait', 1, 12, 'pending'), match('old', 1, 13, 'done'));
  const s = G.scheduleList({ matches: ms });
  assert.equal(s.length, 7);
  assert.deepEqual(s.map((m) => m.id), ['m9', 'm8', 'm7', 'm6', 'm5', 'm4', 'm3'], 'the earliest first');
  const few = G.scheduleList({ matches: [match('late', 1, 1, 'live'), match('a', 2, 1, 'ready', { startAt: 5 })] });
  assert.deepEqual(few.map((m) => m.id), ['a', 'late'], 'no start time counts as last');
  const r = G.resultsList({ matches: [match('a', 1, 1, 'done'), match('b', 2, 1, 'done'), match('c', 2, 2, 'done'), match('d', 3, 1, 'live')] });
  assert.deepEqual(r.map((m) => m.id), ['c', 'b', 'a']);
  assert.deepEqual(G.rowTail(match('x', 1, 1, 'done', { draw: true })), { text: 'Hòa', live: false });
  assert.deepEqual(G.rowTail(match('x', 1, 1, 'live')), { text: 'ĐANG ĐẤU', live: true });
  assert.deepEqual(G.rowTail(match('x', 1, 1, 'ready', { court: 'Sân 2' })), { text: 'Sân 2', live: false });
  assert.equal(G.rowMiddle(match('x', 1, 1, 'done', { result: { score: [3, 1] } })), '3 - 1');
  assert.equal(G.rowMiddle(match('x', 1, 1, 'ready')), 'vs');
  const rows = G.standingsRows({ entrants }, [{ rank: 1, entrant: 'e2', diff: 3 }, { rank: 2, entrant: 'e1', diff: 0 }, { rank: 3, entrant: 'e3', diff: -2 }]);
  assert.deepEqual(rows.map((x) => [x.name, x.diff]), [['Hà Nội', '+3'], ['Sài Gòn', '0'], ['Huế', '-2']]);
  assert.equal(G.standingsRows({}, new Array(12).fill({ rank: 1 })).length, 10);
});

// The words on air come from the sports' Info in capitals; these are the
// texts the pages printed when each kept its own list.
test('on-air words from the sports\' Info', () => {
  const names = { pickleball: 'PICKLEBALL', badminton: 'CẦU LÔNG', volleyball: 'BÓNG CHUYỀN', billiards: 'BI-DA', football: 'BÓNG ĐÁ' };
  for (const [sport, name] of Object.entries(names)) assert.equal(G.sportName(F.info(sport)), name, sport);
  assert.equal(G.sportName(null), '', 'no Info yet, or a sport the program lacks');
  // Football's team sizes are not printed.
  const formats = [['singles', 'ĐƠN'], ['doubles', 'ĐÔI'], ['indoor', 'TRONG NHÀ'], ['beach', 'BÃI BIỂN'],
    ['11', ''], ['7', ''], ['futsal', ''], ['team', ''], ['', '']];
  for (const [f, word] of formats) assert.equal(G.formatName(F.SPORTS, f), word, f);
  assert.equal(G.formatName(null, 'doubles'), '', 'no list yet');
  assert.deepEqual(G.statList(F.info('football')).map(([name]) => name),
    ['Kiểm soát bóng', 'Sút', 'Sút trúng đích', 'Phạt góc', 'Phạm lỗi', 'Việt vị', 'Thẻ vàng', 'Thẻ đỏ']);
});

test('statistics and the football summary texts', () => {
  const st = F.state('football', { possession: [0, 0], stats: [{ shots: 3 }, { shots: 1 }], cards: [{ yellow: 0, red: 0 }, { yellow: 2, red: 0 }] });
  const fb = F.info('football');
  const rows = G.statRows(st, fb);
  assert.deepEqual(rows.map((r) => r.name), ['Kiểm soát bóng', 'Sút', 'Sút trúng đích', 'Phạt góc', 'Phạm lỗi', 'Việt vị', 'Thẻ vàng', 'Thẻ đỏ']);
  assert.deepEqual([rows[0].a, rows[0].b, rows[0].share], ['50%', '50%', 0.5], 'possession missing or both 0');
  assert.deepEqual([rows[1].a, rows[1].b, rows[1].share], ['3', '1', 0.75]);
  assert.equal(rows[3].share, 0.5, 'both 0: half and half');
  assert.deepEqual([rows[6].a, rows[6].b, rows[6].share], ['0', '2', 0]);
  assert.deepEqual(G.statRows(st, fb, ['possession', 'red']).map((r) => r.name), ['Kiểm soát bóng', 'Thẻ đỏ']);
  assert.deepEqual(G.statRows(st, null).map((r) => r.name), ['Kiểm soát bóng', 'Thẻ vàng', 'Thẻ đỏ'], 'no Info: no counts');
  assert.equal(G.footballSummaryTitle({ winner: 2 }, fb), 'KẾT THÚC TRẬN ĐẤU', 'a draw is decided');
  assert.equal(G.footballSummaryTitle({ winner: -1, period: 1 }, fb), 'KẾT THÚC HIỆP 1');
  assert.equal(G.footballSummaryTitle({ winner: -1, period: 4 }, fb), 'KẾT THÚC HIỆP PHỤ 2');
  assert.equal(G.footballSummaryTitle({ winner: -1, period: 9 }, fb), 'KẾT THÚC ');
  assert.equal(G.footballSummaryTitle({ winner: -1, period: 0 }, fb), 'KẾT THÚC ');
  assert.deepEqual(G.goalLine({ player: '', minute: 45, extra: 2, kind: 'penalty' }), { player: '—', minute: "45+2' (pen)" });
  assert.deepEqual(G.goalLine({ player: 'An', minute: 3, kind: 'own' }), { player: 'An', minute: "3' (OG)" });
  assert.equal(G.shootoutText({ shootout: { kicks: [[true, false], [true, true]] } }), 'Luân lưu  1 – 2');
  assert.equal(G.shootoutText({ shootout: { kicks: [[], []] } }), '');
  assert.equal(G.inkOn('#ffffff'), '#111');
  assert.equal(G.inkOn('red'), '#fff', 'a colour not written #rrggbb takes white here');
});

test('line-ups: order by position, lines of the formation, the rest to the bench', () => {
  const p = (n, pos, starter) => ({ number: n, name: 'P' + n, pos, starter });
  const team = { formation: '0-x-4', squad: [p(9, 'FW', true), p(1, 'GK', true), p(2, 'DF', true), p(3, 'DF', true), p(4, 'DF', true),
    p(5, 'DF', true), p(6, 'MF', true), p(12, 'MF', false)] };
  assert.deepEqual(G.formationLines('0-x-4'), [4]);
  assert.deepEqual(G.formationLines('4-2-3-1'), [4, 2, 3, 1]);
  const lu = G.lineup(team, '11');
  assert.equal(lu.gk.number, 1);
  assert.deepEqual(lu.lines.map((l) => l.map((x) => x.number)), [[2, 3, 4, 5]]);
  assert.deepEqual(lu.bench.map((x) => x.number), [6, 9, 12], 'moved starters first, by position');
  const places = G.pitchPlaces(lu);
  assert.deepEqual(places[0], { p: lu.gk, x: 7, y: 50, gk: true });
  assert.deepEqual(places.slice(1).map((x) => [x.x, x.y]), [[55, 12.5], [55, 37.5], [55, 62.5], [55, 87.5]]);
  const two = G.lineup({ squad: team.squad }, '7');
  assert.equal(two.formation, '2-3-1', 'the default of a 7-a-side match');
  const up = G.uprightPlaces(two);
  assert.deepEqual([up[0].x, up[0].y], [50, 88]);
  assert.deepEqual(up.slice(1, 3).map((x) => [x.x, x.y]), [[14, 70], [86, 70]]);
  assert.deepEqual(up.slice(3).map((x) => [x.x, x.y]), [[14, 41], [50, 41], [86, 41], [50, 12]]);
  // Without a position for everyone, the squad's order stands.
  const mixed = G.lineup({ squad: [p(9, 'FW', true), p(1, '', true)] }, '11');
  assert.equal(mixed.gk.number, 9);
  assert.equal(G.defaultFormation('futsal'), '1-2-1');
  assert.equal(G.defaultFormation('x'), '4-4-2');
});

test('name sizes count code points', () => {
  assert.equal(G.fitName('a'.repeat(27)), 0.62);
  assert.equal(G.fitName('a'.repeat(21)), 0.74);
  assert.equal(G.fitName('Đ'.repeat(16)), 0.86);
  assert.equal(G.fitName('a'.repeat(15)), 1);
  assert.equal(G.plateSize(['a'.repeat(27), 'b']), 1.02);
  assert.equal(G.plateSize(['a'.repeat(21)]), 1.12);
  assert.equal(G.plateSize(['a']), 1.25);
  assert.equal(G.benchSize('ucl', ['a'.repeat(25)]), 1.188);
  assert.equal(G.benchSize('worldcup', ['a'.repeat(20)]), 1.14);
  assert.equal(G.benchSize('ucl', ['a'.repeat(16)]), 1.584);
  assert.equal(G.benchSize('worldcup', ['abc']), 1.5);
});
