// The overlay pages' shared stream client against a fake browser: pages of
// one browser share a broadcast channel, a lock manager, one clock and one
// program that answers their requests and feeds their event sources.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { create } = require(path.join(__dirname, '..', '..', 'web', 'overlay-sync.js'));

class Browser {
  constructor() {
    this.time = 1_000_000;
    this.tasks = [];   // {at, fn, page}
    this.channels = [];
    this.lockHolder = null;
    this.lockWaiters = [];
    this.streams = [];   // every EventSource ever opened
    this.logs = [];      // client-log messages
    this.version = '0.14.0';
    this.files = {};     // url -> {status, type, body}
    this.fetches = [];
    this.blobs = 0;
    this.revoked = [];
  }

  later(ms, fn, page) { this.tasks.push({ at: this.time + ms, fn, page }); }

  // Runs every task due by now + ms, in time order, letting promises settle.
  async advance(ms = 0) {
    const until = this.time + ms;
    for (;;) {
      await new Promise((r) => setImmediate(r));
      this.tasks.sort((a, b) => a.at - b.at);
      const i = this.tasks.findIndex((t) => t.at <= until);
      if (i < 0) break;
      const [t] = this.tasks.splice(i, 1);
      this.time = Math.max(this.time, t.at);
      if (!t.page || !t.page.closed) t.fn();
    }
    this.time = until;
    await new Promise((r) => setImmediate(r));
  }

  openStreams() { return this.streams.filter((s) => !s.closed); }

  // The program sends one envelope on every open stream.
  send(k, d) {
    for (const s of this.openStreams()) s.onmessage && s.onmessage({ data: JSON.stringify({ k, d }) });
  }

  // The program goes away: every stream fails.
  dropStreams() {
    for (const s of this.openStreams()) s.onerror && s.onerror();
  }

  grantNext() {
    while (!this.lockHolder && this.lockWaiters.length) {
      const w = this.lockWaiters.shift();
      if (w.page.closed) continue;
      this.lockHolder = w.page;
      this.later(0, () => w.cb(), w.page);
    }
  }

  open(pagePath = '/sponsor-overlay.html', opts = {}) {
    const browser = this;
    const page = { closed: false, reloads: 0, path: pagePath };
    class FakeChannel {
      constructor(name) { this.name = name; this.page = page; browser.channels.push(this); }
      postMessage(m) {
        const copy = structuredClone(m);
        for (const c of browser.channels) {
          if (c === this || c.name !== this.name || c.page.closed) continue;
          browser.later(0, () => c.onmessage && c.onmessage({ data: copy }), c.page);
        }
      }
    }
    class FakeSource {
      constructor(url) { this.url = url; this.closed = false; this.page = page; browser.streams.push(this); }
      close() { this.closed = true; }
    }
    const env = {
      fetch: (url, o = {}) => {
        browser.fetches.push({ url, o, page: pagePath });
        if (url === '/api/client-log') {
          browser.logs.push(JSON.parse(o.body).msg);
          return Promise.resolve({ ok: false, status: 204 });
        }
        if (url === '/api/version') {
          if (browser.version === null) return Promise.reject(new TypeError('Failed to fetch'));
          const v = browser.version;
          return Promise.resolve({ ok: true, status: 200, json: async () => ({ version: v }) });
        }
        const f = browser.files[url];
        if (!f) return Promise.reject(new TypeError('Failed to fetch'));
        return Promise.resolve({
          ok: f.status >= 200 && f.status < 300, status: f.status,
          headers: { get: (n) => (n.toLowerCase() === 'content-type' ? f.type : null) },
          blob: async () => ({ bytes: f.body }),
        });
      },
      EventSource: FakeSource,
      BroadcastChannel: opts.noChannel ? undefined : FakeChannel,
      locks: opts.noChannel ? undefined : {
        request: (name, o, cb) => {
          browser.lockWaiters.push({ page, cb });
          browser.grantNext();
          return new Promise(() => {});
        },
      },
      now: () => browser.time,
      setTimeout: (fn, ms) => browser.later(ms, fn, page),
      setInterval: (fn, ms) => {
        const beat = () => { fn(); browser.later(ms, beat, page); };
        browser.later(ms, beat, page);
      },
      reload: () => { page.reloads++; },
      path: pagePath,
      userAgent: 'Mozilla/5.0 '.padEnd(200, 'x'),
      createObjectURL: () => 'blob:' + (++browser.blobs),
      revokeObjectURL: (u) => browser.revoked.push(u),
    };
    page.client = create(env);
    page.client.start();
    page.close = () => {
      page.closed = true;
      for (const s of browser.streams) if (s.page === page) s.closed = true;
      if (browser.lockHolder === page) { browser.lockHolder = null; browser.grantNext(); }
    };
    return page;
  }
}

