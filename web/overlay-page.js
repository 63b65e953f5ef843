// The scoreboard overlay's page, in parts: this one and the files after it
// in overlay.html, each one section of the page, fill in the global Overlay
// that overlay.js starts with the pure rules. Every part draws from the one
// state S made here. A part takes what the parts before it give as it loads;
// what a later part gives, it reaches through Overlay when it runs.
//
// This part: the helpers every part draws with, the state, the board's
// place, the look's colours and sizes and the ink of texts.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules } = O;
  const TB = rules.TB;
  const C = root.Common;

  const w = root;
  const doc = w.document;
  const body = doc.body;
  const report = (m) => { try { w.overlayReport(m); } catch (e) { /* best effort */ } };
  const vw = () => w.innerWidth / 100;
  const $ = (id) => doc.getElementById(id);

  function h(tag, cls, text) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function setText(e, t) {
    const s = String(t === undefined || t === null ? '' : t);
    if (e.textContent !== s) e.textContent = s;
  }

  function frames(n, fn) {
    if (n <= 0) return fn();
    w.requestAnimationFrame(() => frames(n - 1, fn));
  }

  // A scripted animation; a browser that refuses one just shows the end.
  function anim(el, kf, opts) {
    try {
      return el.animate(kf, opts);
    } catch (e) {
      return null;
    }
  }

  function after(a, fn) {
    if (a && a.finished) a.finished.then(fn, fn);
    else fn();
  }

  function setVar(el, name, value) {
    if (value) el.style.setProperty(name, value);
    else el.style.removeProperty(name);
  }

  function bgImage(el, addr) {
    if (addr) el.style.setProperty('background-image', TB.cssURL(addr));
    else el.style.removeProperty('background-image');
  }

  const setImg = (img, addr, ready) => TeamBar.setPicture(img, addr, ready);

  function img(cls, addr) {
    const e = h('img', cls);
    e.alt = '';
    if (addr) setImg(e, addr);
    return e;
  }

  function roll(box, text) {
    const t = String(text);
    if (box._roll === t) return false;
    const first = box._roll === undefined;
    box._roll = t;
    const neu = h('span', 'rl', t);
    const old = box.querySelector('.rl:not(.rl-old)');
    if (first || !old) {
      box.replaceChildren(neu);
      return false;
    }
    old.classList.add('rl-old');
    box.append(neu);
    const a = anim(old, [{ transform: 'translateY(0)', opacity: 1 }, { transform: 'translateY(-60%)', opacity: 0 }],
      { duration: 380, easing: rules.EASE, fill: 'forwards' });
    after(a, () => old.remove());
    anim(neu, [{ transform: 'translateY(60%)', opacity: 0 }, { transform: 'translateY(0)', opacity: 1 }],
      { duration: 480, easing: rules.EASE });
    return true;
  }

  function bump(el) {
    anim(el, [{ transform: 'scale(1)' }, { transform: 'scale(1.18)' }, { transform: 'scale(1)' }],
      { duration: 420, easing: rules.EASE });
  }

  // The page's one state: the records the stream gave last, and what each
  // part remembers between its drawings.
  const S = {
    snap: null, offset: 0, look: null, g: null, scoreboard: true, sport: '', board: '', shown: false,
    // Every sport's Info, from the stream's hello: the words the boards print.
    sports: null,
    painted: false, summary: {}, barGen: 0, barOn: false, boardOn: true, boardRect: null,
    // The look's size factors as last set on the page.
    factors: null,
    // Counters that let only the newest jump of the board or the logo give
    // their glide back.
    placeRestore: 0, markRestore: 0,
    // The shootout's kicks as last drawn, and the football skin's colours
    // once read for the look on air.
    shootoutKicks: null, footVars: null,
    // The football effects: each slot is what plays there; the sets are the
    // log entries already played, so a redraw never plays one twice.
    fx: {
      sting: { playing: null, preview: false, el: null, timers: [] }, stingDone: new Set(),
      frame: { playing: null, preview: false, el: null, timers: [], kind: '', style: '' }, goalDone: new Set(), cardDone: new Set(),
      corner: { playing: null, preview: false, el: null, timers: [] }, cornerDone: new Set(),
      flash: null, primed: false, seen: new Set(), strips: {}, previews: 0,
    },
    // The floating logo's picture asked for, and whether its box was told.
    markAsked: '', markReported: false,
    // A picture's recurring effect by the element it moves.
    pictureEffects: new WeakMap(),
    ticker: { key: null, items: [], x: 0, W: 0, last: 0, gen: 0, running: false },
    timeoutOn: false, timeoutGen: 0,
  };
  const now = () => Date.now() + S.offset;
  const st = () => (S.snap && S.snap.state) || null;
  // The Info of the match's sport, or null.
  const info = () => C.sportInfo(S.sports, st() && st().config && st().config.sport);

  const page = $('page');
  const boardBox = $('board');
  const inner = $('inner');
  const stacked = $('stacked');
  const pickle = $('pickle');
  const foot = $('foot');

  // ---- Placement ----

  function place(glide) {
    const p = rules.placeBoard(S.look, w.innerWidth, w.innerHeight, inner.offsetWidth, inner.offsetHeight);
    const sf = rules.slideFrom(S.look);
    body.style.setProperty('--slide-x', sf.x + 'vw');
    body.style.setProperty('--slide-y', sf.y + 'vw');
    if (!glide) {
      boardBox.style.transition = 'none';
      const n = ++S.placeRestore;
      frames(2, () => { if (n === S.placeRestore) boardBox.style.transition = ''; });
    }
    boardBox.style.transform = 'translate(' + p.x + 'px, ' + p.y + 'px) scale(' + p.k + ')';
    boardBox.dataset.x = p.x;
    boardBox.dataset.y = p.y;
    boardBox.dataset.k = p.k;
    S.boardRect = { x: p.x, y: p.y, w: inner.offsetWidth * p.k, h: inner.offsetHeight * p.k };
    syncBoard();
  }

  // The graphics panel over this page: none in the console's preview frame,
  // where no graphics source lies above it to hide what it covers.
  const framed = w.top !== w;
  function panelOver() { return framed ? null : rules.panelCover(S.g, st(), info()); }

  // The board is on air while the scoreboard switch is on and no graphics
  // panel covers its place; it leaves and comes back by the switch's motions.
  function syncBoard() {
    const on = S.scoreboard && !rules.coverHits(panelOver(), S.boardRect, w.innerWidth, w.innerHeight);
    if (on === S.boardOn) return;
    S.boardOn = on;
    inner.classList.toggle('off', !on);
    if (S.board === 'football' && S.shown) {
      if (on) O.footballIn();
      else O.footballOut();
    }
  }

  // ---- Colours and sizes ----

  // The look's own colours, over every board's: each board reads
  // var(--l-accent, its own) and so on; an empty one gives the board's back.
  const COLOR_VARS = [['accent', '--l-accent'], ['accentInk', '--l-ink'], ['panel', '--l-panel'], ['header', '--l-header'], ['text', '--l-text']];
  const CUSTOM_VARS = [['text', '--custom-text'], ['accentInk', '--custom-ink'], ['accent', '--custom-accent'], ['header', '--custom-bg']];

  function applyColors(look) {
    const c = (look && look.colors) || {};
    for (const [k, v] of COLOR_VARS) setVar(body, v, c[k] || '');
    setVar(body, '--l-footer', c.header || '');
    for (const [k, v] of CUSTOM_VARS) setVar(body, v, c[k] || '');
  }

  function applyFactors(look) {
    const f = rules.factors(look);
    body.style.setProperty('--wf', f.w);
    body.style.setProperty('--hf', f.h);
    body.style.setProperty('--tf', f.t);
    body.style.setProperty('--tks', f.tickerSize);
    body.style.setProperty('--tko', f.tickerOffset + 'vw');
    body.style.setProperty('--dim', f.dim);
    return f;
  }
  S.factors = applyFactors(null);

  // ---- Ink ----
  // Where a text's ink or what it lies on comes from a team or the look, the
  // page picks an ink that stands out from what is under it. A pair of
  // colours that a sport or skin fixes itself is never passed here.

  const COLOR_TOKEN = /#[0-9a-f]{3,8}\b|rgba?\([^)]*\)|color\(srgb[^)]*\)/gi;

  function mixRGB(a, b, t) {
    const x = TB.rgbOf(a), y = TB.rgbOf(b);
    return 'rgb(' + [0, 1, 2].map((i) => Math.round(x[i] + (y[i] - x[i]) * t)).join(', ') + ')';
  }

  // The colours of a gradient over the part [t0, t1] of its box's width: the
  // stops are taken as evenly spread, which is how the boards write them.
  function gradientUnder(image, t0, t1) {
    const cols = (image.match(COLOR_TOKEN) || []).filter((c) => TB.rgbOf(c));
    if (cols.length < 2) return cols;
    if (/^linear-gradient\((270deg|to left)/.test(image)) cols.reverse();
    const at = (t) => {
      const f = Math.min(Math.max(t, 0), 1) * (cols.length - 1);
      const i = Math.min(Math.floor(f), cols.length - 2);
      return mixRGB(cols[i], cols[i + 1], f - i);
    };
    const out = [at(t0), at(t1)];
    cols.forEach((c, i) => { const t = i / (cols.length - 1); if (t > t0 && t < t1) out.push(c); });
    return out;
  }

  // What a box's text lies on: the nearest background up from it.
  function colorsUnder(e) {
    const range = doc.createRange();
    range.selectNodeContents(e);
    const tr = range.getBoundingClientRect();
    for (let n = e; n && n !== body; n = n.parentElement) {
      const cs = w.getComputedStyle(n);
      const out = [];
      if (cs.backgroundImage && cs.backgroundImage !== 'none') {
        const r = n.getBoundingClientRect();
        const span = r.width > 0 ? [(Math.max(tr.left, r.left) - r.left) / r.width, (Math.min(tr.right, r.right) - r.left) / r.width] : [0, 1];
        out.push(...gradientUnder(cs.backgroundImage, span[0], span[1]));
      }
      const bc = TB.rgbOf(cs.backgroundColor);
      if (bc && bc[3] > 0.05) out.push(cs.backgroundColor);
      if (out.length) return out;
    }
    return [];
  }

  function inkFor(els, on) {
    for (const e of els) {
      e.style.removeProperty('color');
      if (!on || !e.textContent) continue;
      const ink = w.getComputedStyle(e).color;
      const c = TB.readableOver(ink, colorsUnder(e));
      if (c !== ink) e.style.setProperty('color', c);
    }
  }

  Object.assign(O, {
    report, vw, $, h, setText, frames, anim, after, setVar, bgImage, setImg, img, roll, bump, S, now, st, info, body, page,
    inner, stacked, pickle, foot, place, panelOver, syncBoard, COLOR_VARS, applyColors, applyFactors, inkFor,
  });
})(window);
