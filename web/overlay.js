// The scoreboard overlay: the board of the match's sport in the look of
// that sport, the team bar, the football board with its goal, card and
// strip effects, the floating logo, the scrolling text and the timeout
// screen. It is on air for the whole match inside OBS, so a fault in one
// drawing never leaves the screen empty and nothing of an effect stays.
//
// This file holds the pure rules (texts, keys, placement, fits, defaults,
// timings): a module under node, and in the page the global Overlay, which
// the page's parts loaded after it in overlay.html fill in. Loaded after
// overlay-sync.js, common.js and teambar.js.
(function (root) {
  'use strict';

  const C = (typeof module === 'object' && module.exports) ? require('./common.js') : root.Common;
  const TB = (typeof module === 'object' && module.exports) ? require('./teambar.js') : root.TeamBar.rules;

  const EASE = 'cubic-bezier(.22,1,.36,1)';
  const OLD_MS = 2500;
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
  // reached the period's end. `info` is the sport's Info, here and below.
  function footballPeriod(st, now, info) {
    const base = TB.periodText(st, info);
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

  function sportTag(snap, info) {
    const sport = snap && snap.state && snap.state.config && snap.state.config.sport;
    return C.onAir((info && info.name) || (snap && snap.sportName) || sport);
  }

  // `sports`: every sport's Info.
  function formatWord(sports, f) { return C.formatWord(sports, f); }

  // A sport played in games (best of a number of them); the others, as
  // billiards, race to a number of frames in one match. A sport the page
  // has no Info of counts games, in the word "Game".
  function inGames(info) { return !info || (info.bestOfOptions || []).length > 0; }

  function gameWord(info) { return C.onAir((info && info.gameName) || 'Game'); }

  function stackedRule(st, info) {
    const c = (st && st.config) || {};
    if (!inGames(info)) return 'ĐUA TỚI ' + (Number(c.gameTo) || 0);
    if (!TB.isWon(st) && Number(c.decidingTo) > 0 && Number(st.gameNo) === Number(c.bestOf)) return 'CHẠM ' + c.decidingTo;
    return 'CHẠM ' + (Number(c.gameTo) || 0);
  }

  function stackedStatus(st, info) {
    if (TB.isWon(st)) return 'KẾT THÚC TRẬN';
    const c = (st && st.config) || {};
    if (!inGames(info)) return '';
    const bo = Number(c.bestOf) || 0;
    return gameWord(info) + ' ' + (Number(st.gameNo) || 1) + (bo > 1 ? ' / ' + bo : '');
  }

  function pickleTitle(look, st, info, sports) {
    const l = look || {};
    const name = C.onAir(info && info.name);
    const fmt = l.subtitle || formatWord(sports, st && st.config && st.config.format);
    if (l.title) return { title: l.title, sub: [name, fmt].filter(Boolean).join(' • ') };
    return { title: name, sub: fmt };
  }

  function pickleGameText(st, info) {
    const label = String((st && st.label) || '');
    if (TB.isWon(st)) return [label, 'KẾT THÚC'].filter(Boolean).join(' · ');
    const bo = Number(st && st.config && st.config.bestOf) || 0;
    const game = bo > 1 || !label ? gameWord(info) + ' ' + (Number(st && st.gameNo) || 1) : '';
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

  const skinOf = C.skinOf;

  // A sport played in periods sums each of them up on the graphics page;
  // the others only the decided match, the team bar standing in before.
  function ownSummary(info) { return C.hasFeature(info, 'periods'); }

  // Whether the team bar is wanted, given the memory of the summary panel
  // already seen with a decided match ({gen}); updates that memory.
  function barWanted(snap, look, g, mem, info) {
    if (!snap || !snap.state) return false;
    const st = snap.state;
    const summary = !!(g && g.visible && g.kind === 'summary');
    if (summary && TB.isWon(st)) mem.gen = g.generation;
    if (summary && mem.gen === g.generation) return false;
    if (look && look.teamBar) return true;
    return summary && !ownSummary(info);
  }

  // The graphics source lies above this one and its panels are translucent,
  // so what they cover must leave this page. Its panels' places are known
  // here by kind: the full-picture ones, and the areas of the ones along the
  // bottom in vw as [left, right, bottom, top], bottom and top measured up
  // from the page's lower edge.
  const FULL_PANELS = ['standby', 'summary', 'intro', 'lineup', 'stats', 'bracket', 'results', 'standings', 'schedule'];
  const PANEL_AREAS = { lowerthird: [4, 64, 5, 12.5], possession: [14, 86, 4, 13], var: [3, 34, 7, 13.5], matchup: [21, 79, 6, 22] };

  // What the panel on air covers: null, "full" or an area. A summary of a
  // sport not played in periods draws nothing before the match is decided
  // (the team bar stands in for it).
  function panelCover(g, st, info) {
    if (!g || !g.visible) return null;
    if (g.kind === 'summary' && st && !ownSummary(info) && !TB.isWon(st)) return null;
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
    footballPeriod, addedChip, logosTab, sportTag, formatWord, inGames, stackedRule, stackedStatus, pickleTitle, pickleGameText,
    calloutText, streakText, minuteLabel, goalSuffix, inkOn, hexRGB, shortSurname, labelSize, teamLabel, holdK, cardKind,
    cardHeadline, cardPlayer, goalFamily, takeoverStyle, lookTimes, stingTimes, startDecision, lastEvent, stripSpec,
    scorerDelay, watchStrips, goalStill, scorerTag, scorerPhoto, shootoutView, effectTiming, tickerCopies, tickerStep,
    tickerKey, tickerItems, skinOf, barWanted, panelCover, coverHits, PANEL_AREAS, previewGoal, previewCard, previewStrip, FRAME_FAMILY, NET_LOOKS, TB,
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = rules;
  } else {
    root.Overlay = { rules };
  }
})(typeof window !== 'undefined' ? window : this);
