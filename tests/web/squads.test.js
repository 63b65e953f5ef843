// The squad parser, its text form and the squads table's arithmetic,
// loaded without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const web = path.join(__dirname, '..', '..', 'web');
const SP = require(path.join(web, 'squad-parse.js'));
const T = require(path.join(web, 'tab-squads.js'));

function brief(players) {
  return players.map((p) => [p.number, p.name, p.pos, p.starter, p.captain]);
}

test('pasted squads are read into players, sections and marks', () => {
  const cases = [
    {
      name: 'sections give starter and bench; a trailing position word',
      text: 'Đá chính\n1 An TM\nDự bị\n12 Bình',
      want: [[1, 'An', 'GK', true, false], [12, 'Bình', '', false, false]],
    },
    {
      name: 'a number, a name, a position and a captain mark',
      text: '10 Nguyễn Quang Hải TV (C)',
      want: [[10, 'Nguyễn Quang Hải', 'MF', true, true]],
    },
    {
      name: 'Excel row: tab-separated cells with marks',
      text: '1\tĐặng Văn Lâm\tTM\tX\n4\tBùi Tiến Dũng\tHV\t\n23\tNguyễn Filip\tThủ môn\t0',
      want: [[1, 'Đặng Văn Lâm', 'GK', true, false], [4, 'Bùi Tiến Dũng', 'DF', true, false], [23, 'Nguyễn Filip', 'GK', false, false]],
    },
    {
      name: 'semicolon cells with a captain word; a later duplicate is refused',
      text: '10;An;TV;captain\n10, Bình',
      want: [[10, 'An', 'MF', true, true]],
      errors: [[2, 'Số áo 10 đã dùng']],
    },
    {
      name: 'CSV with parenthesised marks and a numbered first cell',
      text: '7, Phan Văn Đức, (TĐ), (C)\n9. Văn Toàn, FW, dự bị',
      want: [[7, 'Phan Văn Đức', 'FW', true, true], [9, 'Văn Toàn', 'FW', false, false]],
    },
    {
      name: 'chat message: numbered with marks, © and a pipe table',
      text: 'HLV: Kim Sang-sik\n1) Văn Lâm (GK)\n2 - Duy Mạnh HV ©\n3 | Thành Chung | HV',
      want: [[1, 'Văn Lâm (GK)', '', true, false], [2, 'Duy Mạnh', 'DF', true, true], [3, 'Thành Chung', 'DF', true, false]],
      coach: 'Kim Sang-sik',
    },
    {
      name: 'name before number and a bare name are refused',
      text: 'An 10\n0 An\n5\nSơ đồ: 4',
      want: [],
      errors: [[1, 'Không thấy số áo ở đầu dòng'], [2, 'Số áo phải từ 1 đến 99'], [3, 'Không thấy số áo ở đầu dòng'], [4, 'Không thấy số áo ở đầu dòng']],
    },
    {
      name: 'a first cell that is no number, in a row that is no header',
      text: 'Số;Tên;Ghi chú\n12 (C)',
      want: [],
      errors: [[1, 'Số áo phải là số từ 1 đến 99'], [2, 'Thiếu tên cầu thủ']],
    },
    {
      name: 'two captains keep only the first',
      text: '1 An (C)\n2 Bình (c)\n3 Cường ( C )',
      want: [[1, 'An', '', true, true], [2, 'Bình', '', true, false], [3, 'Cường', '', true, false]],
    },
    {
      name: 'formation without a colon, with blanks around the dashes; CRLF lines',
      text: 'Sơ đồ 4 - 3 - 3\r\nCoach – Park\r\n\r\n5 Đỗ Hùng Dũng',
      want: [[5, 'Đỗ Hùng Dũng', '', true, false]],
      formation: '4-3-3',
      coach: 'Park',
    },
    {
      name: 'decomposed Vietnamese is read composed; section words in capitals with a colon',
      text: 'ĐÁ CHÍNH:\n1 Nguye\u0302\u0303n An\nBENCH :\n2 Bình',
      want: [[1, 'Nguyễn An', '', true, false], [2, 'Bình', '', false, false]],
    },
  ];
  for (const c of cases) {
    const r = SP.parseSquadText(c.text, '11');
    assert.deepEqual(brief(r.players), c.want, c.name);
    assert.deepEqual(r.errors.map((e) => [e.line, e.why]), c.errors || [], c.name);
    assert.equal(r.formation, c.formation || '', c.name);
    assert.equal(r.coach, c.coach || '', c.name);
  }
});

