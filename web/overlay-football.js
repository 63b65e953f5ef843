// The scoreboard overlay's football board: the bar with both sides, the
// clock and period, the scorers' list, the shootout and the way in and out.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, now, info, $, h, img, setImg, setText, setVar, frames, anim, roll, bump, foot, inkFor } = O;
  const C = root.Common;

  const FB = (() => {
    const strip = h('div', 'fb-strip');
    const stripL = h('div', 'fs-left');
    const stripM = h('div', 'fs-mid');
    const stripR = h('div', 'fs-right');
    strip.append(stripL, stripM, stripR);
    const barEl = h('div', 'fb-bar');
    const bg = h('div', 'fb-bg');
    const sides = [0, 1].map((i) => {
      const sd = h('div', 'fb-side fb-' + (i ? 'b' : 'a'));
      const kit = h('div', 'fb-kit');
      const ghost = img('fb-ghost');
      const logo = img('fb-logo');
      const name = h('div', 'fb-name');
      const cards = h('div', 'fb-cards');
      sd.append(ghost, kit, logo, name, cards);
      const score = h('div', 'fb-score fb-s' + (i ? 'b' : 'a'));
      return { sd, kit, ghost, logo, name, cards, score, last: null, ckey: '' };
    });
    const mid = h('div', 'fb-mid');
    const ptab = h('div', 'fb-ptab');
    const clock = h('div', 'fb-clock');
    const cMain = h('span', 'fc-main');
    const cEx = h('span', 'fc-ex');
    clock.append(cMain, cEx);
    const period = h('div', 'fb-period');
    const pText = h('span', 'fp-text');
    const pAdd = h('span', 'fp-add');
    period.append(pText, pAdd);
    const ltab = h('div', 'fb-ltab');
    mid.append(ptab, clock, period, ltab);
    const hex = h('div', 'fb-hex');
    const hexImg = img('fb-hexlogo');
    hex.append(hexImg);
    barEl.append(bg, sides[0].sd, sides[0].score, mid, hex, sides[1].score, sides[1].sd);
    const list = h('div', 'fb-scorers');
    const lists = [h('div', 'fl fl-a'), h('div', 'fl fl-b')];
    list.append(...lists);
    const fx = h('div', 'fb-fx');
    foot.append(strip, barEl, list, fx);
    return { strip, stripL, stripM, stripR, bar: barEl, sides, mid, ptab, clock, cMain, cEx, period, pText, pAdd, ltab,
      hexImg, list, lists, sigs: ['', ''], pkey: '', fx };
  })();

  const shootout = $('shootout');

  function chip(cls, n) {
    const c = h('span', 'chip ' + cls);
    if (n > 1) c.textContent = String(n);
    return c;
  }

  function drawFootball(snap) {
    const s = snap.state;
    const L = S.look || {};
    foot.dataset.layout = L.barLayout && L.barLayout !== 'classic' ? L.barLayout : '';
    foot.dataset.shape = L.barShape && L.barShape !== 'auto' ? L.barShape : '';
    foot.classList.toggle('glass', !!L.barGlass);
    foot.classList.toggle('nologos', !!L.hideLogos);
    foot.classList.toggle('nokit', !!L.hideKit);
    const league = L.leagueLogo || L.logo;
    setImg(FB.hexImg, league ? '/assets/theme/' + league : '');
    FB.sides.forEach((sd, i) => {
      const t = (s.teams && s.teams[i]) || {};
      const label = rules.teamLabel(t, L);
      setText(sd.name, label);
      const size = rules.labelSize(label);
      sd.name.style.fontSize = size ? 'calc(' + size + 'vw * var(--tf))' : '';
      setVar(sd.sd, '--kit', t.color || '');
      setVar(sd.sd, '--kit2', t.color2 || '');
      setVar(sd.score, '--kit', t.color || '');
      const logo = t.logo ? '/assets/logo/' + t.logo : '';
      setImg(sd.logo, logo);
      setImg(sd.ghost, logo);
      const c = (s.cards && s.cards[i]) || {};
      const y = Number(c.yellow) || 0;
      const r = Number(c.red) || 0;
      const ckey = y + ':' + r;
      if (ckey !== sd.ckey) {
        sd.ckey = ckey;
        const chips = [];
        if (y > 0) chips.push(chip('yellow', y));
        if (r > 0) chips.push(chip('red', r));
        sd.cards.replaceChildren(...chips);
      }
      const sc = Number(s.score && s.score[i]) || 0;
      roll(sd.score, sc);
      if (sd.last !== null && sd.last !== sc) bump(sd.score);
      sd.last = sc;
    });
    const g = rules.lastEvent(s, 'goal');
    if (g) {
      const who = g.ev.player || ((s.teams && s.teams[g.ev.team]) || {}).name || '';
      setText(FB.stripL, rules.shortSurname(who) + ' ' + rules.minuteLabel(g.ev));
    } else setText(FB.stripL, '');
    drawPeriod(s);
    drawShootout(s, L);
    drawScorers(s, L);
    tickFootball(s, now());
    // Names lie on the team's kit colour in these layouts; the period and
    // time tabs on colours no skin pairs with an ink.
    const onKit = foot.dataset.layout === 'logos' || foot.dataset.layout === 'vcompact';
    inkFor(FB.sides.map((sd) => sd.name), onKit);
    inkFor([FB.ptab, FB.ltab], true);
    if (S.look) O.effects(s);
  }

  function drawPeriod(s) {
    const text = rules.footballPeriod(s, now(), info());
    const add = rules.addedChip(s);
    const key = text + '|' + add;
    if (key === FB.pkey) return;
    FB.pkey = key;
    setText(FB.pText, text);
    setText(FB.pAdd, add);
    FB.pAdd.hidden = !add;
    setText(FB.ptab, text);
    setText(FB.stripM, text);
  }

  function tickFootball(s, t) {
    const fc = rules.footballClock(s, t);
    setText(FB.cMain, fc ? fc.main : '');
    setText(FB.cEx, fc ? fc.excess : '');
    FB.cEx.hidden = !(fc && fc.excess);
    FB.clock.classList.toggle('running', !!(fc && fc.running));
    setText(FB.stripR, fc ? fc.main + (fc.excess ? ' ' + fc.excess : '') : '');
    const lt = rules.logosTab(s, t);
    setText(FB.ltab, lt);
    FB.ltab.hidden = !lt;
    drawPeriod(s);
  }

  function drawScorers(s, L) {
    const goals = ((s && s.events) || []).filter((e) => e && e.type === 'goal');
    FB.list.classList.toggle('on', goals.length > 0 && !L.hideScorers);
    [0, 1].forEach((i) => {
      const mine = goals.filter((e) => Number(e.team) === i).slice(-6);
      const sig = JSON.stringify(mine.map((e) => [e.player || '', e.minute, e.extra || 0, e.kind || '']));
      if (sig === FB.sigs[i]) return;
      const had = FB.sigs[i] ? JSON.parse(FB.sigs[i]).length : mine.length;
      FB.sigs[i] = sig;
      FB.lists[i].replaceChildren(...mine.map((e, j) => {
        const line = h('div', 'fl-line');
        if (e.player) line.append(h('span', 'fl-name', e.player + ' '));
        line.append(h('span', 'fl-min', rules.minuteLabel(e) + rules.goalSuffix(e.kind)));
        if (j >= had) anim(line, [{ opacity: 0 }, { opacity: 1 }], { duration: 400 });
        return line;
      }));
    });
  }

  function teamColor(s, i) {
    const t = (s.teams && s.teams[i]) || {};
    return t.color || C.TEAM_COLORS[i ? 1 : 0];
  }

  function drawShootout(s, L) {
    const so = s.shootout;
    if (!so || L.hideShootout) {
      shootout.classList.remove('on');
      shootout.replaceChildren();
      S.shootoutKicks = null;
      return;
    }
    const v = rules.shootoutView(so);
    const was = S.shootoutKicks;
    S.shootoutKicks = [v.kicks[0].length, v.kicks[1].length];
    const plate = h('div', 'so-plate', 'ĐÁ LUÂN LƯU');
    const row = h('div', 'so-row');
    const sideEl = (i) => {
      const t = (s.teams && s.teams[i]) || {};
      const e = h('div', 'so-side so-' + (i ? 'b' : 'a'));
      e.style.setProperty('--tc', teamColor(s, i));
      if (t.logo) {
        e.append(img('so-ghost', '/assets/logo/' + t.logo), img('so-logo', '/assets/logo/' + t.logo));
      }
      const info = h('div', 'so-info');
      info.append(h('div', 'so-name', t.short || t.name || ''));
      const kicks = h('div', 'so-kicks');
      for (let j = 0; j < v.n; j++) {
        const k = v.kicks[i][j];
        const c = h('span', 'so-k' + (k === true ? ' goal' : k === false ? ' miss' : ''));
        if (was && j === v.kicks[i].length - 1 && v.kicks[i].length > was[i]) {
          anim(c, [{ transform: 'scale(0)' }, { transform: 'scale(1.25)' }, { transform: 'scale(1)' }], { duration: 500, easing: rules.EASE });
        }
        kicks.append(c);
      }
      info.append(kicks);
      e.append(info);
      return e;
    };
    const score = h('div', 'so-score');
    score.append(h('span', '', v.goals[0]), h('span', 'so-dash', '–'), h('span', '', v.goals[1]));
    row.append(sideEl(0), score, sideEl(1));
    shootout.replaceChildren(plate, row);
    if (!shootout.classList.contains('on')) frames(1, () => shootout.classList.add('on'));
  }

  // Football way in and out: the bar opens from the middle.
  function footballIn() {
    foot.classList.remove('fout');
    foot.classList.add('fin');
  }

  function footballOut() {
    if (!foot.classList.contains('fin')) return;
    foot.classList.remove('fin');
    foot.classList.add('fout');
  }

  Object.assign(O, { FB, drawFootball, tickFootball, footballIn, footballOut });
})(window);
