// The replay overlay's rules and its controller, with a fake stage, video
// and clock: what the page shows for each player state and what it reports.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { lookOf, kindOf, badgeTexts, playRefusal, diagnosis, createReplayOverlay, WATCHDOG_MS } =
  require(path.join(__dirname, '..', '..', 'web', 'replay-overlay.js'));

test('looks, badge texts and refusals', () => {
  assert.equal(lookOf({ look: 'fire' }), 'fire');
  assert.equal(lookOf({ look: 'disco' }), 'classic');
  assert.equal(lookOf({ look: '' }), 'classic');
  assert.equal(lookOf(null), 'classic');
  assert.deepEqual(['classic', 'worldcup', 'logo3d', 'flash', 'cinema'].map(kindOf), ['bars', 'badge', 'badge', 'other', 'other']);
  const cases = [
    { t: {}, want: { picture: '', title: 'REPLAY', subtitle: 'PHÁT LẠI' } },
    { t: { title: 'Cúp Hè', logo: 'a.png' }, want: { picture: '/assets/theme/a.png', title: 'Cúp Hè', subtitle: 'REPLAY · PHÁT LẠI' } },
    { t: { replayTitle: 'R', replaySub: 'S', replayLogo: 'r.png', logo: 'a.png', title: 'T' },
      want: { picture: '/assets/theme/r.png', title: 'R', subtitle: 'S' } },
  ];
  for (const c of cases) assert.deepEqual(badgeTexts(c.t), c.want);
  assert.equal(playRefusal({ name: 'NotAllowedError' }), 'audio_blocked');
  assert.equal(playRefusal({ name: 'AbortError' }), '');
  assert.equal(playRefusal({ name: 'NotSupportedError' }), 'video_error');
  assert.equal(diagnosis('video error', { readyState: 0, networkState: 3, error: { code: 4, message: 'bad' } }, '/a.mp4'),
    'replay: video error (readyState 0, networkState 3, error 4 bad, src /a.mp4)');
});

function harness(opts = {}) {
  const calls = [];
  const reports = [];
  const logs = [];
  let shown = false;
  const timers = new Map();
  let nextId = 1;
  let now = 0;
  const stage = {
    setLook: (l) => calls.push('look ' + l),
    shown: () => shown,
    show: (instant) => { shown = true; calls.push(instant ? 'show instant' : 'show'); },
    hide: (instant) => { shown = false; calls.push(instant ? 'hide instant' : 'hide'); },
    waitOn: () => calls.push('wait on'),
    waitOff: () => calls.push('wait off'),
    tagIn: () => calls.push('tag in'),
  };
  const video = {
    src: '', muted: false, plays: 0, paused: true, videoWidth: 1920, videoHeight: 1080, readyState: 0, networkState: 2,
    error: null,
    play() {
      this.plays++;
      if (opts.refuse && opts.refuse(this)) return Promise.reject(opts.refuse(this));
      return Promise.resolve();
    },
    pause() { this.paused = true; },
    removeAttribute(k) { if (k === 'src') this.src = ''; },
    load() {},
  };
  const o = createReplayOverlay({
    stage, video,
    report: (type, gen, clip) => reports.push([type, gen, clip]),
    log: (t) => logs.push(t),
    setTimeout: (fn, ms) => { const id = nextId++; timers.set(id, { fn, at: now + ms }); return id; },
    clearTimeout: (id) => timers.delete(id),
  });
  function advance(ms) {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now && timers.has(id)) { timers.delete(id); t.fn(); }
    }
  }
  return { o, calls, reports, logs, video, advance };
}

const clip = { id: 'c1', url: '/assets/replays/0123456789abcdef.mp4' };
const snap = (player, extra = {}) => ({ settings: { look: 'classic' }, clips: [clip], player, ...extra });
const flush = () => new Promise((r) => setImmediate(r));

test('a reload while a clip is on air shows it at once and plays it from its start', async () => {
  const h = harness();
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 5, plays: 0, repeat: 1 }));
  assert.deepEqual(h.calls, ['look classic', 'show instant']);
  assert.equal(h.video.src, clip.url);
  assert.equal(h.video.plays, 1);
  h.video.onplaying();
  assert.deepEqual(h.calls.slice(2), ['wait off', 'tag in']);
  assert.deepEqual(h.logs, ['replay: playing 1920x1080']);
  // The snapshot after a blocked-sound report (same generation) does not restart it.
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 5, plays: 0, repeat: 1, audioBlocked: true }));
  assert.equal(h.video.plays, 1);
  h.video.onended();
  assert.deepEqual(h.reports, [['video_ended', 5, 'c1']]);
  assert.equal(h.calls.at(-1), 'hide');
  // Off: the source is let go a little later, unless a new play came.
  h.o.render(snap({ mode: 'off', generation: 6 }));
  h.advance(599);
  assert.equal(h.video.src, clip.url);
  h.advance(1);
  assert.equal(h.video.src, '');
});

