// What every overlay page loads first. Overlay pages live inside OBS's
// browser sources for as long as OBS runs, where nobody sees their console:
// they reload themselves when the program's version or pages change, tell
// the program's log what goes wrong, and share one event stream per browser
// (the sources of one OBS share six connections to the program, so a stream
// per page would leave none for pictures, clips and reports).
//
// Defines the globals overlayBus, overlayReport and loadImg. Under node the
// same code is a module whose `create` takes a fake browser, for tests.
(function (root) {
  'use strict';

  const CHANNEL = 'zumra-overlay';
  const LOCK = 'zumra-overlay-leader';
  // "sports" is no stream topic: the sports' words come in the stream's
  // hello and reach the pages as one more payload.
  const TOPICS = ['sports', 'live', 'graphics', 'theme', 'sponsor', 'replay'];
  const MAX_REPORTS = 20;
  const VERSION_EVERY_MS = 4000;
  const RETRY_MS = 1500;
  const HOLDER_RELOAD_MS = 150;
  const OTHERS_RELOAD_MS = 300;

  function lastPart(url) {
    const s = String(url || '');
    return s.slice(s.lastIndexOf('/') + 1);
  }

  function reasonText(reason) {
    if (reason && typeof reason === 'object' && reason.message !== undefined) return String(reason.message);
    return String(reason);
  }

  // env: the browser's pieces this client uses (window in a page, fakes in
  // tests): fetch, EventSource, BroadcastChannel, locks, now, setTimeout,
  // setInterval, reload, path, userAgent, createObjectURL, revokeObjectURL.
  function create(env) {
    const handlers = {};   // topic -> callbacks in the order added
    const last = {};       // topic -> {d, t}: last payload and when the stream holder got it
    let holder = false;
    let source = null;
    let build = '';
    let version = null;
    let reports = 0;
    let channel = null;
    let reloading = false;

    function report(text) {
      if (reports >= MAX_REPORTS) return;
      reports++;
      try {
        const p = env.fetch('/api/client-log', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ msg: 'overlay ' + env.path + ': ' + text }),
        });
        if (p && p.catch) p.catch(() => {});
      } catch (e) { /* the program is away: nothing to tell */ }
    }

    function reloadAfter(ms) {
      if (reloading) return;
      reloading = true;
      env.setTimeout(() => env.reload(), ms);
    }

    // Hands a payload to the topic's callbacks. `t` is the local time at
    // which the stream holder received it from the program: all pages of one
    // browser share that clock, so a page that joins late still computes its
    // offset to the server's clock from the moment the payload was fresh.
    function deliver(k, d, t) {
      if (TOPICS.indexOf(k) < 0) return;
      last[k] = { d: d, t: t };
      const meta = { receivedAt: t };
      for (const fn of handlers[k] || []) {
        try {
          fn(d, meta);
        } catch (e) {
          report('handler ' + k + ': ' + (e && e.message !== undefined ? e.message : String(e)));
        }
      }
    }

    function post(msg) {
      if (!channel) return;
      try { channel.postMessage(msg); } catch (e) { /* the channel is closed with the page */ }
    }

    function onStreamMessage(ev) {
      let env0;
      try { env0 = JSON.parse(ev.data); } catch (e) { return; }
      if (!env0 || typeof env0 !== 'object') return;
      if (env0.k === 'hello') {
        const d = env0.d || {};
        const b = d.build;
        if (b) {
          if (build && b !== build) {
            post({ reload: 1 });
            reloadAfter(HOLDER_RELOAD_MS);
            return;
          }
          build = b;
        }
        if (Array.isArray(d.sports)) share('sports', d.sports);
        return;
      }
      share(env0.k, env0.d);
    }

    function share(k, d) {
      const t = env.now();
      deliver(k, d, t);
      post({ k: k, d: d, t: t });
    }

    function openStream() {
      let es;
      try {
        es = new env.EventSource('/api/overlay/events');
      } catch (e) {
        env.setTimeout(openStream, RETRY_MS);
        return;
      }
      source = es;
      es.onmessage = onStreamMessage;
      es.onerror = () => {
        // The program restarts or went away: the build known so far stays,
        // so a program that comes back with other pages reloads this one.
        try { es.close(); } catch (e) { /* already closed */ }
        if (source === es) source = null;
        env.setTimeout(openStream, RETRY_MS);
      };
    }

    function onChannel(ev) {
      const m = ev && ev.data;
      if (!m || typeof m !== 'object') return;
      if (m.reload) return reloadAfter(OTHERS_RELOAD_MS);
      if (m.ask) {
        if (!holder) return;
        for (const k of Object.keys(last)) post({ k: k, d: last[k].d, t: last[k].t });
        return;
      }
      if (holder || typeof m.k !== 'string') return;
      // A holder of an older page version sends no time: the payload is
      // taken as fresh.
      deliver(m.k, m.d, typeof m.t === 'number' ? m.t : env.now());
    }

    function startShared() {
      if (env.BroadcastChannel && env.locks) {
        try {
          channel = new env.BroadcastChannel(CHANNEL);
          channel.onmessage = onChannel;
          const granted = env.locks.request(LOCK, { mode: 'exclusive' }, () => {
            holder = true;
            report('this page holds the shared stream');
            openStream();
            // Held for the life of the page; the browser hands the lock to
            // the next waiting page when this one goes away.
            return new Promise(() => {});
          });
          if (granted && granted.catch) granted.catch(() => {});
          post({ ask: 1 });
          return;
        } catch (e) {
          channel = null;
        }
      }
      openStream();
    }

    function checkVersion() {
      let p;
      try {
        p = env.fetch('/api/version', { cache: 'no-store' });
      } catch (e) {
        return;
      }
      Promise.resolve(p)
        .then((r) => (r && r.ok ? r.json() : null))
        .then((v) => {
          if (!v || typeof v.version !== 'string') return;
          if (version === null) version = v.version;
          else if (v.version !== version) reloadAfter(0);
        })
        .catch(() => {});
    }

    // ---- Pictures ----

    // Each element remembers the object address it shows, so a new picture
    // releases the old bytes (pages live as long as OBS runs).
    function setObjectURL(img, url) {
      if (img._overlayBlob && img._overlayBlob !== url) {
        try { env.revokeObjectURL(img._overlayBlob); } catch (e) { /* already gone */ }
      }
      img._overlayBlob = url || null;
    }

    function loadImg(img, src, ready) {
      if (!img.dataset) img.dataset = {};
      img.dataset.want = src;
      setObjectURL(img, null);
      const label = /^data:/i.test(String(src)) ? 'inline' : src;
      // "direct", then "fetching", "blob" once the fetched copy is set, and
      // "done": a failure after the fallback never starts it again.
      let phase = 'direct';
      img.onload = () => {
        if (img.dataset.want !== src) return;
        if (!img._overlayOk) {
          img._overlayOk = true;
          report('image ok ' + img.naturalWidth + 'x' + img.naturalHeight + ' ' + label);
        }
        if (ready) ready(img.currentSrc || img.src);
      };
      img.onerror = () => {
        if (img.dataset.want !== src) return;
        if (phase === 'blob') {
          phase = 'done';
          report('blob image failed ' + src);
          return;
        }
        if (phase !== 'direct') return;
        phase = 'fetching';
        report('image failed ' + src);
        Promise.resolve()
          .then(() => env.fetch(src, { cache: 'no-store' }))
          .then((r) => {
            report('fetch ' + src + ' -> ' + r.status + ' ' + ((r.headers && r.headers.get('Content-Type')) || ''));
            if (!r.ok) return null;
            return r.blob();
          })
          .then((blob) => {
            if (!blob || img.dataset.want !== src) return;
            const url = env.createObjectURL(blob);
            setObjectURL(img, url);
            phase = 'blob';
            img.src = url;
          })
          .catch((e) => report('fetch failed ' + src + ' ' + reasonText(e)));
      };
      img.src = src;
    }

    const bus = {
      on(kind, fn) {
        (handlers[kind] = handlers[kind] || []).push(fn);
        const have = last[kind];
        if (have) {
          // A late callback that throws on the remembered payload is ignored:
          // the next message redraws.
          try { fn(have.d, { receivedAt: have.t }); } catch (e) { /* ignored */ }
        }
      },
      // For tests and diagnosis.
      holdsStream() { return holder; },
    };

    function start() {
      report('loaded ' + String(env.userAgent || '').slice(0, 140));
      checkVersion();
      env.setInterval(checkVersion, VERSION_EVERY_MS);
      startShared();
    }

    return { bus: bus, report: report, loadImg: loadImg, start: start };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { create: create, lastPart: lastPart, reasonText: reasonText };
    return;
  }

  const w = root;
  const client = create({
    fetch: (u, o) => w.fetch(u, o),
    EventSource: w.EventSource,
    BroadcastChannel: w.BroadcastChannel,
    locks: w.navigator && w.navigator.locks,
    now: () => Date.now(),
    setTimeout: (f, ms) => w.setTimeout(f, ms),
    setInterval: (f, ms) => w.setInterval(f, ms),
    reload: () => w.location.reload(),
    path: w.location.pathname,
    userAgent: w.navigator ? w.navigator.userAgent : '',
    createObjectURL: (b) => w.URL.createObjectURL(b),
    revokeObjectURL: (u) => w.URL.revokeObjectURL(u),
  });
  w.overlayBus = client.bus;
  w.overlayReport = client.report;
  w.loadImg = client.loadImg;
  w.addEventListener('error', (ev) => {
    client.report('error ' + ev.message + ' @' + lastPart(ev.filename) + ':' + ev.lineno);
  });
  w.addEventListener('unhandledrejection', (ev) => client.report('rejection ' + reasonText(ev.reason)));
  client.start();
})(typeof window !== 'undefined' ? window : this);
