// The sponsor overlay's rules and its drawing controller, with fake
// elements: which sponsor a rotating banner shows and where, and what the
// page reports about the clips it plays.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { bannerIndex, bannerBox, playRefusal, hiddenByGraphics, createOverlay } =
  require(path.join(__dirname, '..', '..', 'web', 'sponsor-overlay.js'));

test('the rotating banner follows the server\'s rule', () => {
  const t = 1_700_000_000_000;
  const p = { mode: 'banner', playlist: ['a', 'b', 'c'], index: 0, startedAt: t };
  const s = { bannerAuto: true, bannerSeconds: 10 };
  const cases = [
    { name: 'at the start', p, s, now: t, want: 0 },
    { name: 'just before the period', p, s, now: t + 9999, want: 0 },
    { name: 'one period', p, s, now: t + 10000, want: 1 },
    { name: 'round again', p, s, now: t + 30000, want: 0 },
    { name: 'a clock before the start', p, s, now: t - 50000, want: 0 },
    { name: 'from another index', p: { ...p, index: 2 }, s, now: t + 10000, want: 0 },
    { name: 'rotation off', p: { ...p, index: 1 }, s: { ...s, bannerAuto: false }, now: t + 99999, want: 1 },
    { name: 'one sponsor', p: { ...p, playlist: ['a'] }, s, now: t + 99999, want: 0 },
    { name: 'empty', p: { ...p, playlist: [] }, s, now: t, want: 0 },
  ];
  for (const c of cases) assert.equal(bannerIndex(c.p, c.s, c.now), c.want, c.name);
});

test('the banner box: placement, a 16:9 size in page-width units, opacity', () => {
  const cases = [
    { s: { position: 'center', scalePct: 20, opacityPct: 100 },
      want: { top: '50%', left: '50%', right: '', bottom: '', transform: 'translate(-50%, -50%)', width: '20vw', height: '11vw', opacity: '1' } },
    { s: { position: 'top-left', scalePct: 30, opacityPct: 50 },
      want: { top: '3vw', left: '3vw', right: '', bottom: '', transform: '', width: '30vw', height: '17vw', opacity: '0.5' } },
    { s: { position: 'bottom-right', scalePct: 8, opacityPct: 10 },
      want: { top: '', left: '', right: '3vw', bottom: '3vw', transform: '', width: '8vw', height: '5vw', opacity: '0.1' } },
    { s: { position: 'top-right', scalePct: 100, opacityPct: 100 },
      want: { top: '3vw', left: '', right: '3vw', bottom: '', transform: '', width: '100vw', height: '56vw', opacity: '1' } },
  ];
  for (const c of cases) assert.deepEqual(bannerBox(c.s), c.want, c.s.position);
});

test('refused starts and the line-up panel', () => {
  assert.equal(playRefusal({ name: 'NotAllowedError' }), 'audio_blocked');
  assert.equal(playRefusal({ name: 'AbortError' }), '');
  assert.equal(playRefusal({ name: 'NotSupportedError' }), 'video_error');
  assert.equal(playRefusal(undefined), 'video_error');
  assert.equal(hiddenByGraphics({ visible: true, kind: 'lineup' }), true);
  assert.equal(hiddenByGraphics({ visible: false, kind: 'lineup' }), false);
  assert.equal(hiddenByGraphics({ visible: true, kind: 'summary' }), false);
});

function classList() {
  const set = new Set();
  return { add: (c) => set.add(c), remove: (c) => set.delete(c), contains: (c) => set.has(c), set };
}

function element(tag) {
  return {
    tag, style: { setProperty(k, v) { this[k] = v; } }, dataset: {}, classList: classList(), children: [], attrs: {},
    replaceChildren(...c) { this.children = c; },
    removeAttribute(a) { if (a === 'src') this.src = ''; },
  };
}

