// The sponsors' browser source: draws what the sponsor snapshot says is on
// air (a banner or a full-picture clip), turns a rotating banner on its own
// clock by the server's rule, and tells the server what became of the clip
// it plays. The server decides everything else.
//
// Loaded after overlay-sync.js. Under node the pure rules and the drawing
// controller are a module, for tests with fake elements.
(function (root) {
  'use strict';

  const POS = {
    'top-left': { top: '3vw', left: '3vw' },
    'top-right': { top: '3vw', right: '3vw' },
    'bottom-left': { bottom: '3vw', left: '3vw' },
    'bottom-right': { bottom: '3vw', right: '3vw' },
    center: { top: '50%', left: '50%', transform: 'translate(-50%, -50%)' },
  };
  const PLACE_KEYS = ['top', 'left', 'right', 'bottom', 'transform'];
  const TICK_MS = 250;

  // The sponsor on air in a banner player: the same rule as the server's,
  // so every reader that knows the time agrees on it.
  function bannerIndex(p, s, now) {
    const n = (p && p.playlist && p.playlist.length) || 0;
    if (n === 0) return 0;
    const index = Number(p.index) || 0;
    if (s && s.bannerAuto && n > 1) {
      const period = (Number(s.bannerSeconds) || 0) * 1000;
      if (period > 0) {
        const steps = Math.floor(Math.max(now - (Number(p.startedAt) || 0), 0) / period);
        return (((index + steps) % n) + n) % n;
      }
    }
    return ((index % n) + n) % n;
  }

  // The banner's box: placement, a 16:9 size in units of the page width
  // (the height the whole number nearest, halves upward) and its opacity.
  function bannerBox(s) {
    const scale = Number(s && s.scalePct) || 20;
    const place = POS[s && s.position] || POS['bottom-right'];
    const box = { top: '', left: '', right: '', bottom: '', transform: '' };
    for (const k of PLACE_KEYS) if (place[k]) box[k] = place[k];
    box.width = scale + 'vw';
    box.height = Math.floor(scale * 0.5625 + 0.5) + 'vw';
    box.opacity = String((Number(s && s.opacityPct) || 100) / 100);
    return box;
  }

  // What a refused start of a clip is to be reported as: "audio_blocked"
  // (sound not allowed: play muted), nothing (cut short by a newer start) or
  // "video_error".
  function playRefusal(err) {
    const name = err && err.name;
    if (name === 'NotAllowedError') return 'audio_blocked';
    if (name === 'AbortError') return '';
    return 'video_error';
  }

  // The line-up panel must never be covered by a sponsor.
  function hiddenByGraphics(g) {
    return !!(g && g.visible && g.kind === 'lineup');
  }

  // deps: doc, banner and video elements, body, page (the element faded for
  // the line-up), now (local ms), loadImg, report(type, generation, sponsor),
  // nextFrame(fn).
  function createOverlay(deps) {
    const banner = deps.banner;
    const video = deps.video;
    const st = { snap: null, offset: 0, videoGen: null, shownBanner: null, firstPaint: true };

    function serverNow() { return deps.now() + st.offset; }

    function sponsorById(id) {
      const list = (st.snap && st.snap.sponsors) || [];
      for (const s of list) if (s.id === id) return s;
      return null;
    }

    function hideBanner() {
      banner.classList.remove('show');
      st.shownBanner = null;
    }

    function drawBanner() {
      const snap = st.snap;
      const p = snap && snap.player;
      if (!p || p.mode !== 'banner' || !p.playlist || p.playlist.length === 0) return hideBanner();
      const sp = sponsorById(p.playlist[bannerIndex(p, snap.settings, serverNow())]);
      if (!sp) return;
      const key = sp.id + '/' + p.generation;
      if (st.shownBanner !== key) {
        st.shownBanner = key;
        banner.dataset.sponsor = sp.id;
        if (sp.logoUrl) {
          const img = deps.doc.createElement('img');
          img.alt = sp.name;
          banner.replaceChildren(img);
          deps.loadImg(img, sp.logoUrl);
        } else {
          const name = deps.doc.createElement('div');
          name.className = 'name';
          name.textContent = sp.name;
          banner.replaceChildren(name);
        }
      }
      const box = bannerBox(snap.settings);
      for (const k of PLACE_KEYS.concat(['width', 'height'])) banner.style[k] = box[k];
      // Through a variable: the hidden banner's opacity 0 must still win.
      banner.style.setProperty('--banner-opacity', box.opacity);
      banner.classList.add('show');
    }

    function stopVideo() {
      if (st.videoGen === null && !video.classList.contains('on')) return;
      try { video.pause(); } catch (e) { /* not playing */ }
      video.onended = null;
      video.onerror = null;
      video.removeAttribute('src');
      try { video.load(); } catch (e) { /* nothing loaded */ }
      video.classList.remove('on');
      st.videoGen = null;
    }

    function drawVideo() {
      const snap = st.snap;
      const p = snap && snap.player;
      if (!p || p.mode !== 'video' || !p.playlist || p.playlist.length === 0) return stopVideo();
      // The same clip plays on, also when only audioBlocked changed.
      if (st.videoGen === p.generation) return;
      stopVideo();
      const gen = p.generation;
      st.videoGen = gen;
      const id = p.playlist[((Number(p.index) || 0) % p.playlist.length + p.playlist.length) % p.playlist.length];
      const sp = sponsorById(id);
      if (!sp || !sp.videoUrl) return deps.report('video_error', gen, id);
      video.onended = () => finish(gen, 'video_ended', sp.id);
      video.onerror = () => finish(gen, 'video_error', sp.id);
      video.muted = !(snap.settings && snap.settings.videoSound);
      video.src = sp.videoUrl;
      video.classList.add('on');
      start(gen, sp.id, false);
    }

    // One end per clip: a source that fails both refuses the start and
    // fires its error, and the server needs to hear it once.
    let finished = null;
    function finish(gen, type, id) {
      if (st.videoGen !== gen || finished === gen) return;
      finished = gen;
      deps.report(type, gen, id);
    }

    function start(gen, id, retried) {
      let p;
      try {
        p = video.play();
      } catch (e) {
        p = Promise.reject(e);
      }
      if (!p || !p.catch) return;
      p.catch((err) => {
        if (st.videoGen !== gen) return;
        const what = playRefusal(err);
        if (what === 'audio_blocked' && !retried) {
          deps.report('audio_blocked', gen, id);
          video.muted = true;
          return start(gen, id, true);
        }
        if (what) finish(gen, 'video_error', id);
      });
    }

    function render(snap, meta) {
      if (!snap || typeof snap !== 'object') return;
      st.snap = snap;
      if (st.firstPaint) {
        // A page reloaded while a banner is on air shows it at once.
        st.firstPaint = false;
        deps.body.classList.add('instant');
        deps.nextFrame(() => deps.nextFrame(() => deps.body.classList.remove('instant')));
      }
      // The time at which the payload was fresh in this browser, not the
      // moment it reached this page (which may be minutes later).
      const at = meta && typeof meta.receivedAt === 'number' ? meta.receivedAt : deps.now();
      st.offset = (Number(snap.serverNow) || at) - at;
      deps.body.dataset.transition = (snap.settings && snap.settings.transition) || 'fade';
      drawVideo();
      drawBanner();
    }

    function tick() {
      if (st.snap && st.snap.player && st.snap.player.mode === 'banner') drawBanner();
    }

    function graphics(g) {
      deps.page.style.opacity = hiddenByGraphics(g) ? '0' : '1';
    }

    return { render, tick, graphics, state: st, serverNow };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { POS, bannerIndex, bannerBox, playRefusal, hiddenByGraphics, createOverlay, TICK_MS };
    return;
  }

  const w = root;
  const doc = w.document;
  const token = new URLSearchParams(w.location.search).get('token') || '';

  function report(type, generation, sponsor) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-ZUMRA-Token'] = token;
    try {
      w.fetch('/api/sponsors/report', {
        method: 'POST', headers, body: JSON.stringify({ type, generation, sponsor }),
      }).catch(() => {});
    } catch (e) { /* the new state comes back on the stream anyway */ }
  }

  const overlay = createOverlay({
    doc,
    banner: doc.getElementById('banner'),
    video: doc.getElementById('video'),
    body: doc.body,
    page: doc.documentElement,
    now: () => Date.now(),
    loadImg: w.loadImg,
    report,
    nextFrame: (fn) => w.requestAnimationFrame(fn),
  });
  w.sponsorOverlay = overlay;
  w.overlayBus.on('sponsor', overlay.render);
  w.overlayBus.on('graphics', overlay.graphics);
  w.setInterval(overlay.tick, TICK_MS);
})(typeof window !== 'undefined' ? window : this);
