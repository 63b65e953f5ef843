// Text on the on-air pages as a viewer reads it, in headless Chromium at
// 1920x1080 against the loopback stand-in: the marks stacked on Vietnamese
// capitals survive every name box, and long names fit their place. Each
// check compares screenshots by pixels; the screenshots are written to the
// build tree, named by board and style.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const F = require('./overlay-fixtures');
const { picture, shot, stillShot, withImages, pixels, settled, overlaySuite } = require('./overlay-page');

const W = 1920, H = 1080;
// Every capital here carries a mark above a mark (or one above and one
// below); the second team's name is a real one with three of them.
const MARKED = 'Ễ Ộ Ệ Ẫ Ấ Ầ Ổ Ỗ Ẩ';
const REAL = 'Nguyễn Quyết Thắng';

const suite = overlaySuite(test, (stub) => {
  stub.assets.logo['red.png'] = picture('red', '64x64', 'png');
  stub.assets.logo['blue.png'] = picture('blue', '64x64', 'png');
  stub.assets.theme['skin.png'] = picture('0x203040', '64x64', 'png');
});
const skipping = (t) => suite.skipping(t);

async function openPage(ctx, file, records, ready) {
  for (const [k, d] of Object.entries(records)) suite.stub.push(k, d);
  const page = await ctx.newPage();
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(e.message); });
  await page.goto(suite.stub.base + '/' + file + '?instant');
  await page.waitForFunction(ready);
  // The boards start their way in a few frames after the first drawing.
  await page.waitForTimeout(400);
  await settled(page);
  return page;
}

// Styles added by a test, and the page with every clip off: a box that
// clipped keeps the size it had (a clipping box may be smaller than its
// text in a grid or flex row). The page is not put back afterwards.
const addStyle = (page, css) => page.evaluate((c) => {
  const s = document.createElement('style');
  s.className = 'test-style';
  s.textContent = c;
  document.head.append(s);
}, css);
const clipOff = (page) => page.evaluate(() => {
  for (const e of document.querySelectorAll('*')) {
    const cs = getComputedStyle(e);
    if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') {
      if (cs.minWidth === 'auto') e.style.setProperty('min-width', '0', 'important');
      if (cs.minHeight === 'auto') e.style.setProperty('min-height', '0', 'important');
      e.style.setProperty('overflow', 'visible', 'important');
    }
    if (cs.clipPath !== 'none') e.style.setProperty('clip-path', 'none', 'important');
    if (cs.textOverflow !== 'clip') e.style.setProperty('text-overflow', 'clip', 'important');
  }
});
const dropStyles = (page) => page.evaluate(() => document.querySelectorAll('style.test-style').forEach((s) => s.remove()));