// A page with fake elements; `plays` lists what each call of play() does.
function page(plays = []) {
  const reports = [], frames = [], loads = [];
  const video = element('video');
  video.plays = 0;
  video.paused = true;
  video.play = () => {
    video.plays++;
    const what = plays.shift();
    if (what) return Promise.reject(Object.assign(new Error(what), { name: what }));
    video.paused = false;
    return Promise.resolve();
  };
  video.pause = () => { video.paused = true; };
  video.load = () => {};
  const env = {
    local: 1000,
    doc: { createElement: element },
    banner: element('div'),
    video,
    body: element('body'),
    page: element('html'),
    loadImg: (img, src) => { loads.push(src); img.src = src; },
    report: (type, generation, sponsor) => reports.push({ type, generation, sponsor }),
    nextFrame: (fn) => frames.push(fn),
  };
  env.now = () => env.local;
  const o = createOverlay(env);
  return { o, env, reports, frames, loads, video };
}

const settings = { position: 'bottom-right', scalePct: 20, opacityPct: 100, transition: 'fade',
  bannerAuto: true, bannerSeconds: 10, videoAuto: true, videoSound: true };
const sponsors = [
  { id: 'sa', name: 'Alpha', logoUrl: '/assets/sponsors/aaaaaaaaaaaaaaaa.png', videoUrl: '/assets/sponsors/aaaaaaaaaaaaaaaa.webm' },
  { id: 'sb', name: 'Beta <b>', logoUrl: '', videoUrl: '' },
  { id: 'sc', name: 'Gamma', logoUrl: '/assets/sponsors/cccccccccccccccc.png', videoUrl: '/assets/sponsors/cccccccccccccccc.webm' },
];
const tick = () => new Promise((r) => setImmediate(r));

test('a page that joins late shows the sponsor on air now, from the time the payload was fresh', () => {
  const serverStart = 5_000_000;
  const snap = { serverNow: serverStart, settings, sponsors,
    player: { mode: 'banner', playlist: ['sa', 'sb', 'sc'], index: 0, generation: 4, startedAt: serverStart } };
  const { o, env } = page();
  // The holder got the payload at local 1000; this page opens 25 s later.
  env.local = 26000;
  o.render(snap, { receivedAt: 1000 });
  assert.equal(env.banner.dataset.sponsor, 'sc', 'two and a half periods passed');
  assert.equal(o.serverNow(), serverStart + 25000);
  // A one-argument caller (no meta) counts the payload as fresh.
  const other = page();
  other.env.local = 26000;
  other.o.render(snap);
  assert.equal(other.env.banner.dataset.sponsor, 'sa');
});

test('the banner: content once per sponsor, name box without a logo, rotation on the page clock, hiding', () => {
  const { o, env, frames, loads } = page();
  const snap = { serverNow: 1000, settings: { ...settings, transition: 'slide' }, sponsors,
    player: { mode: 'banner', playlist: ['sa', 'sb'], index: 0, generation: 1, startedAt: 1000 } };
  o.render(snap, { receivedAt: 1000 });
  assert.equal(env.body.classList.contains('instant'), true, 'the first paint shows at once');
  frames.shift()();
  assert.equal(env.body.classList.contains('instant'), true);
  frames.shift()();
  assert.equal(env.body.classList.contains('instant'), false, 'two frames later it animates again');
  assert.equal(env.body.dataset.transition, 'slide');
  assert.equal(env.banner.classList.contains('show'), true);
  assert.equal(env.banner.children[0].tag, 'img');
  assert.equal(env.banner.children[0].alt, 'Alpha');
  assert.deepEqual(loads, ['/assets/sponsors/aaaaaaaaaaaaaaaa.png']);
  assert.equal(env.banner.style.right, '3vw');
  assert.equal(env.banner.style.width, '20vw');
  assert.equal(env.banner.style['--banner-opacity'], '1');

  env.local = 5000;
  o.tick();
  assert.equal(loads.length, 1, 'the same sponsor is not loaded again');
  env.local = 11000;
  o.tick();
  assert.equal(env.banner.dataset.sponsor, 'sb');
  assert.equal(env.banner.children[0].className, 'name');
  assert.equal(env.banner.children[0].textContent, 'Beta <b>', 'the name goes in as text');

  o.render({ ...snap, serverNow: 12000, player: { mode: 'off', playlist: [], index: 0, generation: 2, startedAt: 12000 } },
    { receivedAt: 12000 });
  assert.equal(env.banner.classList.contains('show'), false);
  assert.equal(frames.length, 0, 'only the first snapshot paints instantly');
});

