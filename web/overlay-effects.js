// The scoreboard overlay's football effects: the slots an effect plays in,
// the motions they share, the goal sting and the flash.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, vw, h, img, anim, after, bump, foot, FB } = O;
  const C = root.Common;
  const w = root;

  const FX = S.fx;

  function remember(set, key) {
    set.add(key);
    if (set.size > 200) set.delete(set.values().next().value);
  }

  function decide(slot, done, key, age) {
    if (done.has(key)) return 'skip';
    if (key === slot.playing) return 'update';
    return age > rules.OLD_MS ? 'old' : 'play';
  }

  function later(slot, ms, fn) { slot.timers.push(w.setTimeout(fn, ms)); }

  function clearSlot(slot, done) {
    for (const t of slot.timers) w.clearTimeout(t);
    slot.timers = [];
    if (slot.el) slot.el.remove();
    if (slot.playing && !slot.preview && done) remember(done, slot.playing);
    slot.el = null;
    slot.playing = null;
    slot.preview = false;
  }

  const stopSting = () => clearSlot(FX.sting, FX.stingDone);
  const stopFrame = () => clearSlot(FX.frame, FX.frame.kind === 'card' ? FX.cardDone : FX.goalDone);
  // The corner card lies over the team bar's band: the bar leaves while it shows.
  const stopCorner = () => {
    const had = !!FX.corner.el;
    clearSlot(FX.corner, FX.cornerDone);
    if (had) O.renderBar();
  };

  function sideOf(ev) { return Number(ev && ev.team) === 1 ? 1 : 0; }

  function colours(s, side, stingAccent) {
    const t = (s.teams && s.teams[side]) || {};
    const color = t.color || (stingAccent ? '' : C.TEAM_COLORS[side ? 1 : 0]);
    return { t, color, color2: t.color2 || '#ffffff', ink: t.color ? rules.inkOn(t.color) : '#111' };
  }

  function flashScore(side) {
    const sc = FB.sides[side].score;
    anim(sc, [{ filter: 'brightness(2.6)', transform: 'scale(1.14)' }, { filter: 'brightness(1)', transform: 'scale(1)' }],
      { duration: 1400, easing: 'ease-out' });
    bump(sc);
    sc.classList.add('flashing');
    w.setTimeout(() => sc.classList.remove('flashing'), 1500);
  }

  function barBox() {
    return { top: FB.bar.offsetTop, left: FB.bar.offsetLeft, w: FB.bar.offsetWidth, h: FB.bar.offsetHeight, boardW: foot.offsetWidth };
  }

  function reveal(el, from, dur, delay, fill) {
    const closed = from === 'left' ? 'inset(0 100% 0 0)' : from === 'right' ? 'inset(0 0 0 100%)' : 'inset(0 50% 0 50%)';
    return anim(el, [{ clipPath: closed }, { clipPath: 'inset(0 0 0 0)' }], { duration: dur, delay, easing: rules.EASE, fill: fill || 'both' });
  }

  function coverTo(el, to, dur, delay) {
    const closed = to === 'left' ? 'inset(0 100% 0 0)' : to === 'right' ? 'inset(0 0 0 100%)' : 'inset(0 50% 0 50%)';
    return anim(el, [{ clipPath: 'inset(0 0 0 0)' }, { clipPath: closed }], { duration: dur, delay, easing: 'cubic-bezier(.55,0,.6,1)', fill: 'forwards' });
  }

  function pop(el, dur, delay, from) {
    return anim(el, [{ transform: from || 'scale(.2)', opacity: 0 }, { transform: 'none', opacity: 1 }],
      { duration: dur, delay, easing: 'cubic-bezier(.34,1.56,.64,1)', fill: 'both' });
  }

  function fade(el, dur, delay, to) {
    return anim(el, [{ opacity: 0 }, { opacity: to === undefined ? 1 : to }], { duration: dur, delay, fill: 'both' });
  }

  function fadeOut(el, dur, delay) {
    return anim(el, [{ opacity: 1 }, { opacity: 0 }], { duration: dur, delay: delay || 0, fill: 'forwards' });
  }

  const BALL_SVG = '<svg viewBox="0 0 100 100"><circle cx="50" cy="50" r="47" fill="#fff" stroke="#111" stroke-width="5"/>' +
    '<polygon points="50,28 70,42 62,66 38,66 30,42" fill="#111"/><path d="M50 3v25M70 42l27-8M62 66l16 24M38 66L22 90M30 42L3 34" stroke="#111" stroke-width="4"/></svg>';

  function ballEl(cls) {
    const b = h('div', 'ball ' + (cls || ''));
    b.innerHTML = BALL_SVG;
    return b;
  }

  function disc(t, cls, ballWithout) {
    const d = h('div', 'disc ' + (cls || ''));
    if (t.logo) d.append(img('', '/assets/logo/' + t.logo));
    else if (ballWithout) d.append(ballEl());
    else return null;
    return d;
  }

  // The goal sting: bursts out of the bar ("epl") or fills the scoring half.
  function playSting(s, ev, key, style, preview) {
    stopSting();
    const L = S.look || {};
    const k = rules.holdK(L);
    const side = sideOf(ev);
    const c = colours(s, side, true);
    const b = barBox();
    const u = vw();
    const epl = style !== 'simple';
    const el = h('div', 'sting ' + (epl ? 'epl' : 'simple') + (side ? ' sb' : ' sa'));
    if (c.color) el.style.setProperty('--tc', c.color);
    el.style.setProperty('--tc2', c.color2);
    el.style.setProperty('--tink', c.color ? c.ink : '#111');
    const over = epl ? 1.9 * u * S.factors.h : 0;
    const outer = epl ? 2.6 * u : 0;
    const inset = epl ? 3.4 * u : 4.7 * u;
    const width = b.w / 2 - inset + outer;
    el.style.top = (b.top - over) + 'px';
    el.style.height = (b.h + 2 * over) + 'px';
    el.style.width = width + 'px';
    el.style.left = (side ? b.left + b.w / 2 + inset : b.left - outer) + 'px';
    const from = side ? 'right' : 'left';
    const toMid = side ? 'right' : 'left';
    const slab2 = h('div', 'st-slab st-slab2');
    const slab1 = h('div', 'st-slab st-slab1');
    const band = h('div', 'st-band');
    const word = h('div', 'st-word', 'GOAL');
    const badge = disc(c.t, 'st-badge', true);
    const parts = [slab2, slab1];
    let glow = null;
    let stripes = null;
    // The shadow is a slab of its own: a filter over the animated sting
    // would repaint the whole of it on every frame.
    const shade = epl ? h('div', 'st-slab st-shade') : null;
    if (epl) {
      glow = h('div', 'st-glow');
      stripes = h('div', 'st-stripes');
      el.append(glow, shade);
      parts.push(shade);
    }
    el.append(slab2, slab1);
    if (stripes) el.append(stripes);
    el.append(band, badge, word);
    FB.fx.append(el);
    anim(band, [{ transform: 'translateX(-120%) skewX(-18deg)' }, { transform: 'translateX(120%) skewX(-18deg)' }], { duration: 720, fill: 'both' });
    if (shade) reveal(shade, from, 500, 60);
    reveal(slab2, from, 500, 60);
    reveal(slab1, from, 500, 160);
    if (glow) anim(glow, [{ opacity: 0 }, { opacity: 0.9, offset: 0.25 }, { opacity: 0 }], { duration: 1800, delay: 100, fill: 'both' });
    if (stripes) fade(stripes, 600, 500, 0.35);
    pop(badge, 600, 500, 'scale(.15) rotate(-140deg)');
    if (epl) {
      if (!L.noSparks) sparks(el, c, side, width, b.h + 2 * over);
      const ball = ballEl('st-ball');
      el.append(ball);
      const dist = 34 * u * (side ? 1 : -1);
      anim(ball, [{ transform: 'translateX(0) rotate(0)', opacity: 1 }, { transform: 'translateX(' + dist * 0.85 + 'px) rotate(-460deg)', opacity: 1, offset: 0.85 },
        { transform: 'translateX(' + dist + 'px) rotate(-540deg)', opacity: 0 }], { duration: 620, delay: 720, fill: 'both' });
    }
    reveal(word, from, 500, 800);
    const times = rules.stingTimes(k);
    el.dataset.exit = times.exit;
    el.dataset.total = times.total;
    FX.sting.playing = key;
    FX.sting.preview = !!preview;
    FX.sting.el = el;
    later(FX.sting, times.exit, () => {
      el.classList.add('leaving');
      if (shade) coverTo(shade, toMid === 'left' ? 'right' : 'left', 500, 60);
      coverTo(slab2, toMid === 'left' ? 'right' : 'left', 500, 60);
      coverTo(slab1, toMid === 'left' ? 'right' : 'left', 500, 160);
      anim(band, [{ transform: 'translateX(-120%) skewX(-18deg)' }, { transform: 'translateX(120%) skewX(-18deg)' }], { duration: 720, fill: 'both' });
      fadeOut(badge, 280);
      fadeOut(word, 280);
      for (const p of parts) p.classList.add('out');
    });
    later(FX.sting, times.total, () => {
      stopSting();
      flashScore(side);
    });
  }

  function sparks(el, c, side, wpx, hpx) {
    const band = S.look ? bandColours() : ['#f4ff3a', '#b8ff3c', '#3dee7a', '#0fe6a6'];
    const cols = ['#fff', c.color || 'var(--f-acc)', c.color2, band[0], band[2]];
    const u = vw();
    for (let i = 0; i < 22; i++) {
      const sp = h('div', 'spark' + (i % 3 === 2 ? ' round' : ''));
      sp.style.background = cols[i % cols.length];
      sp.style.left = wpx / 2 + 'px';
      sp.style.top = hpx / 2 + 'px';
      el.append(sp);
      const ang = (Math.random() * 140 - 70) * Math.PI / 180;
      const dist = (8 + Math.random() * 20) * u;
      const dx = Math.cos(ang) * dist * (side ? -1 : 1);
      const dy = Math.sin(ang) * dist * 0.55;
      const rot = (Math.random() * 540 - 270);
      anim(sp, [{ transform: 'translate(0,0) rotate(0)', opacity: 1 }, { transform: 'translate(' + dx + 'px,' + dy + 'px) rotate(' + rot + 'deg)', opacity: 0 }],
        { duration: 1250, delay: 550 + Math.random() * 250, easing: 'cubic-bezier(.2,.7,.3,1)', fill: 'both' });
    }
  }

  function bandColours() {
    return [1, 2, 3, 4].map((i) => footVar('--f-band' + i) || '#fff');
  }

  // The football skin's colours, read once per look: reading them forces a
  // style pass, which every message and every goal would otherwise pay.
  const FOOT_VARS = ['--f-list', '--f-acc', '--f-text', '--f-sa', '--f-sb', '--f-band1', '--f-band2', '--f-band3', '--f-band4'];
  function footVar(name) {
    if (!S.footVars) {
      const cs = w.getComputedStyle(foot);
      S.footVars = {};
      for (const n of FOOT_VARS) S.footVars[n] = cs.getPropertyValue(n).trim();
    }
    return S.footVars[name] || '';
  }

  function doFlash(side) {
    const b = barBox();
    const cover = h('div', 'flash-cover');
    cover.style.top = b.top + 'px';
    cover.style.height = b.h + 'px';
    cover.style.left = b.left + 'px';
    cover.style.width = b.w + 'px';
    FB.fx.append(cover);
    after(anim(cover, [{ opacity: 0.55 }, { opacity: 0 }], { duration: 900, fill: 'forwards' }), () => cover.remove());
    flashScore(side);
  }

  Object.assign(O, {
    remember, decide, later, stopSting, stopFrame, stopCorner, sideOf, colours, flashScore, barBox, reveal, coverTo,
    pop, fade, fadeOut, ballEl, disc, playSting, footVar, doFlash,
  });
})(window);
