// The graphics overlay: the one graphics panel on air (stand-by screen,
// lower third, summaries, statistics, introduction, line-ups, possession,
// VAR and the tournament boards), nothing when none is. Names come from
// operators and uploads, so every text goes in as plain text.
//
// Loaded after overlay-sync.js, common.js and teambar.js. Under node the pure rules
// (keys, lists, placements, fits, texts) are a module.
(function (root) {
  'use strict';

  const C = (typeof module === 'object' && module.exports) ? require('./common.js') : root.Common;
  const TB = (typeof module === 'object' && module.exports) ? require('./teambar.js') : root.TeamBar.rules;

  const [COLOR_A, COLOR_B] = C.TEAM_COLORS;
  const UNKNOWN = 'Chưa xác định';
  const POS_NAMES = { GK: 'Thủ môn', DF: 'Hậu vệ', MF: 'Tiền vệ', FW: 'Tiền đạo' };
  const POS_ORDER = ['GK', 'DF', 'MF', 'FW'];
  const FORMATIONS = { 11: '4-4-2', 7: '2-3-1', futsal: '1-2-1' };
  const TOURNAMENT_KINDS = ['bracket', 'matchup', 'results', 'standings', 'schedule'];
  const POLL_MS = 3000;

  function needsTournament(kind) { return TOURNAMENT_KINDS.indexOf(kind) >= 0; }
  function chars(s) { return Array.from(String(s || '')).length; }
  function pad(n) { return String(n).padStart(2, '0'); }
  function pair(a) { return [Number(a && a[0]) || 0, Number(a && a[1]) || 0]; }
  function teamsOf(st) { return [(st && st.teams && st.teams[0]) || {}, (st && st.teams && st.teams[1]) || {}]; }

  // The sport's words from its Info, in capitals as they stand on air.
  function sportName(info) { return C.onAir(info && info.name); }
  function formatName(sports, f) { return C.formatWord(sports, f); }

  // The ink on a team colour; a colour not written #rrggbb takes white.
  function inkOn(color) { return TB.inkOn(color, '#fff'); }

  function teamColor(t, side) { return (t && t.color) || (side ? COLOR_B : COLOR_A); }

  // The intro is rebuilt (and flies in again) only when this changes, so a
  // point scored during it does not restart it.
  function introKey(snap, look) {
    const st = (snap && snap.state) || {};
    const c = st.config || {};
    const l = look ? [look.version, look.title, look.subtitle, look.hideAvatars].join(',') : '';
    return JSON.stringify([st.teams || null, st.label || '', c.sport || '', c.format || '']) + '|' + l;
  }

  // What a drawing depends on; the same key draws nothing new.
  function drawKey(g, snap, look, data) {
    let k = String(g.generation) + '|';
    if (needsTournament(g.kind)) k += (data && data.t ? data.t.updatedAt : '') + '|' + (data && data.rows ? data.rows.length : 0);
    else if (g.kind === 'summary' || g.kind === 'lineup' || g.kind === 'stats') k += (snap ? snap.version : '') + '|' + (look ? look.version : '');
    else if (g.kind === 'standby') k += (look && look.standbyImage) || '';
    else if (g.kind === 'intro') k += introKey(snap, look);
    return k;
  }

  // ms until the page hides the panel itself by the server's clock, or -1.
  function hideDelay(g, pageNow, offset) {
    if (!g || !g.visible || !g.hideAt) return -1;
    return Math.max(Number(g.hideAt) - (pageNow + offset), 0);
  }

  const skinAttr = C.skinOf;

  // ---- Tournaments ----

  function entrantName(t, id) {
    if (!id) return UNKNOWN;
    for (const e of (t && t.entrants) || []) if (e && e.id === id) return String(e.name || UNKNOWN);
    return UNKNOWN;
  }

  function entrantOf(t, id) {
    for (const e of (t && t.entrants) || []) if (e && e.id === id) return e;
    return null;
  }

  function roundTitle(round, top) {
    const left = top - round;
    if (left === 0) return 'Chung kết';
    if (left === 1) return 'Bán kết';
    if (left === 2) return 'Tứ kết';
    return 'Vòng ' + round;
  }

  // The bracket's columns: [{round, title, matches}], byes left out.
  function bracketRounds(t) {
    const ms = ((t && t.matches) || []).filter((m) => m && m.status !== 'bye');
    const all = (t && t.matches) || [];
    const top = all.reduce((a, m) => Math.max(a, Number(m && m.round) || 0), 0);
    const rounds = Array.from(new Set(ms.map((m) => Number(m.round) || 0))).sort((a, b) => a - b);
    return rounds.map((r) => ({
      round: r, title: roundTitle(r, top),
      matches: ms.filter((m) => (Number(m.round) || 0) === r).sort((a, b) => a.number - b.number),
    }));
  }

  // The champion is the winner of the final: the last round also holds the
  // match for third place, so the round alone does not tell.
  function champion(t) {
    const ms = (t && t.matches) || [];
    if (!ms.length) return '';
    const top = ms.reduce((a, m) => Math.max(a, Number(m && m.round) || 0), 0);
    for (const m of ms) {
      if (!m || Number(m.round) !== top || m.label !== 'Chung kết' || m.status !== 'done') continue;
      return m.winner ? entrantName(t, m.winner) : '';
    }
    return '';
  }

  function scheduleList(t) {
    const ms = ((t && t.matches) || []).filter((m) => m && (m.status === 'ready' || m.status === 'live' || (m.status === 'pending' && m.startAt)));
    const at = (m) => Number(m.startAt) || Infinity;
    return ms.slice().sort((a, b) => (at(a) - at(b)) || (a.round - b.round) || (a.number - b.number)).slice(0, 7);
  }

  function resultsList(t) {
    const ms = ((t && t.matches) || []).filter((m) => m && m.status === 'done');
    return ms.slice().sort((a, b) => (b.round - a.round) || (b.number - a.number)).slice(0, 7);
  }

  function dateTime(ms) {
    const d = new Date(ms);
    return pad(d.getDate()) + '/' + pad(d.getMonth() + 1) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  // The right-hand text of a list row: {text, live}.
  function rowTail(m) {
    if (m.status === 'done') return { text: m.draw ? 'Hòa' : '', live: false };
    if (m.status === 'live') return { text: 'ĐANG ĐẤU', live: true };
    return { text: [m.startAt ? dateTime(m.startAt) : '', m.court || ''].filter(Boolean).join(' · '), live: false };
  }

  function rowMiddle(m) {
    if (m.status === 'done' || m.status === 'live') {
      const s = pair(m.result && m.result.score);
      return s[0] + ' - ' + s[1];
    }
    return 'vs';
  }

  function standingsRows(t, rows) {
    return (rows || []).slice(0, 10).map((r) => ({
      rank: r.rank, name: entrantName(t, r.entrant), played: r.played, won: r.won, drawn: r.drawn, lost: r.lost,
      diff: (Number(r.diff) > 0 ? '+' : '') + (Number(r.diff) || 0), points: r.points,
    }));
  }

  // ---- Match panels ----

  function possessionPair(st) {
    const p = pair(st && st.possession);
    return p[0] + p[1] === 0 ? [50, 50] : p;
  }

  // The panel's rows: possession, the counts the sport keeps (its Info
  // names them) and the cards.
  function statList(info) {
    const counts = ((info && info.stats) || []).map((k) => [String(k.onAirLabel || ''), String(k.field || '')]);
    return [['Kiểm soát bóng', 'possession'], ...counts, ['Thẻ vàng', 'yellow'], ['Thẻ đỏ', 'red']];
  }

  // [{name, a, b, share}]: share is side A's part of the bar.
  function statRows(st, info, only) {
    const stats = (st && st.stats) || [];
    const cards = (st && st.cards) || [];
    const pos = possessionPair(st);
    return statList(info).filter(([, k]) => !only || only.indexOf(k) >= 0).map(([name, k]) => {
      let a, b, unit = '';
      if (k === 'possession') { [a, b] = pos; unit = '%'; }
      else if (k === 'yellow' || k === 'red') { a = Number(cards[0] && cards[0][k]) || 0; b = Number(cards[1] && cards[1][k]) || 0; }
      else { a = Number(stats[0] && stats[0][k]) || 0; b = Number(stats[1] && stats[1][k]) || 0; }
      return { name, a: a + unit, b: b + unit, share: a + b === 0 ? 0.5 : a / (a + b) };
    });
  }

  function footballSummaryTitle(st, info) {
    if (TB.isDecided(st)) return 'KẾT THÚC TRẬN ĐẤU';
    return 'KẾT THÚC ' + C.onAir(C.periodName(info, Number(st && st.period) || 0));
  }

  function goalLine(ev) {
    const min = (Number(ev.minute) || 0) + (Number(ev.extra) ? '+' + Number(ev.extra) : '') + "'";
    const kind = ev.kind === 'penalty' ? ' (pen)' : ev.kind === 'own' ? ' (OG)' : '';
    return { player: String(ev.player || '') || '—', minute: min + kind };
  }

  function shootoutText(st) {
    const k = st && st.shootout && st.shootout.kicks;
    if (!k || ((k[0] || []).length + (k[1] || []).length) === 0) return '';
    const n = (i) => (k[i] || []).filter(Boolean).length;
    return 'Luân lưu  ' + n(0) + ' – ' + n(1);
  }

  // ---- Line-ups ----

  function defaultFormation(format) { return FORMATIONS[format] || '4-4-2'; }

  function formationLines(text) {
    return String(text || '').split('-').map((x) => Number(x)).filter((n) => Number.isInteger(n) && n > 0);
  }

  // Orders the starters and splits them into the goalkeeper, the lines and
  // those that do not fit the formation (sent to the bench).
  function lineup(team, format) {
    const squad = (team && team.squad) || [];
    let starters = squad.filter((p) => p && p.starter);
    if (starters.length && starters.every((p) => POS_ORDER.indexOf(p.pos) >= 0)) {
      starters = starters.map((p, i) => [p, i]).sort((a, b) => (POS_ORDER.indexOf(a[0].pos) - POS_ORDER.indexOf(b[0].pos)) || (a[1] - b[1])).map((x) => x[0]);
    }
    const formation = (team && team.formation) || defaultFormation(format);
    const counts = formationLines(formation);
    const gk = starters.length ? starters[0] : null;
    const rest = starters.slice(1);
    const lines = [];
    let i = 0;
    for (const n of counts) {
      lines.push(rest.slice(i, i + n));
      i += n;
    }
    const moved = rest.slice(i);
    const subs = squad.filter((p) => p && !p.starter);
    return { formation, gk, lines: lines.filter((l) => l.length), moved, bench: moved.concat(subs) };
  }

  // Places on the pitch view, in percent: {p, x, y, gk}.
  function pitchPlaces(lu) {
    const out = [];
    if (lu.gk) out.push({ p: lu.gk, x: 7, y: 50, gk: true });
    const L = lu.lines.length;
    lu.lines.forEach((line, li) => {
      const x = L === 1 ? 55 : 23 + li * 60 / (L - 1);
      line.forEach((p, j) => out.push({ p, x, y: (j + 0.5) / line.length * 100, gk: false }));
    });
    return out;
  }

  // Places on the upright views, in percent.
  function uprightPlaces(lu) {
    const out = [];
    if (lu.gk) out.push({ p: lu.gk, x: 50, y: 88, gk: true });
    const L = lu.lines.length;
    lu.lines.forEach((line, li) => {
      const y = L === 1 ? 40 : 70 - li * 58 / (L - 1);
      const n = line.length;
      line.forEach((p, j) => out.push({ p, x: n === 1 ? 50 : 14 + j * 72 / (n - 1), y, gk: false }));
    });
    return out;
  }

  function fitName(name) {
    const n = chars(name);
    return n > 26 ? 0.62 : n > 20 ? 0.74 : n > 15 ? 0.86 : 1;
  }

  // The room of each player's name plate, in vw, by where the players
  // stand: a little less than the distance to the nearest neighbour it
  // could meet, and never past the edge of its pitch (the upright half
  // pitch clips). On the pitch view the neighbours are the next lines
  // across (the lines stand side by side, 64.4vw of pitch); on the upright
  // views the next players of the same line (the lines stand apart, 63vw).
  const PLATE_FLOOR = 0.75;
  function plateSlots(places, view) {
    const room = 0.92;
    const widthVw = view === 'pitch' ? 64.4 : 63;
    const slot = (pct) => Math.round(pct * widthVw / 100 * room * 1000) / 1000;
    const edge = (pl) => 2 * Math.min(pl.x, 100 - pl.x);
    if (view === 'pitch') {
      const xs = Array.from(new Set(places.map((pl) => pl.x))).sort((a, b) => a - b);
      return places.map((pl) => {
        const i = xs.indexOf(pl.x);
        const gap = Math.min(i > 0 ? pl.x - xs[i - 1] : Infinity, i < xs.length - 1 ? xs[i + 1] - pl.x : Infinity);
        return slot(Math.min(Number.isFinite(gap) ? gap : 40, edge(pl)));
      });
    }
    return places.map((pl) => {
      const line = places.filter((q) => q.y === pl.y && !q.gk === !pl.gk);
      const gap = line.length > 1 ? 72 / (line.length - 1) : 40;
      return slot(Math.min(gap, edge(pl)));
    });
  }

  function plateSize(names) {
    const n = names.reduce((a, s) => Math.max(a, chars(s)), 0);
    return n > 26 ? 1.02 : n > 20 ? 1.12 : 1.25;
  }

  function benchSize(style, names) {
    const base = style === 'worldcup' ? 1.5 : 1.8;
    const n = names.reduce((a, s) => Math.max(a, chars(s)), 0);
    const f = n > 24 ? 0.66 : n > 19 ? 0.76 : n > 15 ? 0.88 : 1;
    return Math.round(base * f * 1000) / 1000;
  }

  const rules = {
    COLOR_A, COLOR_B, UNKNOWN, POLL_MS, needsTournament, sportName, formatName, inkOn, teamColor, introKey, drawKey,
    hideDelay, skinAttr, entrantName, roundTitle, bracketRounds, champion, scheduleList, resultsList, dateTime, rowTail,
    rowMiddle, standingsRows, possessionPair, statList, statRows, footballSummaryTitle, goalLine, shootoutText, defaultFormation,
    formationLines, lineup, pitchPlaces, uprightPlaces, fitName, plateSize, plateSlots, PLATE_FLOOR, benchSize, POS_NAMES,
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = rules;
    return;
  }

  // ---- The page ----

  const w = root;
  const doc = w.document;
  const stage = doc.getElementById('stage');
  const instant = new URLSearchParams(w.location.search).has('instant');
  if (instant) doc.body.classList.add('instant');

  const S = { g: null, look: null, snap: null, sports: null, offset: 0, drawn: '', data: null, hideTimer: 0,
    hiddenLocal: null, poll: 0, polling: false, pollGen: 0 };

  function sportOf(st) { return C.sportInfo(S.sports, st && st.config && st.config.sport); }

  function h(tag, cls, text) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function box(cls, ...kids) {
    const e = h('div', cls);
    e.append(...kids.filter(Boolean));
    return e;
  }
  function img(cls, addr) {
    const e = h('img', cls);
    e.alt = '';
    if (addr) {
      w.loadImg(e, addr, () => e.classList.add('ok'));
    }
    return e;
  }
  const logoAddr = (t) => (t && t.logo ? '/assets/logo/' + t.logo : '');
  function tname(t) { return String((t && (t.short || t.name)) || ''); }

  // ---- Frame and shared pieces ----

  function frame(title, sub, cls) {
    const f = box('frame ' + (cls || ''));
    const head = box('fr-head', h('div', 'fr-title', title), sub ? h('div', 'fr-sub', sub) : null);
    f.append(head, h('div', 'fr-rule'));
    return f;
  }

  function teamVars(el, st) {
    const [a, b] = teamsOf(st);
    el.style.setProperty('--ca', teamColor(a, 0));
    el.style.setProperty('--cb', teamColor(b, 1));
  }

  function statBlock(rows) {
    const list = box('stats');
    rows.forEach((r, i) => {
      const bar = box('st-bar', h('div', 'st-a'), h('div', 'st-b'));
      bar.style.setProperty('--share', String(r.share));
      bar.style.setProperty('--delay', (300 + i * 60) + 'ms');
      list.append(box('st-row', h('div', 'st-fa', r.a), h('div', 'st-name', r.name), h('div', 'st-fb', r.b), bar));
    });
    return list;
  }

  function scoreHead(st) {
    const [a, b] = teamsOf(st);
    const s = pair(st.score);
    const side = (t, i) => box('sh-side sh-' + (i ? 'b' : 'a'), t.logo ? img('sh-logo', logoAddr(t)) : null, h('div', 'sh-name', tname(t)));
    return box('sh', side(a, 0), box('sh-score', h('span', '', s[0]), h('span', 'sh-dash', '–'), h('span', '', s[1])), side(b, 1));
  }

  // ---- Panels ----

  // The end-of-match panel of a sport drawn its own way; the others show
  // the winner and the games once a side has won.
  const SUMMARIES = { football: footballSummary };

  // The introduction's side cards of a sport drawn its own way; the others
  // show the players. Football's show the club: logo, short name, formation
  // and coach.
  const INTRO_CARDS = { football: clubCard };

  const PANELS = {
    standby() {
      const L = S.look || {};
      const g = S.g;
      const el = box('standby');
      const pic = L.standbyImage ? '/assets/theme/' + L.standbyImage : '';
      if (pic) {
        el.classList.add('pic');
        el.append(img('sb-pic', pic));
      }
      const title = pic ? String(g.title || '') : String(g.title || 'Sắp bắt đầu');
      const texts = box('sb-texts');
      if (title) texts.append(h('div', 'sb-title', title));
      if (g.subtitle) texts.append(h('div', 'sb-sub', g.subtitle));
      if (title || g.subtitle) texts.append(h('div', 'sb-bar'));
      el.append(texts);
      return el;
    },
    lowerthird() {
      const g = S.g;
      return box('lower', h('div', 'lt-title', g.title || ''), g.subtitle ? h('div', 'lt-sub', g.subtitle) : null);
    },
    summary() {
      const st = S.snap && S.snap.state;
      if (!st) return null;
      const own = SUMMARIES[st.config && st.config.sport];
      if (own) return own(st);
      if (!TB.isWon(st)) return null;
      const teams = teamsOf(st);
      const win = teams[st.winner];
      const el = box('summary');
      el.append(h('div', 'su-top', 'Kết thúc trận'));
      const players = (win.players || []).filter(Boolean).join(' / ');
      el.append(box('su-win', h('div', 'su-tag', 'ĐỘI THẮNG'), h('div', 'su-name', win.name || ''), players ? h('div', 'su-players', players) : null));
      const games = st.games || [];
      if (games.length) {
        const table = box('su-table');
        table.style.setProperty('--games', String(games.length));
        const head = box('su-row su-head', h('div', 'su-c'));
        games.forEach((_, i) => head.append(h('div', 'su-g', 'G' + (i + 1))));
        head.append(h('div', 'su-t', 'GAME'));
        table.append(head);
        teams.forEach((t, i) => {
          const row = box('su-row' + (st.winner === i ? ' won' : ''), h('div', 'su-c', t.name || ''));
          games.forEach((gm) => row.append(h('div', 'su-g' + (gm.winner === i ? ' strong' : ''), pair(gm.score)[i])));
          row.append(h('div', 'su-t', pair(st.wins)[i]));
          table.append(row);
        });
        el.append(table);
      }
      if (st.label) el.append(h('div', 'su-foot', st.label));
      return el;
    },
    stats() {
      const st = S.snap && S.snap.state;
      if (!st || !st.stats) return null;
      const f = frame('THỐNG KÊ TRẬN ĐẤU', '', 'fstats');
      teamVars(f, st);
      f.append(scoreHead(st), statBlock(statRows(st, sportOf(st))));
      return f;
    },
    intro() {
      const snap = S.snap;
      if (!snap || !snap.state) return null;
      const st = snap.state;
      const c = st.config || {};
      const L = S.look || {};
      const info = sportOf(st);
      const clubs = INTRO_CARDS[c.sport];
      const el = box('intro');
      el.append(h('div', 'in-veil'));
      el.append(h('div', 'in-title', L.title || sportName(info)));
      const sub = L.subtitle || formatName(S.sports, c.format);
      if (sub) el.append(h('div', 'in-sub', sub));
      const pics = clubs ? null : TB.pictures(st, L);
      if (!clubs && !pics) el.classList.add('nopics');
      teamsOf(st).forEach((t, i) => {
        const card = box('in-card in-' + (i ? 'b' : 'a'));
        card.style.setProperty('--tc', teamColor(t, i));
        if (clubs) clubs(card, t);
        else playerCard(card, t, pics && pics[i]);
        el.append(card);
      });
      el.append(h('div', 'in-vs', 'VS'));
      if (st.label) el.append(h('div', 'in-label', st.label));
      return el;
    },
    lineup() {
      const st = S.snap && S.snap.state;
      if (!st) return null;
      const side = Number(S.g.team) === 1 ? 1 : 0;
      const t = teamsOf(st)[side];
      const style = (S.look && S.look.lineupStyle) || 'ucl';
      const squad = t.squad || [];
      if (!squad.length || (style !== 'ucl' && style !== 'worldcup')) return pitchView(st, t, side);
      return uprightView(st, t, side, style);
    },
    possession() {
      const st = S.snap && S.snap.state;
      if (!st) return null;
      const el = box('poss');
      teamVars(el, st);
      const [a, b] = teamsOf(st);
      const side = (t, i) => box('po-side po-' + (i ? 'b' : 'a'), t.logo ? img('po-logo', logoAddr(t)) : null, h('div', 'po-name', tname(t)), h('div', 'po-fig', ''));
      el.append(h('div', 'po-tab', 'TỶ LỆ KIỂM SOÁT BÓNG'), box('po-row', side(a, 0), box('po-bar', h('div', 'po-fill')), side(b, 1)));
      w.requestAnimationFrame(() => updatePossession(el));
      return el;
    },
    var() {
      return box('var', h('div', 'var-block', 'VAR'), box('var-texts', h('div', 'var-t1', 'ĐANG KIỂM TRA'), h('div', 'var-t2', 'VIDEO ASSISTANT REFEREE')), h('div', 'var-sweep'));
    },
    bracket() {
      const t = S.data.t;
      if (t.format !== 'knockout') return standingsBoard('Bảng xếp hạng');
      const f = frame('Sơ đồ thi đấu', t.name, 'fbracket');
      const cols = box('br-cols');
      for (const r of bracketRounds(t)) {
        const col = box('br-col', h('div', 'br-round', r.title));
        for (const m of r.matches) {
          const played = m.status === 'done' || m.status === 'live';
          const s = pair(m.result && m.result.score);
          const sideEl = (id, i) => {
            const e = box('br-side' + (entrantOf(t, id) ? '' : ' tbd') + (m.status === 'done' && m.winner && m.winner === id ? ' won' : ''),
              h('span', 'br-name', entrantName(t, id)));
            if (played) e.append(h('span', 'br-score', s[i]));
            return e;
          };
          col.append(box('br-match' + (m.status === 'live' ? ' live' : ''), sideEl(m.a, 0), sideEl(m.b, 1)));
        }
        cols.append(col);
      }
      f.append(cols);
      const champ = champion(t);
      if (champ) f.append(h('div', 'br-champ', 'Vô địch: ' + champ));
      return f;
    },
    schedule() {
      const t = S.data.t;
      return listBoard('Lịch thi đấu', t, scheduleList(t), 'Không còn trận nào');
    },
    results() {
      const t = S.data.t;
      return listBoard('Kết quả', t, resultsList(t), 'Chưa có kết quả');
    },
    standings() { return standingsBoard('Bảng xếp hạng'); },
    matchup() {
      const t = S.data.t;
      const m = ((t && t.matches) || []).find((x) => x && x.id === S.g.matchId);
      if (!m) return null;
      const el = box('matchup');
      el.append(h('div', 'mu-top', [m.label, t.name].filter(Boolean).join(' · ')));
      const side = (id, cls) => {
        const e = entrantOf(t, id);
        const pl = ((e && e.players) || []).filter(Boolean).join(' / ');
        return box('mu-side ' + cls, h('div', 'mu-name', entrantName(t, id)), pl ? h('div', 'mu-players', pl) : null);
      };
      el.append(box('mu-row', side(m.a, 'mu-a'), h('div', 'mu-vs', 'VS'), side(m.b, 'mu-b')));
      const tail = rowTail(m).text;
      if (tail) el.append(h('div', 'mu-foot', tail));
      return el;
    },
  };

  function clubCard(card, t) {
    if (t.logo) card.append(img('in-ghost', logoAddr(t)), img('in-logo', logoAddr(t)));
    card.append(h('div', 'in-name', t.name || ''));
    const chips = box('in-chips');
    if (t.short) chips.append(h('span', 'chip', t.short));
    if (t.formation) chips.append(h('span', 'chip', t.formation));
    if (t.coach) chips.append(h('span', 'chip', 'HLV ' + t.coach));
    card.append(chips);
  }

  function playerCard(card, t, pics) {
    if (pics) card.append(box('in-pics', ...pics.map((a) => TeamBar.avatar(a, 'in-av'))));
    card.append(h('div', 'in-name', t.name || ''));
    const pl = (t.players || []).filter(Boolean).join(' / ');
    if (pl) card.append(h('div', 'in-players', pl));
    const chips = box('in-chips');
    if (t.country) chips.append(h('span', 'chip', t.country));
    if (t.rating) chips.append(h('span', 'chip strong', t.rating));
    if (t.club) chips.append(h('span', 'chip', t.club));
    card.append(chips);
  }

  function footballSummary(st) {
    const info = sportOf(st);
    const el = box('fsum');
    teamVars(el, st);
    el.append(h('div', 'fs-title', footballSummaryTitle(st, info)), scoreHead(st));
    const so = shootoutText(st);
    if (so) el.append(h('div', 'fs-so', so));
    const goals = (st.events || []).filter((e) => e && e.type === 'goal');
    const cols = box('fs-goals');
    [0, 1].forEach((i) => {
      const col = box('fs-col fs-' + (i ? 'b' : 'a'));
      for (const e of goals.filter((x) => Number(x.team) === i)) {
        const gl = goalLine(e);
        col.append(box('fs-goal', h('span', 'fs-player', gl.player), h('span', 'fs-min', ' ' + gl.minute)));
      }
      cols.append(col);
    });
    el.append(cols, statBlock(statRows(st, info, ['possession', 'shots', 'corners', 'yellow', 'red'])));
    return el;
  }

  function listBoard(title, t, list, empty) {
    const f = frame(title, t.name, 'flist');
    if (!list.length) {
      f.append(h('div', 'empty', empty));
      return f;
    }
    for (const m of list) {
      const done = m.status === 'done';
      const won = (id) => (done && m.winner && m.winner === id ? ' won' : '');
      const tail = rowTail(m);
      f.append(box('li-row', h('div', 'li-label', m.label || ''), h('div', 'li-a' + won(m.a), entrantName(t, m.a)),
        h('div', 'li-mid', rowMiddle(m)), h('div', 'li-b' + won(m.b), entrantName(t, m.b)), h('div', 'li-tail' + (tail.live ? ' live' : ''), tail.text)));
    }
    return f;
  }

  function standingsBoard(title) {
    const t = S.data.t;
    const f = frame(title, t.name, 'fstand');
    const rows = standingsRows(t, S.data.rows);
    if (!rows.length) {
      f.append(h('div', 'empty', 'Chưa có dữ liệu'));
      return f;
    }
    const table = box('sd-table');
    table.append(box('sd-row sd-head', ...['#', 'Đội', 'Trận', 'Thắng', 'Hòa', 'Thua', '+/-', 'Điểm'].map((c) => h('div', '', c))));
    for (const r of rows) table.append(box('sd-row', ...[r.rank, r.name, r.played, r.won, r.drawn, r.lost, r.diff, r.points].map((c) => h('div', '', c))));
    f.append(table);
    return f;
  }

  function shirt(num, gk, color, ink) {
    const s = h('div', 'shirt' + (gk ? ' gk' : ''));
    if (!gk) {
      s.style.setProperty('--sc', color);
      s.style.setProperty('--si', ink);
    }
    s.append(h('span', 'sh-num', num || ''));
    return s;
  }

  function playerMark(p, gk, t, side, plain) {
    const color = teamColor(t, side);
    if (plain) {
      const b = h('div', 'badge' + (gk ? ' gk' : ''), p.number || '');
      if (!gk) { b.style.setProperty('--sc', color); b.style.setProperty('--si', inkOn(color)); }
      return b;
    }
    return shirt(p.number, gk, color, inkOn(color));
  }

  function pitchView(st, t, side) {
    const L = S.look || {};
    const el = box('lineup pitchv');
    el.style.setProperty('--tc', teamColor(t, side));
    el.style.setProperty('--tc2', t.color2 || '#fff');
    const pitch = box('pitch', h('div', 'pm-half'), h('div', 'pm-circle'), h('div', 'pm-box pm-l'), h('div', 'pm-box pm-r'));
    const panel = box('lu-side');
    if (t.logo) panel.append(img('lu-logo', logoAddr(t)));
    panel.append(h('div', 'lu-team', t.name || ''));
    const squad = t.squad || [];
    if (!squad.length) {
      panel.append(h('div', 'lu-empty', 'Chưa nhập đội hình cho ' + (t.name || '')));
      el.append(pitch, panel);
      return el;
    }
    const lu = lineup(t, st.config && st.config.format);
    panel.append(h('div', 'lu-form', 'SƠ ĐỒ ' + lu.formation));
    const places = pitchPlaces(lu);
    const slots = plateSlots(places, 'pitch');
    places.forEach((pl, i) => {
      const p = box('pl', playerMark(pl.p, pl.gk, t, side, L.plainShirt));
      if (pl.p.captain) p.append(h('span', 'cap', 'C'));
      const nm = h('div', 'pl-name', pl.p.name || '');
      nm.style.fontSize = (1.2 * fitName(pl.p.name)).toFixed(3) + 'vw';
      nm.dataset.slot = slots[i];
      p.append(nm);
      p.style.left = pl.x + '%';
      p.style.top = pl.y + '%';
      p.style.animationDelay = (350 + 70 * i) + 'ms';
      pitch.append(p);
    });
    const bench = lu.bench.slice(0, 9);
    if (bench.length) {
      panel.append(h('div', 'lu-h', 'DỰ BỊ'));
      const list = box('bench');
      bench.forEach((p, i) => {
        const nm = h('span', 'bn-name', p.name || '');
        nm.style.fontSize = (1.35 * fitName(p.name)).toFixed(3) + 'vw';
        const row = box('bn-row', h('span', 'bn-num', p.number || ''), nm, h('span', 'bn-pos', POS_NAMES[p.pos] || ''));
        row.style.animationDelay = (700 + 60 * i) + 'ms';
        list.append(row);
      });
      panel.append(list);
    }
    if (t.coach) panel.append(h('div', 'lu-h', 'Huấn luyện viên'), h('div', 'lu-coach', t.coach));
    el.append(pitch, panel);
    return el;
  }

  function uprightView(st, t, side, style) {
    const L = S.look || {};
    const el = box('lineup upright up-' + style);
    el.style.setProperty('--tc', teamColor(t, side));
    el.style.setProperty('--tc2', t.color2 || '#fff');
    el.style.setProperty('--lw', Math.max(1.5, w.innerWidth * 0.0026) + 'px');
    const lu = lineup(t, st.config && st.config.format);
    const top = box('up-top');
    if (style === 'worldcup' && t.logo) top.append(img('up-ghost', logoAddr(t)), img('up-logo', logoAddr(t)));
    top.append(h('div', 'up-team', t.name || ''));
    if (style === 'worldcup') top.append(h('div', 'up-form', lu.formation));
    el.append(top);
    const half = box('half', h('div', 'hm-box'), h('div', 'hm-arc'), h('div', 'hm-line'));
    const places = uprightPlaces(lu);
    const plate = plateSize(places.map((x) => x.p.name || ''));
    const slots = plateSlots(places, 'upright');
    places.forEach((pl, i) => {
      const p = box('up-pl');
      const ph = pl.p.photo ? '/assets/avatar/' + pl.p.photo : '';
      if (ph) {
        const pic = box('up-photo', h('span', 'up-num', pl.p.number || ''));
        pic.style.setProperty('background-image', TB.cssURL(ph));
        p.append(pic);
      } else if (L.plainShirt && style === 'worldcup') p.append(h('div', 'up-plain', pl.p.number || ''));
      else p.append(playerMark(pl.p, pl.gk, t, side, L.plainShirt));
      const nm = h('div', 'up-name', pl.p.name || '');
      nm.style.fontSize = (style === 'worldcup' ? plate : 1.5 * fitName(pl.p.name)).toFixed(3) + 'vw';
      nm.dataset.slot = slots[i];
      p.append(nm);
      if (pl.p.captain) p.append(h('span', 'cap', 'C'));
      p.append(h('span', 'land'));
      p.style.left = pl.x + '%';
      p.style.top = pl.y + '%';
      p.style.animationDelay = (550 + 90 * i) + 'ms';
      half.append(p);
    });
    el.append(half);
    const showBench = style === 'worldcup' || !L.hideBench;
    const bench = lu.bench.slice(0, 15);
    const right = box('up-right');
    if (showBench && bench.length) {
      const size = benchSize(style, bench.map((p) => p.name || ''));
      const list = box('bench up-bench');
      if (style === 'worldcup' && t.logo) list.append(img('up-bghost', logoAddr(t)));
      bench.forEach((p, i) => {
        const row = box('bn-row', h('span', 'bn-num', p.number || ''), h('span', 'bn-name', p.name || ''));
        row.style.fontSize = size + 'vw';
        row.style.animationDelay = (500 + 50 * i) + 'ms';
        list.append(row);
      });
      right.append(h('div', 'lu-h', 'DỰ BỊ'), list);
    }
    if (t.coach && !L.hideCoach) right.append(h('div', 'lu-h', 'HUẤN LUYỆN VIÊN'), h('div', 'lu-coach', t.coach));
    el.append(right, h('div', 'up-light'));
    return el;
  }

  // All bench names shrink together until each fits its box.
  function fitBench() {
    const names = Array.from(stage.querySelectorAll('.bench .bn-name'));
    if (!names.length) return;
    for (let i = 0; i < 14; i++) {
      if (!names.some((n) => n.scrollWidth > n.clientWidth + 1)) return;
      for (const n of names) {
        const px = parseFloat(w.getComputedStyle(n).fontSize);
        n.style.fontSize = (px * 0.93) + 'px';
      }
    }
  }

  // Each player's name fits its room: smaller down to a floor, then on two
  // lines, then cut with an ellipsis, so no name runs into a neighbour's.
  // The World Cup plates keep one size for the team: the smallest any of
  // them needed.
  function fitPlates() {
    const plates = Array.from(stage.querySelectorAll('.pl-name[data-slot], .up-name[data-slot]'));
    if (!plates.length) return;
    const px = w.innerWidth / 100;
    const floor = PLATE_FLOOR * px;
    const over = (n) => n.scrollWidth > n.clientWidth + 1;
    const sizes = plates.map((n) => {
      n.style.maxWidth = (Number(n.dataset.slot) * px).toFixed(1) + 'px';
      let size = parseFloat(w.getComputedStyle(n).fontSize);
      while (over(n) && size > floor) {
        size = Math.max(floor, size * 0.93);
        n.style.fontSize = size + 'px';
      }
      return size;
    });
    if (stage.querySelector('.up-worldcup')) {
      const one = Math.min(...sizes);
      for (const n of plates) n.style.fontSize = one + 'px';
    }
    for (const n of plates) if (over(n)) n.classList.add('two');
  }

  // The upright line-up's title stays on its one line: smaller down to a
  // floor, then cut with an ellipsis.
  const TITLE_FLOOR = 1.3;
  function fitTitle() {
    const n = stage.querySelector('.up-team');
    if (!n) return;
    const floor = TITLE_FLOOR * w.innerWidth / 100;
    let size = parseFloat(w.getComputedStyle(n).fontSize);
    while (n.scrollWidth > n.clientWidth + 1 && size > floor) {
      size = Math.max(floor, size * 0.93);
      n.style.fontSize = size + 'px';
    }
  }

  function updatePossession(el) {
    const st = S.snap && S.snap.state;
    if (!st || !el) return;
    const p = possessionPair(st);
    const figs = el.querySelectorAll('.po-fig');
    if (figs[0]) figs[0].textContent = p[0] + '%';
    if (figs[1]) figs[1].textContent = p[1] + '%';
    const fill = el.querySelector('.po-fill');
    if (fill) fill.style.transform = 'scaleX(' + (p[0] / (p[0] + p[1])) + ')';
  }

  // ---- Drawing ----

  function fadeOut() {
    stage.classList.remove('on');
  }

  // The panel's own animations, not the stage's fade nor the possession
  // bar's move (transitions both).
  function panelAnimations() {
    if (typeof stage.getAnimations !== 'function') return [];
    return stage.getAnimations({ subtree: true }).filter((a) => a.animationName !== undefined && a.effect && a.effect.target !== stage);
  }

  // When the entrance of what is on air began, or null when nothing of it
  // has started yet (then a new drawing starts with it anyway).
  function entranceStart() {
    let at = null;
    for (const a of panelAnimations()) if (a.startTime !== null && (at === null || a.startTime < at)) at = a.startTime;
    return at;
  }

  function visibleState() {
    const g = S.g;
    return g && g.visible && S.hiddenLocal !== g ? g : null;
  }

  function draw() {
    const g = visibleState();
    if (!g) {
      fadeOut();
      S.drawn = '';
      stopPoll();
      return;
    }
    if (g.kind === 'possession' && S.drawn.startsWith(g.generation + '|')) {
      updatePossession(stage.querySelector('.poss'));
      return;
    }
    const tour = needsTournament(g.kind);
    if (tour && !(S.data && S.data.id === g.tournamentId)) return;
    const key = drawKey(g, S.snap, S.look, tour ? S.data : null);
    if (key === S.drawn) return;
    const fresh = !S.drawn || S.drawn.split('|')[0] !== String(g.generation);
    // A redraw in place flies nothing in: its pieces, new ones too, take the
    // time of the entrance on air, so an entrance under way goes on where it
    // stood and one that has ended stays at rest. The introduction's cards
    // fly in each time they are rebuilt.
    const since = fresh || g.kind === 'intro' ? null : entranceStart();
    S.drawn = key;
    const build = PANELS[g.kind];
    let panel = null;
    try {
      panel = build ? build() : null;
    } catch (e) {
      w.overlayReport('draw failed: ' + (e && e.message));
    }
    stage.replaceChildren(...(panel ? [panel] : []));
    if (panel) {
      fitBench();
      fitPlates();
      fitTitle();
    }
    if (fresh) {
      stage.classList.remove('enter');
      void stage.offsetWidth;
      stage.classList.add('enter');
    } else if (since !== null) {
      for (const a of panelAnimations()) a.startTime = since;
    }
    stage.classList.add('on');
  }

  // ---- Tournament poll ----

  function stopPoll() {
    if (S.poll) w.clearTimeout(S.poll);
    S.poll = 0;
    S.polling = false;
    S.pollGen++;
  }

  function startPoll() {
    stopPoll();
    S.polling = true;
    load(S.pollGen);
  }

  async function load(gen) {
    const g = S.g;
    if (!g) return;
    const id = g.tournamentId;
    const base = '/api/tournaments/' + encodeURIComponent(id);
    try {
      const [tr, sr] = await Promise.all([w.fetch(base, { cache: 'no-store' }), w.fetch(base + '/standings', { cache: 'no-store' })]);
      if (gen !== S.pollGen) return;
      if (!tr.ok) {
        if (tr.status === 404 && S.g && S.g.tournamentId === id) {
          S.data = null;
          fadeOut();
          // Forgotten too, so that the tournament coming back draws again.
          S.drawn = '';
        }
      } else {
        const t = await tr.json();
        let rows = [];
        if (sr.ok) {
          try { rows = await sr.json(); } catch (e) { rows = []; }
        }
        if (gen !== S.pollGen) return;
        if (S.g && S.g.tournamentId === id) {
          S.data = { id, t, rows: Array.isArray(rows) ? rows : [] };
          draw();
        }
      }
    } catch (e) {
      // The program is away for a moment: the next round tries again.
    }
    if (gen !== S.pollGen) return;
    const cur = S.g;
    if (cur && cur.visible && needsTournament(cur.kind)) S.poll = w.setTimeout(() => load(gen), POLL_MS);
    else S.polling = false;
  }

  // ---- Messages ----

  function apply(g, meta) {
    if (!g || typeof g !== 'object') return;
    const prevGen = S.g ? S.g.generation : null;
    S.g = g;
    const at = meta && typeof meta.receivedAt === 'number' ? meta.receivedAt : Date.now();
    S.offset = (Number(g.now) || at) - at;
    if (S.hideTimer) w.clearTimeout(S.hideTimer);
    S.hideTimer = 0;
    const delay = hideDelay(g, Date.now(), S.offset);
    if (delay >= 0) {
      S.hideTimer = w.setTimeout(() => {
        if (S.g !== g) return;
        S.hiddenLocal = g;
        draw();
      }, delay);
    }
    if (g.visible && needsTournament(g.kind)) {
      if (g.generation !== prevGen || !S.polling) {
        if (!(S.data && S.data.id === g.tournamentId)) S.data = null;
        startPoll();
      }
    } else stopPoll();
    draw();
  }

  function applyTheme(look) {
    if (!look || typeof look !== 'object') return;
    S.look = look;
    const body = doc.body;
    body.dataset.skin = skinAttr(look);
    const c = look.colors || {};
    for (const [k, v] of [['text', '--custom-text'], ['accentInk', '--custom-ink'], ['accent', '--custom-accent'], ['header', '--custom-bg']]) {
      if (c[k]) body.style.setProperty(v, c[k]);
      else body.style.removeProperty(v);
    }
    const g = visibleState();
    if (g && ['summary', 'intro', 'lineup', 'stats', 'possession', 'standby'].indexOf(g.kind) >= 0) draw();
  }

  // The words come in the stream's hello, before any match, and again
  // whenever another page joins (they change only with a build, which
  // reloads the page). A page that drew before they first came draws again
  // in place: the same generation, so nothing flies in anew.
  function applySports(list) {
    if (!Array.isArray(list)) return;
    const had = S.sports;
    S.sports = list;
    if (had || !S.drawn) return;
    S.drawn = S.drawn.split('|')[0] + '|';
    draw();
  }

  function applyLive(snap) {
    if (!snap || typeof snap !== 'object') return;
    S.snap = snap;
    const g = visibleState();
    if (g && ['summary', 'intro', 'lineup', 'stats', 'possession'].indexOf(g.kind) >= 0) draw();
  }

  w.quarroGraphics = { state: S, draw };
  w.overlayBus.on('sports', applySports);
  w.overlayBus.on('theme', applyTheme);
  w.overlayBus.on('live', applyLive);
  w.overlayBus.on('graphics', apply);
})(typeof window !== 'undefined' ? window : this);