// For each box of `sel` whose text has marks: its text's place and the band
// above its capitals' top, where only the upper marks have ink.
function markBands(page, sel) {
  return page.evaluate((s) => Array.from(document.querySelectorAll(s)).filter((e) => e.getClientRects().length > 0 && e.textContent.trim()).map((e) => {
    const cs = getComputedStyle(e);
    const g = document.createElement('canvas').getContext('2d');
    g.font = [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
    const m = g.measureText('E');
    const range = document.createRange();
    range.selectNodeContents(e);
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
    const r = rects[0];
    const k = r.height / (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent);
    const capTop = r.top + (m.fontBoundingBoxAscent - m.actualBoundingBoxAscent) * k;
    const em = parseFloat(cs.fontSize) * k;
    // Only what the box shows: an ellipsis stands in for the letters cut.
    const box = e.getBoundingClientRect();
    const cut = e.scrollWidth > e.clientWidth + 0.5 ? 1.5 * em : 0;
    const x0 = Math.max(0, r.left, box.left);
    const x1 = Math.min(innerWidth, r.right, box.right - cut);
    return { text: e.textContent, x0, x1, y0: Math.max(0, r.top - 0.45 * em), y1: capTop - 2 };
  }), sel);
}

// Hands `measure` (run in the page) the pixels of each band in each of the
// screenshots, decoded once: {w, h, data: [RGBA arrays]}.
function inBands(page, pngs, bands, measure) {
  return withImages(page, pngs, (contexts, { bands, src }) => {
    const fn = new Function('return ' + src)();
    return bands.map((b) => {
      const x = Math.ceil(b.x0), y = Math.ceil(b.y0);
      const w = Math.max(1, Math.floor(b.x1) - x), h = Math.max(1, Math.floor(b.y1) - y + 1);
      return fn({ w, h, data: contexts.map((g) => g.getImageData(x, y, w, h).data) });
    });
  }, { bands, src: measure.toString() });
}

// The marks' ink in the boxes of `sel`: what the page draws with every clip
// off, less what it draws there without the text, must all be on air too.
// The three pictures are of the page at rest, and the bands are measured on
// the one on air: a picture caught in a change (the line-up's bench still
// sliding in, its light still sweeping) has ink of its own or lacks some.
async function checkMarks(page, sel, name) {
  const onAir = await stillShot(page, 'marks-' + name + '.png');
  const bands = await markBands(page, sel);
  assert.ok(bands.length > 0, name + ': no box ' + sel + ' on the page');
  await clipOff(page);
  // A box cut short may widen; its text must stay on its line.
  const rows = (list) => list.map((b) => [b.text, b.y0, b.y1]);
  assert.deepEqual(rows(await markBands(page, sel)), rows(bands), name + ': turning the clips off moved the text, so it is no reference');
  const ref = await stillShot(page, 'marks-' + name + '-reference.png');
  await addStyle(page, sel + ' { color: transparent !important; text-shadow: none !important; -webkit-text-stroke: 0 !important; }');
  const bare = await stillShot(page, 'marks-' + name + '-bare.png');
  await dropStyles(page);
  const counts = await inBands(page, [onAir, ref, bare], bands, ({ data: [a, r, z] }) => {
    const diff = (p, q, i) => Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) + Math.abs(p[i + 3] - q[i + 3]);
    let ink = 0, kept = 0;
    for (let i = 0; i < r.length; i += 4) {
      if (diff(r, z, i) < 90) continue;
      ink++;
      if (diff(a, r, i) < 60) kept++;
    }
    return { ink, kept };
  });
  bands.forEach((b, i) => {
    const { ink, kept } = counts[i];
    assert.ok(ink >= 15, `${name}: "${b.text}" shows no marks above its capitals even without clips (${ink} px)`);
    assert.ok(kept >= ink * 0.97, `${name}: "${b.text}" keeps ${kept} of the ${ink} px of its marks' ink`);
  });
}

const overlayReady = () => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look;
const graphicsReady = () => document.querySelector('#stage.on > *');

function teams(extra) {
  return [F.team(MARKED, Object.assign({ players: ['Lê Ấn', 'Đỗ Ẩn'] }, extra && extra[0])),
    F.team(REAL, Object.assign({ players: ['Trần Ổn'] }, extra && extra[1]))];
}

