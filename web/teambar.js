// The team bar shared by the overlay pages: both team names at the bottom
// centre, "VS" until there is a score and the score after it, the players'
// pictures in singles and doubles, the logos in football and a tab above
// and below. The scoreboard overlay decides when it is on air; the graphics
// overlay borrows only `slots` and `pictures`.
//
// Defines the global TeamBar. Under node the pure rules are a module.
(function (root) {
  'use strict';

  const C = (typeof module === 'object' && module.exports) ? require('./common.js') : root.Common;

  // The sports whose sides are clubs: the bar shows their logos.
  const CLUBS = { football: true };
  const FIT_START = 23;   // tenths of vw
  const FIT_FLOOR = 11;

  const { isWon, isDecided } = C;

  // `info` is the match sport's Info: the bar prints its words in capitals.
  // A sport played in periods shows the period above the bar and the score
  // from the start; the others their name (or the look's title) and "VS"
  // until a point is played.
  function inPeriods(info) { return C.hasFeature(info, 'periods'); }

  // The period's name: a match not yet kicked off (period 0, or a state
  // without one) is in its first period.
  function periodName(period, info) {
    return C.onAir(C.periodName(info, Number(period) || 1));
  }

  function periodText(st, info) {
    return isDecided(st) ? 'KẾT THÚC' : periodName(st && st.period, info);
  }

  function pair(a) {
    return [Number(a && a[0]) || 0, Number(a && a[1]) || 0];
  }

  // The middle of the bar: {text, score}.
  function middle(st, info) {
    const score = pair(st && st.score);
    const wins = pair(st && st.wins);
    if (inPeriods(info)) return { text: score[0] + ' – ' + score[1], score: true };
    const over = isWon(st);
    const started = over || score[0] + score[1] + wins[0] + wins[1] > 0;
    if (!started) return { text: 'VS', score: false };
    let p = score;
    if (over) {
      const games = (st && st.games) || [];
      p = games.length === 1 ? pair(games[0] && games[0].score) : wins;
    }
    return { text: p[0] + ' – ' + p[1], score: true };
  }

  const slots = C.pictureSlots;

  // Both sides' picture addresses, or null.
  function pictures(st, look) {
    const n = slots(st && st.config);
    if (n === 0 || (look && look.hideAvatars)) return null;
    let any = false;
    const out = [0, 1].map((i) => {
      const av = (st.teams && st.teams[i] && st.teams[i].avatars) || [];
      const list = [];
      for (let j = 0; j < n; j++) {
        const f = av[j] ? String(av[j]) : '';
        if (f) any = true;
        list.push(f ? '/assets/avatar/' + f : '');
      }
      return list;
    });
    return any ? out : null;
  }

  function topText(st, look, info) {
    if (inPeriods(info)) return periodText(st, info);
    return (look && look.title) || C.onAir(info && info.name);
  }

  // The bar's distance from the bottom in vw: above the scrolling text when
  // that runs along the bottom.
  function barBottom(look) {
    const t = look && look.ticker;
    if (t && t.enabled && t.items && t.items.length > 0 && t.position !== 'top') {
      const size = Number(t.size) || 100;
      return Math.round(((Number(t.offset) || 0) + 2.6 * size / 100 + 2.4) * 1000) / 1000;
    }
    return 2.4;
  }

  // The name size in tenths of vw: the largest that fits, down to the floor
  // (where the ellipsis takes over). `fits` tells whether a size fits.
  function fitTenths(fits) {
    let s = FIT_START;
    while (s > FIT_FLOOR && !fits(s)) s--;
    return s;
  }

  // A picture address as a CSS url(), quoted, so a name can never end the
  // value early.
  function cssURL(addr) {
    return 'url("' + String(addr).replace(/[\\"]/g, '\\$&').replace(/[\n\r\f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ') + '")';
  }

  const pure = {
    isWon, isDecided, periodName, periodText, middle, slots, pictures, topText, barBottom, fitTenths, cssURL,
    READABLE: C.READABLE, rgbOf: C.rgbOf, contrast: C.contrast, readableOver: C.readableOver, inkOn: C.inkOn,
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = pure;
    return;
  }

  const doc = root.document;

  function el(tag, cls, role) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (role) e.dataset.role = role;
    return e;
  }

  function setText(e, t) {
    if (e.textContent !== t) e.textContent = t;
  }

  function avatar(addr, cls) {
    const e = el('div', 'tb-av' + (cls ? ' ' + cls : ''));
    if (addr) {
      const img = new root.Image();
      img.onload = () => e.style.setProperty('background-image', cssURL(addr));
      img.src = addr;
    }
    return e;
  }

  // A picture element whose address changes only when it differs; shown
  // (style class ok) once loaded, so a missing file leaves its place empty.
  function setPicture(img, addr, ready) {
    if ((img.dataset.addr || '') === addr) return;
    img.dataset.addr = addr;
    img.classList.remove('ok');
    if (!addr) {
      img.removeAttribute('src');
      return;
    }
    const done = (src) => {
      if (img.dataset.addr !== addr) return;
      img.classList.add('ok');
      if (ready) ready(src);
    };
    if (root.loadImg) root.loadImg(img, addr, done);
    else { img.onload = () => done(img.src); img.src = addr; }
  }

  function side(s) {
    const box = el('div', 'tb-side tb-' + s, 'side-' + s);
    const ghost = el('img', 'tb-ghost', 'ghost-' + s);
    ghost.alt = '';
    const pics = el('div', 'tb-pics', 'pics-' + s);
    const logo = el('img', 'tb-logo', 'logo-' + s);
    logo.alt = '';
    const name = el('div', 'tb-name', 'name-' + s);
    box.append(ghost, pics, logo, name);
    return box;
  }

  function create() {
    const bar = el('div', 'tbar', 'bar');
    const top = el('div', 'tb-tab tb-top', 'top');
    const body = el('div', 'tb-body', 'body');
    const bg = el('div', 'tb-bg', 'bg');
    const mid = el('div', 'tb-mid', 'middle');
    body.append(bg, side('a'), mid, side('b'));
    const bottom = el('div', 'tb-tab tb-bottom', 'bottom');
    bar.append(top, body, bottom);
    bar._tb = { picKeys: ['', ''] };
    return bar;
  }

  function q(bar, role) { return bar.querySelector('[data-role="' + role + '"]'); }

  function fit(name) {
    const t = fitTenths((s) => {
      name.style.fontSize = (s / 10) + 'vw';
      return name.scrollWidth <= name.clientWidth + 0.5;
    });
    name.style.fontSize = (t / 10) + 'vw';
  }

  function refit(bar) {
    fit(q(bar, 'name-a'));
    fit(q(bar, 'name-b'));
  }

  function fillPictures(bar, st, look) {
    const pics = pictures(st, look);
    ['a', 'b'].forEach((s, i) => {
      const list = pics ? pics[i] : [];
      const key = list.join('|');
      if (bar._tb.picKeys[i] === key && bar._tb.picDone) return;
      bar._tb.picKeys[i] = key;
      const box = q(bar, 'pics-' + s);
      box.replaceChildren(...list.map((a) => avatar(a)));
      box.classList.toggle('on', list.length > 0);
    });
    bar._tb.picDone = true;
  }

  function fill(bar, st, look, info) {
    if (!st) return;
    const teams = st.teams || [];
    const clubs = !!(st.config && CLUBS[st.config.sport]);
    ['a', 'b'].forEach((s, i) => {
      const t = teams[i] || {};
      setText(q(bar, 'name-' + s), String(t.name || ''));
      const addr = clubs && t.logo ? '/assets/logo/' + t.logo : '';
      setPicture(q(bar, 'logo-' + s), addr);
      setPicture(q(bar, 'ghost-' + s), addr);
    });
    const top = q(bar, 'top');
    setText(top, topText(st, look, info));
    top.classList.toggle('empty', !top.textContent);
    const bottom = q(bar, 'bottom');
    setText(bottom, String(st.label || ''));
    bottom.classList.toggle('empty', !bottom.textContent);
    const m = middle(st, info);
    const mid = q(bar, 'middle');
    setText(mid, m.text);
    mid.classList.toggle('score', m.score);
    fillPictures(bar, st, look);
    // Measuring forces a layout: only when what decides the names' room changed.
    const fitKey = [q(bar, 'name-a').textContent, q(bar, 'name-b').textContent, m.text, m.score, bar._tb.picKeys.join('#')].join('\n');
    if (fitKey !== bar._tb.fitKey) {
      bar._tb.fitKey = fitKey;
      refit(bar);
    }
  }

  function place(bar, look) {
    bar.style.bottom = barBottom(look) + 'vw';
  }

  root.TeamBar = Object.assign({ create, fill, place, refit, slots, pictures, avatar }, { rules: pure, setPicture });
})(typeof window !== 'undefined' ? window : this);
