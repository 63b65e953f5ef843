// The scoreboard overlay's frame over the football bar, where the take-over
// goal looks and the board's cards play.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, h, img, anim, FB, later, stopFrame, sideOf, colours, flashScore, barBox, reveal, coverTo,
    pop, fade, fadeOut, ballEl, disc } = O;
  const FX = S.fx;

  function frameBox(cls) {
    const b = barBox();
    const el = h('div', 'tk ' + cls);
    el.style.top = b.top + 'px';
    el.style.height = b.h + 'px';
    el.style.width = b.boardW + 'px';
    el.classList.toggle('below', !String((S.look && S.look.anchor) || 'top').startsWith('bottom'));
    return { el, b };
  }

  function goalRow(t, cls) {
    const row = h('div', 'tk-row ' + (cls || ''));
    const d = disc(t, 'tk-disc');
    if (d) row.append(d);
    row.append(h('div', 'tk-goal', 'GOAL'));
    return row;
  }

  const GOAL_LOOKS = {
    ucl(f, c, x) {
      const slab = h('div', 'tk-fill');
      const front = h('div', 'ucl-front');
      const word = h('div', 'tk-goal ucl-word', 'GOAL');
      const cut = h('div', 'ucl-cut');
      f.append(slab, word, cut, front);
      anim(front, [{ transform: 'translateX(-110%) skewX(-20deg)' }, { transform: 'translateX(260%) skewX(-20deg)' }], { duration: 700, fill: 'both' });
      reveal(slab, x.from, 450, 180);
      anim(word, [{ transform: 'translateX(30%)', opacity: 0 }, { transform: 'none', opacity: 1 }], { duration: 450, delay: 620, easing: rules.EASE, fill: 'both' });
      x.at((x.times.exit - 600 * x.k), () => {
        anim(cut, [{ transform: 'translateX(-100%)', opacity: 1 }, { transform: 'translateX(100%)', opacity: 1 }], { duration: 500, fill: 'both' });
        anim(word, [{ transform: 'none', opacity: 1 }, { transform: 'scaleX(1.5) skewX(-14deg)', opacity: 0 }], { duration: 500, fill: 'forwards' });
      });
      return () => {
        anim(front, [{ transform: 'translateX(-110%) skewX(-20deg)' }, { transform: 'translateX(260%) skewX(-20deg)' }], { duration: 600, fill: 'both' });
        coverTo(slab, x.from === 'left' ? 'right' : 'left', 500, 100);
      };
    },
    wc(f, c, x) {
      f.classList.toggle('plain', !c.t.color);
      const slab = h('div', 'tk-fill');
      f.append(slab);
      for (let r = 0; r < 3; r++) f.append(h('div', 'wc-rowtext r' + r, 'GOAL  GOAL  GOAL  GOAL  GOAL  GOAL'));
      if (c.t.logo) f.append(img('tk-ghost', '/assets/logo/' + c.t.logo));
      for (let i = 0; i < 4; i++) {
        const band = h('div', 'wc-band b' + i);
        f.append(band);
        anim(band, [{ transform: 'translateX(-130%) skewX(-20deg)' }, { transform: 'translateX(130%) skewX(-20deg)' }], { duration: 600, delay: i * 70, fill: 'both' });
      }
      const big = h('div', 'wc-big', 'GOAL');
      f.append(big);
      fade(slab, 300, 0);
      anim(big, [{ transform: 'translateY(0)' }, { transform: 'translateY(-18%)' }, { transform: 'translateY(0)' }, { transform: 'translateY(-10%)' }, { transform: 'translateY(0)' }],
        { duration: 1900, delay: 500, fill: 'both' });
      return () => fadeOut(f, 500);
    },
    letters(f, c, x) {
      const from = [[-30, -20, -240], [20, -30, 200], [-20, 35, -160], [30, 30, 260]];
      const letters = 'GOAL'.split('').map((ch, i) => {
        const l = h('div', 'lt', ch);
        l.style.left = (1.2 + i * 4.3) + 'vw';
        f.append(l);
        anim(l, [{ transform: 'translate(' + from[i][0] + 'vw,' + from[i][1] + 'vw) rotate(' + from[i][2] + 'deg)', opacity: 0 },
          { transform: 'none', opacity: 1 }], { duration: 900, delay: i * 140, easing: rules.EASE, fill: 'both' });
        x.at(1000 + i * 140, () => anim(l, [{ transform: 'translateY(0)' }, { transform: 'translateY(-.5vw)' }, { transform: 'translateY(0)' }],
          { duration: 1400, iterations: Infinity }));
        return l;
      });
      return () => letters.forEach((l, i) => {
        for (const a of l.getAnimations()) a.cancel();
        const dx = Math.random() * 30 - 15;
        const dy = (14 + Math.random() * 10) * (Math.random() < 0.5 ? -1 : 1);
        anim(l, [{ transform: 'none', opacity: 1 }, { transform: 'translate(' + dx + 'vw,' + dy + 'vw) rotate(' + (Math.random() * 500 - 250) + 'deg) scale(.5)', opacity: 0 }],
          { duration: 600, delay: i * 84, fill: 'forwards' });
      });
    },
    team(f, c) {
      const card = h('div', 'team-card');
      if (c.t.logo) card.append(img('team-logo', '/assets/logo/' + c.t.logo));
      card.append(h('div', 'team-name', c.t.name || ''), h('div', 'team-tag', 'GOAL'));
      f.append(card);
      anim(card, [{ transform: 'rotateX(-92deg)' }, { transform: 'rotateX(0)' }], { duration: 550, easing: rules.EASE, fill: 'both' });
      return () => anim(card, [{ transform: 'rotateX(0)' }, { transform: 'rotateX(92deg)' }], { duration: 500, fill: 'forwards' });
    },
    hex(f, c, x) {
      const slab = h('div', 'tk-fill hex-fill');
      const plaque = h('div', 'hex-plaque');
      plaque.append(h('div', 'hex-in', ''));
      plaque.firstChild.append(h('div', 'hex-word', 'GHI BÀN'), h('div', 'hex-min', rules.minuteLabel(x.ev)));
      f.append(slab, plaque);
      const d = disc(c.t, 'tk-disc hex-disc');
      if (d) f.append(d);
      reveal(slab, x.from, 500, 0);
      pop(plaque, 500, 450, 'scale(0)');
      if (d) pop(d, 500, 600);
      return () => { fadeOut(plaque, 300); coverTo(slab, x.from === 'left' ? 'right' : 'left', 500, 100); };
    },
    curtain(f, c) {
      const l = h('div', 'wing wl');
      const r = h('div', 'wing wr');
      const row = goalRow(c.t, 'cur-mid');
      f.append(l, r, row);
      anim(l, [{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }], { duration: 500, easing: rules.EASE, fill: 'both' });
      anim(r, [{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }], { duration: 500, easing: rules.EASE, fill: 'both' });
      pop(row, 450, 500, 'scale(.4)');
      return () => {
        anim(l, [{ transform: 'scaleX(1)' }, { transform: 'scaleX(0)' }], { duration: 500, fill: 'forwards' });
        anim(r, [{ transform: 'scaleX(1)' }, { transform: 'scaleX(0)' }], { duration: 500, fill: 'forwards' });
        fadeOut(row, 300);
      };
    },
    vlslide(f, c, x, team) {
      const open = h('div', 'vl-open');
      const band = h('div', 'vl-band' + (team ? ' teamband' : ''));
      const name = h('div', 'vl-name', c.t.short || c.t.name || '');
      if (c.t.logo) name.prepend(img('vl-ghost', '/assets/logo/' + c.t.logo));
      const d = disc(c.t, 'tk-disc vl-disc');
      const word = h('div', 'vl-word', x.ev.kind === 'own' ? 'PHẢN LƯỚI' : 'GHI BÀN');
      f.append(open, band, name, word);
      if (d) f.append(d);
      anim(open, [{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }], { duration: 380, fill: 'both' });
      anim(band, [{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }], { duration: 420, delay: 220, fill: 'both' });
      const dir = x.side ? -1 : 1;
      anim(name, [{ transform: 'translateX(' + (-60 * dir) + '%)', opacity: 0 }, { transform: 'translateX(' + (60 * dir) + '%)', opacity: 1, offset: 0.8 },
        { transform: 'translateX(' + (70 * dir) + '%)', opacity: 0 }], { duration: 620, delay: 380, fill: 'both' });
      if (d) pop(d, 500, 800);
      for (let i = 0; i < 16; i++) {
        const p = h('div', 'puff');
        p.style.left = (x.side ? 70 + Math.random() * 25 : 5 + Math.random() * 25) + '%';
        f.append(p);
        anim(p, [{ transform: 'scale(.2)', opacity: 0.9 }, { transform: 'translate(' + (Math.random() * 6 - 3) + 'vw,' + (-Math.random() * 3) + 'vw) scale(2.4)', opacity: 0 }],
          { duration: 1250, delay: 950 + Math.random() * 450, fill: 'both' });
      }
      anim(word, [{ filter: 'blur(12px)', opacity: 0, transform: 'scaleX(1.6)' }, { filter: 'blur(0)', opacity: 1, transform: 'none' }],
        { duration: 700, delay: 1350, fill: 'both' });
      return () => anim(f, [{ filter: 'blur(0)', opacity: 1, transform: 'none' }, { filter: 'blur(10px)', opacity: 0, transform: 'scaleY(.3)' }], { duration: 500, fill: 'forwards' });
    },
    teamslide(f, c, x) { return GOAL_LOOKS.vlslide(f, c, x, true); },
  };

  // The frame family: one box with the logo disc beside "GOAL".
  const FAMILY_OUT = {
    neon: [{ opacity: 1, transform: 'none' }, { opacity: 0.2, offset: 0.3 }, { opacity: 1, offset: 0.5 }, { opacity: 0, transform: 'scaleY(.04)' }],
    flame: [{ transform: 'none', opacity: 1 }, { transform: 'translateY(-60%)', opacity: 0, filter: 'blur(6px)' }],
    stadium: [{ transform: 'none', opacity: 1 }, { transform: 'translateX(40%) skewX(-20deg)', opacity: 0, filter: 'blur(8px)' }],
    glitch: [{ transform: 'none', opacity: 1 }, { transform: 'translateX(-3%)', opacity: 1, offset: 0.3, easing: 'steps(2)' }, { transform: 'scaleY(.05)', opacity: 0 }],
    ribbon: [{ transform: 'none', opacity: 1 }, { transform: 'translateX(-50%) skewX(-25deg)', opacity: 0 }],
    burst: [{ clipPath: 'circle(75% at 50% 50%)' }, { clipPath: 'circle(0% at 50% 50%)' }],
    flip3d: [{ transform: 'rotateY(0)' }, { transform: 'rotateY(95deg)' }],
    marquee: [{ transform: 'none', opacity: 1 }, { transform: 'translateX(-60%)', opacity: 0 }],
    confetti: [{ transform: 'none', opacity: 1 }, { transform: 'translateY(60%) rotate(6deg)', opacity: 0 }],
    shock: [{ transform: 'none', opacity: 1, filter: 'blur(0)' }, { transform: 'scale(1.2)', opacity: 0, filter: 'blur(10px)' }],
    net: [{ transform: 'none', opacity: 1 }, { transform: 'scale(.96)', opacity: 0 }],
  };
  const CONFETTI = ['#ffd400', '#ffffff', '#00e5ff', '#ff4d8d', '#7CFF6B', '#ffa63d'];

  function familyLook(style, f, c, x) {
    f.classList.add('fam', 'fam-' + style);
    const box = h('div', 'fam-box');
    f.append(box);
    const net = rules.NET_LOOKS.indexOf(style) >= 0;
    if (net) {
      box.append(h('div', 'net-mesh'), h('div', 'post pl'), h('div', 'post pr'));
      if (style === 'netlogo' && c.t.logo) box.append(img('tk-ghost', '/assets/logo/' + c.t.logo));
    }
    const row = goalRow(c.t);
    const light = h('div', 'fam-light');
    if (style === 'flip3d') anim(box, [{ transform: 'rotateY(-95deg)' }, { transform: 'rotateY(0)' }], { duration: 700, easing: rules.EASE, fill: 'both' });
    else anim(box, [{ transform: 'scale(.94)', opacity: 0 }, { transform: 'none', opacity: 1 }], { duration: 550, easing: rules.EASE, fill: 'both' });
    if (style === 'burst') anim(box, [{ clipPath: 'circle(0% at 50% 50%)' }, { clipPath: 'circle(75% at 50% 50%)' }], { duration: 600, fill: 'both' });
    if (style === 'ribbon' || style === 'marquee') {
      const rows = style === 'ribbon' ? 2 : 1;
      for (let r = 0; r < rows; r++) {
        const t = h('div', 'fam-run r' + r, (style === 'ribbon' ? 'GOAL  •  ' : 'GOAL  ').repeat(12));
        box.append(t);
        const dirn = r ? 1 : -1;
        anim(t, [{ transform: 'translateX(' + (style === 'marquee' ? 100 : 0) + '%)' }, { transform: 'translateX(' + (dirn * 30 - (style === 'marquee' ? 100 : 0)) + '%)' }],
          { duration: style === 'marquee' ? 1500 : 3400, delay: style === 'marquee' ? 100 : 0, fill: 'both' });
      }
    }
    if (style === 'shock') {
      anim(box, [{ filter: 'brightness(3)' }, { filter: 'brightness(1)' }], { duration: 500 });
      anim(box, [{ transform: 'translateX(0)' }, { transform: 'translateX(-1%)' }, { transform: 'translateX(1%)' }, { transform: 'translateX(0)' }], { duration: 500, delay: 100, iterations: 1 });
      [100, 320, 540].forEach((d) => {
        const ring = h('div', 'ring');
        box.append(ring);
        anim(ring, [{ transform: 'translate(-50%,-50%) scale(.1)', opacity: 1 }, { transform: 'translate(-50%,-50%) scale(3)', opacity: 0 }], { duration: 1100, delay: d, fill: 'both' });
      });
    }
    if (style === 'confetti') {
      for (let i = 0; i < 34; i++) {
        const p = h('div', 'conf');
        p.style.background = CONFETTI[i % CONFETTI.length];
        p.style.left = (Math.random() * 100) + '%';
        box.append(p);
        anim(p, [{ transform: 'translateY(-100%) rotate(0)' }, { transform: 'translateY(' + (2.4 * x.b.h) + 'px) rotate(' + (Math.random() * 720 - 360) + 'deg)' }],
          { duration: 2400, delay: Math.random() * 1100, fill: 'both' });
      }
    }
    if (net) {
      const ball = ballEl('net-ball');
      box.append(ball);
      anim(ball, [{ transform: 'translate(0, 180%) scale(1.4)' }, { transform: 'translate(0,0) scale(.6)' }], { duration: 700, fill: 'both' });
      anim(box.querySelector('.net-mesh'), [{ transform: 'scale(1)' }, { transform: 'scale(1.06,1.12)' }, { transform: 'scale(1)' }], { duration: 1100, delay: 500 });
    }
    if (style === 'glitch') {
      row.classList.add('glitchy');
      anim(row, [{ transform: 'translateX(0)' }, { transform: 'translateX(-1.5%)' }, { transform: 'translateX(1.5%)' }, { transform: 'translateX(0)' }],
        { duration: 900, delay: 200, iterations: 3, easing: 'steps(4)' });
    }
    box.append(row, light);
    const rowDelay = { neon: 300, flame: 350, stadium: 550, ribbon: 250, burst: 300, marquee: 1300, confetti: 200, shock: 150, glitch: 200 };
    if (style === 'neon') anim(row, [{ opacity: 0 }, { opacity: 1, offset: 0.2 }, { opacity: 0.2, offset: 0.35 }, { opacity: 1, offset: 0.5 }, { opacity: 0.4, offset: 0.65 }, { opacity: 1 }], { duration: 1100, delay: 300, fill: 'both' });
    else if (style === 'stadium') fade(row, 600, 550);
    else pop(row, 500, net ? 550 : rowDelay[style] || 0, 'scale(.6)');
    if (style === 'stadium') {
      const beam = h('div', 'beam');
      box.append(beam);
      anim(beam, [{ transform: 'translateX(-120%) skewX(-20deg)' }, { transform: 'translateX(220%) skewX(-20deg)' }], { duration: 1100, delay: 150, fill: 'both' });
    }
    anim(light, [{ transform: 'translateX(-120%)' }, { transform: 'translateX(320%)' }], { duration: 1600, delay: 450, fill: 'both' });
    return () => anim(box, FAMILY_OUT[net ? 'net' : style] || FAMILY_OUT.net, { duration: net ? 450 : 550, fill: 'forwards' });
  }

  function startFrame(kind, style, key, preview, build, times, done) {
    stopFrame();
    const { el: f, b } = frameBox(kind === 'card' ? 'card-look card-' + style : 'goal-look look-' + style);
    const slot = FX.frame;
    slot.playing = key;
    slot.preview = !!preview;
    slot.el = f;
    slot.kind = kind;
    slot.style = style;
    f.dataset.exit = times.exit;
    f.dataset.total = times.total;
    const x = { b, times, at: (ms, fn) => later(slot, Math.max(0, ms), fn) };
    const leave = build(f, x);
    later(slot, times.exit, () => { f.classList.add('leaving'); if (leave) leave(); });
    later(slot, times.total, () => {
      if (slot.el !== f) return;
      stopFrame();
      if (done) done();
    });
    FB.fx.append(f);
    return f;
  }

  function playTakeover(s, ev, key, style, preview) {
    const L = S.look || {};
    const k = rules.holdK(L);
    const side = sideOf(ev);
    const c = colours(s, side, false);
    const times = rules.lookTimes(style, k);
    startFrame('goal', style, key, preview, (f, x) => {
      Object.assign(x, { ev, side, k, from: side ? 'right' : 'left' });
      f.style.setProperty('--tc', c.color);
      f.style.setProperty('--tc2', c.color2);
      f.style.setProperty('--tink', c.ink);
      f.classList.toggle('sb', side === 1);
      if (L.goalLogoBg && c.t.logo && style !== 'netlogo' && style !== 'wc') f.append(img('tk-bglogo', '/assets/logo/' + c.t.logo));
      const fn = GOAL_LOOKS[style];
      return fn ? fn(f, c, x) : familyLook(style, f, c, x);
    }, times, () => flashScore(side));
  }

  Object.assign(O, { startFrame, playTakeover });
})(window);