test('the cue, then a repeat of two: the first end keeps the stage, the second goes out', () => {
  const h = harness();
  h.o.render(snap({ mode: 'off', generation: 1 }));
  h.o.render(snap({ mode: 'cue', generation: 2 }));
  assert.deepEqual(h.calls, ['look classic', 'hide instant', 'show', 'wait on']);
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 3, plays: 0, repeat: 2 }));
  h.video.onended();
  assert.deepEqual(h.reports, [['video_ended', 3, 'c1']]);
  assert.notEqual(h.calls.at(-1), 'hide');
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 4, plays: 1, repeat: 2 }));
  assert.equal(h.video.plays, 2);
  h.video.onended();
  assert.deepEqual(h.reports.at(-1), ['video_ended', 4, 'c1']);
  assert.equal(h.calls.at(-1), 'hide');
  // An end after the clip left the air is not reported.
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 9, plays: 0, repeat: 1 }));
  const before = h.reports.length;
  h.o.render(snap({ mode: 'off', generation: 10 }));
  h.video.onended();
  assert.equal(h.reports.length, before);
});

test('a clip that never plays is reported after 8 s; one that starts at 7.9 s is not', () => {
  const h = harness();
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 1, plays: 0, repeat: 1 }));
  h.advance(WATCHDOG_MS - 1);
  assert.deepEqual(h.reports, []);
  h.advance(1);
  assert.deepEqual(h.reports, [['video_error', 1, 'c1']]);
  assert.match(h.logs.at(-1), /^replay: the clip did not start in 8 s \(readyState 0/);

  const k = harness();
  k.o.render(snap({ mode: 'clip', clip: 'c1', generation: 1, plays: 0, repeat: 1 }));
  k.advance(7900);
  k.video.onplaying();
  k.advance(1000);
  assert.deepEqual(k.reports, []);
});

test('refused sound: one audio_blocked, then muted; refused again or no address: video_error', async () => {
  const h = harness({ refuse: (v) => (v.muted ? null : { name: 'NotAllowedError' }) });
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 7, plays: 0, repeat: 1 }));
  await flush();
  assert.deepEqual(h.reports, [['audio_blocked', 7, 'c1']]);
  assert.equal(h.video.muted, true);
  assert.equal(h.video.plays, 2);

  const r = harness({ refuse: () => ({ name: 'NotAllowedError' }) });
  r.o.render(snap({ mode: 'clip', clip: 'c1', generation: 2, plays: 0, repeat: 1 }));
  await flush();
  await flush();
  assert.deepEqual(r.reports, [['audio_blocked', 2, 'c1'], ['video_error', 2, 'c1']]);
  assert.match(r.logs.at(-1), /^replay: play refused: NotAllowedError/);

  const n = harness();
  n.o.render(snap({ mode: 'clip', clip: 'c2', generation: 3, plays: 0, repeat: 1 }));
  assert.deepEqual(n.reports, [['video_error', 3, 'c2']]);
  assert.deepEqual(n.logs, ['replay: the clip has no address']);
});

test('a preview runs only while nothing is on the stage', () => {
  const h = harness();
  h.o.render(snap({ mode: 'off', generation: 1 }));
  h.o.preview('fire');
  assert.deepEqual(h.calls.slice(-3), ['look fire', 'show', 'wait on']);
  h.advance(1700);
  assert.deepEqual(h.calls.slice(-2), ['wait off', 'tag in']);
  h.advance(2500);
  assert.equal(h.calls.at(-1), 'hide');
  h.o.render(snap({ mode: 'clip', clip: 'c1', generation: 2, plays: 0, repeat: 1 }));
  const n = h.calls.length;
  h.o.preview('zoom');
  assert.equal(h.calls.length, n);
  // The next snapshot puts the settings' look back.
  assert.ok(h.calls.slice(0, n).includes('look classic'));
});