function collect(page, kind) {
  const got = [];
  page.client.bus.on(kind, (d, meta) => got.push({ d, receivedAt: meta && meta.receivedAt }));
  return got;
}

test('pages of one browser share one stream and all get every topic', async () => {
  const b = new Browser();
  const p1 = b.open('/sponsor-overlay.html');
  const p2 = b.open('/scoreboard.html');
  await b.advance();
  assert.equal(b.streams.length, 1, 'one stream request reaches the program');
  assert.equal(b.streams[0].url, '/api/overlay/events');
  assert.equal(p1.client.bus.holdsStream(), true);
  assert.equal(p2.client.bus.holdsStream(), false);
  assert.ok(b.logs.includes('overlay /sponsor-overlay.html: this page holds the shared stream'));

  const got1 = collect(p1, 'sponsor'), got2 = collect(p2, 'sponsor'), live2 = collect(p2, 'live');
  b.send('hello', { build: 'aaaaaaaaaaaaaaaa' });
  b.send('sponsor', { version: 1 });
  b.send('live', { n: 1 });
  b.send('sponsor', { version: 2 });
  b.send('obs', { state: 'x' });  // no overlay topic: delivered to nobody
  await b.advance();
  assert.deepEqual(got1.map((g) => g.d.version), [1, 2]);
  assert.deepEqual(got2.map((g) => g.d.version), [1, 2]);
  assert.deepEqual(live2.map((g) => g.d), [{ n: 1 }]);
  assert.ok(got2.every((g) => g.receivedAt === b.time), 'relayed payloads carry the holder\'s time');
});

test('a page opened late gets the latest payloads with the time they were fresh', async () => {
  const b = new Browser();
  const holder = b.open('/scoreboard.html');
  await b.advance();
  const fresh = b.time;
  b.send('sponsor', { version: 7, serverNow: 5_000_000 });
  b.send('graphics', { visible: false });
  await b.advance(5 * 60 * 1000);

  const late = b.open('/sponsor-overlay.html');
  await b.advance();
  const got = collect(late, 'sponsor');
  const oneArg = [];
  late.client.bus.on('graphics', (d) => oneArg.push(d));
  assert.equal(b.openStreams().length, 1);
  assert.deepEqual(got.map((g) => g.d.version), [7], 'the answer to its ask arrives before any change');
  assert.equal(got[0].receivedAt, fresh, 'not the moment the answer arrived, five minutes later');
  assert.equal(got[0].d.serverNow - got[0].receivedAt, 5_000_000 - fresh, 'so the clock offset is right');
  assert.deepEqual(oneArg, [{ visible: false }], 'one-argument callbacks keep working');
  assert.equal(holder.reloads + late.reloads, 0);
});

test('the sports in the hello reach every page before the match, a late page too', async () => {
  const b = new Browser();
  const holder = b.open('/scoreboard.html');
  const other = b.open('/graphics-overlay.html');
  await b.advance();
  const order = [];
  for (const p of [holder, other]) {
    p.client.bus.on('sports', (d) => order.push([p.path, 'sports', d.map((i) => i.id).join()]));
    p.client.bus.on('live', () => order.push([p.path, 'live']));
  }
  const sports = [{ id: 'football', periodNames: ['Hiệp 1'] }, { id: 'pickleball', periodNames: [] }];
  b.send('hello', { build: 'aaaaaaaaaaaaaaaa', sports });
  b.send('live', { n: 1 });
  await b.advance();
  for (const p of [holder, other]) {
    assert.deepEqual(order.filter((o) => o[0] === p.path), [[p.path, 'sports', 'football,pickleball'], [p.path, 'live']], p.path);
  }
  const late = b.open('/sponsor-overlay.html');
  const got = [];
  late.client.bus.on('live', (d) => got.push(d));
  late.client.bus.on('sports', (d) => got.push(d));
  await b.advance();
  assert.deepEqual(got, [sports, { n: 1 }], 'the late page hears them from the holder, in the same order');
  // A hello without sports delivers none.
  const before = order.length;
  b.send('hello', { build: 'aaaaaaaaaaaaaaaa' });
  await b.advance();
  assert.equal(order.length, before);
});

