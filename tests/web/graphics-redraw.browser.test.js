// A graphics panel on air drawn again in place, in headless Chromium at
// 1920x1080 against the loopback stand-in: a new match snapshot, a new look
// or a new round of the tournament poll changes what the panel shows and
// flies nothing in again (a viewer would see the line-up fly in at every
// score change), while the same panel put on air anew, or after it left,
// still enters; once at rest it is the very picture of a fresh entrance.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const F = require('./overlay-fixtures');
const { picture, stillShot, withImages, settled, until, overlaySuite } = require('./overlay-page');

const W = 1920, H = 1080;

const suite = overlaySuite(test, (stub) => {
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
  stub.assets.logo['blue.png'] = picture('blue', '64x64', 'png');
  stub.assets.avatar['an.jpg'] = picture('yellow', '96x96', 'jpg');
  stub.assets.theme['standby.png'] = picture('0x204060', '320x180', 'png');
});
const skipping = (t) => suite.skipping(t);
let gen = 900;

function squad(keeper) {
  const p = (number, name, pos, starter, extra) => Object.assign({ number, name, pos, starter }, extra || {});
  return [
    p(1, keeper, 'GK', true), p(2, 'Hồ Tấn Tài', 'DF', true), p(3, 'Quế Ngọc Hải', 'DF', true, { captain: true }),
    p(4, 'Bùi Tiến Dũng', 'DF', true), p(5, 'Đoàn Văn Hậu', 'DF', true), p(8, 'Đỗ Hùng Dũng', 'MF', true, { photo: 'an.jpg' }),
    p(14, 'Nguyễn Hoàng Đức', 'MF', true), p(19, 'Nguyễn Quang Hải', 'MF', true), p(20, 'Phan Văn Đức', 'MF', true),
    p(10, 'Nguyễn Công Phượng', 'FW', true), p(9, 'Nguyễn Văn Toàn', 'FW', true),
    p(16, 'Lê Văn Xuân', 'DF', false), p(22, 'Nguyễn Tiến Linh', 'FW', false),
  ];
}

// The football match at a version: `score` and the keeper's name are what
// the later snapshots change.
function football(version, score, keeper) {
  return Object.assign(F.snap('football', {
    score, period: 2,
    teams: [F.team('Việt Nam', { short: 'VIE', color: '#d7263d', color2: '#ffd400', logo: 'red.png', formation: '4-4-2', coach: 'Kim Sang-sik',
      squad: squad(keeper) }), F.team('Thái Lan', { short: 'THA', color: '#1b8dff', logo: 'blue.png' })],
    events: [{ type: 'goal', team: 0, player: 'Nguyễn Quang Hải', minute: 23 }],
    stats: [{ shots: 10 + score[0], onTarget: 6, corners: 5, fouls: 9, offsides: 2 }, { shots: 7, onTarget: 2, corners: 3, fouls: 14, offsides: 1 }],
    possession: [58, 42], cards: [{ yellow: 2, red: 0 }, { yellow: 3, red: 1 }],
  }), { version });
}

function badminton(version, label) {
  return Object.assign(F.snap('badminton', { winner: 0, wins: [2, 1], label,
    games: [{ score: [21, 15], winner: 0 }, { score: [18, 21], winner: 1 }, { score: [21, 19], winner: 0 }],
    teams: [F.team('Sài Gòn', { players: ['An', 'Bình'] }), F.team('Hà Nội')] }), { version });
}

function cup(updatedAt, score, third) {
  const m = (id, round, number, a, b, status, extra) => Object.assign({ id, round, number, label: 'Trận ' + number, a, b, court: 'Sân 1',
    startAt: Date.UTC(2026, 6, 4, 12, 30), status, result: { score: [0, 0] }, winner: '', draw: false }, extra || {});
  return {
    t: { id: 'cup', name: 'Giải Mùa Hè', format: 'knockout', updatedAt,
      entrants: [{ id: 'e1', name: 'Sài Gòn', players: ['An'] }, { id: 'e2', name: 'Hà Nội', players: ['Chi'] },
        { id: 'e3', name: third || 'Đà Nẵng', players: [] }, { id: 'e4', name: 'Huế', players: [] }],
      matches: [m('m1', 1, 1, 'e1', 'e2', 'done', { result: { score: [2, 1] }, winner: 'e1' }), m('m2', 1, 2, 'e3', 'e4', 'live', { result: { score } }),
        m('m3', 2, 1, 'e1', '', 'pending')] },
    rows: [{ rank: 1, entrant: 'e1', played: 3, won: 2, drawn: 1, lost: 0, diff: 4, points: 7 },
      { rank: 2, entrant: 'e2', played: 3, won: 1, drawn: 0, lost: 2, diff: -2, points: 3 + score[0] }],
  };
}