test('a header row at the top is skipped; title-like lines elsewhere are refused', () => {
  const cases = [
    { name: 'Excel header, tabs', text: 'Số\tTên\tVị trí\n1\tAn\tTM', skipped: [1], players: 1, errors: [] },
    { name: 'English CSV header in capitals', text: 'NO,NAME,POSITION\n7,Bình,FW', skipped: [1], players: 1, errors: [] },
    { name: 'titles without marks, mixed case', text: 'so ao;Ho Ten;vi TRI\n9;Cường;TĐ', skipped: [1], players: 1, errors: [] },
    { name: 'two-word titles with blanks for cells', text: 'Số áo Họ tên Vị trí\n3 Dũng', skipped: [1], players: 1, errors: [] },
    { name: 'number and name only, pipes', text: 'Number | Name\n4 | Em', skipped: [1], players: 1, errors: [] },
    { name: 'blank lines before the header', text: '\n\nsố\ttên\n5\tGiang', skipped: [3], players: 1, errors: [] },
    { name: 'a header after the first line is refused', text: '1 An\nSố\tTên', skipped: [], players: 1, errors: [[2, 'Số áo phải là số từ 1 đến 99']] },
    { name: 'a title cell beside a word that is no title', text: 'Số\tTên\tGhi chú\n1\tAn', skipped: [], players: 1, errors: [[1, 'Số áo phải là số từ 1 đến 99']] },
    { name: 'one title alone is no header', text: 'Tên\n1 An', skipped: [], players: 1, errors: [[1, 'Không thấy số áo ở đầu dòng']] },
    { name: 'a coach line first: the header is no longer first', text: 'HLV: Park\nSố\tTên\n1\tAn', skipped: [], players: 1, errors: [[2, 'Số áo phải là số từ 1 đến 99']] },
  ];
  for (const c of cases) {
    const r = SP.parseSquadText(c.text, '11');
    assert.deepEqual(r.skipped.map((s) => s.line), c.skipped, c.name);
    assert.equal(r.players.length, c.players, c.name);
    assert.deepEqual(r.errors.map((e) => [e.line, e.why]), c.errors, c.name);
  }
  const r = SP.parseSquadText('Số\tTên\tVị trí\n1\tAn\tTM', '11');
  assert.deepEqual(T.skippedLines(r.skipped), ['Dòng 1: dòng tiêu đề cột, đã bỏ qua (Số\tTên\tVị trí)']);
});

test('undecided players fill the starter places the marked starters leave', () => {
  const plain = Array.from({ length: 12 }, (_, i) => `${i + 1} Cầu thủ ${i + 1}`).join('\n');
  const seven = SP.parseSquadText(plain, '7').players;
  assert.deepEqual(seven.map((p) => p.starter), [...Array(7).fill(true), ...Array(5).fill(false)]);
  // Two marked starters among undecided ones: three places are left in futsal.
  const mixed = SP.parseSquadText('1 A\n2 B X\n3 C\n4 D\n5 E 1\n6 F\n7 G', 'futsal').players;
  assert.deepEqual(mixed.map((p) => [p.number, p.starter]),
    [[1, true], [2, true], [3, true], [4, true], [5, true], [6, false], [7, false]]);
  // More marked starters than places leaves no place for the undecided.
  const full = SP.parseSquadText('Đá chính\n1 A\n2 B\n3 C\n4 D\n5 E\n6 F\nDự bị\n7 G\n' + 'x'.repeat(0), 'futsal');
  assert.equal(full.players.filter((p) => p.starter).length, 6);
  const late = SP.parseSquadText('Đá chính\n1 A\n2 B\n3 C\n4 D\n5 E\n6 F\n7 G', 'futsal');
  assert.equal(late.players.filter((p) => p.starter).length, 7, 'a section decides; it is not cut to the size');
  const undecided = SP.parseSquadText('1 A X\n2 B X\n3 C X\n4 D X\n5 E X\n6 F', 'futsal').players;
  assert.equal(undecided[5].starter, false);
  assert.equal(SP.SIZE['11'], 11);
  assert.equal(SP.sizeOf('other'), 11);
});

