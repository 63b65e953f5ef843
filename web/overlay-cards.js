// The scoreboard overlay's football cards: on the board's frame, or the
// corner card.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, $, h, anim, later, stopCorner, sideOf, colours, reveal, coverTo, pop, fade, disc, startFrame } = O;
  const FX = S.fx;
  const cornerLayer = $('corner');

  function cardColour(kind) { return kind === 'yellow' ? '#f5d400' : '#e0243a'; }

  function playBoardCard(s, ev, key, kind, style, preview) {
    const L = S.look || {};
    const k = rules.holdK(L);
    const side = sideOf(ev);
    const c = colours(s, side, false);
    const times = rules.lookTimes('card:' + style, k, kind);
    const f = startFrame('card', style, key, preview, (f, x) => {
      f.style.setProperty('--tc', c.color);
      f.style.setProperty('--tink', c.ink);
      f.style.setProperty('--cc', cardColour(kind));
      f.style.setProperty('--cink', kind === 'yellow' ? '#111' : '#fff');
      const head = h('div', 'cd-head', rules.cardHeadline(kind));
      const line = h('div', 'cd-player', rules.cardPlayer(ev, c.t, false));
      const icon = h('div', 'cd-icon');
      let leave;
      if (style === 'bar') {
        const d = disc(c.t, 'tk-disc cb-disc', true);
        const box = h('div', 'cb-box');
        const up = h('div', 'cb-up');
        up.append(head, icon);
        const low = h('div', 'cb-low');
        low.append(line);
        box.append(up, low);
        f.append(d, box);
        pop(d, 500, 50);
        reveal(box, 'left', 500, 200);
        leave = () => { coverTo(box, 'left', 400, 0); anim(d, [{ transform: 'scale(1)' }, { transform: 'scale(0)' }], { duration: 350, fill: 'forwards' }); };
      } else if (style === 'flip') {
        const card = h('div', 'cf-card');
        const label = h('div', 'cf-label');
        label.append(line);
        f.append(card, label);
        anim(card, [{ transform: 'translateY(-300%) rotateY(0)' }, { transform: 'translateY(0) rotateY(720deg)' }], { duration: 1000, easing: rules.EASE, fill: 'both' });
        reveal(label, 'left', 500, 800);
        leave = () => { anim(card, [{ transform: 'none' }, { transform: 'translateY(200%) rotate(40deg)', opacity: 0 }], { duration: 450, fill: 'forwards' }); coverTo(label, 'left', 400, 0); };
      } else {
        const box = h('div', 'cfr-box');
        const row = h('div', 'cfr-row');
        row.append(icon, head, line);
        box.append(row);
        f.append(box);
        if (style === 'slam') anim(box, [{ transform: 'translateY(-140%)' }, { transform: 'translateY(4%)', offset: 0.6 }, { transform: 'translateY(-6%)', offset: 0.8 }, { transform: 'translateY(2%)', offset: 0.92 }, { transform: 'none' }], { duration: 750, fill: 'both' });
        else if (style === 'stripe') { box.prepend(h('div', 'cs-stripes')); reveal(box, 'left', 450, 0); fade(row, 300, 350); }
        else if (style === 'pulse') {
          const flash = h('div', 'cp-flash');
          box.prepend(flash);
          anim(flash, [{ opacity: 0 }, { opacity: 1 }, { opacity: 0 }, { opacity: 1 }, { opacity: 0 }], { duration: 1500, fill: 'both' });
          pop(row, 500, 500);
        }
        else if (style === 'spin') { anim(icon, [{ transform: 'scale(.2) rotateY(0)' }, { transform: 'scale(1) rotateY(720deg)' }], { duration: 1200, fill: 'both' }); fade(box, 300, 0); }
        else if (style === 'wipe') { reveal(box, 'left', 500, 0); fade(row, 300, 400); }
        leave = () => anim(box, [{ transform: 'none', opacity: 1 }, { transform: 'scale(.96)', opacity: 0 }], { duration: 400, fill: 'forwards' });
      }
      if (kind === 'red2') {
        x.at((style === 'flip' ? 1500 : 1700) * k, () => {
          f.style.setProperty('--cc', '#e0243a');
          f.style.setProperty('--cink', '#fff');
          f.classList.add('turned');
          head.textContent = 'THẺ ĐỎ';
        });
      }
      return leave;
    }, times, null);
    f._line = f.querySelector('.cd-player');
    return f;
  }

  function playCorner(s, ev, key, kind, preview) {
    stopCorner();
    const side = sideOf(ev);
    const t = (s.teams && s.teams[side]) || {};
    const el = h('div', 'ccard');
    el.style.setProperty('--tc', t.color || '#888');
    const card = h('div', 'cc-card');
    card.style.background = cardColour(kind);
    const lines = h('div', 'cc-lines');
    const head = h('div', 'cc-head', rules.cardHeadline(kind) + '  ·  ' + rules.minuteLabel(ev));
    const line = h('div', 'cc-player', rules.cardPlayer(ev, t, true));
    lines.append(head, line);
    el.append(card, lines);
    el._line = line;
    cornerLayer.append(el);
    const slot = FX.corner;
    slot.playing = key;
    slot.preview = !!preview;
    slot.el = el;
    O.renderBar();
    anim(el, [{ transform: 'translateX(-120%)' }, { transform: 'none' }], { duration: 550, easing: rules.EASE, fill: 'both' });
    anim(card, [{ transform: 'translateY(120%) rotate(-25deg)', opacity: 0 }, { transform: 'rotate(-6deg)', opacity: 1 }], { duration: 700, delay: 300, easing: rules.EASE, fill: 'both' });
    const out = kind === 'red2' ? 5200 : 4200;
    el.dataset.exit = out;
    el.dataset.total = out + 550;
    if (kind === 'red2') {
      later(slot, 1500, () => {
        anim(card, [{ transform: 'rotate(-6deg) scaleX(1)' }, { transform: 'rotate(-6deg) scaleX(0)' }, { transform: 'rotate(-6deg) scaleX(1)' }], { duration: 500 });
        later(slot, 250, () => { card.style.background = '#e0243a'; });
        head.textContent = 'THẺ ĐỎ  ·  ' + rules.minuteLabel(ev);
      });
    }
    later(slot, out, () => anim(el, [{ transform: 'none' }, { transform: 'translateX(-120%)' }], { duration: 500, fill: 'forwards' }));
    later(slot, out + 550, () => { if (slot.el === el) stopCorner(); });
  }

  Object.assign(O, { playBoardCard, playCorner });
})(window);
