// The scoreboard overlay: the board of the match's sport in the look of
// that sport, the team bar, the football board with its goal, card and
// strip effects, the floating logo, the scrolling text and the timeout
// screen. It is on air for the whole match inside OBS, so a fault in one
// drawing never leaves the screen empty and nothing of an effect stays.
//
// Loaded after overlay-sync.js, common.js and teambar.js. Under node the pure rules
// (texts, keys, placement, fits, defaults, timings) are a module.
(function (root) {
  'use strict';

  const C = (typeof module === 'object' && module.exports) ? require('./common.js') : root.Common;
  const TB = (typeof module === 'object' && module.exports) ? require('./teambar.js') : root.TeamBar.rules;

  const EASE = 'cubic-bezier(.22,1,.36,1)';
  const OLD_MS = 2500;
  const FORMAT_WORDS = { singles: 'ĐƠN', doubles: 'ĐÔI', indoor: 'TRONG NHÀ', beach: 'BÃI BIỂN' };
  const ANCHORS = ['top-left', 'top-center', 'top-right', 'bottom-left', 'bottom-center', 'bottom-right'];

  // A look number where 0 or a missing value means the default.
  function num0(v, def) {
    const n = Number(v);
    return Number.isFinite(n) && n !== 0 ? n : def;
  }

  // Code points, as the look counts lengths.
  function chars(s) { return Array.from(String(s || '')).length; }

  function factors(look) {
    const l = look || {};
    const w = num0(l.boardW, 100) / 100;
    const h = num0(l.boardH, 100) / 100;
    const t = l.ticker || {};
    return {
      w, h,
      t: Math.round(Math.pow(h, 0.7) * 1000) / 1000,
      tickerSize: num0(t.size, 100) / 100,
      tickerOffset: Number(t.offset) || 0,
      dim: num0(l.timeoutOpacity, 70) / 100,
    };
  }

  function anchorOf(a) { return ANCHORS.indexOf(a) >= 0 ? a : 'top-left'; }

  // The board's place on the page: both margins are percent of the page
  // width; the board is scaled by k from its top-left corner.
  function placeBoard(look, pageW, pageH, boardW, boardH) {
    const l = look || {};
    const anchor = anchorOf(look ? l.anchor : 'top-left');
    const k = num0(l.scale, 100) / 100;
    const mx = pageW * (look && l.marginX !== undefined ? Number(l.marginX) || 0 : 3) / 100;
    const my = pageW * (look && l.marginY !== undefined ? Number(l.marginY) || 0 : 4) / 100;
    const [v, hz] = anchor.split('-');
    let x = (pageW - boardW * k) / 2;
    if (hz === 'left') x = mx;
    else if (hz === 'right') x = pageW - boardW * k - mx;
    const y = v === 'top' ? my : pageH - boardH * k - my;
    return { x: Math.round(x * 10) / 10, y: Math.round(y * 10) / 10, k };
  }

  // Where a board slides in from, in vw.
  function slideFrom(look) {
    if (!look) return { x: 0, y: 2 };
    const [v, hz] = anchorOf(look.anchor).split('-');
    return { x: hz === 'left' ? -3 : hz === 'right' ? 3 : 0, y: v === 'top' ? -2 : 2 };
  }

  function findClock(st, id) {
    for (const c of (st && st.clocks) || []) if (c && c.id === id) return c;
    return null;
  }

  function clockValue(c, now) {
    if (!c) return 0;
    let v = Number(c.baseMs) || 0;
    if (c.running) {
      const run = Math.max(0, now - (Number(c.startedAt) || 0));
      v = c.mode === 'down' ? v - run : v + run;
    }
    return Math.max(0, v);
  }

  const { mmss } = C;

  // The clock shown on the non-football boards, or null:
  // {id, text, running, zero, low}.
  function pickClock(st, look, now) {
    const shot = findClock(st, 'shot');
    const tout = findClock(st, 'timeout');
    const serve = findClock(st, 'serve');
    let c = null;
    if (shot && (shot.running || clockValue(shot, now) < (Number(shot.limitMs) || 0))) c = shot;
    else if (tout && tout.running) c = tout;
    else if (serve && look && look.serveClock && serve.running &&
      now < (Number(serve.startedAt) || 0) + (Number(serve.baseMs) || 0) + 3000) c = serve;
    if (!c) return null;
    const v = clockValue(c, now);
    const limit = Number(c.limitMs) || 0;
    let text;
    if (c.id === 'shot') text = String(Math.ceil(v / 1000));
    else if (c.id === 'serve') text = 'GIAO BÓNG ' + Math.ceil(v / 1000);
    else if (c.mode === 'up' && limit > 0 && v > limit) text = mmss(limit) + ' +' + mmss(v - limit);
    else text = mmss(v);
    return {
      id: c.id, text, running: !!c.running,
      zero: c.mode === 'down' && v === 0,
      low: c.id === 'serve' && v > 0 && v <= 3000,
    };
  }

  // The football match clock: {main, excess, running} or null.
  function footballClock(st, now) {
    const c = findClock(st, 'match');
    if (!c) return null;
    const v = clockValue(c, now);
    const limit = Number(c.limitMs) || 0;
    if (limit > 0 && v > limit) return { main: mmss(limit), excess: '+' + mmss(v - limit), running: !!c.running };
    return { main: mmss(v), excess: '', running: !!c.running };
  }

  // The football period text, "HẾT " before it once the stopped clock has
  // reached the period's end.
  function footballPeriod(st, now) {
    const base = TB.periodText(st);
    if (!base || TB.isDecided(st)) return base;
    const c = findClock(st, 'match');
    const limit = c ? Number(c.limitMs) || 0 : 0;
    if (c && !c.running && limit > 0 && clockValue(c, now) >= limit) return 'HẾT ' + base;
    return base;
  }

  function addedChip(st) {
    const a = Number(st && st.added) || 0;
    return !TB.isDecided(st) && a > 0 ? '+' + a : '';
  }

  // The tab under the clock of the "logos" layout.
  function logosTab(st, now) {
    const fc = footballClock(st, now);
    const a = Number(st && st.added) || 0;
    const open = !TB.isDecided(st) && a > 0;
    if (fc && fc.excess) return fc.excess + (open ? '  (+' + a + "')" : '');
    return open ? '+' + a + "'" : '';
  }

  function sportTag(snap) {
    const sport = snap && snap.state && snap.state.config && snap.state.config.sport;
    return TB.SPORT_NAMES[sport] || String((snap && snap.sportName) || sport || '').toUpperCase();
  }

  function formatWord(f) { return FORMAT_WORDS[f] || ''; }

  function stackedRule(st) {
    const c = (st && st.config) || {};
    if (c.sport === 'billiards') return 'ĐUA TỚI ' + (Number(c.gameTo) || 0);
    if (!TB.isWon(st) && Number(c.decidingTo) > 0 && Number(st.gameNo) === Number(c.bestOf)) return 'CHẠM ' + c.decidingTo;
    return 'CHẠM ' + (Number(c.gameTo) || 0);
  }

  function stackedStatus(st) {
    if (TB.isWon(st)) return 'KẾT THÚC TRẬN';
    const c = (st && st.config) || {};
    if (c.sport === 'billiards') return '';
    const bo = Number(c.bestOf) || 0;
    return (c.sport === 'volleyball' ? 'SET ' : 'GAME ') + (Number(st.gameNo) || 1) + (bo > 1 ? ' / ' + bo : '');
  }

  function pickleTitle(look, st) {
    const l = look || {};
    const fmt = l.subtitle || formatWord(st && st.config && st.config.format);
    if (l.title) return { title: l.title, sub: ['PICKLEBALL', fmt].filter(Boolean).join(' • ') };
    return { title: 'PICKLEBALL', sub: fmt };
  }

  function pickleGameText(st) {
    const label = String((st && st.label) || '');
    if (TB.isWon(st)) return [label, 'KẾT THÚC'].filter(Boolean).join(' · ');
    const bo = Number(st && st.config && st.config.bestOf) || 0;
    const game = bo > 1 || !label ? 'GAME ' + (Number(st && st.gameNo) || 1) : '';
    return [label, game].filter(Boolean).join(' · ');
  }

  function calloutText(s) {
    return String(s || '').replace(/\s*[-‐‑‒–—]\s*/g, ' - ');
  }

  function streakText(st, look, side) {
    const s = st && st.streak;
    if (!s || look && look.hideStreak || TB.isWon(st)) return '';
    if (Number(s.team) !== side || (Number(s.points) || 0) < 3) return '';
    return s.points + ' ĐIỂM LIÊN TIẾP';
  }

  function minuteLabel(ev) {
    const e = ev || {};
    return (Number(e.minute) || 0) + (Number(e.extra) ? '+' + Number(e.extra) : '') + "'";
  }

  function goalSuffix(kind) {
    return kind === 'penalty' ? ' (pen)' : kind === 'own' ? ' (OG)' : '';
  }

  function hexRGB(c) {
    const m = /^#([0-9a-fA-F]{6})$/.exec(String(c || ''));
    if (!m) return null;
    const n = parseInt(m[1], 16);
    return [n >> 16, (n >> 8) & 255, n & 255];
  }

  // Text on a team colour; an unreadable colour is taken as light.
  function inkOn(color) { return TB.inkOn(color, '#111'); }

  function shortSurname(name) {
    const w = String(name || '').trim().split(/\s+/).filter(Boolean);
    return (w.length > 2 ? w.slice(-2) : w.slice(-1)).join(' ');
  }

  // The football name size in vw (times the text factor), or 0 for the
  // layout's own size.
  function labelSize(label) {
    const n = chars(label);
    if (n > 17) return 1.05;
    if (n > 13) return 1.25;
    return 0;
  }

  function teamLabel(team, look) {
    const t = team || {};
    return String((look && look.shortNames && t.short) || t.name || '');
  }

  function holdK(look) { return num0(look && look.goalHold, 7) / 7; }

  function cardKind(ev) {
    if (ev && ev.kind === 'yellow') return 'yellow';
    return ev && ev.reason === 'second_yellow' ? 'red2' : 'red';
  }

  const HEADLINES = { yellow: 'THẺ VÀNG', red: 'THẺ ĐỎ', red2: 'THẺ VÀNG THỨ HAI' };
  function cardHeadline(kind) { return HEADLINES[kind] || HEADLINES.red; }

  // The player line of a card: the shirt number first (with "#" in the
  // corner card), else the team's name.
  function cardPlayer(ev, team, hash) {
    const n = Number(ev && ev.number) || 0;
    const p = String((ev && ev.player) || '');
    if (!p) return String((team && team.name) || '');
    return (n ? (hash ? '#' : '') + n + ' ' : '') + p;
  }

  const GOAL_TAKEOVER = ['ucl', 'wc', 'letters', 'team', 'hex', 'curtain', 'net', 'netlogo', 'netnight', 'neon', 'flame',
    'stadium', 'glitch', 'ribbon', 'burst', 'flip3d', 'marquee', 'confetti', 'shock', 'vlslide', 'teamslide'];
  const NET_LOOKS = ['net', 'netlogo', 'netnight'];
  const FRAME_FAMILY = ['net', 'netlogo', 'netnight', 'neon', 'flame', 'stadium', 'glitch', 'ribbon', 'burst', 'flip3d',
    'marquee', 'confetti', 'shock'];

  // What a goal style plays: "sting", "takeover", "flash" or "none".
  function goalFamily(style) {
    const s = style || 'epl';
    if (s === 'epl' || s === 'simple') return 'sting';
    if (s === 'flash') return 'flash';
    if (GOAL_TAKEOVER.indexOf(s) >= 0) return 'takeover';
    return 'none';
  }

  // The look a goal plays: an own goal turns the net looks into "team".
  function takeoverStyle(style, kind) {
    return kind === 'own' && NET_LOOKS.indexOf(style) >= 0 ? 'team' : style;
  }

  const TIMES = {
    ucl: [3600, 4300], wc: [3300, 4400], letters: [4200, 5000], team: [3200, 3900], hex: [3400, 4100],
    curtain: [2800, 3500], neon: [3600, 4200], flame: [3600, 4200], stadium: [3600, 4200], ribbon: [3600, 4200],
    marquee: [3600, 4200], glitch: [3400, 4000], burst: [3400, 4000], flip3d: [3400, 4000], shock: [3400, 4000],
    confetti: [3800, 4400], net: [3800, 4400], netlogo: [3800, 4400], netnight: [3800, 4400], vlslide: [3900, 4400],
    teamslide: [3900, 4400],
    'card:bar': [3200, 3900], 'card:bar:red2': [4400, 5100], 'card:flip': [3400, 4000], 'card:slam': [3600, 4200],
    'card:stripe': [3600, 4200], 'card:pulse': [3600, 4200], 'card:wipe': [3600, 4200], 'card:spin': [3800, 4400],
  };

  // {exit, total} in ms for a look (goal style, or "card:" and the card
  // style), scaled by k.
  function lookTimes(name, k, cardKindName) {
    let t = TIMES[name];
    if (name === 'card:bar' && cardKindName === 'red2') t = TIMES['card:bar:red2'];
    if (!t) t = [3600, 4200];
    return { exit: Math.round(t[0] * k), total: Math.round(t[1] * k) };
  }

  // The moments of the goal sting: way out at 4.5 s x k, gone 720 ms later.
  function stingTimes(k) { return { exit: Math.round(4500 * k), total: Math.round(4500 * k) + 720 }; }

  // The shared starting rule of the log's effects: "skip" (done), "update"
  // (already playing), "old" (marked done without playing) or "play".
  function startDecision(mem, key, age) {
    if (key === mem.done) return 'skip';
    if (key === mem.playing) return 'update';
    if (age > OLD_MS) return 'old';
    return 'play';
  }

  function lastEvent(st, type) {
    const ev = (st && st.events) || [];
    for (let i = ev.length - 1; i >= 0; i--) if (ev[i] && ev[i].type === type) return { ev: ev[i], index: i };
    return null;
  }

  function stripSpec(kind, look, over) {
    const l = look || {};
    const o = over || {};
    const sc = kind === 'scorer';
    return {
      style: o.style || (sc ? l.scorerStyle : l.subStyle) || 'bar',
      pos: o.pos || (sc ? l.scorerPos : l.subPos) || 'br',
      hold: num0(o.hold !== undefined ? o.hold : (sc ? l.scorerHold : l.subHold), 7),
    };
  }

  // Seconds between naming a scorer and the strip; 0 shows it at once.
  function scorerDelay(look) {
    const d = look ? look.scorerDelay : undefined;
    return d === undefined || d === null || d === '' ? 3 : Math.max(0, Number(d) || 0);
  }

  function scorerEntry(ev) { return 'g' + ev.at + '|' + ev.player; }
  function subEntry(ev) { return 's' + ev.at; }

  // The strips watch: the entries to mark and what to show, in log order.
  // seen is a Set; the first call (primed false) only marks.
  function watchStrips(st, seen, primed) {
    const out = [];
    const ev = (st && st.events) || [];
    for (const e of ev) {
      if (!e) continue;
      let key = null;
      if (e.type === 'goal' && e.player) key = scorerEntry(e);
      else if (e.type === 'sub') key = subEntry(e);
      if (!key || seen.has(key)) continue;
      seen.add(key);
      if (primed) out.push({ kind: e.type === 'goal' ? 'scorer' : 'sub', ev: e });
    }
    return out;
  }

  // A delayed scorer strip's goal, still there and still named the same.
  function goalStill(st, at, player) {
    for (const e of (st && st.events) || []) {
      if (e && e.type === 'goal' && e.at === at) return e.player === player ? e : null;
    }
    return null;
  }

  function scorerTag(ev) {
    if (ev.kind === 'penalty') return 'Ghi bàn · phạt đền';
    if (ev.kind === 'own') return 'Phản lưới';
    return 'Ghi bàn';
  }

  // The photo of a scorer: the player of that number in the squad (the
  // other side's for an own goal).
  function scorerPhoto(st, ev) {
    const side = ev.kind === 'own' ? 1 - (Number(ev.team) || 0) : Number(ev.team) || 0;
    const squad = (st && st.teams && st.teams[side] && st.teams[side].squad) || [];
    const n = Number(ev.number) || 0;
    if (!n) return '';
    for (const p of squad) if (p && Number(p.number) === n && p.photo) return String(p.photo);
    return '';
  }

  function shootoutView(so) {
    const kicks = [(so && so.kicks && so.kicks[0]) || [], (so && so.kicks && so.kicks[1]) || []];
    const n = Math.max(5, kicks[0].length, kicks[1].length);
    return { n, kicks, goals: kicks.map((k) => k.filter(Boolean).length) };
  }

  // The picture effect's timing: {delay, cycle, pass} in ms, or null.
  const PASS_MS = { glint: 1200, pulse: 900, float: 1600, spin3d: 1500 };
  function effectTiming(effect, every) {
    if (!effect || effect === 'none' || !PASS_MS[effect]) return null;
    const cycle = Math.max(num0(every, 8), 2) * 1000;
    return { delay: 700, cycle, pass: Math.min(PASS_MS[effect], Math.round(cycle * 0.9)) };
  }

  function tickerCopies(pageW, passW) {
    if (!(passW > 0)) return 2;
    return Math.max(2, Math.ceil((2 * pageW) / passW));
  }

  // One display frame of the line: the new x.
  function tickerStep(x, passW, speed, pageW, dtMs) {
    const v = num0(speed, 120) * pageW / 1920;
    let nx = x - v * Math.min(Math.max(dtMs, 0), 100) / 1000;
    if (passW > 0) while (nx <= -passW) nx += passW;
    return nx;
  }

  function tickerKey(look) {
    const t = (look && look.ticker) || {};
    const items = t.enabled ? tickerItems(look) : [];
    return JSON.stringify([items.map((i) => [i.text, i.logo]), t.size, t.logoEffect, t.logoEvery]);
  }

  function tickerItems(look) {
    const t = look && look.ticker;
    if (!t || !t.enabled || !Array.isArray(t.items)) return [];
    return t.items.map((i) => (typeof i === 'string' ? { text: i, logo: '', data: '' } : {
      text: String((i && i.text) || ''), logo: String((i && i.logo) || ''), data: String((i && i.data) || ''),
    }));
  }

  function skinOf(look) {
    const s = look && look.skin;
    if (!s || (s === 'custom' && !look.skinImage)) return 'navy-gold';
    return s;
  }

  // Whether the team bar is wanted, given the memory of the summary panel
  // already seen with a decided match ({gen}); updates that memory.
  function barWanted(snap, look, g, mem) {
    if (!snap || !snap.state) return false;
    const st = snap.state;
    const summary = !!(g && g.visible && g.kind === 'summary');
    if (summary && TB.isWon(st)) mem.gen = g.generation;
    if (summary && mem.gen === g.generation) return false;
    if (look && look.teamBar) return true;
    return summary && !(st.config && st.config.sport === 'football');
  }

  // The graphics source lies above this one and its panels are translucent,
  // so what they cover must leave this page. Its panels' places are known
  // here by kind: the full-picture ones, and the areas of the ones along the
  // bottom in vw as [left, right, bottom, top], bottom and top measured up
  // from the page's lower edge.
  const FULL_PANELS = ['standby', 'summary', 'intro', 'lineup', 'stats', 'bracket', 'results', 'standings', 'schedule'];
  const PANEL_AREAS = { lowerthird: [4, 64, 5, 12.5], possession: [14, 86, 4, 13], var: [3, 34, 7, 13.5], matchup: [21, 79, 6, 22] };

  // What the panel on air covers: null, "full" or an area. A summary of a
  // sport other than football draws nothing before the match is decided
  // (the team bar stands in for it).
  function panelCover(g, st) {
    if (!g || !g.visible) return null;
    if (g.kind === 'summary' && st && !(st.config && st.config.sport === 'football') && !TB.isWon(st)) return null;
    if (FULL_PANELS.indexOf(g.kind) >= 0) return 'full';
    return PANEL_AREAS[g.kind] || null;
  }

  // Whether a cover reaches a box {x, y, w, h} in pixels of a pageW x pageH page.
  function coverHits(cover, box, pageW, pageH) {
    if (!cover || !box) return false;
    if (cover === 'full') return true;
    const u = pageW / 100;
    const x0 = cover[0] * u, x1 = cover[1] * u, y0 = pageH - cover[3] * u, y1 = pageH - cover[2] * u;
    return box.w > 0 && box.h > 0 && box.x < x1 && box.x + box.w > x0 && box.y < y1 && box.y + box.h > y0;
  }

  function firstStarter(team) {
    for (const p of (team && team.squad) || []) if (p && p.starter) return p;
    return null;
  }

  function firstBench(team) {
    for (const p of (team && team.squad) || []) if (p && !p.starter) return p;
    return null;
  }

  // The events a preview plays, made "now" on the match on the board.
  function previewGoal(st, side, now) {
    const p = firstStarter(st.teams[side]);
    return { type: 'goal', team: side, player: p ? p.name : 'Cầu thủ thử', number: p ? Number(p.number) || 0 : 10,
      minute: 12, at: now };
  }

  function previewCard(st, side, kind, now) {
    const p = firstStarter(st.teams[side]);
    const ev = { type: 'card', team: side, player: p ? p.name : 'Cầu thủ thử', number: p ? Number(p.number) || 0 : 5,
      kind: kind === 'yellow' ? 'yellow' : 'red', minute: 32, at: now };
    if (kind === 'red2') ev.reason = 'second_yellow';
    return ev;
  }

  function previewStrip(st, side, kind, now) {
    const t = st.teams[side];
    const p = firstStarter(t);
    if (kind === 'sub') {
      const b = firstBench(t);
      return { type: 'sub', team: side, player: b ? b.name : 'Cầu thủ vào', number: b ? Number(b.number) || 0 : 12,
        out: p ? p.name : 'Cầu thủ ra', outNumber: p ? Number(p.number) || 0 : 10, minute: 63, at: now };
    }
    return { type: 'goal', team: side, player: p ? p.name : 'Cầu thủ thử', number: p ? Number(p.number) || 0 : 10,
      minute: 27, kind: '', at: now };
  }

  const rules = {
    EASE, OLD_MS, num0, chars, factors, placeBoard, slideFrom, findClock, clockValue, mmss, pickClock, footballClock,
    footballPeriod, addedChip, logosTab, sportTag, formatWord, stackedRule, stackedStatus, pickleTitle, pickleGameText,
    calloutText, streakText, minuteLabel, goalSuffix, inkOn, hexRGB, shortSurname, labelSize, teamLabel, holdK, cardKind,
    cardHeadline, cardPlayer, goalFamily, takeoverStyle, lookTimes, stingTimes, startDecision, lastEvent, stripSpec,
    scorerDelay, watchStrips, goalStill, scorerTag, scorerPhoto, shootoutView, effectTiming, tickerCopies, tickerStep,
    tickerKey, tickerItems, skinOf, barWanted, panelCover, coverHits, PANEL_AREAS, previewGoal, previewCard, previewStrip, FRAME_FAMILY, NET_LOOKS, TB,
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = rules;
    return;
  }

  // ---- The page ----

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

  const S = {
    snap: null, offset: 0, look: null, g: null, scoreboard: true, sport: '', board: '', shown: false,
    painted: false, summary: {}, barGen: 0, barOn: false, boardOn: true, boardRect: null,
  };
  const now = () => Date.now() + S.offset;
  const st = () => (S.snap && S.snap.state) || null;

  const page = $('page');
  const boardBox = $('board');
  const inner = $('inner');
  const stacked = $('stacked');
  const pickle = $('pickle');
  const foot = $('foot');

  // ---- Placement ----

  let placeRestore = 0;
  function place(glide) {
    const p = rules.placeBoard(S.look, w.innerWidth, w.innerHeight, inner.offsetWidth, inner.offsetHeight);
    const sf = rules.slideFrom(S.look);
    body.style.setProperty('--slide-x', sf.x + 'vw');
    body.style.setProperty('--slide-y', sf.y + 'vw');
    if (!glide) {
      boardBox.style.transition = 'none';
      const n = ++placeRestore;
      frames(2, () => { if (n === placeRestore) boardBox.style.transition = ''; });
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
  function panelOver() { return framed ? null : rules.panelCover(S.g, st()); }

  // The board is on air while the scoreboard switch is on and no graphics
  // panel covers its place; it leaves and comes back by the switch's motions.
  function syncBoard() {
    const on = S.scoreboard && !rules.coverHits(panelOver(), S.boardRect, w.innerWidth, w.innerHeight);
    if (on === S.boardOn) return;
    S.boardOn = on;
    inner.classList.toggle('off', !on);
    if (S.board === 'football' && S.shown) {
      if (on) footballIn();
      else footballOut();
    }
  }

  if (w.ResizeObserver) {
    new w.ResizeObserver(() => { if (S.look) place(!!S.shown); }).observe(inner);
  }
  w.addEventListener('resize', () => {
    place(false);
    placeMark(false);
    tickerMeasure();
    if (S.barOn) TeamBar.refit(bar);
  });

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
  let F = applyFactors(null);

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

  // ---- Stacked board ----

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
    setText(SB.tag, rules.sportTag(snap));
    setText(SB.fmt, rules.formatWord(c.format));
    setText(SB.rule, rules.stackedRule(s));
    const won = TB.isWon(s);
    SB.rows.forEach((r, i) => {
      const t = (s.teams && s.teams[i]) || {};
      r.serve.classList.toggle('on', !won && s.server && Number(s.server.team) === i);
      setText(r.name, t.name || '');
      const pl = (t.players || []).filter(Boolean).join(' / ');
      setText(r.players, pl);
      r.players.hidden = !pl;
      const games = c.sport !== 'billiards' && Number(c.bestOf) > 1 ? (s.games || []) : [];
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
    setText(SB.status, rules.stackedStatus(s));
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
    const t = rules.pickleTitle(S.look, s);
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
    setText(PB.game, rules.pickleGameText(s));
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
    if (S.board === 'football') return tickFootball(s, t);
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

  // ---- Football board ----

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
  let soKicks = null;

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
    if (S.look) effects(s);
  }

  function drawPeriod(s) {
    const text = rules.footballPeriod(s, now());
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
      soKicks = null;
      return;
    }
    const v = rules.shootoutView(so);
    const was = soKicks;
    soKicks = [v.kicks[0].length, v.kicks[1].length];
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

  // ---- Football effects ----

  const FX = {
    sting: { playing: null, preview: false, el: null, timers: [] }, stingDone: new Set(),
    frame: { playing: null, preview: false, el: null, timers: [], kind: '', style: '' }, goalDone: new Set(), cardDone: new Set(),
    corner: { playing: null, preview: false, el: null, timers: [] }, cornerDone: new Set(),
    flash: null, primed: false, seen: new Set(), strips: {}, previews: 0,
  };
  const cornerLayer = $('corner');
  const stripLayer = $('strips');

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
    if (had) renderBar();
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
    const over = epl ? 1.9 * u * F.h : 0;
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
  let footVars = null;
  function footVar(name) {
    if (!footVars) {
      const cs = w.getComputedStyle(foot);
      footVars = {};
      for (const n of FOOT_VARS) footVars[n] = cs.getPropertyValue(n).trim();
    }
    return footVars[name] || '';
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

  // ---- The frame over the bar: take-over goal looks and cards ----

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

  // ---- Cards ----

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
    renderBar();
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

  // ---- What plays, at every football drawing once a look has arrived ----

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
    renderBar();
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
        renderBar();
      }, 520);
    }, spec.hold * 1000);
  }

  // ---- Previews from the console's look tab ----

  w.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    const s = st();
    if (!s || !s.config || s.config.sport !== 'football' || !s.teams) return;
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
  });

  // ---- Team bar ----

  const bar = TeamBar.create();
  page.insertBefore(bar, $('mark'));

  // Whether a strip on air lies over the team bar's place (the bar's own
  // motions aside: both are measured by their layout boxes).
  function stripOverBar() {
    const els = Object.values(FX.strips);
    if (!els.length) return false;
    const u = w.innerWidth / 100;
    const bottom = parseFloat(bar.style.bottom) * u || 2.4 * u;
    const b = { x: w.innerWidth / 2 - bar.offsetWidth / 2, y: w.innerHeight - bottom - bar.offsetHeight, w: bar.offsetWidth, h: bar.offsetHeight };
    return els.some((e) => {
      const centred = e.classList.contains('pos-bc') || e.classList.contains('pos-tc');
      const x = e.offsetLeft - (centred ? e.offsetWidth / 2 : 0);
      return x < b.x + b.w && x + e.offsetWidth > b.x && e.offsetTop < b.y + b.h && e.offsetTop + e.offsetHeight > b.y;
    });
  }

  function renderBar() {
    const wanted = rules.barWanted(S.snap, S.look, S.g, S.summary) && !FX.corner.el && !stripOverBar() && !panelOver();
    if (wanted) {
      const s = st();
      const football = s.config && s.config.sport === 'football';
      if (football) {
        const v = footVar;
        bar.style.setProperty('--k-bg', v('--f-list') || '#071a40');
        bar.style.setProperty('--k-tab', v('--f-list') || '#04102a');
        bar.style.setProperty('--k-line', v('--f-acc') || '#d9a93a');
        bar.style.setProperty('--k-text', v('--f-text') || '#fff');
        bar.style.setProperty('--k-a', (s.teams[0] && s.teams[0].color) || v('--f-sa') || '#3ef0a0');
        bar.style.setProperty('--k-b', (s.teams[1] && s.teams[1].color) || v('--f-sb') || '#0e5db8');
      } else {
        for (const n of ['--k-bg', '--k-tab', '--k-line', '--k-text', '--k-a', '--k-b']) bar.style.removeProperty(n);
      }
      TeamBar.fill(bar, s, S.look);
      TeamBar.place(bar, S.look);
      if (!S.barOn) {
        S.barOn = true;
        const gen = ++S.barGen;
        frames(2, () => {
          if (gen !== S.barGen) return;
          bar.classList.add('on', 'was');
          TeamBar.refit(bar);
        });
      }
    } else if (S.barOn) {
      S.barOn = false;
      const gen = ++S.barGen;
      bar.classList.remove('on');
      w.setTimeout(() => { if (gen === S.barGen) bar.classList.remove('was'); }, 1300);
    }
  }

  // ---- Floating logo ----

  const mark = $('mark');
  const markImg = mark.querySelector('img');
  const markSheen = mark.querySelector('.sheen');
  let markAsked = '';
  let markReported = false;
  const effectsState = new WeakMap();

  // A picture's recurring effect: one scripted animation repeating itself.
  function setEffect(target, sheen, effect, every) {
    const cur = effectsState.get(target) || {};
    const e = effect || 'none';
    const ev = rules.num0(every, 8);
    if (cur.effect === e && cur.every === ev) return;
    if (cur.anim) cur.anim.cancel();
    const next = { effect: e, every: ev, anim: null };
    effectsState.set(target, next);
    const tm = rules.effectTiming(e, ev);
    if (!tm) return;
    const p = tm.pass / tm.cycle;
    let kf;
    let el = target;
    let easing = 'ease-in-out';
    if (e === 'pulse') kf = [{ transform: 'scale(1)' }, { transform: 'scale(1.14)', offset: p / 2 }, { transform: 'scale(1)', offset: p }, { transform: 'scale(1)' }];
    else if (e === 'float') kf = [{ transform: 'translateY(0)' }, { transform: 'translateY(-9%)', offset: p / 2 }, { transform: 'translateY(0)', offset: p }, { transform: 'translateY(0)' }];
    else if (e === 'spin3d') {
      kf = [{ transform: 'rotateY(0)' }, { transform: 'rotateY(360deg)', offset: p }, { transform: 'rotateY(360deg)' }];
      easing = 'linear';
      kf[0].easing = 'cubic-bezier(.45,0,.2,1)';
    } else {
      el = sheen && (sheen.querySelector('.glint') || sheen);
      easing = 'linear';
      kf = [{ transform: 'translateX(-100%) skewX(-12deg)', opacity: 1 }, { transform: 'translateX(260%) skewX(-12deg)', opacity: 1, offset: p }, { transform: 'translateX(260%) skewX(-12deg)', opacity: 0 }];
    }
    if (!el) return;
    next.anim = anim(el, kf, { duration: tm.cycle, delay: tm.delay, iterations: Infinity, easing: e === 'spin3d' ? 'linear' : easing });
    if (next.anim) next.anim.id = 'effect-' + e;
  }

  function maskWith(sheen, src) {
    const u = TB.cssURL(src);
    sheen.style.setProperty('-webkit-mask-image', u);
    sheen.style.setProperty('mask-image', u);
  }

  function applyMark(look) {
    const src = look.logo ? (look.logoData || '/assets/theme/' + look.logo) : '';
    if (src !== markAsked) {
      markAsked = src;
      if (src) {
        markImg.classList.remove('ok');
        w.loadImg(markImg, src, (loaded) => {
          markImg.classList.add('ok');
          maskWith(markSheen, loaded);
          placeMark(false);
        });
      } else {
        markImg.removeAttribute('src');
        markImg.classList.remove('ok');
      }
    }
    const m = look.mark || {};
    setEffect(mark.querySelector('.mk-in'), markSheen, m.effect, m.every);
  }

  let markRestore = 0;
  function placeMark(glide) {
    const L = S.look;
    const m = L && L.mark;
    if (!m || !L.logo || !m.on) {
      mark.classList.remove('on');
      return;
    }
    const W = w.innerWidth;
    const width = Math.round(W * (Number(m.size) || 10) / 100 * 10) / 10;
    mark.style.width = width + 'px';
    const hgt = mark.offsetHeight;
    const p = rules.placeBoard({ anchor: m.anchor || 'top-right', scale: 100, marginX: m.marginX, marginY: m.marginY }, W, w.innerHeight, width, hgt);
    if (!glide) {
      mark.style.transition = 'none';
      const n = ++markRestore;
      frames(2, () => { if (n === markRestore) mark.style.transition = ''; });
    }
    mark.style.transform = 'translate(' + p.x + 'px, ' + p.y + 'px)';
    mark.classList.add('on');
    if (!markReported && markImg.classList.contains('ok')) {
      markReported = true;
      report('logo box ' + Math.round(width) + 'x' + Math.round(hgt) + ' at ' + Math.round(p.x) + ',' + Math.round(p.y) +
        ' in ' + W + 'x' + w.innerHeight);
    }
  }

  // ---- Scrolling text ----

  const ticker = $('ticker');
  const track = ticker.querySelector('.track');
  const TK = { key: null, items: [], x: 0, W: 0, last: 0, gen: 0, running: false };

  function applyTicker(look) {
    const t = look.ticker || {};
    const items = rules.tickerItems(look);
    ticker.classList.toggle('top', t.position === 'top');
    ticker.classList.toggle('transparent', !!t.transparent);
    ticker.classList.toggle('on', items.length > 0);
    const key = rules.tickerKey(look);
    if (key === TK.key) return;
    TK.key = key;
    TK.items = items;
    TK.running = false;
    TK.gen++;
    if (items.length) tickerMeasure();
    else track.replaceChildren();
  }

  function tickerPass() {
    const L = S.look || {};
    const t = L.ticker || {};
    const frag = [];
    const loads = [];
    for (const it of TK.items) {
      const item = h('div', 'tk-item');
      if (it.logo || it.data) {
        const box = h('div', 'tk-logo');
        const im = h('img');
        im.alt = '';
        const sheen = h('div', 'sheen');
        sheen.append(h('div', 'glint'));
        box.append(im, sheen);
        item.append(box);
        loads.push(new Promise((res) => {
          w.loadImg(im, it.data || '/assets/theme/' + it.logo, (src) => { maskWith(sheen, src); res(); });
          im.addEventListener('error', () => res());
        }));
        setEffect(box, sheen, t.logoEffect, t.logoEvery);
      }
      item.append(h('span', 'tk-text', it.text));
      item.append(h('span', 'tk-dot'));
      frag.push(item);
    }
    return { frag, loads };
  }

  function tickerMeasure() {
    if (!TK.items.length) return;
    const gen = ++TK.gen;
    TK.running = false;
    const one = tickerPass();
    track.replaceChildren(...one.frag);
    const wait = Promise.race([Promise.all(one.loads), new Promise((r) => w.setTimeout(r, 1500))]);
    wait.then(() => {
      if (gen !== TK.gen) return;
      TK.W = track.scrollWidth;
      const copies = rules.tickerCopies(w.innerWidth, TK.W);
      for (let i = 1; i < copies; i++) track.append(...tickerPass().frag);
      TK.x = w.innerWidth;
      TK.last = 0;
      track.style.transform = 'translateX(' + TK.x + 'px)';
      TK.running = true;
      w.requestAnimationFrame((ts) => tickerFrame(ts, gen));
    });
  }

  function tickerFrame(ts, gen) {
    if (gen !== TK.gen || !TK.running) return;
    const dt = TK.last ? ts - TK.last : 0;
    TK.last = ts;
    const speed = S.look && S.look.ticker ? S.look.ticker.speed : 120;
    TK.x = rules.tickerStep(TK.x, TK.W, speed, w.innerWidth, dt);
    track.style.transform = 'translateX(' + Math.round(TK.x * 10) / 10 + 'px)';
    w.requestAnimationFrame((t2) => tickerFrame(t2, gen));
  }

  // ---- Timeout screen ----

  const tout = $('timeout');
  const toWord = tout.querySelector('.to-word');
  const toCover = tout.querySelector('.to-cover');
  const toBar = tout.querySelector('.to-bar');
  let toOn = false;
  let toGen = 0;
  'TIMEOUT'.split('').forEach((c) => toWord.append(h('span', 'to-l', c)));

  function setTimeoutScreen(on) {
    if (on === toOn) return;
    toOn = on;
    const gen = ++toGen;
    const letters = Array.from(toWord.children);
    const dim = rules.factors(S.look).dim;
    const E = rules.EASE;
    for (const el of [toCover, toBar, toWord, ...letters]) for (const a of el.getAnimations()) a.cancel();
    if (on) {
      tout.classList.add('on');
      frames(1, () => {
        if (gen !== toGen) return;
        anim(toCover, [{ opacity: 0 }, { opacity: dim }], { duration: 700, easing: E, fill: 'forwards' });
        letters.forEach((l, i) => anim(l, [{ transform: 'translateY(70%) scale(.8)', filter: 'blur(16px)', opacity: 0 },
          { transform: 'none', filter: 'blur(0)', opacity: 1 }], { duration: 900, delay: 250 + 75 * i, easing: E, fill: 'both' }));
        anim(toWord, [{ letterSpacing: '.4em' }, { letterSpacing: '.05em' }], { duration: 1600, delay: 150, easing: E, fill: 'both' });
        anim(toBar, [{ transform: 'translateX(-50%) scaleX(0)', opacity: 0 }, { transform: 'translateX(-50%) scaleX(1)', opacity: 0.9 }],
          { duration: 1000, delay: 800, easing: E, fill: 'both' });
      });
    } else {
      anim(toCover, [{ opacity: dim }, { opacity: 0 }], { duration: 700, easing: E, fill: 'forwards' });
      const n = letters.length;
      letters.forEach((l, i) => anim(l, [{ transform: 'none', filter: 'blur(0)', opacity: 1 },
        { transform: 'translateY(-50%) scale(1.1)', filter: 'blur(12px)', opacity: 0 }], { duration: 550, delay: 45 * (n - 1 - i), easing: E, fill: 'both' }));
      anim(toWord, [{ letterSpacing: '.05em' }, { letterSpacing: '.05em' }], { duration: 1, fill: 'forwards' });
      anim(toBar, [{ transform: 'translateX(-50%) scaleX(1)', opacity: 0.9 }, { transform: 'translateX(-50%) scaleX(0)', opacity: 0 }], { duration: 500, easing: E, fill: 'forwards' });
      w.setTimeout(() => {
        if (gen !== toGen) return;
        tout.classList.remove('on');
        for (const el of [toCover, toBar, toWord, ...letters]) for (const a of el.getAnimations()) a.cancel();
      }, 1300);
    }
  }

  // ---- Messages ----

  function boardFor(sport) {
    if (sport === 'pickleball') return 'pickle';
    if (sport === 'football') return 'football';
    return 'stacked';
  }

  function showBoard() {
    if (S.shown) return;
    S.shown = true;
    frames(2, () => {
      inner.classList.remove('hidden');
      if (S.board === 'football' && S.boardOn) footballIn();
    });
  }

  function drawBoard(snap) {
    const s = snap.state;
    const sport = String((s.config && s.config.sport) || '');
    body.dataset.sport = sport;
    const b = boardFor(sport);
    if (b !== S.board) {
      const was = S.board;
      S.board = b;
      stacked.hidden = b !== 'stacked';
      pickle.hidden = b !== 'pickle';
      foot.hidden = b !== 'football';
      if (b === 'football' && S.shown && S.boardOn) footballIn();
      if (was === 'football' && b !== 'football') {
        stopSting();
        stopFrame();
        stopCorner();
        foot.classList.remove('fin', 'fout');
      }
    }
    if (b === 'pickle') drawPickle(snap);
    else if (b === 'football') drawFootball(snap);
    else drawStacked(snap);
  }

  function render(snap, meta) {
    if (!snap || typeof snap !== 'object' || !snap.state) return;
    S.snap = snap;
    const at = meta && typeof meta.receivedAt === 'number' ? meta.receivedAt : Date.now();
    S.offset = (Number(snap.serverNow) || at) - at;
    try {
      drawBoard(snap);
      tick();
      place(!!(S.look && S.shown));
      renderBar();
    } catch (e) {
      const where = String((e && e.stack) || '').split('\n')[1] || '';
      report('render failed: ' + (e && e.message) + ' ' + where.trim());
    }
    showBoard();
  }

  function applyTheme(look) {
    if (!look || typeof look !== 'object') return;
    const first = !S.look;
    S.look = look;
    footVars = null;
    applyColors(look);
    F = applyFactors(look);
    const skin = rules.skinOf(look);
    body.dataset.skin = skin;
    bgImage(pickle, skin === 'custom' && look.skinImage ? '/assets/theme/' + look.skinImage : '');
    try {
      applyMark(look);
      body.classList.toggle('hideserve', !!look.hideServe);
      if (S.snap) drawPickleTitles();
      place(!first && S.shown);
      placeMark(!first);
      applyTicker(look);
      renderBar();
      if (S.snap && S.board === 'football') drawFootball(S.snap);
      if (S.snap && S.board === 'stacked') inkStacked();
    } catch (e) {
      const where = String((e && e.stack) || '').split('\n')[1] || '';
      report('render failed: ' + (e && e.message) + ' ' + where.trim());
    }
  }

  function applyGraphics(g) {
    if (!g || typeof g !== 'object') return;
    S.g = g;
    page.style.opacity = g.visible && g.kind === 'lineup' ? '0' : '';
    S.scoreboard = g.scoreboard !== false;
    syncBoard();
    setTimeoutScreen(!!g.timeout);
  }

  w.quarroOverlay = { state: S, fx: FX, place, tick, render, applyTheme };
  w.overlayBus.on('live', render);
  w.overlayBus.on('theme', applyTheme);
  w.overlayBus.on('graphics', (g) => { if (g && typeof g === 'object') S.g = g; renderBar(); });
  w.overlayBus.on('graphics', applyGraphics);
  w.setInterval(tick, 200);
})(typeof window !== 'undefined' ? window : this);
