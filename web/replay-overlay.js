// The replay browser source: the cue screen while a replay is being cut,
// the clip when the program puts one on air, each in the replay look of the
// settings, and the reports that let the program take the replay off air
// again (the clip ended, failed, or played without its sound). The program
// decides what is on air; the page only tells it what became of the clip.
//
// Loaded after overlay-sync.js. Under node the pure rules and the page's
// controller are a module, for tests with a fake stage and video.
(function (root) {
  'use strict';

  const LOOKS = ['classic', 'worldcup', 'vleague', 'navy', 'circle', 'fire', 'neon', 'glass', 'logo3d', 'flash',
    'glitch', 'zoom', 'cinema'];
  const BADGE = {
    worldcup: { bg: 'linear-gradient(135deg,#7b1fa2,#3a0a5e 55%,#14031f)', left: 'linear-gradient(135deg,#ffd54f,#c9962a)',
      right: 'linear-gradient(135deg,#5b0f8a,#9c1c6b)', rings: ['#ffd54f', '#e91e63', '#00bcd4'], title: '#fff', sub: '#ffd54f',
      shape: 'border-radius:2.4vw' },
    vleague: { bg: 'linear-gradient(135deg,#ffc21a,#ff8a12 50%,#ff5a14)', left: 'linear-gradient(135deg,#ff9a1f,#ff5a14)',
      right: '#fff', rings: ['#ffd23a', '#e2231a', '#1a1a1a'], title: '#c8102e', sub: '#1d1200',
      shape: 'clip-path:polygon(6% 0,94% 0,100% 50%,94% 100%,6% 100%,0 50%)' },
    navy: { bg: 'linear-gradient(135deg,#071a40,#0b3a7a)', left: '#0b3a7a', right: 'linear-gradient(135deg,#f6e3a1,#d9a93a)',
      rings: ['#d9a93a', '#fff', '#0b3a7a'], title: '#0b3a7a', sub: '#0b3a7a',
      shape: 'clip-path:polygon(4% 0,96% 0,100% 10%,100% 90%,96% 100%,4% 100%,0 90%,0 10%)' },
    circle: { bg: 'radial-gradient(circle,#1565c0,#0a2a66 55%,#041235)', left: '#fff', right: 'linear-gradient(135deg,#1e88e5,#0d47a1)',
      rings: ['#90caf9', '#fff', '#0d47a1'], title: '#fff', sub: '#bbdefb', shape: 'border-radius:12vw' },
    fire: { bg: 'linear-gradient(135deg,#120202,#5a0505 35%,#d7263d 70%,#ff8a00)', left: 'linear-gradient(135deg,#ff8a00,#d7263d)',
      right: '#111', rings: ['#ff8a00', '#d7263d', '#fff'], title: '#fff', sub: '#ff8a00',
      shape: 'clip-path:polygon(8% 0,100% 0,92% 100%,0 100%)' },
    neon: { bg: 'radial-gradient(circle,#0a1a2a,#02060c)', left: '#05121e', right: '#05121e',
      rings: ['#00e5ff', '#ff2d95', '#7c4dff'], title: '#fff', sub: '#00e5ff', shape: 'border-radius:1.6vw',
      glow: '0 0 1vw #00e5ff' },
    glass: { bg: 'linear-gradient(135deg,#dfe6ef,#fff 50%,#cfd8e3)', left: 'linear-gradient(135deg,#fff,#eef1f5)',
      right: 'linear-gradient(135deg,#f7f8fa,#e3e8ee)', rings: ['#c7d0db', '#fff', '#9aa6b5'], title: '#1b2333', sub: '#5b6b80',
      shape: 'border-radius:1.2vw' },
    logo3d: { bg: 'radial-gradient(circle,#12306b,#040b1f)', left: 'transparent', right: 'transparent', rings: [],
      title: '#fff', sub: '#f5b700', shape: '' },
  };
  const WATCHDOG_MS = 8000;
  const UNLOAD_MS = 600;

  // An empty or unknown look draws "classic".
  function lookOf(settings) {
    const l = settings && settings.look;
    return LOOKS.includes(l) ? l : 'classic';
  }
  function kindOf(look) {
    if (look === 'classic') return 'bars';
    return BADGE[look] ? 'badge' : 'other';
  }

  // The badge's picture and texts from the broadcast look in force.
  function badgeTexts(theme) {
    const t = theme || {};
    const pic = t.replayLogo || t.logo || '';
    const title = t.replayTitle || t.title || '';
    return {
      picture: pic ? '/assets/theme/' + pic : '',
      title: title || 'REPLAY',
      subtitle: t.replaySub || (title ? 'REPLAY · PHÁT LẠI' : 'PHÁT LẠI'),
    };
  }

  // What a refused start is to be reported as: "audio_blocked" (sound not
  // allowed: play muted), nothing (cut short by a newer start) or "video_error".
  function playRefusal(err) {
    const name = err && err.name;
    if (name === 'NotAllowedError') return 'audio_blocked';
    if (name === 'AbortError') return '';
    return 'video_error';
  }

  function diagnosis(reason, video, url) {
    const e = video && video.error;
    const err = e ? e.code + ' ' + (e.message || '') : 'none';
    return 'replay: ' + reason + ' (readyState ' + (video ? video.readyState : '') + ', networkState ' +
      (video ? video.networkState : '') + ', error ' + err + ', src ' + url + ')';
  }

  // deps: stage {setLook, shown, show(instant), hide(instant), waitOn(), tagIn()}, video, report(type,
  // generation, clip), log(text), setTimeout, clearTimeout.
  function createReplayOverlay(deps) {
    const stage = deps.stage;
    const video = deps.video;
    const st = { look: null, first: true, gen: null, played: false, watchdog: null, unload: null, logged: null,
      previewing: [] };

    function clearWatchdog() {
      if (st.watchdog !== null) deps.clearTimeout(st.watchdog);
      st.watchdog = null;
    }

    function unloadLater() {
      if (st.unload !== null) deps.clearTimeout(st.unload);
      st.unload = deps.setTimeout(() => {
        st.unload = null;
        if (st.gen !== null) return;
        try { video.pause(); } catch (e) { /* not playing */ }
        video.removeAttribute('src');
        try { video.load(); } catch (e) { /* nothing loaded */ }
      }, UNLOAD_MS);
    }

    function play(gen, clip, p) {
      const url = clip.url;
      const mine = () => st.gen === gen;
      video.onended = () => {
        if (!mine()) return;
        clearWatchdog();
        // The last end goes out at once: no frozen last frame on air.
        if ((Number(p.plays) || 0) + 1 >= (Number(p.repeat) || 1)) stage.hide(false);
        deps.report('video_ended', gen, clip.id);
      };
      video.onerror = () => {
        if (!mine()) return;
        clearWatchdog();
        deps.log(diagnosis('video error', video, url));
        deps.report('video_error', gen, clip.id);
      };
      video.onplaying = () => {
        if (!mine()) return;
        st.played = true;
        clearWatchdog();
        if (st.logged !== gen) {
          st.logged = gen;
          deps.log('replay: playing ' + video.videoWidth + 'x' + video.videoHeight);
        }
        stage.waitOff(false);
        stage.tagIn();
      };
      clearWatchdog();
      st.watchdog = deps.setTimeout(() => {
        st.watchdog = null;
        if (st.played || !mine()) return;
        deps.log(diagnosis('the clip did not start in 8 s', video, url));
        deps.report('video_error', gen, clip.id);
      }, WATCHDOG_MS);
      video.muted = false;
      video.src = url;
      start(gen, clip.id, url, false);
    }

    function start(gen, id, url, retried) {
      let pr;
      try {
        pr = video.play();
      } catch (e) {
        pr = Promise.reject(e);
      }
      if (!pr || !pr.catch) return;
      pr.catch((err) => {
        if (st.gen !== gen) return;
        const what = playRefusal(err);
        if (what === 'audio_blocked' && !retried) {
          deps.report('audio_blocked', gen, id);
          video.muted = true;
          return start(gen, id, url, true);
        }
        if (!what) return;
        deps.log(retried ? diagnosis('play refused: ' + (err && err.name), video, url)
                         : 'replay: play failed: ' + (err && err.name));
        deps.report('video_error', gen, id);
      });
    }

    function render(snap) {
      if (!snap || typeof snap !== 'object') return;
      const look = lookOf(snap.settings);
      if (look !== st.look) {
        st.look = look;
        stage.setLook(look);
      }
      const instant = st.first;
      st.first = false;
      const p = snap.player || {};
      if (p.mode === 'cue') {
        stage.show(instant);
        stage.waitOn();
        return;
      }
      if (p.mode !== 'clip') {
        clearWatchdog();
        stage.hide(instant);
        if (st.gen !== null) {
          st.gen = null;
          unloadLater();
        }
        return;
      }
      // The same play goes on, also when only audioBlocked changed.
      if (st.gen === p.generation) return;
      st.gen = p.generation;
      st.played = false;
      const clip = (snap.clips || []).find((c) => c.id === p.clip);
      if (!clip || !clip.url) {
        deps.log('replay: the clip has no address');
        deps.report('video_error', p.generation, p.clip);
        return;
      }
      stage.show(instant);
      play(p.generation, clip, p);
    }

    // The console's look preview: only while nothing is on the stage.
    function preview(look) {
      if (stage.shown() || !LOOKS.includes(look)) return;
      stage.setLook(look);
      stage.show(false);
      stage.waitOn();
      st.previewing.push(deps.setTimeout(() => {
        stage.waitOff(false);
        stage.tagIn();
      }, 1700));
      st.previewing.push(deps.setTimeout(() => {
        if (st.gen === null) stage.hide(false);
        // The next snapshot sets the settings' look again.
        st.look = null;
      }, 4200));
    }

    return { render, preview, state: st };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { LOOKS, lookOf, kindOf, badgeTexts, playRefusal, diagnosis, createReplayOverlay, WATCHDOG_MS };
    return;
  }

  // ---- the browser's stage: layers and their ways in and out ----
  const w = root;
  const doc = w.document;
  const $ = (id) => doc.getElementById(id);
  const stageEl = $('stage');
  const waitEl = $('wait');
  const tagEl = $('tag');
  const barsEl = $('bars');
  const flashEl = $('flashCover');
  const cinemaEl = $('cinema');
  const badgeEl = $('badge');
  const IN = { duration: 340, easing: 'cubic-bezier(.16,.84,.3,1)', fill: 'forwards' };
  const OUT = { duration: 300, easing: 'cubic-bezier(.35,0,.2,1)', fill: 'forwards' };
  let look = 'classic';
  let theme = null;
  let shown = false;
  let safety = null;
  let waitFade = null;
  const running = [];

  function cancelRunning() {
    while (running.length) {
      try { running.pop().cancel(); } catch (e) { /* already gone */ }
    }
  }
  function anim(el, frames, opts) {
    const a = el.animate(frames, opts);
    running.push(a);
    return a;
  }
  function buildBars() {
    barsEl.replaceChildren();
    if (look !== 'classic') return;
    for (const [c, wv] of [['#d7263d', 15], ['#f5b700', 6], ['#fff', 1.6]]) {
      const d = doc.createElement('div');
      d.style.background = c;
      d.style.width = wv + 'vw';
      barsEl.appendChild(d);
    }
  }
  function buildBadge() {
    badgeEl.replaceChildren();
    const b = BADGE[look];
    if (!b) return;
    const texts = badgeTexts(theme);
    const disc = doc.createElement('div');
    disc.className = 'disc';
    const big = Math.max(w.innerWidth, w.innerHeight) * 1.7;
    disc.style.width = disc.style.height = big + 'px';
    disc.style.background = b.bg;
    const box = doc.createElement('div');
    box.className = 'box';
    // The largest ring at the back.
    for (let i = b.rings.length - 1; i >= 0; i--) {
      const r = doc.createElement('div');
      r.className = 'ring';
      r.style.cssText = b.shape + ';background:' + b.rings[i] + ';transform:scale(' + (1.05 + i * 0.05) + ',' +
        (1.11 + i * 0.11) + ')';
      box.appendChild(r);
    }
    const shape = doc.createElement('div');
    shape.className = 'shape';
    shape.style.cssText = b.shape;
    const pic = doc.createElement('div');
    pic.className = 'pic';
    pic.style.background = b.left;
    if (texts.picture) {
      const img = doc.createElement('img');
      pic.appendChild(img);
      if (w.loadImg) w.loadImg(img, texts.picture); else img.src = texts.picture;
    }
    const text = doc.createElement('div');
    text.className = 'text';
    text.style.background = b.right;
    const title = doc.createElement('div');
    title.className = 'title';
    title.textContent = texts.title;
    title.style.color = b.title;
    if (b.glow) title.style.textShadow = b.glow;
    const sub = doc.createElement('div');
    sub.className = 'subtitle';
    sub.textContent = texts.subtitle;
    sub.style.color = b.sub;
    text.append(title, sub);
    if (look === 'logo3d') {
      // A coin: the picture nine times, a little apart in depth and darker
      // further back, turning about its vertical axis; none without a picture.
      shape.style.cssText = 'flex-direction:column;align-items:center;justify-content:center;overflow:visible';
      if (texts.picture) {
        const coin = doc.createElement('div');
        coin.style.cssText = 'position:relative;width:21vw;height:21vw;transform-style:preserve-3d;' +
          'animation:coin 3.2s linear infinite';
        for (let i = 0; i < 9; i++) {
          const layer = doc.createElement('img');
          layer.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;object-fit:contain;' +
            'transform:translateZ(' + (-0.12 * i).toFixed(2) + 'vw);filter:brightness(' + (0.75 - 0.04 * i).toFixed(2) + ')';
          if (i === 0) layer.style.filter = 'none';
          coin.appendChild(layer);
          if (w.loadImg) w.loadImg(layer, texts.picture); else layer.src = texts.picture;
        }
        shape.appendChild(coin);
      }
      title.style.cssText += ';font-size:4vw;letter-spacing:.2em;background:linear-gradient(180deg,#fff,#f5b700);' +
        '-webkit-background-clip:text;background-clip:text;color:transparent';
      shape.appendChild(title);
    } else {
      shape.append(pic, text);
    }
    box.appendChild(shape);
    badgeEl.append(disc, box);
  }
  function setLook(l) {
    look = l;
    doc.body.dataset.look = l;
    buildBars();
    buildBadge();
  }
  function wayIn() {
    const W = w.innerWidth;
    const lean = Math.tan(14 * Math.PI / 180) * w.innerHeight / 2 + 4;
    if (look === 'classic') {
      anim(stageEl, [{ transform: 'translateX(' + -(W + lean) + 'px) skewX(-14deg)' }, { transform: 'none' }], IN);
      let after = 0;
      const bars = Array.from(barsEl.children).reverse();
      for (const bar of bars) {
        const bw = bar.offsetWidth;
        anim(bar, [{ transform: 'translateX(' + (-lean + after) + 'px) skewX(-14deg)', opacity: 0 },
          { opacity: 1, offset: 0.12 }, { transform: 'translateX(' + (W + after + 2) + 'px) skewX(-14deg)', opacity: 0 }],
        { ...IN, duration: 480 });
        after += bw + W * 0.004;
      }
    } else if (look === 'flash') {
      anim(stageEl, [{ opacity: 0 }, { opacity: 0, offset: 0.15 }, { opacity: 1, offset: 0.75 }, { opacity: 1 }], IN);
      anim(flashEl, [{ opacity: 1 }, { opacity: 0 }], { duration: 460, easing: 'ease-out', fill: 'forwards' });
    } else if (look === 'glitch') {
      const xs = [-6, 5, -4, 3, -2, 0];
      const os = [0, 1, 0.3, 1, 0.6, 1];
      anim(stageEl, xs.map((x, i) => ({ transform: 'translateX(' + x + '%)', opacity: os[i] })),
        { duration: 420, easing: 'steps(8)', fill: 'forwards' });
    } else if (look === 'zoom') {
      anim(stageEl, [{ transform: 'scale(1.5)', opacity: 0 }, { transform: 'none', opacity: 1 }], { ...IN, duration: 400 });
    } else if (look === 'cinema') {
      cinemaEl.style.display = 'block';
      anim(stageEl, [{ transform: 'translateY(100%)' }, { transform: 'none' }], { ...IN, duration: 440 });
      anim(cinemaEl.children[0], [{ transform: 'translateY(-100%)' }, { transform: 'none' }], { ...IN, duration: 440 });
      anim(cinemaEl.children[1], [{ transform: 'translateY(100%)' }, { transform: 'none' }], { ...IN, duration: 440 });
    }
  }
  function wayOut(done) {
    const W = w.innerWidth;
    const lean = Math.tan(14 * Math.PI / 180) * w.innerHeight / 2 + 4;
    let a;
    if (look === 'classic') {
      a = anim(stageEl, [{ transform: 'none' }, { transform: 'translateX(' + (W + lean) + 'px) skewX(-14deg)' }], OUT);
    } else if (look === 'flash') {
      anim(flashEl, [{ opacity: 0 }, { opacity: 1, offset: 0.5 }, { opacity: 0 }], OUT);
      a = anim(stageEl, [{ opacity: 1 }, { opacity: 1, offset: 0.2 }, { opacity: 0, offset: 0.8 }, { opacity: 0 }], OUT);
    } else if (look === 'glitch') {
      const xs = [0, 4, -5, 6, -8];
      const os = [1, 0.4, 1, 0.2, 0];
      a = anim(stageEl, xs.map((x, i) => ({ transform: 'translateX(' + x + '%)', opacity: os[i] })),
        { duration: 380, easing: 'steps(8)', fill: 'forwards' });
    } else if (look === 'zoom') {
      a = anim(stageEl, [{ transform: 'none', opacity: 1 }, { transform: 'scale(.55)', opacity: 0 }], { ...OUT, duration: 360 });
    } else if (look === 'cinema') {
      a = anim(stageEl, [{ transform: 'none' }, { transform: 'translateY(100%)' }], { ...OUT, duration: 400 });
      w.setTimeout(() => { cinemaEl.style.display = 'none'; }, 440);
    } else {
      a = anim(stageEl, [{ opacity: 1 }, { opacity: 0 }], OUT);
    }
    a.onfinish = done;
  }
  function endHidden() {
    if (safety !== null) w.clearTimeout(safety);
    safety = null;
    cancelRunning();
    stageEl.classList.remove('shown');
    waitEl.classList.remove('on');
    tagEl.style.opacity = '0';
    flashEl.style.opacity = '0';
  }
  function badgeIn(then) {
    badgeEl.classList.add('on');
    const box = badgeEl.querySelector('.box');
    const disc = badgeEl.querySelector('.disc');
    if (box) {
      anim(box, [{ transform: 'translateX(22vw) scale(.12) rotate(-35deg)' },
        { transform: 'translateX(16vw) scale(.28) rotate(-18deg)', offset: 0.3 }, { transform: 'none' }],
      { duration: 760, easing: 'cubic-bezier(.2,.9,.25,1)', fill: 'forwards' });
    }
    if (disc) {
      const a = anim(disc, [{ transform: 'translate(-50%,-50%) scale(0)' }, { transform: 'translate(-50%,-50%) scale(1)' }],
        { duration: 460, delay: 240, easing: 'cubic-bezier(.5,0,.3,1)', fill: 'forwards' });
      a.onfinish = then;
    } else {
      then();
    }
  }
  function badgeOut() {
    const box = badgeEl.querySelector('.box');
    const disc = badgeEl.querySelector('.disc');
    if (box) {
      anim(box, [{ transform: 'none', opacity: 1 }, { transform: 'scale(1.6)', opacity: 1, offset: 0.45 },
        { transform: 'scale(3.4)', opacity: 0 }], { duration: 620, fill: 'forwards' });
    }
    const a = disc ? anim(disc, [{ opacity: 1 }, { opacity: 0 }], { duration: 300, delay: 260, fill: 'forwards' }) : null;
    const off = () => badgeEl.classList.remove('on');
    if (a) a.onfinish = off; else off();
  }
  const stage = {
    setLook,
    shown: () => shown,
    show(instant) {
      if (shown) return;
      shown = true;
      if (safety !== null) w.clearTimeout(safety);
      safety = null;
      cancelRunning();
      if (kindOf(look) === 'badge' && !instant) {
        badgeIn(() => stageEl.classList.add('shown'));
        return;
      }
      stageEl.classList.add('shown');
      if (!instant) wayIn();
    },
    hide(instant) {
      if (!shown) return;
      shown = false;
      if (instant) {
        badgeEl.classList.remove('on');
        return endHidden();
      }
      if (kindOf(look) === 'badge') {
        badgeIn(() => {
          endHidden();
          badgeOut();
        });
        safety = w.setTimeout(() => {
          endHidden();
          if (!shown) badgeEl.classList.remove('on');
        }, 3200);
        return;
      }
      waitEl.classList.remove('on');
      wayOut(endHidden);
      safety = w.setTimeout(endHidden, 900);
    },
    waitOn() {
      if (kindOf(look) === 'badge' || waitEl.classList.contains('on')) return;
      if (waitFade) { waitFade.cancel(); waitFade = null; }
      waitEl.classList.add('on');
      waitEl.style.opacity = '1';
      Array.from(waitEl.querySelectorAll('.word span')).forEach((s, i) => {
        anim(s, [{ transform: 'translateY(60%) scale(1.25)', filter: 'blur(14px)', opacity: 0 },
          { transform: 'none', filter: 'blur(0)', opacity: 1 }], { duration: 480, delay: 120 + 45 * i, fill: 'backwards' });
      });
      anim(waitEl.querySelector('.sub'), [{ transform: 'translateY(40%)', opacity: 0 }, { transform: 'none', opacity: 1 }],
        { duration: 420, delay: 480, fill: 'backwards' });
      anim(waitEl.querySelector('.line'), [{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }],
        { duration: 520, delay: 380, easing: 'cubic-bezier(.22,1,.36,1)', fill: 'backwards' });
    },
    waitOff(instant) {
      if (!waitEl.classList.contains('on')) return;
      if (instant) return waitEl.classList.remove('on');
      waitFade = waitEl.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 220, easing: 'ease-out', fill: 'forwards' });
      waitFade.onfinish = () => { waitFade = null; waitEl.classList.remove('on'); };
    },
    tagIn() {
      if (kindOf(look) === 'badge') {
        if (badgeEl.classList.contains('on')) w.setTimeout(badgeOut, stageEl.classList.contains('shown') ? 0 : 700);
        return;
      }
      anim(tagEl, [{ transform: 'translateX(40%)', opacity: 0 }, { transform: 'none', opacity: 1 }],
        { duration: 380, delay: 160, fill: 'forwards' });
    },
  };

  const token = new URLSearchParams(w.location.search).get('token') || '';
  function report(type, generation, clip) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-ZUMRA-Token'] = token;
    try {
      w.fetch('/api/replay/report', { method: 'POST', headers, body: JSON.stringify({ type, generation, clip }) })
        .catch(() => {});
    } catch (e) { /* the next snapshot tells the page what is on air */ }
  }
  const overlay = createReplayOverlay({
    stage,
    video: $('video'),
    report,
    log: (text) => { if (w.overlayReport) w.overlayReport(text); },
    setTimeout: (fn, ms) => w.setTimeout(fn, ms),
    clearTimeout: (id) => w.clearTimeout(id),
  });
  w.replayOverlay = overlay;
  w.overlayBus.on('replay', overlay.render);
  w.overlayBus.on('theme', (t) => {
    theme = t && (t.settings || t);
    buildBadge();
  });
  w.addEventListener('message', (e) => {
    const d = e && e.data;
    if (d && typeof d === 'object' && typeof d.quarroReplayLook === 'string') overlay.preview(d.quarroReplayLook);
  });
  setLook('classic');
})(typeof window !== 'undefined' ? window : this);