test('squad text round trip keeps awkward names', () => {
  const names = [
    'Nguyễn Văn An',
    'Lê, Văn Bình',
    'Trần; Cường',
    'Phạm | Dũng',
    'Hồ Văn Tv',
    'Đỗ Minh TĐ',
    'Bùi (C)',
    'Ngô ©',
    'Võ (đội trưởng)',
    'Quế Ngọc "Bầu" Hải',
    '"Quoted"',
    'Dấu "',
    'Tab\tInside',
    '- Gạch đầu',
    '. Chấm',
    'Cầu thủ St',
    'Nguyễn Hoàng Đức Gk',
    'Lương Xuân Trường DF (C)',
    'Đặng Văn Lâm, TM',
    'Mạc Hồng Quân "',
    'Thủ Môn',
    '10',
    'Phan Thanh Hậu Fw Fw',
  ];
  const players = names.map((name, i) => ({
    number: i + 1, name, pos: ['GK', 'DF', 'MF', 'FW', ''][i % 5], starter: i % 3 !== 2, captain: i === 4,
  }));
  const squad = { coach: 'Park Hang-seo', formation: '4-2-3-1', players };
  const text = SP.squadToText(squad);
  const once = SP.parseSquadText(text, '11');
  assert.deepEqual(once.errors, []);
  const order = [...players.filter((p) => p.starter), ...players.filter((p) => !p.starter)];
  assert.deepEqual(brief(once.players), brief(order));
  assert.equal(once.coach, squad.coach);
  assert.equal(once.formation, squad.formation);
  const twice = SP.parseSquadText(SP.squadToText(once), '11');
  assert.deepEqual(brief(twice.players), brief(once.players));
  assert.equal(SP.squadToText(twice), SP.squadToText(once));
  // Plain names stay plain and short names are written back.
  assert.equal(SP.squadToText({ players: [{ number: 10, name: 'Quang Hải', pos: 'MF', starter: true, captain: true }] }),
    'Đá chính\n10 Quang Hải TV (C)');
  assert.equal(SP.squadToText({ players: [{ number: 12, name: 'Bình', starter: false }] }), 'Dự bị\n12 Bình');
  assert.equal(SP.squadToText(null), '');
});

test('formation positions and new tables', () => {
  assert.deepEqual(T.positionsFor('4-2-3-1', 11), ['GK', 'DF', 'DF', 'DF', 'DF', 'MF', 'MF', 'MF', 'MF', 'MF', 'FW']);
  assert.deepEqual(T.positionsFor('4', 5), ['GK', 'DF', 'DF', 'DF', 'DF']);
  assert.deepEqual(T.positionsFor('', 4), ['GK', 'MF', 'MF', 'MF']);
  assert.deepEqual(T.positionsFor('3-3-3-3', 5), ['GK', 'DF', 'DF', 'DF', 'MF'], 'cut to n');
  const futsal = T.newTable('futsal', '1-2-1');
  assert.deepEqual(futsal.map((r) => [r.number, r.pos, r.starter]), [
    ['1', 'GK', true], ['2', 'DF', true], ['3', 'MF', true], ['4', 'MF', true], ['5', 'FW', true],
    ['6', '', false], ['7', '', false], ['8', '', false], ['9', '', false], ['10', '', false]]);
});

