// The scoreboard overlay's stacked board (every sport but pickleball and
// football), the pickleball board, and the clock they show.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, now, st, info, h, setText, anim, roll, bump, stacked, pickle, COLOR_VARS, inkFor } = O;
  const TB = rules.TB;

  const SB = (() => {
    const head = h('div', 'sb-head');
    const tag = h('div', 'sb-tag');
    const fmt = h('div', 'sb-fmt');
    const rule = h('div', 'sb-rule');
    head.append(tag, fmt, rule);
    const rows = [0, 1].map(() => {
      const row = h('div', 'sb-row');
      const serve = h('div', 'sb-serve');
      const nb = h('div', 'sb-nb');
      const name = h('div', 'sb-name');
      const players = h('div', 'sb-players');
      nb.append(name, players);
      const games = h('div', 'sb-games');
      const tos = h('div', 'sb-tos');
      const score = h('div', 'sb-score');
      row.append(serve, nb, games, tos, score);
      return { row, serve, name, players, games, tos, score, last: null, gkey: '', tkey: '' };
    });
    const footer = h('div', 'sb-foot');
    const status = h('div', 'sb-status');
    const notice = h('div', 'sb-notice');
    const clock = h('div', 'clock');
    const call = h('div', 'sb-call');
    footer.append(status, notice, clock, call);
    stacked.append(head, ...rows.map((r) => r.row), footer);
    return { tag, fmt, rule, rows, status, notice, clock, call };
  })();

  function drawStacked(snap) {
    const s = snap.state;
    const c = s.config || {};
    const sport = info();
    setText(SB.tag, rules.sportTag(snap, sport));
    setText(SB.fmt, rules.formatWord(S.sports, c.format));
    setText(SB.rule, rules.stackedRule(s, sport));
    const won = TB.isWon(s);
    SB.rows.forEach((r, i) => {
      const t = (s.teams && s.teams[i]) || {};
      r.serve.classList.toggle('on', !won && s.server && Number(s.server.team) === i);
      setText(r.name, t.name || '');
      const pl = (t.players || []).filter(Boolean).join(' / ');
      setText(r.players, pl);
      r.players.hidden = !pl;
      const games = rules.inGames(sport) && Number(c.bestOf) > 1 ? (s.games || []) : [];
      const gkey = games.map((g) => (g.score ? g.score[i] : 0) + ':' + (g.winner === i ? 1 : 0)).join(',');
      if (gkey !== r.gkey) {
        r.gkey = gkey;
        r.games.replaceChildren(...games.map((g) => h('span', g.winner === i ? 'won' : '', g.score ? g.score[i] : 0)));
      }
      const n = Number(c.timeouts) || 0;
      const used = Number(s.timeouts && s.timeouts[i]) || 0;
      const tkey = n + ':' + used;
      if (tkey !== r.tkey) {
        r.tkey = tkey;
        const dots = [];
        for (let j = 0; j < n; j++) dots.push(h('span', j < used ? 'used' : ''));
        r.tos.replaceChildren(...dots);
      }
      const sc = Number(s.score && s.score[i]) || 0;
      setText(r.score, sc);
      r.row.classList.toggle('win', won && s.winner === i);
      if (r.last !== null && r.last !== sc) bump(r.score);
      r.last = sc;
    });
    setText(SB.status, rules.stackedStatus(s, sport));
    setText(SB.notice, s.notice || '');
    SB.notice.hidden = !s.notice;
    setText(SB.call, won ? '' : s.callout || '');
    inkStacked();
  }

  // The sport's own colours are a fixed pair; the look's may be any.
  function inkStacked() {
    const lc = (S.look && S.look.colors) || {};
    const looked = COLOR_VARS.some(([k]) => lc[k]);
    inkFor([SB.tag, SB.fmt, SB.rule, SB.status, SB.call, ...SB.rows.flatMap((r) => [r.name, r.players, r.score])], looked);
  }

  // ---- Pickleball board ----

  const PB = (() => {
    const title = h('div', 'pb-block pb-title');
    const ball = h('div', 'pb-ball');
    const tt = h('div', 'pb-tt');
    const sub = h('div', 'pb-st');
    const tbox = h('div', 'pb-tbox');
    tbox.append(tt, sub);
    title.append(ball, tbox);
    const rows = [0, 1].map((i) => {
      const row = h('div', 'pb-block pb-row pb-' + (i ? 'b' : 'a'));
      const serve = h('div', 'pb-serve');
      const nb = h('div', 'pb-nb');
      const name = h('div', 'pb-name');
      const players = h('div', 'pb-players');
      const streak = h('div', 'pb-streak');
      nb.append(name, players, streak);
      const wins = h('div', 'pb-wins');
      const score = h('div', 'pb-score');
      row.append(serve, nb, wins, score);
      return { row, serve, name, players, streak, wins, score, last: null, wkey: '', skey: '' };
    });
    const footer = h('div', 'pb-block pb-foot');
    const game = h('div', 'pb-game');
    const mid = h('div', 'pb-mid');
    const notice = h('div', 'pb-notice');
    const clock = h('div', 'clock');
    mid.append(notice, clock);
    const call = h('div', 'pb-call');
    footer.append(game, mid, call);
    pickle.append(title, ...rows.map((r) => r.row), footer);
    return { tt, sub, rows, game, notice, clock, call };
  })();

  function drawPickleTitles() {
    const s = st();
    const t = rules.pickleTitle(S.look, s, info(), S.sports);
    setText(PB.tt, t.title);
    setText(PB.sub, t.sub);
    PB.sub.hidden = !t.sub;
  }

  function drawPickle(snap) {
    const s = snap.state;
    const won = TB.isWon(s);
    const style = (S.look && S.look.winStyle) || 'dots';
    drawPickleTitles();
    PB.rows.forEach((r, i) => {
      const t = (s.teams && s.teams[i]) || {};
      r.serve.classList.toggle('on', !won && s.server && Number(s.server.team) === i);
      roll(r.name, t.name || '');
      const pl = (t.players || []).filter(Boolean).join(' / ');
      roll(r.players, pl);
      r.players.classList.toggle('open', !!pl);
      const sk = rules.streakText(s, S.look, i);
      if (sk !== r.skey) {
        const was = r.skey;
        r.skey = sk;
        setText(r.streak, sk);
        r.streak.classList.toggle('on', !!sk);
        r.row.classList.toggle('streaking', !!sk);
        if (sk && was) bump(r.streak);
        else if (sk) anim(r.streak, [{ transform: 'scale(.3)', opacity: 0 }, { transform: 'scale(1)', opacity: 1 }], { duration: 350, easing: rules.EASE });
      }
      const wkey = style === 'scores'
        ? 's:' + (s.games || []).map((g) => (g.score ? g.score[i] : 0) + (g.winner === i ? 'w' : '')).join(',')
        : 'd:' + (Number(s.wins && s.wins[i]) || 0);
      if (wkey !== r.wkey) {
        const before = r.wkey;
        r.wkey = wkey;
        if (style === 'scores') {
          r.wins.replaceChildren(...(s.games || []).map((g) => h('span', 'gs' + (g.winner === i ? ' won' : ''), g.score ? g.score[i] : 0)));
        } else {
          const n = Number(s.wins && s.wins[i]) || 0;
          const had = before.startsWith('d:') ? Number(before.slice(2)) : n;
          const dots = [];
          for (let j = 0; j < n; j++) {
            const d = h('span', 'dot');
            dots.push(d);
            if (j >= had) anim(d, [{ transform: 'scale(0)' }, { transform: 'scale(1)' }], { duration: 400, easing: rules.EASE });
          }
          r.wins.replaceChildren(...dots);
        }
      }
      const sc = Number(s.score && s.score[i]) || 0;
      roll(r.score, sc);
      if (r.last !== null && r.last !== sc) bump(r.score);
      r.last = sc;
      r.row.classList.toggle('win', won && s.winner === i);
      r.row.classList.toggle('pointfor', !won && !!(s.pointFor && s.pointFor[i]));
    });
    pickle.classList.toggle('matchpoint', s.notice === 'MATCH POINT');
    setText(PB.game, rules.pickleGameText(s, info()));
    setText(PB.notice, s.notice || '');
    PB.notice.classList.toggle('on', !!s.notice);
    PB.notice.classList.toggle('mp', s.notice === 'MATCH POINT');
    setText(PB.call, won ? '' : rules.calloutText(s.callout));
  }

  // ---- Clocks ----

  function tick() {
    const s = st();
    if (!s) return;
    const t = now();
    if (S.board === 'football') return O.tickFootball(s, t);
    const box = S.board === 'pickle' ? PB.clock : SB.clock;
    const other = S.board === 'pickle' ? SB.clock : PB.clock;
    setText(other, '');
    const c = rules.pickClock(s, S.look, t);
    setText(box, c ? c.text : '');
    box.classList.toggle('on', !!c);
    box.classList.toggle('running', !!(c && c.running));
    box.classList.toggle('zero', !!(c && c.zero));
    box.classList.toggle('low', !!(c && c.low));
    box.classList.toggle('serve', !!(c && c.id === 'serve'));
  }

  Object.assign(O, { drawStacked, inkStacked, drawPickle, drawPickleTitles, tick });
})(window);