function showing(kind, extra) {
  return F.graphics(Object.assign({ kind, visible: true, generation: ++gen, title: '', subtitle: '', tournamentId: '', matchId: '', team: 0,
    hideAt: 0, now: Date.now() }, extra || {}));
}

// The pixels of two pictures that differ by more than a few levels in a
// channel: the text over the stand-by picture comes out a level or three
// apart from one drawing to the next of the very same page (so it did before
// redraws flew nothing in), while a piece left where an entrance does not
// leave it differs by far more.
const apart = (page, a, b) => withImages(page, [a, b], ([p, q]) => {
  const [x, y] = [p.getImageData(0, 0, p.canvas.width, p.canvas.height).data, q.getImageData(0, 0, q.canvas.width, q.canvas.height).data];
  let n = 0;
  for (let i = 0; i < x.length; i++) if (Math.abs(x[i] - y[i]) > 6) { n++; i += 3 - (i % 4); }
  return n;
});

// Marks the panel on air, so that its rebuilding can be told.
const mark = (page) => page.evaluate(() => { document.getElementById('stage').firstElementChild.dataset.was = '1'; });

// Waits for the panel to be rebuilt with `want` among the texts of `sel`,
// and tells, from the first frame that shows it, which of the panel's
// animations are still on their way: those that end and have not (the
// entrance's; a looping one goes on by design).
async function rebuilt(page, sel, want) {
  const h = await page.waitForFunction(({ sel, want }) => {
    const stage = document.getElementById('stage');
    const root = stage.firstElementChild;
    if (!stage.classList.contains('on') || !root || root.dataset.was) return false;
    if (want !== null && !Array.from(stage.querySelectorAll(sel)).some((e) => e.textContent === want)) return false;
    if (want === null && !stage.querySelector(sel)) return false;
    const moving = stage.getAnimations({ subtree: true }).filter((a) => a.effect.target !== stage &&
      isFinite(a.effect.getComputedTiming().endTime) && a.playState !== 'finished' && a.playState !== 'idle');
    return { moving: moving.map((a) => (a.animationName || a.transitionProperty) + ' on .' + String(a.effect.target.className).split(' ')[0]) };
  }, { sel, want }, { timeout: 15000 });
  return (await h.jsonValue()).moving;
}

test('a panel drawn again in place flies nothing in; put on air anew it enters', async (t) => {
  if (skipping(t)) return;
  const ctx = await suite.browser.newContext({ viewport: { width: W, height: H }, timezoneId: 'Asia/Ho_Chi_Minh' });
  const stub = suite.stub;
  const fsnap = (v, s, k) => football(v, s || [2, 1], k || 'Đặng Văn Lâm');
  // Each case: what goes on air, and the changes that draw it again in
  // place, each with the text it must then show (null: a box that must be there).
  const lineup = (style, sel) => ({
    name: 'lineup-' + style, kind: 'lineup', live: fsnap(1), look: { lineupStyle: style },
    steps: [
      { live: fsnap(2, [2, 1], 'Trần Nguyên Mạnh'), sel, want: 'Trần Nguyên Mạnh' },
      { look: { lineupStyle: style, plainShirt: true }, sel, want: 'Trần Nguyên Mạnh' },
    ],
  });
  const board = (kind, sel, want, extra) => ({
    name: kind, kind, extra: Object.assign({ tournamentId: 'cup' }, extra), live: fsnap(1), look: {}, cup: cup(1000, [1, 1]),
    steps: [{ cup: cup(2000, [3, 1], 'SHB Đà Nẵng'), sel, want }],
  });
  const cases = [
    lineup('pitch', '.pl-name'),
    lineup('ucl', '.up-name'),
    lineup('worldcup', '.up-name'),
    { name: 'summary-football', kind: 'summary', live: fsnap(1), look: {},
      steps: [{ live: fsnap(2, [3, 1]), sel: '.sh-score span', want: '3' }, { look: { skin: 'black-blue' }, sel: '.sh-score span', want: '3' }] },
    { name: 'summary-badminton', kind: 'summary', live: badminton(1, 'Bán kết'), look: {},
      steps: [{ live: badminton(2, 'Chung kết'), sel: '.su-foot', want: 'Chung kết' }, { look: { skin: 'black-blue' }, sel: '.su-foot', want: 'Chung kết' }] },
    { name: 'stats', kind: 'stats', live: fsnap(1), look: {},
      steps: [{ live: fsnap(2, [4, 1]), sel: '.st-fa', want: '14' }, { look: { skin: 'black-blue' }, sel: '.st-fa', want: '14' }] },
    { name: 'standby', kind: 'standby', extra: { title: 'Sắp bắt đầu', subtitle: 'Trận đấu lúc 19:30' }, live: fsnap(1), look: {},
      steps: [{ look: { standbyImage: 'standby.png' }, sel: '.sb-pic', want: null }] },
    board('bracket', '.br-score', '3'),
    board('schedule', '.li-mid', '3 - 1'),
    board('results', '.li-mid', '3 - 1'),
    board('standings', '.sd-row > div:last-child', '6'),
    board('matchup', '.mu-name', 'SHB Đà Nẵng', { matchId: 'm2' }),
  ];
  // The results board lists done matches only: its change is a second one done.
  cases.find((c) => c.name === 'results').steps[0].cup.t.matches[1].status = 'done';
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        let lookVersion = 1;
        if (c.cup) stub.tournaments.cup = c.cup;
        stub.push('live', c.live);
        stub.push('theme', F.look(Object.assign({ version: lookVersion }, c.look)));
        const g = showing(c.kind, c.extra);
        stub.push('graphics', g);
        const page = await ctx.newPage();
        page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
        try {
          await page.goto(stub.base + '/graphics-overlay.html?instant');
          await until(page, () => document.querySelector('#stage.on > *'));
          await settled(page);
          for (const s of c.steps) {
            await mark(page);
            if (s.live) stub.push('live', s.live);
            if (s.look) stub.push('theme', F.look(Object.assign({ version: ++lookVersion }, s.look)));
            if (s.cup) stub.tournaments.cup = s.cup;
            const moving = await rebuilt(page, s.sel, s.want);
            assert.deepEqual(moving, [], c.name + ': ' + (s.live ? 'a new snapshot' : s.look ? 'a new look' : 'a new round of the poll') +
              ' flies the panel in again');
          }
          const redrawn = await stillShot(page, 'redraw-' + c.name + '.png');
          // The same panel again, on air anew and then after it left.
          await mark(page);
          const again = showing(c.kind, c.extra);
          stub.push('graphics', again);
          assert.notDeepEqual(await rebuilt(page, '*', null), [], c.name + ': shown anew, the panel enters');
          stub.push('graphics', Object.assign({}, again, { visible: false }));
          await until(page, () => !document.getElementById('stage').classList.contains('on'));
          await mark(page);
          stub.push('graphics', showing(c.kind, c.extra));
          assert.notDeepEqual(await rebuilt(page, '*', null), [], c.name + ': back on air after it left, the panel enters');
          const fresh = await stillShot(page, 'redraw-' + c.name + '-fresh.png');
          assert.equal(await apart(page, redrawn, fresh), 0, c.name + ': drawn again in place, the panel at rest is not the picture of a fresh entrance');
          assert.deepEqual(page.errors || [], []);
        } finally {
          await page.close();
        }
      });
    }
  } finally {
    await ctx.close();
  }
});