test('table from the saved squad, formation change and collect', () => {
  const team = {
    formation: '2-2', squad: [
      { number: 9, name: 'Chín', pos: 'FW', starter: false },
      { number: 1, name: 'Một', pos: 'GK', starter: true, captain: true },
      { number: 3, name: 'Ba', pos: 'DF', starter: true },
    ],
  };
  const rows = T.tableFromSaved(team, 'futsal');
  assert.deepEqual(rows.map((r) => [r.number, r.name, r.pos, r.starter]), [
    ['1', 'Một', 'GK', true], ['3', 'Ba', 'DF', true], ['2', '', 'DF', true], ['4', '', 'FW', true], ['5', '', 'FW', true],
    ['9', 'Chín', 'FW', false], ['6', '', '', false], ['7', '', '', false]]);
  T.applyFormation(rows, '3-1', 5);
  assert.deepEqual(rows.filter((r) => r.starter).map((r) => r.pos), ['GK', 'DF', 'DF', 'DF', 'FW']);
  const bad = [
    { number: '1', name: ' An ', starter: true, captain: true },
    { number: '', name: 'Bình', starter: true },
    { number: '1', name: 'Cường', starter: false },
    { number: '2', name: 'Dũng', starter: false, captain: true },
    { number: '3', name: '   ', starter: true },
  ];
  const c = T.collect(bad);
  assert.deepEqual(c.errors, ['"Bình": số áo phải từ 1 đến 99', 'Số áo 1 bị trùng', 'Chỉ một đội trưởng']);
  assert.deepEqual(c.players.map((p) => [p.number, p.name]), [[1, 'An'], [2, 'Dũng']]);
  assert.equal(T.countLine(c), '2 cầu thủ · 1 đá chính · 1 dự bị');
  assert.equal(T.countLine(T.collect([])), 'Chưa nhập tên cầu thủ nào');
  assert.equal(T.lowestFree([{ number: '1' }, { number: '3' }]), 2);
  const sorted = T.sortRows([{ n: 1, starter: false }, { n: 2, starter: true }, { n: 3, starter: false }, { n: 4, starter: true }]);
  assert.deepEqual(sorted.map((r) => r.n), [2, 4, 1, 3]);
});

test('a save carries each saved player photo over by number and trimmed name', () => {
  const saved = [
    { number: 1, name: 'An', photo: '0123456789abcdef.jpg', starter: true },
    { number: 2, name: 'Bình', photo: 'fedcba9876543210.jpg', starter: true },
    { number: 3, name: 'Cường', starter: true },
  ];
  const out = T.withPhotos([
    { number: 1, name: 'An ', pos: 'GK', starter: true, captain: false },
    { number: 2, name: 'Bình Minh', pos: '', starter: true, captain: false },
    { number: 4, name: 'Cường', pos: '', starter: false, captain: false },
    { number: 3, name: 'Cường', pos: '', starter: true, captain: false },
  ], saved);
  assert.deepEqual(out.map((p) => p.photo), ['0123456789abcdef.jpg', undefined, undefined, undefined]);
  assert.ok(!('photo' in out[3]), 'no empty photo key is sent');
});

test('paste check line and error list', () => {
  const r = SP.parseSquadText('HLV: Park\nSơ đồ: 4-4-2\n1 An\n2\n3\n4\n5\nx', '11');
  assert.equal(T.checkLine(r), '1 cầu thủ · 1 đá chính · 0 dự bị · sơ đồ 4-4-2 · HLV Park');
  assert.deepEqual(T.errorLines(r.errors), [
    'Dòng 4: Không thấy số áo ở đầu dòng (2)',
    'Dòng 5: Không thấy số áo ở đầu dòng (3)',
    'Dòng 6: Không thấy số áo ở đầu dòng (4)',
    '… và 2 dòng lỗi khác',
  ]);
  assert.equal(T.checkLine(SP.parseSquadText('', '7')), 'Chưa có cầu thủ');
  const long = SP.parseSquadText('  Một dòng rất dài không có số áo ở đầu dài hơn ba mươi ký tự', '11');
  assert.equal(T.errorLines(long.errors)[0], 'Dòng 1: Không thấy số áo ở đầu dòng (Một dòng rất dài không có số á)');
  assert.ok(T.sameSquad({ coach: '', formation: '4-4-2', players: [{ number: 1, name: 'An', pos: '', starter: true, captain: false }] },
    { formation: '4-4-2', squad: [{ number: 1, name: 'An', starter: true }] }));
});
