// The scoreboard overlay's football plays: what the match log starts at
// every drawing, the scorer and substitution strips, and the previews the
// console's look tab asks for.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, now, st, report, $, h, img, setText, bgImage, anim, remember, decide, stopSting, stopFrame,
    stopCorner, sideOf, playSting, doFlash, playTakeover, playBoardCard, playCorner } = O;
  const C = root.Common;
  const TB = rules.TB;
  const w = root;
  const FX = S.fx;
  const stripLayer = $('strips');

  function effects(s) {
    runStrips(s);
    const L = S.look || {};
    const decided = TB.isDecided(s);
    const t = now();
    const lc = rules.lastEvent(s, 'card');
    if (!lc || decided) {
      if (!FX.corner.preview) stopCorner();
    } else if (S.scoreboard) {
      const kind = rules.cardKind(lc.ev);
      const style = L.cardStyle || 'corner';
      const age = t - (Number(lc.ev.at) || 0);
      if (style === 'corner') {
        const key = lc.ev.at + ':' + lc.index + ':' + kind;
        const d = decide(FX.corner, FX.cornerDone, key, age);
        if (d === 'play') playCorner(s, lc.ev, key, kind, false);
        else if (d === 'old') remember(FX.cornerDone, key);
        else if (d === 'update' && FX.corner.el) setText(FX.corner.el._line, rules.cardPlayer(lc.ev, s.teams[sideOf(lc.ev)], true));
      } else if (style !== 'none') {
        const key = lc.ev.at + ':' + lc.index + ':' + kind + ':' + style;
        const d = decide(FX.frame, FX.cardDone, key, age);
        if (d === 'play') playBoardCard(s, lc.ev, key, kind, style, false);
        else if (d === 'old') remember(FX.cardDone, key);
        else if (d === 'update' && FX.frame.el && FX.frame.el._line) setText(FX.frame.el._line, rules.cardPlayer(lc.ev, s.teams[sideOf(lc.ev)], false));
      }
    }
    const lg = rules.lastEvent(s, 'goal');
    const style = L.goalStyle || 'epl';
    const fam = rules.goalFamily(style);
    if (!lg || decided || fam === 'none' || fam === 'flash') {
      if (!FX.sting.preview) stopSting();
      if (fam === 'flash' && lg && !decided) {
        const fk = lg.ev.at + ':' + lg.index;
        if (fk !== FX.flash && t - (Number(lg.ev.at) || 0) <= rules.OLD_MS) {
          FX.flash = fk;
          doFlash(sideOf(lg.ev));
        }
      }
      return;
    }
    const age = t - (Number(lg.ev.at) || 0);
    if (fam === 'takeover') {
      if (!FX.sting.preview) stopSting();
      const eff = rules.takeoverStyle(style, lg.ev.kind);
      const key = lg.ev.at + ':' + lg.index + ':' + eff;
      const d = decide(FX.frame, FX.goalDone, key, age);
      if (d === 'play') playTakeover(s, lg.ev, key, eff, false);
      else if (d === 'old') remember(FX.goalDone, key);
      return;
    }
    if (FX.frame.kind === 'goal' && FX.frame.playing && !FX.frame.preview) stopFrame();
    const key = lg.ev.at + ':' + lg.index + ':goal';
    // Undoing the goal (it is no longer the log's last) stops its sting.
    if (FX.sting.playing && FX.sting.playing !== key && !FX.sting.preview) stopSting();
    const d = decide(FX.sting, FX.stingDone, key, age);
    if (d === 'play') playSting(s, lg.ev, key, style, false);
    else if (d === 'old') remember(FX.stingDone, key);
  }

  // ---- Strips ----

  function runStrips(s) {
    const todo = rules.watchStrips(s, FX.seen, FX.primed);
    FX.primed = true;
    const L = S.look || {};
    for (const item of todo) {
      if (item.kind === 'sub') {
        showStrip('sub', item.ev, s, null);
        continue;
      }
      const delay = rules.scorerDelay(L) * 1000;
      const at = item.ev.at;
      const player = item.ev.player;
      if (delay === 0) {
        showStrip('scorer', item.ev, s, null);
        continue;
      }
      // The goal may be undone or renamed meanwhile: only the goal as it
      // stands when the delay ends is shown.
      w.setTimeout(() => {
        try {
          const cur = st();
          const ev = rules.goalStill(cur, at, player);
          if (ev) showStrip('scorer', ev, cur, null);
        } catch (e) {
          w.console.error(e);
        }
      }, delay);
    }
  }

  // over: the preview's {style, pos, hold}.
  function showStrip(kind, ev, s, over) {
    const L = S.look || {};
    const spec = rules.stripSpec(kind, L, over);
    if (spec.style === 'none') return;
    if (kind === 'scorer' && L.scorerOff && !over) return;
    const side = sideOf(ev);
    const t = (s.teams && s.teams[side]) || {};
    const color = t.color || C.TEAM_COLORS[side ? 1 : 0];
    const el = h('div', 'strip st-' + spec.style + ' pos-' + spec.pos);
    el.style.setProperty('--tc', color);
    el.style.setProperty('--tink', rules.inkOn(color));
    if (t.logo) el.append(img('sp-logo', '/assets/logo/' + t.logo));
    const tname = t.short || t.name || '';
    if (kind === 'sub') {
      const txt = h('div', 'sp-text');
      txt.append(h('div', 'sp-tag', 'Thay người · ' + tname + ' · ' + rules.minuteLabel(ev)));
      const inn = h('div', 'sp-in');
      inn.append(h('span', 'arr', '▲'), h('span', 'sp-num', ev.number || ''), h('span', 'sp-pn', ev.player || ''));
      const out = h('div', 'sp-out');
      out.append(h('span', 'arr', '▼'), h('span', 'sp-num', ev.outNumber || ''), h('span', 'sp-pn', ev.out || ''));
      txt.append(inn, out);
      el.append(txt);
    } else {
      const box = h('div', 'sp-box');
      const photo = rules.scorerPhoto(s, ev);
      if (photo) {
        box.classList.add('photo');
        bgImage(box, '/assets/avatar/' + photo);
        box.append(h('span', 'sp-ntag', ev.number || ''));
      } else box.textContent = ev.number ? String(ev.number) : '⚽';
      const txt = h('div', 'sp-text');
      txt.append(h('div', 'sp-tag', rules.scorerTag(ev) + ' · ' + tname));
      const nm = h('div', 'sp-name', ev.player || t.name || '');
      nm.append(h('small', 'sp-min', ' ' + rules.minuteLabel(ev)));
      txt.append(nm);
      el.append(box, txt);
    }
    const prev = FX.strips[spec.pos];
    if (prev) prev.remove();
    FX.strips[spec.pos] = el;
    stripLayer.append(el);
    O.renderBar();
    const from = { br: 'translateX(120%)', tr: 'translateX(120%)', bl: 'translateX(-120%)', tl: 'translateX(-120%)', tc: 'translateY(-160%)', bc: 'translateY(160%)' }[spec.pos];
    const base = spec.pos === 'tc' || spec.pos === 'bc' ? 'translateX(-50%) ' : '';
    anim(el, [{ transform: base + from, opacity: 0 }, { transform: base + 'translate(0,0)', opacity: 1 }], { duration: 600, easing: rules.EASE, fill: 'both' });
    el.dataset.hold = spec.hold * 1000;
    // Never cancelled: each acts only on its own element, so a strip that
    // was replaced meanwhile leaves its successor alone.
    w.setTimeout(() => {
      if (!el.isConnected) return;
      anim(el, [{ transform: base + 'translate(0,0)', opacity: 1 }, { transform: base + from, opacity: 0 }], { duration: 500, fill: 'forwards' });
      w.setTimeout(() => {
        el.remove();
        if (FX.strips[spec.pos] === el) delete FX.strips[spec.pos];
        O.renderBar();
      }, 520);
    }, spec.hold * 1000);
  }

  // ---- Previews from the console's look tab ----

  function preview(e) {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    const s = st();
    // The effects play on the football board.
    if (!s || S.board !== 'football' || !s.teams) return;
    const side = Number(m.team) === 1 ? 1 : 0;
    const key = 'preview:' + (++FX.previews);
    const t = now();
    try {
      if (m.quarroGoalTest) {
        stopSting();
        if (FX.frame.kind === 'goal') stopFrame();
        const ev = rules.previewGoal(s, side, t);
        const style = m.style || 'epl';
        const fam = rules.goalFamily(style);
        if (fam === 'sting') playSting(s, ev, key, style, true);
        else if (fam === 'flash') doFlash(side);
        else if (fam === 'takeover') playTakeover(s, ev, key, style, true);
      } else if (m.quarroCardTest) {
        stopSting();
        stopFrame();
        stopCorner();
        const kind = m.kind === 'red' || m.kind === 'red2' ? m.kind : 'yellow';
        const ev = rules.previewCard(s, side, kind, t);
        const style = m.style || 'corner';
        if (['bar', 'flip', 'slam', 'stripe', 'pulse', 'spin', 'wipe'].indexOf(style) >= 0) playBoardCard(s, ev, key, kind, style, true);
        else if (style !== 'none') playCorner(s, ev, key, kind, true);
      } else if (m.quarroStripTest) {
        const kind = m.kind === 'sub' ? 'sub' : 'scorer';
        showStrip(kind, rules.previewStrip(s, side, kind, t), s, { style: m.style, pos: m.pos, hold: m.hold });
      }
    } catch (err) {
      report('preview failed: ' + (err && err.message));
    }
  }

  Object.assign(O, { effects, preview });
})(window);