test('clips: one start per generation, reports of their end, refusals and stopping', async () => {
  const video = (extra = {}) => ({ serverNow: 1000, settings: { ...settings, ...extra.settings }, sponsors,
    player: { mode: 'video', playlist: ['sa', 'sc'], index: 0, generation: 7, startedAt: 1000, audioBlocked: false, ...extra.player } });

  {
    const { o, video: v, reports } = page();
    o.render(video(), { receivedAt: 1000 });
    assert.equal(v.src, '/assets/sponsors/aaaaaaaaaaaaaaaa.webm');
    assert.equal(v.muted, false);
    assert.equal(v.classList.contains('on'), true);
    o.render(video({ player: { audioBlocked: true } }), { receivedAt: 1200 });
    assert.equal(v.plays, 1, 'audioBlocked alone does not restart the clip');
    v.onended();
    v.onerror();
    assert.deepEqual(reports, [{ type: 'video_ended', generation: 7, sponsor: 'sa' }], 'one end per clip');
    o.render(video({ player: { index: 1, generation: 8 } }), { receivedAt: 1300 });
    assert.equal(v.src, '/assets/sponsors/cccccccccccccccc.webm');
    assert.equal(v.plays, 2);
    o.render(video({ player: { mode: 'off', playlist: [], generation: 9 } }), { receivedAt: 1400 });
    assert.equal(v.paused, true);
    assert.equal(v.src, '');
    assert.equal(v.classList.contains('on'), false);
  }
  {
    const { o, video: v, reports } = page();
    o.render(video({ settings: { videoSound: false } }), { receivedAt: 1000 });
    await tick();
    assert.equal(v.muted, true);
    assert.deepEqual(reports, [], 'muted by the settings: nothing to report');
  }
  {
    const { o, video: v, reports } = page(['NotAllowedError']);
    o.render(video(), { receivedAt: 1000 });
    await tick(); await tick();
    assert.deepEqual(reports, [{ type: 'audio_blocked', generation: 7, sponsor: 'sa' }]);
    assert.equal(v.muted, true);
    assert.equal(v.plays, 2, 'started again muted');
    assert.equal(v.paused, false);
  }
  {
    const { o, reports } = page(['NotAllowedError', 'NotAllowedError']);
    o.render(video(), { receivedAt: 1000 });
    await tick(); await tick(); await tick();
    assert.deepEqual(reports.map((r) => r.type), ['audio_blocked', 'video_error']);
  }
  {
    const { o, reports } = page(['AbortError']);
    o.render(video(), { receivedAt: 1000 });
    await tick();
    assert.deepEqual(reports, [], 'a start cut short by a newer one is no error');
  }
  {
    const { o, video: v, reports } = page(['NotSupportedError']);
    o.render(video(), { receivedAt: 1000 });
    await tick();
    v.onerror();
    assert.deepEqual(reports, [{ type: 'video_error', generation: 7, sponsor: 'sa' }]);
  }
  {
    const { o, video: v, reports } = page();
    o.render(video({ player: { playlist: ['sb'] } }), { receivedAt: 1000 });
    assert.deepEqual(reports, [{ type: 'video_error', generation: 7, sponsor: 'sb' }], 'a sponsor without a clip');
    assert.equal(v.plays, 0);
  }
});

test('the line-up panel fades the whole page out and back', () => {
  const { o, env } = page();
  o.graphics({ visible: true, kind: 'lineup' });
  assert.equal(env.page.style.opacity, '0');
  o.graphics({ visible: false, kind: 'lineup' });
  assert.equal(env.page.style.opacity, '1');
});