test('an entrance under way goes on where it stood when the panel is drawn again; the introduction flies in only when rebuilt', async (t) => {
  if (skipping(t)) return;
  const ctx = await suite.browser.newContext({ viewport: { width: W, height: H } });
  const stub = suite.stub;
  try {
    stub.push('live', football(1, [0, 0], 'Đặng Văn Lâm'));
    stub.push('theme', F.look({ version: 1, lineupStyle: 'ucl' }));
    stub.push('graphics', showing('lineup'));
    const page = await ctx.newPage();
    await page.goto(stub.base + '/graphics-overlay.html?instant');
    // Every piece of the entrance started in one frame: the one it began in.
    const starts = () => page.evaluate(() => Array.from(new Set(document.getElementById('stage').getAnimations({ subtree: true })
      .filter((a) => a.animationName).map((a) => a.startTime))));
    await until(page, () => document.querySelector('#stage.on .up-pl') &&
      document.getElementById('stage').getAnimations({ subtree: true }).every((a) => a.startTime !== null));
    const began = await starts();
    assert.equal(began.length, 1, 'one start for the entrance: ' + JSON.stringify(began));
    await mark(page);
    stub.push('live', football(2, [1, 0], 'Trần Nguyên Mạnh'));
    await rebuilt(page, '.up-name', 'Trần Nguyên Mạnh');
    assert.deepEqual(await starts(), began, 'the entrance goes on from where it stood, the new name with it');
    await settled(page);

    // A point during the introduction does not rebuild it; a new team name
    // does, and its cards fly in again.
    stub.push('graphics', showing('intro'));
    await until(page, () => document.querySelector('#stage.on .in-card'));
    await settled(page);
    await mark(page);
    stub.push('live', football(3, [2, 0], 'Trần Nguyên Mạnh'));
    await page.waitForTimeout(400);
    assert.equal(await page.evaluate(() => document.querySelector('.intro').dataset.was), '1', 'a point rebuilds the introduction');
    const renamed = football(4, [2, 0], 'Trần Nguyên Mạnh');
    renamed.state.teams[1].name = 'Indonesia';
    stub.push('live', renamed);
    const moving = await rebuilt(page, '.in-name', 'Indonesia');
    assert.ok(moving.some((m) => m.endsWith('.in-card')), 'the rebuilt introduction\'s cards fly in: ' + JSON.stringify(moving));
    await page.close();
  } finally {
    await ctx.close();
  }
});