test('when the holder closes, a waiting page opens the stream and the others follow it', async () => {
  const b = new Browser();
  const p1 = b.open('/a.html');
  const p2 = b.open('/b.html');
  const p3 = b.open('/c.html');
  await b.advance();
  p1.close();
  await b.advance();
  assert.equal(b.openStreams().length, 1);
  assert.equal(b.openStreams()[0].page, p2);
  const got3 = collect(p3, 'live');
  b.send('live', { n: 2 });
  await b.advance();
  assert.deepEqual(got3.map((g) => g.d), [{ n: 2 }]);
});

test('a new build after a reconnection reloads every page; the same build reloads none', async () => {
  for (const c of [{ name: 'same build', second: 'aaaaaaaaaaaaaaaa', reload: false },
    { name: 'new build', second: 'bbbbbbbbbbbbbbbb', reload: true }]) {
    const b = new Browser();
    const holder = b.open('/a.html');
    const other = b.open('/b.html');
    await b.advance();
    b.send('hello', { build: 'aaaaaaaaaaaaaaaa' });
    b.dropStreams();
    await b.advance(1499);
    assert.equal(b.openStreams().length, 0, c.name + ': no new stream before 1500 ms');
    await b.advance(1);
    assert.equal(b.openStreams().length, 1, c.name + ': the stream is opened again after 1500 ms');
    b.send('hello', { build: c.second });
    const got = collect(other, 'live');
    b.send('live', { n: 1 });
    await b.advance(149);
    assert.equal(holder.reloads, 0, c.name);
    await b.advance(1);
    assert.equal(holder.reloads, c.reload ? 1 : 0, c.name + ': the holder after 150 ms');
    await b.advance(149);
    assert.equal(other.reloads, 0, c.name);
    await b.advance(1);
    assert.equal(other.reloads, c.reload ? 1 : 0, c.name + ': the others after 300 ms');
    if (!c.reload) assert.equal(got.length, 1, 'the same build goes on delivering');
  }
});

test('another version text reloads the page on the next poll; a failed poll does nothing', async () => {
  const b = new Browser();
  const p = b.open('/a.html');
  await b.advance();
  b.version = null;  // the program restarts
  await b.advance(4000);
  assert.equal(p.reloads, 0);
  b.version = '0.14.1';
  await b.advance(4000);
  assert.equal(p.reloads, 1);
  assert.equal(b.fetches.filter((f) => f.url === '/api/version').every((f) => f.o.cache === 'no-store'), true);
});

test('reports: the load line, handler errors, and nothing after the twentieth', async () => {
  const b = new Browser();
  const p = b.open('/sponsor-overlay.html', { noChannel: true });
  await b.advance();
  assert.equal(b.streams.length, 1, 'without a channel the page opens its own stream at once');
  assert.equal(b.logs[0], 'overlay /sponsor-overlay.html: loaded ' + 'Mozilla/5.0 '.padEnd(140, 'x'));
  const log = b.fetches.find((f) => f.url === '/api/client-log');
  assert.equal(log.o.method, 'POST');
  assert.equal(log.o.headers['Content-Type'], 'application/json');
  assert.equal(log.o.headers['X-ZUMRA-Token'], undefined);

  const after = [];
  p.client.bus.on('live', () => { throw new Error('boom'); });
  p.client.bus.on('live', (d) => after.push(d));
  b.send('live', { n: 1 });
  assert.deepEqual(after, [{ n: 1 }], 'the other callbacks still run');
  assert.ok(b.logs.includes('overlay /sponsor-overlay.html: handler live: boom'));
  // A late callback that throws on the remembered payload is ignored.
  const before = b.logs.length;
  p.client.bus.on('live', () => { throw new Error('late'); });
  assert.equal(b.logs.length, before);

  for (let i = 0; i < 30; i++) p.client.report('n' + i);
  assert.equal(b.logs.length, 20);
  assert.equal(b.logs[19], 'overlay /sponsor-overlay.html: n' + (19 - before));
});