test('stacked marks on every board\'s names, the football bar\'s and the team bar\'s', async (t) => {
  if (skipping(t)) return;
  const ctx = await suite.browser.newContext({ viewport: { width: W, height: H } });
  const football = (look) => ({ live: F.snap('football', { teams: teams([{ color: '#d7263d', logo: 'red.png' }, { color: '#1b8dff', logo: 'blue.png' }]), score: [1, 0] }),
    theme: F.look(look), graphics: F.graphics() });
  const other = (sport, look, extra) => ({ live: F.snap(sport, Object.assign({ teams: teams(), score: [3, 2] }, extra)), theme: F.look(look), graphics: F.graphics() });
  const names = '.sb-name, .pb-name, .fb-name';
  const cases = [
    { name: 'badminton', rec: other('badminton'), sel: names },
    { name: 'volleyball', rec: other('volleyball', {}, { config: { sport: 'volleyball', format: 'beach', bestOf: 3, gameTo: 21, decidingTo: 15, timeouts: 1 } }), sel: names + ', .sb-fmt' },
    { name: 'billiards', rec: other('billiards'), sel: names },
    { name: 'other-sport', rec: other('sepak'), sel: names },
    ...['navy-gold', 'black-blue', 'orange-navy', 'light-green', 'red-black', 'night-redgold'].map((skin) => (
      { name: 'pickleball-' + skin, rec: other('pickleball', { skin }, { label: 'CHUNG KẾT' }), sel: names + ', .pb-game' })),
    { name: 'pickleball-custom', rec: other('pickleball', { skin: 'custom', skinImage: 'skin.png', colors: { text: '#ffffff', accent: '#ffcc00', accentInk: '#111111' } }), sel: names },
    { name: 'pickleball-small', rec: other('pickleball', { boardH: 60 }), sel: names },
    ...['classic', 'vcompact', 'vbroad', 'logos'].map((barLayout) => ({ name: 'football-' + barLayout, rec: football({ barLayout }), sel: names })),
    { name: 'football-premier', rec: football({ skin: 'premier' }), sel: names },
    { name: 'football-orange-navy', rec: football({ skin: 'orange-navy' }), sel: names },
    { name: 'teambar-pickleball', rec: other('pickleball', { teamBar: true }), sel: '.tb-name' },
    { name: 'teambar-football', rec: football({ teamBar: true }), sel: '.tb-name' },
  ];
  // The graphics panels' name boxes.
  let gen = 0;
  const panel = (kind, live, look, extra) => ({ live, theme: F.look(Object.assign({ version: ++gen }, look)),
    graphics: F.graphics(Object.assign({ kind, visible: true, generation: gen, title: '', subtitle: '', tournamentId: '', matchId: '', team: 0, hideAt: 0, now: Date.now() }, extra)) });
  const squad = ['Ễ Ộ Ệ', 'Ẫ Ấ Ầ', 'Ổ Ỗ Ẩ', 'Lê Ấn', 'Đỗ Ẩn', 'Trần Ổn', 'Vũ Ễ', 'Hồ Ộ', 'Lý Ệ', 'Mai Ẫ', 'Tô Ấ', 'Bùi Ầ', 'Chu Ổ', 'Dương Ỗ']
    .map((name, i) => ({ number: i + 1, name, pos: i === 0 ? 'GK' : i < 5 ? 'DF' : i < 9 ? 'MF' : 'FW', starter: i < 11 }));
  const fteams = teams([{ color: '#d7263d', logo: 'red.png', formation: '4-4-2', squad }, { color: '#1b8dff' }]);
  const fsnap = F.snap('football', { teams: fteams, score: [1, 0], period: 2 });
  // The summaries' name boxes are narrower: names that fit them.
  const short = [F.team('Ễ Ộ Ệ Ẫ', { color: '#d7263d' }), F.team('Thắng Ổn', { color: '#1b8dff' })];
  const fshort = F.snap('football', { teams: short, score: [1, 0], period: 2 });
  const won = F.snap('badminton', { teams: short, score: [21, 15], winner: 0, wins: [2, 0], games: [{ score: [21, 12], winner: 0 }, { score: [21, 15], winner: 0 }] });
  cases.push(
    { name: 'graphics-lowerthird', file: 'graphics-overlay.html', rec: panel('lowerthird', fsnap, {}, { title: MARKED, subtitle: REAL }), sel: '.lt-title' },
    { name: 'graphics-summary-football', file: 'graphics-overlay.html', rec: panel('summary', fshort), sel: '.sh-name' },
    { name: 'graphics-summary-badminton', file: 'graphics-overlay.html', rec: panel('summary', won), sel: '.su-c, .su-name' },
    { name: 'graphics-lineup-ucl', file: 'graphics-overlay.html', rec: panel('lineup', fsnap, { lineupStyle: 'ucl' }), sel: '.up-team, .bn-name' },
    { name: 'graphics-lineup-pitch', file: 'graphics-overlay.html', rec: panel('lineup', fsnap, { lineupStyle: 'pitch' }), sel: '.lu-team, .bn-name' },
  );
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const page = await openPage(ctx, c.file || 'overlay.html', c.rec, c.file ? graphicsReady : overlayReady);
        try {
          await checkMarks(page, c.sel, c.name);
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

// The contrast of each box's text with what it lies on, as drawn: at the
// pixels where the text changes the picture most (its strokes' cores), the
// screenshot against the same page with that text made invisible.
async function checkInk(page, sel, name) {
  const boxes = await page.evaluate((s) => Array.from(document.querySelectorAll(s)).filter((e) => e.getClientRects().length > 0 && e.textContent.trim()).map((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const r = range.getBoundingClientRect();
    const b = e.getBoundingClientRect();
    return { text: e.textContent, x0: Math.max(r.left, b.left), x1: Math.min(r.right, b.right), y0: Math.max(r.top, b.top), y1: Math.min(r.bottom, b.bottom) };
  }), sel);
  assert.ok(boxes.length > 0, name + ': no text ' + sel + ' on the page');
  const onAir = await shot(page, 'ink-' + name + '.png');
  await addStyle(page, sel + ' { color: transparent !important; text-shadow: none !important; }');
  const bare = await shot(page, 'ink-' + name + '-bare.png');
  await dropStyles(page);
  const found = await inBands(page, [onAir, bare], boxes, ({ data: [a, z] }) => {
    const lum = (p, i) => {
      const l = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
      return 0.2126 * l(p[i]) + 0.7152 * l(p[i + 1]) + 0.0722 * l(p[i + 2]);
    };
    const px = [];
    for (let i = 0; i < a.length; i += 4) {
      const d = Math.abs(a[i] - z[i]) + Math.abs(a[i + 1] - z[i + 1]) + Math.abs(a[i + 2] - z[i + 2]);
      const [p, q] = [lum(a, i), lum(z, i)].sort((x, y) => y - x);
      px.push({ d, c: (p + 0.05) / (q + 0.05) });
    }
    const core = px.sort((p, q) => q.d - p.d).slice(0, 15).map((p) => p.c).sort((p, q) => p - q);
    return core[Math.floor(core.length / 2)];
  });
  const out = boxes.map((b, i) => ({ text: b.text, contrast: Math.round(found[i] * 100) / 100 }));
  return out;
}

test('every look\'s board: names, scores, clock, period and tabs stand out 4.5 : 1 from what they lie on', async (t) => {
  if (skipping(t)) return;
  const theme = require('../../web/tab-theme.js');
  const ctx = await suite.browser.newContext({ viewport: { width: W, height: H } });
  // A light kit and a mid-blue one, on which white and dark ink each fall short somewhere.
  const kits = [F.team('Sông Lam', { color: '#f5d400', logo: 'red.png' }), F.team('Hà Nội FC', { color: '#1b8dff', logo: 'blue.png' })];
  const now = suite.stub.now();
  const football = (look) => ({
    live: F.snap('football', { teams: kits, score: [2, 1], period: 2, clocks: [F.matchClock(50 * 60000, 90 * 60000, true, now)] }),
    theme: look, graphics: F.graphics(),
  });
  const cases = theme.BUNDLES.map((b) => ({ name: 'football-' + b.id, rec: football(theme.applyBundle(F.look(), b)),
    sel: '.fb-name, .fp-text, .fb-ptab, .fs-mid' }));
  // The football team bar's names on their team's colour.
  cases.push({ name: 'teambar-football', rec: football(F.look({ teamBar: true })), sel: '.tb-name' });
  const keys = ['accent', 'accentInk', 'panel', 'header', 'text'];
  const palettes = theme.PALETTES.filter((p) => p[2]).map((p) => [p[0], p[2]])
    // An operator's own choice that reads badly as given.
    .concat([['custom-poor', ['#ffcc00', '#ffffff', '#20242c', '#30343c', '#2a2f38']]]);
  for (const [id, cols] of palettes) {
    const colors = Object.fromEntries(keys.map((k, i) => [k, cols[i]]));
    cases.push({ name: 'badminton-' + id, rec: { live: F.snap('badminton', { teams: [F.team('Sài Gòn'), F.team('Hà Nội')], score: [12, 9], callout: 'ĐỔI GIAO' }), theme: F.look({ colors }), graphics: F.graphics() },
      sel: '.sb-tag, .sb-name, .sb-score, .sb-status, .sb-call' });
  }
  try {
    for (const c of cases) {
      await t.test(c.name, async () => {
        const page = await openPage(ctx, 'overlay.html', c.rec, overlayReady);
        try {
          const got = await checkInk(page, c.sel, c.name);
          const poor = got.filter((g) => g.contrast < 4.5);
          assert.deepEqual(poor, [], c.name + ': ' + JSON.stringify(got));
        } finally {
          await page.close();
        }
      });
    }
  } finally {
    await ctx.close();
  }
});

// A squad of 23 with the longest names a squad brings: every starter's name
// is longer than its place between neighbours at the Part's own sizes.
function longSquad() {
  const first = ['Jairo Rodrigues Nascimento Figueiredo', 'Nguyễn Hoàng Đức Trọng Nghĩa Ẩn', 'Maximiliano Gutiérrez Bustamante',
    'Christopher Oluwaseun Adebayo-Smith', 'Trần Nguyễn Quyết Thắng Ổn Định', 'Lê Phạm Ngọc Ẩn Quốc Hưng Thịnh',
    'Aleksandr Konstantinopolsky', 'Đỗ Hoàng Yến Trẻ Thiện Nhân Ấn', 'Sebastián Echeverría Larrañaga',
    'Papadopoulos Athanasios Ioannis', 'Vũ Đình Tường Ẫm Khải Hoàn Ca'];
  const pos = ['GK', 'DF', 'DF', 'DF', 'DF', 'MF', 'MF', 'MF', 'MF', 'FW', 'FW'];
  const squad = first.map((name, i) => ({ number: i + 1, name, pos: pos[i], starter: true, captain: i === 3 }));
  for (let i = 0; i < 12; i++) squad.push({ number: 12 + i, name: first[(i + 5) % 11] + ' ' + (i + 2), pos: pos[(i + 1) % 11], starter: false });
  return squad;
}

test('the line-up\'s player names fit their places: none shares pixels with another, in every line-up look', async (t) => {
  if (skipping(t)) return;
  const ctx = await suite.browser.newContext({ viewport: { width: W, height: H } });
  let gen = 0;
  const cases = [];
  for (const style of ['pitch', 'ucl', 'worldcup']) for (const formation of ['3-5-2', '4-2-3-1']) cases.push({ style, formation });
  try {
    for (const c of cases) {
      const name = 'lineup-' + c.style + '-' + c.formation;
      await t.test(name, async () => {
        const team = F.team('Câu lạc bộ Bóng đá Sông Lam Nghệ An', { color: '#d7263d', logo: 'red.png', formation: c.formation, coach: 'Nguyễn Hữu Thắng', squad: longSquad() });
        const rec = {
          live: F.snap('football', { teams: [team, F.team('Hà Nội FC')] }),
          theme: F.look({ version: ++gen, lineupStyle: c.style }),
          graphics: F.graphics({ kind: 'lineup', visible: true, team: 0, generation: gen, title: '', subtitle: '', tournamentId: '', matchId: '', hideAt: 0, now: Date.now() }),
        };
        const page = await openPage(ctx, 'graphics-overlay.html', rec, () => document.querySelector('#stage.on .lineup'));
        try {
          const png = await shot(page, 'names-' + name + '.png');
          const plates = await page.evaluate(() => Array.from(document.querySelectorAll('.pl-name, .up-name')).map((e) => {
            const r = e.getBoundingClientRect();
            return { text: e.textContent, x0: r.left, x1: r.right, y0: r.top, y1: r.bottom, px: parseFloat(getComputedStyle(e).fontSize),
              cut: e.scrollWidth > e.clientWidth + 1, vw: innerWidth / 100 };
          }));
          assert.equal(plates.length, 11, 'eleven starters');
          for (const p of plates) {
            assert.ok(!p.cut, `"${p.text}" runs out of its plate`);
            assert.ok(p.px >= 0.75 * p.vw - 0.5, `"${p.text}" at ${p.px} px, below the floor`);
          }
          for (let i = 0; i < plates.length; i++) {
            for (let j = i + 1; j < plates.length; j++) {
              const [a, b] = [plates[i], plates[j]];
              const meet = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
              assert.ok(!meet, `"${a.text}" and "${b.text}" share pixels: ${JSON.stringify([a, b])}`);
            }
          }
          // Nothing of a plate is cut by the pitch it stands on.
          const pitch = await page.evaluate(() => { const r = document.querySelector('.half, .pitch').getBoundingClientRect(); return [r.left, r.right]; });
          for (const p of plates) assert.ok(p.x0 >= pitch[0] - 0.5 && p.x1 <= pitch[1] + 0.5, `"${p.text}" runs past the pitch's edge`);
          // The screenshot's plates are where the page says they are: each
          // one darkens the picture in its left padding, against the page
          // without them.
          await addStyle(page, '.pl-name, .up-name { visibility: hidden !important; }');
          const bare = await shot(page, 'names-' + name + '-bare.png');
          await dropStyles(page);
          const lum = (v) => v[0] + v[1] + v[2];
          const at = plates.map((p) => [p.x0 + 3, (p.y0 + p.y1) / 2]);
          const [on, off] = [await pixels(page, png, at), await pixels(page, bare, at)];
          plates.forEach((p, i) => assert.ok(lum(on[i]) < lum(off[i]), `"${p.text}" has no plate under it`));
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