function fakeImg() {
  return { dataset: {}, naturalWidth: 0, naturalHeight: 0, src: '', currentSrc: '', onload: null, onerror: null };
}

test('a picture the browser refuses is fetched and shown from its bytes, reported step by step', async () => {
  const b = new Browser();
  const p = b.open('/a.html', { noChannel: true });
  await b.advance();
  b.files['/assets/sponsors/0123456789abcdef.png'] = { status: 200, type: 'image/png', body: 'png' };
  const img = fakeImg();
  const shown = [];
  b.logs.length = 0;
  p.client.loadImg(img, '/assets/sponsors/0123456789abcdef.png', (u) => shown.push(u));
  assert.equal(img.dataset.want, '/assets/sponsors/0123456789abcdef.png');
  img.onerror();
  await b.advance();
  assert.equal(img.src, 'blob:1');
  img.naturalWidth = 300; img.naturalHeight = 150; img.currentSrc = img.src;
  img.onload();
  assert.deepEqual(shown, ['blob:1']);
  assert.deepEqual(b.logs.map((l) => l.replace('overlay /a.html: ', '')), [
    'image failed /assets/sponsors/0123456789abcdef.png',
    'fetch /assets/sponsors/0123456789abcdef.png -> 200 image/png',
    'image ok 300x150 /assets/sponsors/0123456789abcdef.png',
  ], 'no "blob image failed" when the fetched copy shows');
  const fetched = b.fetches.filter((f) => f.url.startsWith('/assets/'));
  assert.equal(fetched.length, 1);
  assert.equal(fetched[0].o.cache, 'no-store');

  // A new picture for the same element releases the old bytes; "image ok"
  // is told once per element.
  p.client.loadImg(img, 'data:image/png;base64,AAAA', (u) => shown.push(u));
  assert.deepEqual(b.revoked, ['blob:1']);
  img.currentSrc = img.src;
  img.onload();
  assert.equal(b.logs.length, 3);
  assert.deepEqual(shown, ['blob:1', 'data:image/png;base64,AAAA']);
});

test('a fetched copy that fails too is reported once and never fetched again', async () => {
  const b = new Browser();
  const p = b.open('/a.html', { noChannel: true });
  await b.advance();
  b.files['/x.png'] = { status: 200, type: 'text/html', body: '<html>' };
  const img = fakeImg();
  b.logs.length = 0;
  p.client.loadImg(img, '/x.png');
  img.onerror();
  await b.advance();
  img.onerror();  // the object address fails as well
  await b.advance();
  img.onerror();  // and any later failure of it
  await b.advance();
  assert.deepEqual(b.logs.map((l) => l.replace('overlay /a.html: ', '')),
    ['image failed /x.png', 'fetch /x.png -> 200 text/html', 'blob image failed /x.png']);
  assert.equal(b.fetches.filter((f) => f.url === '/x.png').length, 1);

  // A failed fetch and a refused status stop there.
  b.logs.length = 0;
  b.files['/gone.png'] = { status: 404, type: 'text/plain', body: '' };
  const img2 = fakeImg();
  p.client.loadImg(img2, '/gone.png');
  img2.onerror();
  await b.advance();
  const img3 = fakeImg();
  p.client.loadImg(img3, '/nowhere.png');
  img3.onerror();
  await b.advance();
  assert.deepEqual(b.logs.map((l) => l.replace('overlay /a.html: ', '')), [
    'image failed /gone.png', 'fetch /gone.png -> 404 text/plain',
    'image failed /nowhere.png', 'fetch failed /nowhere.png Failed to fetch',
  ]);
  assert.equal(img2.src, '/gone.png');
});

test('a fetch that returns after the element was given another picture changes nothing', async () => {
  const b = new Browser();
  const p = b.open('/a.html', { noChannel: true });
  await b.advance();
  b.files['/old.png'] = { status: 200, type: 'image/png', body: 'png' };
  const img = fakeImg();
  p.client.loadImg(img, '/old.png');
  img.onerror();
  p.client.loadImg(img, '/new.png');
  await b.advance();
  assert.equal(img.src, '/new.png');
  assert.equal(b.blobs, 0);
});
