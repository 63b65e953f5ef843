// The match tab: the scoreboard the operator drives during a match, with the
// match setup, team profile, match log and the football pickers as dialogs.
// It draws only from App.S.live; every change is one command.
(function (root) {
  'use strict';
  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  // The match tab's own parts of a sport, beside what its Info tells (the
  // formats, a serve, a turn, games, periods, a shot clock): the serve
  // button's word, the volleyball timeouts, the win-by field, the players'
  // names, the club profile (logo and colours) and the call above the board.
  const SPORT_UI = {
    pickleball: { winBy: true },
    badminton: { serve: 'Giao cầu' },
    volleyball: { timeouts: true },
    football: { club: true, players: false, callout: false },
  };

  // A sport this page does not know yet still gets a usable board and setup
  // from what its Info offers.
  function uiFor(sport, info) {
    const own = SPORT_UI[sport] || {};
    info = info || {};
    return {
      serve: C.hasFeature(info, 'serve') ? own.serve || 'Giao bóng' : null,
      turn: C.hasFeature(info, 'turn'),
      timeouts: !!own.timeouts,
      club: !!own.club,
      callout: own.callout !== false,
      formats: (info.formats || []).map(function (c) { return [c.id, c.name]; }),
      winBy: !!own.winBy,
      games: (info.bestOfOptions || []).length > 0,
      players: own.players !== false,
      periods: C.hasFeature(info, 'periods'),
      shot: C.hasFeature(info, 'shotclock'),
    };
  }

  const CLOCK_NAMES = { match: 'Đồng hồ trận', shot: 'Shot clock', timeout: 'Timeout' };
  const POSITIONS = { GK: 'Thủ môn', DF: 'Hậu vệ', MF: 'Tiền vệ', FW: 'Tiền đạo' };
  const SCORING_NAMES = { sideout: 'Side-out (truyền thống)', rally: 'Rally scoring' };
  const USUAL_PERIOD = { '11': 45, '7': 25, futsal: 20 };

  function clockName(id) {
    return CLOCK_NAMES[id] || id;
  }

  // The sport's words come with its Info (GET /api/sports); until the list
  // has arrived a period has no name and a game is a "Game".
  function periodName(p, info) {
    return ((info && info.periodNames) || [])[p - 1] || '';
  }

  function gameWord(info) {
    return (info && info.gameName) || 'Game';
  }

  function usualPeriodMin(format) {
    return USUAL_PERIOD[format] || 45;
  }

  function scoringName(mode) {
    return SCORING_NAMES[mode] || mode;
  }

  // The title of a sport that has its own; the others count games in the
  // sport's own word, as the boards on air say it.
  const TITLES = {
    football: function (st, info) {
      return st.period >= 1 ? (periodName(st.period, info) || 'Hiệp ' + st.period) : 'Chưa bắt đầu';
    },
    billiards: function (st) { return 'Đua tới ' + st.config.gameTo; },
  };

  function matchTitle(st, info) {
    const cfg = st.config || {};
    if (TITLES[cfg.sport]) return TITLES[cfg.sport](st, info);
    return cfg.bestOf > 1 ? gameWord(info) + ' ' + st.gameNo + '/' + cfg.bestOf : '';
  }

  // "mm:ss" of the match-clock field: one to three digits of minutes and
  // seconds 0-59 in one or two digits. Null when the text has another form.
  function parseClockField(text) {
    const m = /^(\d{1,3}):(\d{1,2})$/.exec(String(text || '').trim());
    if (!m) return null;
    const sec = Number(m[2]);
    if (sec > 59) return null;
    return (Number(m[1]) * 60 + sec) * 1000;
  }

  const slotsFor = C.pictureSlots;

  function splitPlayers(text) {
    return String(text || '').split('/').map(function (s) { return s.trim(); }).filter(function (s) { return s !== ''; });
  }

  function kickCount(so, side) {
    return ((so.kicks || [])[side] || []).length;
  }

  function kickGoals(so, side) {
    return ((so.kicks || [])[side] || []).filter(Boolean).length;
  }

  function nextKicker(so) {
    const f = so.first === 1 ? 1 : 0;
    return kickCount(so, f) <= kickCount(so, 1 - f) ? f : 1 - f;
  }

  function shotStep(cfg) {
    return cfg && cfg.shotSec > 0 ? cfg.shotSec : 30;
  }

  // The question asked before ending a football match and its OK text.
  function endQuestion(st) {
    const cfg = st.config || {};
    const s = st.score || [0, 0];
    if (s[0] === s[1] && !st.shootout) {
      return {
        text: 'Hai đội đang hoà ' + s[0] + ' - ' + s[1] + '. Kết thúc trận với tỷ số hoà? Trận loại trực tiếp cần đội thắng: ' +
          (st.period < cfg.periods ? 'sang hiệp phụ hoặc ' : '') + 'bấm "Đá luân lưu".',
        ok: 'Kết thúc, hoà',
      };
    }
    return { text: 'Kết thúc trận đấu?', ok: 'Kết thúc trận' };
  }

  function teamName(teams, side) {
    const t = (teams || [])[side];
    return side === 0 || side === 1 ? (t && t.name) || '' : '';
  }

  function eventText(ev, teams, info) {
    const who = teamName(teams, ev.team);
    const min = ev.minute ? ev.minute + (ev.extra ? '+' + ev.extra : '') + "' " : '';
    const num = function (n) { return n ? '#' + n + ' ' : ''; };
    const playerPart = ev.player ? ' — ' + num(ev.number) + ev.player : '';
    switch (ev.type) {
      case 'goal':
        return '⚽ ' + min + who + playerPart + (ev.kind === 'penalty' ? ' (phạt đền)' : ev.kind === 'own' ? ' (phản lưới)' : '');
      case 'card':
        return (ev.kind === 'red' ? '🟥 ' : '🟨 ') + min + who + playerPart + (ev.reason === 'second_yellow' ? ' (thẻ vàng thứ hai)' : '');
      case 'sub':
        return '⇅ ' + min + who + ' — vào ' + num(ev.number) + (ev.player || '') + ', ra ' + num(ev.outNumber) + (ev.out || '');
      case 'shootout':
        return '🥅 Bắt đầu đá luân lưu — ' + who + ' đá trước';
      case 'kick':
        return (ev.kind === 'goal' ? '● ' : '○ ') + 'Luân lưu — ' + who + (ev.kind === 'goal' ? ' vào' : ' trượt');
      case 'period':
        return '⏱ ' + periodName(ev.period, info);
      case 'timeout':
        return '⏸ Timeout — ' + who;
      case 'frame':
        return '🎱 ' + gameWord(info) + ' ' + ev.period + ' — ' + who;
      default:
        return String(ev.type);
    }
  }

  // Whether a squad member has a card of that colour in the match log.
  function carded(events, side, number, kind) {
    return (events || []).some(function (e) {
      return e.type === 'card' && e.team === side && e.kind === kind && number && e.number === number;
    });
  }

  function subsOf(events, side) {
    return (events || []).filter(function (e) { return e.type === 'sub' && e.team === side; }).length;
  }

  // The configuration "Áp dụng & bắt đầu trận mới" sends, from the form's
  // raw values. Rows that are hidden are sent too; `timeouts` never is.
  function buildConfig(form, live, info) {
    const num = function (v) { const n = parseInt(v, 10); return isFinite(n) ? n : 0; };
    const defaults = (info && info.defaults) || {};
    const cfg = { sport: form.sport };
    if (form.format) cfg.format = form.format;
    if (form.scoring) cfg.scoring = form.scoring;
    cfg.gameTo = num(form.gameTo);
    cfg.winBy = num(form.winBy);
    cfg.bestOf = num(form.bestOf);
    cfg.periodMin = num(form.periodMin);
    cfg.periods = num(form.periods);
    cfg.extraMin = num(form.extraMin);
    cfg.shotSec = num(form.shotSec);
    cfg.cap = live && live.sport === form.sport ? (live.cap || 0) : (defaults.cap || 0);
    cfg.decidingTo = defaults.decidingTo || 0;
    return cfg;
  }

  // The values fillConfig puts in the setup's fields for a configuration.
  function formValues(cfg) {
    cfg = cfg || {};
    return {
      sport: cfg.sport || '',
      format: cfg.format || '',
      scoring: cfg.scoring || '',
      gameTo: cfg.gameTo || 0,
      winBy: cfg.winBy || 2,
      bestOf: cfg.bestOf || 1,
      periodMin: cfg.periodMin || 45,
      periods: cfg.periods || 2,
      extraMin: cfg.extraMin || 15,
      shotSec: cfg.shotSec ? cfg.shotSec : 30,
    };
  }

  const logic = {
    SPORT_UI: SPORT_UI, uiFor: uiFor, clockName: clockName, periodName: periodName, usualPeriodMin: usualPeriodMin,
    scoringName: scoringName, matchTitle: matchTitle, parseClockField: parseClockField, slotsFor: slotsFor,
    splitPlayers: splitPlayers, nextKicker: nextKicker, kickGoals: kickGoals, shotStep: shotStep, endQuestion: endQuestion,
    eventText: eventText, carded: carded, subsOf: subsOf, buildConfig: buildConfig, formValues: formValues,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const doc = root.document;
  const tab = App.register('live', 'Trận đấu', { render: render });
  const el = tab.el;

  // Per side: the scorer typed so far and the goal kind chosen (football
  // without a squad). They outlive redraws.
  const typed = [{ name: '', kind: '' }, { name: '', kind: '' }];

  let pointerDown = false;
  let pending = false;

  // A redraw between press and release would replace the button under the
  // pointer and swallow the click; it waits for the release instead.
  doc.addEventListener('pointerdown', function () { pointerDown = true; }, true);
  doc.addEventListener('pointerup', function () {
    pointerDown = false;
    if (pending) root.setTimeout(catchUp, 0);
  }, true);
  doc.addEventListener('pointercancel', function () { pointerDown = false; }, true);
  // A release that the page never sees (the window lost the focus) must not
  // hold the screen back.
  root.addEventListener('blur', function () {
    pointerDown = false;
    if (pending) root.setTimeout(catchUp, 0);
  });
  el.addEventListener('focusout', function () {
    pending = true;
    if (!pointerDown) root.setTimeout(catchUp, 0);
  });

  function catchUp() {
    if (!pending || pointerDown) return;
    if (App.current !== 'live') {
      pending = false;
      return;
    }
    render();
    App.fitSoon();
  }

  function send(body) {
    return App.cmd(body);
  }

  function hasSquad(team) {
    return !!(team && team.squad && team.squad.length > 0);
  }

  function cardIcon(kind, title) {
    return h('span', { class: kind === 'red' ? 'card-r' : 'card-y', title: title || null });
  }

  function render() {
    if (pointerDown || App.editing(el)) {
      pending = true;
      return;
    }
    pending = false;
    const snap = App.S.live;
    if (!snap || !snap.state) {
      App.fill(el, h('div', { class: 'fitbox live' }, h('div', { class: 'loading' }, 'Đang tải…')));
      return;
    }
    const st = snap.state;
    const cfg = st.config || {};
    const info = App.sportInfo(cfg.sport);
    const ui = uiFor(cfg.sport, info);
    const over = C.isDecided(st);
    // During a shoot-out a kick is no match goal: the goal buttons are off
    // and the kick buttons stand in their place.
    const shootout = !!st.shootout && !over;
    const ctx = { snap: snap, st: st, cfg: cfg, info: info, ui: ui, over: over, shootout: shootout };
    place([
      head(ctx),
      snap.syncError ? h('div', { class: 'banner' }, '⚠ ' + snap.syncError + ' — kiểm tra lại ở mục Giải đấu.') : null,
      h('div', { class: 'teams' }, teamCard(ctx, 0), teamCard(ctx, 1)),
      strip(ctx),
    ]);
  }

  // What a region shows, fields' values included (they are properties, not
  // markup).
  function signature(node) {
    let s = node.outerHTML;
    for (const f of node.querySelectorAll('input, select')) s += '|' + f.value;
    return s;
  }

  // A point changes the score and the callout, rarely the clock strip: only
  // the regions that show something new are swapped in, so the browser
  // lays out and paints less of the screen per update. Handlers never keep
  // state that their region does not show, so a kept region stays right.
  function place(regions) {
    const box = el.firstElementChild;
    const kids = regions.filter(Boolean);
    if (!box || !box.classList.contains('live') || box.querySelector('.loading') || box.children.length !== kids.length) {
      App.fill(el, h('div', { class: 'fitbox live' }, kids));
      return;
    }
    kids.forEach(function (node, i) {
      const old = box.children[i];
      if (old.className !== node.className || signature(old) !== signature(node)) box.replaceChild(node, old);
    });
  }

  function head(ctx) {
    const st = ctx.st;
    const title = matchTitle(st, ctx.info);
    let callout = null;
    if (ctx.over) callout = 'KẾT THÚC';
    else if (ctx.ui.callout && st.callout) callout = st.callout;
    let notice = null;
    if (ctx.over) notice = st.winner === 2 ? 'Hòa' : teamName(st.teams, st.winner) + ' thắng';
    else if (st.notice) notice = st.notice;
    return h('div', { class: 'tabhead' },
      h('div', { class: 'badges' },
        h('span', { class: 'badge blue' }, ctx.snap.sportName || ctx.cfg.sport || ''),
        title ? h('span', { class: 'badge' }, title) : null,
        st.link ? h('span', { class: 'badge gold', title: 'Trận trong giải đấu' }, '🏆 Trận của giải') : null,
        callout ? h('span', { class: 'callout' }, callout) : null,
        notice ? h('span', { class: 'noticebox' }, notice) : null),
      h('div', { class: 'headbtns' },
        h('button', {
          class: 'labelbtn', 'data-local': true, title: 'Tên trận hiện ở góc dưới trái bảng điểm (ví dụ: TRẬN 5, BÁN KẾT)', onclick: editLabel,
        }, '✎ ' + (st.label || 'Tên trận')),
        h('button', { disabled: !ctx.snap.canUndo, onclick: function () { send({ type: 'undo' }); } }, '↶ Hoàn tác'),
        h('button', { 'data-local': true, onclick: showLog }, 'Diễn biến'),
        h('button', { 'data-local': true, onclick: openSetup }, '⚙ Thiết lập')));
  }

  async function editLabel() {
    const st = App.S.live && App.S.live.state;
    const label = await App.prompt('Tên trận (hiện trên bảng điểm)', st ? st.label : '');
    if (label == null) return;
    try {
      await App.api('POST', '/api/match/label', { label: label });
    } catch (e) {
      // A build without the dock's label route still names the match
      // through the command path.
      if (e.status === 404) send({ type: 'set_label', label: label });
      else App.toast(e.message, 'err');
    }
  }

  function teamCard(ctx, t) {
    const st = ctx.st;
    const cfg = ctx.cfg;
    const team = (st.teams || [])[t] || {};
    const serving = !ctx.over && st.server && st.server.team === t && (!!ctx.ui.serve || ctx.ui.turn);
    const won = ctx.over && st.winner === t;
    const flags = [];
    if (serving) {
      flags.push(h('span', { class: 'badge gold' },
        (ctx.ui.turn ? '● ĐANG CHƠI' : '● GIAO') + (st.serverNumbers ? ' #' + st.server.number : '')));
    }
    if (won) flags.push(h('span', { class: 'badge green' }, '★ THẮNG TRẬN'));
    if (ctx.over && st.winner === 2) flags.push(h('span', { class: 'badge' }, 'HÒA'));
    if (ctx.ui.games && cfg.bestOf > 1) {
      const need = Math.floor(cfg.bestOf / 2) + 1;
      const wins = (st.wins || [])[t] || 0;
      const pips = [];
      for (let i = 0; i < need; i++) pips.push(h('span', { class: ['pip', i < wins && 'on'] }));
      flags.push(h('span', { class: 'pips', title: 'Số game thắng' }, pips));
    }
    if (C.hasFeature(ctx.info, 'cards')) {
      const c = (st.cards || [])[t] || {};
      if (c.yellow) flags.push(h('span', { class: 'badge' }, cardIcon('yellow'), String(c.yellow)));
      if (c.red) flags.push(h('span', { class: 'badge' }, cardIcon('red'), String(c.red)));
    }
    if (ctx.ui.timeouts) {
      const used = (st.timeouts || [])[t] || 0;
      flags.push(h('span', { class: 'badge' }, 'Timeout: ' + ((cfg.timeouts || 0) - used) + '/' + (cfg.timeouts || 0)));
    }
    return h('div', { class: ['team', serving && 'serving', won && 'won'], 'data-side': t },
      h('div', { class: 'tname' }, team.name || ''),
      h('div', { class: 'tplayers' }, (team.players || []).join(' / ')),
      h('div', { class: 'tscore' }, String((st.score || [])[t] || 0)),
      h('div', { class: 'flags' }, flags),
      h('div', { class: 'tactions' }, teamActions(ctx, t, team)));
  }

  function teamActions(ctx, t, team) {
    const st = ctx.st;
    const cfg = ctx.cfg;
    const out = [];
    const pointBtn = h('button', {
      class: 'primary big pointbtn', disabled: ctx.over || ctx.shootout, onclick: function () { point(t); },
    }, '+ ' + (ctx.info.pointLabel || 'ghi điểm'));
    if (ctx.shootout) {
      // The kick buttons follow the turn: they stand on the card of the
      // side that kicks next, so a kick is never entered for the wrong side.
      return nextKicker(st.shootout) === t ? [kickButtons(ctx, 'big kickbtn')] : [pointBtn];
    }
    if (C.hasFeature(ctx.info, 'scorers')) {
      if (!hasSquad(team)) {
        out.push(h('div', { class: 'row' },
          h('input', {
            type: 'text', placeholder: 'Người ghi bàn (tuỳ chọn)', 'aria-label': 'Cầu thủ ' + (team.name || ''), 'data-local': true,
            value: typed[t].name, oninput: function (e) { typed[t].name = e.target.value; },
            onkeydown: function (e) { if (e.key === 'Enter' && !ctx.over) point(t); },
          }),
          h('select', {
            'aria-label': 'Kiểu bàn thắng', 'data-local': true, onchange: function (e) { typed[t].kind = e.target.value; },
          }, [['', 'Bàn thường'], ['penalty', 'Phạt đền'], ['own', 'Phản lưới']].map(function (o) {
            return h('option', { value: o[0], selected: typed[t].kind === o[0] }, o[1]);
          }))));
      }
      out.push(pointBtn);
      return out;
    }
    out.push(pointBtn);
    const row = [];
    if (ctx.ui.serve) {
      const serves = st.server && st.server.team === t;
      row.push(h('button', {
        disabled: ctx.over || serves,
        onclick: function () {
          const now = App.S.live.state;
          send({ type: 'set_server', team: t, number: now.serverNumbers ? 2 : 1 });
        },
      }, ctx.ui.serve));
    }
    if (ctx.ui.timeouts) {
      const used = (st.timeouts || [])[t] || 0;
      row.push(h('button', {
        disabled: ctx.over || used >= (cfg.timeouts || 0), onclick: function () { send({ type: 'timeout', team: t }); },
      }, 'Timeout'));
    }
    if (ctx.ui.turn) {
      row.push(h('button', { disabled: ctx.over, onclick: function () { send({ type: 'turn', team: t }); } }, 'Lượt cơ'));
    }
    if (row.length) out.push(h('div', { class: 'row' }, row));
    return out;
  }

  function kickButtons(ctx, cls) {
    return h('div', { class: 'row' },
      h('button', { class: 'go ' + cls, disabled: ctx.over, onclick: function () { send({ type: 'so_kick', kind: 'goal' }); } }, '● Vào'),
      h('button', { class: cls, disabled: ctx.over, onclick: function () { send({ type: 'so_kick', kind: 'miss' }); } }, '○ Trượt'));
  }

  async function point(t) {
    const snap = App.S.live;
    if (!snap) return;
    const st = snap.state;
    const info = App.sportInfo(st.config.sport);
    const team = st.teams[t] || {};
    const body = { type: info.pointCommand || 'rally', team: t };
    const football = C.hasFeature(info, 'scorers');
    const squad = hasSquad(team);
    if (football && !squad) {
      const name = typed[t].name.trim();
      if (name) body.player = name;
      if (typed[t].kind) body.kind = typed[t].kind;
    }
    const r = await send(body);
    if (!r || !football) return;
    if (!squad) {
      typed[t].name = '';
      const f = App.$('.team[data-side="' + t + '"] input', el);
      if (f) f.value = '';
      return;
    }
    pickPlayer(t, (App.S.live && App.S.live.state) || st);
  }

  function strip(ctx) {
    const st = ctx.st;
    // Column weights: the football cards hold more than a clock does.
    const cards = (st.clocks || []).map(function (c) { return [clockCard(ctx, c), 1]; });
    if (ctx.ui.periods) cards.push([periodCard(ctx), 1]);
    if (C.hasFeature(ctx.info, 'cards')) cards.push([cardsCard(ctx), 1.5]);
    if (st.stats && (ctx.info.stats || []).length) cards.push([statsCard(ctx), 1.4]);
    if (!cards.length) return null;
    const cols = cards.map(function (c) { return 'minmax(0, ' + c[1] + 'fr)'; }).join(' ');
    return h('div', { class: 'strip', style: 'grid-template-columns: ' + cols }, cards.map(function (c) { return c[0]; }));
  }

  function clockCard(ctx, c) {
    const btns = [
      c.running
        ? h('button', { onclick: function () { send({ type: 'clock_pause', clock: c.id }); } }, '⏸ Dừng')
        : h('button', { class: 'go', onclick: function () { send({ type: 'clock_start', clock: c.id }); } }, '▶ Chạy'),
      h('button', { title: 'Đặt lại', 'aria-label': 'Đặt lại ' + clockName(c.id), onclick: function () { send({ type: 'clock_reset', clock: c.id }); } }, '↺'),
    ];
    if (c.id === 'shot') {
      const n = shotStep(ctx.cfg);
      btns.push(h('button', { onclick: function () { send({ type: 'clock_add', clock: 'shot', value: n * 1000 }); } }, '+' + n + 's'));
    }
    if (c.id === 'match') {
      const field = h('input', {
        type: 'text', class: 'mmss', placeholder: 'mm:ss', 'aria-label': 'Đặt giờ trận',
        onkeydown: function (e) { if (e.key === 'Enter') setMatchClock(); },
      });
      const setMatchClock = function () {
        const v = parseClockField(field.value);
        if (v == null) {
          App.toast('Nhập giờ dạng mm:ss, ví dụ 45:00', 'err');
          return;
        }
        send({ type: 'clock_set', clock: c.id, value: v }).then(function (r) { if (r) field.value = ''; });
      };
      btns.push(field, h('button', { onclick: setMatchClock }, 'Đặt'));
    }
    const time = h('div', { class: ['ctime', c.running && 'run'], 'data-clock': c.id }, App.clockText(c));
    if (c.mode === 'down' && App.clockValue(c) === 0) time.classList.add('zero');
    return h('div', { class: 'scard' }, h('h4', null, clockName(c.id)), time, h('div', { class: 'row' }, btns));
  }

  function periodCard(ctx) {
    const st = ctx.st;
    const cfg = ctx.cfg;
    const more = st.period < cfg.periods;
    return h('div', { class: 'scard' },
      h('h4', null, 'Hiệp đấu'),
      h('div', { class: 'ptitle' }, matchTitle(st, ctx.info)),
      h('div', { class: 'row' },
        h('span', null, 'Bù giờ'),
        h('input', {
          type: 'number', class: 'added', min: '0', max: '30', disabled: ctx.over, value: String(st.added || 0),
          'aria-label': 'Số phút bù giờ',
          onchange: function (e) { send({ type: 'added', text: e.target.value === '' ? '0' : String(e.target.value) }); },
        }),
        h('span', { class: 'muted' }, 'phút (gõ số rồi Enter)')),
      h('div', { class: 'row' },
        h('button', {
          disabled: ctx.over || !more, onclick: function () { send({ type: 'period' }); },
        }, more ? 'Sang ' + periodName(st.period + 1, ctx.info) + ' →' : 'Hết hiệp'),
        h('button', { class: 'danger', disabled: ctx.over, onclick: endMatch }, 'Kết thúc trận')));
  }

  async function endMatch() {
    const st = App.S.live.state;
    const q = endQuestion(st);
    if (await App.confirm(q.text, { ok: q.ok, danger: true })) send({ type: 'end_match' });
  }

  function cardsCard(ctx) {
    const st = ctx.st;
    const teams = st.teams || [];
    const anySquad = hasSquad(teams[0]) || hasSquad(teams[1]);
    const eleven = ctx.cfg.format === '11';
    const subsLine = 'Đã thay: ' + teamName(teams, 0) + ' ' + subsOf(st.events, 0) + (eleven ? '/5' : '') +
      ' · ' + teamName(teams, 1) + ' ' + subsOf(st.events, 1) + (eleven ? '/5' : '');
    const kids = [
      h('h4', null, 'Thẻ phạt · thay người'),
      h('div', { class: 'row' },
        h('button', { disabled: ctx.over, onclick: function () { giveCard('yellow'); } }, cardIcon('yellow'), ' Thẻ vàng'),
        h('button', { disabled: ctx.over, onclick: function () { giveCard('red'); } }, cardIcon('red'), ' Thẻ đỏ'),
        h('button', { disabled: ctx.over || !anySquad, onclick: substitute }, '⇅ Thay người')),
      h('div', { class: 'line muted' }, subsLine),
    ];
    const so = st.shootout;
    if (!so) {
      kids.push(h('div', { class: 'row' }, h('button', {
        disabled: ctx.over || st.score[0] !== st.score[1], title: 'Dùng khi hai đội hoà nhau', onclick: startShootout,
      }, 'Đá luân lưu')));
    } else {
      const marks = function (side) {
        return ((so.kicks || [])[side] || []).map(function (k) { return k ? '●' : '○'; }).join('');
      };
      const shown = !(App.S.theme && App.S.theme.hideShootout);
      kids.push(
        h('div', { class: 'line' }, 'Luân lưu ' + kickGoals(so, 0) + ' - ' + kickGoals(so, 1) +
          (ctx.over ? '' : ' · lượt ' + teamName(teams, nextKicker(so)))),
        h('div', { class: 'line' }, teamName(teams, 0) + ' ' + marks(0) + '   ' + teamName(teams, 1) + ' ' + marks(1)),
        h('div', { class: 'row' },
          h('button', { class: 'small', onclick: function () { toggleShootout(shown); } }, 'Bảng luân lưu trên màn hình: ' + (shown ? 'BẬT' : 'TẮT'))),
        // While it runs the kick buttons sit on the kicker's team card; once
        // the match is decided they stay here, off.
        ctx.shootout ? null : kickButtons(ctx, ''));
    }
    return h('div', { class: 'scard' }, kids);
  }

  async function toggleShootout(shown) {
    const r = await App.act('POST', '/api/theme/flags', { shootout: !shown });
    if (!r) return;
    App.apply('theme', r);
    if (App.current === 'live') render();
  }

  function statsCard(ctx) {
    const st = ctx.st;
    const stats = st.stats || [];
    const rows = (ctx.info.stats || []).map(function (k) {
      const cell = function (t) {
        const v = (stats[t] || {})[k.field] || 0;
        return [
          h('button', { class: 'small', 'aria-label': k.label + ' − ' + teamName(st.teams, t), onclick: function () { send({ type: 'stat', team: t, kind: k.id, value: -1 }); } }, '−'),
          h('span', { class: 'n' }, String(v)),
          h('button', { class: 'small', 'aria-label': k.label + ' + ' + teamName(st.teams, t), onclick: function () { send({ type: 'stat', team: t, kind: k.id, value: 1 }); } }, '+'),
        ];
      };
      return h('div', { class: 'statrow' }, cell(0), h('span', { class: 'lbl' }, k.label), cell(1));
    });
    return h('div', { class: 'scard' }, h('h4', null, 'Thống kê'), rows);
  }

  // ---- Football pickers ----

  function teamGroup(st) {
    return { title: 'Đội', value: 0, items: [0, 1].map(function (t) { return { label: teamName(st.teams, t), value: t, off: false }; }) };
  }

  function itemsOf(st, side, test) {
    const team = (st.teams || [])[side] || {};
    return (team.squad || []).filter(test).map(function (p) {
      const yellow = carded(st.events, side, p.number, 'yellow');
      return {
        label: p.number + '  ' + p.name + (yellow ? '  (vàng)' : ''),
        value: p.number,
        off: carded(st.events, side, p.number, 'red'),
      };
    });
  }

  function sideGroups(st, test) {
    return [0, 1].map(function (t) { return { title: teamName(st.teams, t), value: t, items: itemsOf(st, t, test) }; });
  }

  async function giveCard(kind) {
    const st = App.S.live.state;
    const anySquad = hasSquad(st.teams[0]) || hasSquad(st.teams[1]);
    const title = kind === 'red' ? 'Thẻ đỏ' : 'Thẻ vàng';
    const steps = anySquad
      ? [{ title: 'Cầu thủ', field: 'number', groupField: 'team', groups: sideGroups(st, function () { return true; }) }]
      : [{ title: 'Đội', field: 'team', groups: [teamGroup(st)] }];
    const r = await wizard(title, steps);
    if (!r) return;
    const body = { type: 'card', kind: kind, team: r.team };
    if (anySquad) body.number = r.number;
    send(body);
  }

  async function substitute() {
    const st = App.S.live.state;
    const r = await wizard('Thay người', [
      { title: 'Đội', field: 'team', groups: [teamGroup(st)] },
      { title: 'Cầu thủ ra sân', field: 'number', from: 'team', groups: sideGroups(st, function (p) { return p.starter; }) },
      { title: 'Cầu thủ vào sân', field: 'value', from: 'team', groups: sideGroups(st, function (p) { return !p.starter; }) },
    ]);
    if (r) send({ type: 'sub', team: r.team, number: r.number, value: r.value });
  }

  async function startShootout() {
    const st = App.S.live.state;
    const r = await wizard('Đá luân lưu', [{ title: 'Đội đá trước', field: 'team', groups: [teamGroup(st)] }]);
    if (r) send({ type: 'so_start', team: r.team });
  }

  // A card or substitution chosen step by step, then confirmed. Resolves to
  // the filled result, or null when cancelled.
  function wizard(title, steps) {
    return new Promise(function (resolve) {
      const result = {};
      const lines = [];
      let i = 0;
      let sel = 0;
      let settled = false;
      const body = h('div', { class: 'col wiz' });
      const m = App.modal(title, body, { wide: true, onClose: function () { finish(null); } });
      const actions = h('div', { class: 'actions' });
      m.el.appendChild(actions);

      function finish(v) {
        if (settled) return;
        settled = true;
        resolve(v);
        m.close();
      }

      function groupsOf(step) {
        return step.groups.filter(function (g) { return !step.from || (g.value || 0) === result[step.from]; });
      }

      function draw() {
        if (i >= steps.length) {
          App.fill(body, lines.map(function (l) { return h('div', { class: 'wizline' }, l); }));
          App.fill(actions,
            h('button', { 'data-local': true, onclick: function () { i = steps.length - 1; sel = 0; draw(); } }, 'Quay lại'),
            h('span', { class: 'grow' }),
            h('button', { 'data-local': true, onclick: function () { finish(null); } }, 'Huỷ'),
            h('button', { class: 'primary', onclick: function () { finish(Object.assign({}, result)); } }, 'Xác nhận'));
          return;
        }
        const step = steps[i];
        const groups = groupsOf(step);
        if (sel >= groups.length) sel = 0;
        const g = groups[sel];
        const items = g ? g.items : [];
        App.fill(body,
          h('div', { class: 'muted' }, 'Bước ' + (i + 1) + '/' + steps.length + ' · Chọn ' + step.title.toLowerCase()),
          groups.length > 1 ? h('div', { class: 'switch', 'data-local': true }, groups.map(function (gr, gi) {
            return h('button', { class: gi === sel ? 'sel' : null, onclick: function () { sel = gi; draw(); } }, gr.title);
          })) : null,
          items.length
            ? h('div', { class: 'grid3', 'data-local': true }, items.map(function (it) {
              return h('button', {
                disabled: !!it.off,
                onclick: function () {
                  result[step.field] = it.value;
                  if (step.groupField) result[step.groupField] = g.value || 0;
                  lines.length = i;
                  lines.push(step.title + ': ' + (groups.length > 1 ? g.title + ' · ' : '') + String(it.label).replace(/\s+/g, ' '));
                  i++;
                  sel = 0;
                  draw();
                },
              }, it.label);
            }))
            : h('div', { class: 'muted' }, 'Không có cầu thủ phù hợp (nhập ở tab Đội thi đấu).'));
        App.fill(actions,
          h('button', { 'data-local': true, disabled: i === 0, onclick: function () { i--; sel = 0; draw(); } }, 'Quay lại'),
          h('span', { class: 'grow' }),
          h('button', { 'data-local': true, onclick: function () { finish(null); } }, 'Đóng'));
      }
      draw();
    });
  }

  // Who scored, picked from the squads right after a goal went on air.
  function pickPlayer(t, st) {
    const teams = st.teams || [];
    let own = false;
    let penalty = false;
    const body = h('div', { class: 'col' });
    const m = App.modal('Ai ghi bàn? ' + teamName(teams, t), body, { wide: true });

    function pick(p) {
      m.close();
      send({ type: 'goal_info', team: t, number: p.number, kind: own ? 'own' : penalty ? 'penalty' : '' });
    }

    function draw() {
      const side = own ? 1 - t : t;
      const squad = (teams[side] && teams[side].squad) || [];
      const ordered = squad.filter(function (p) { return p.starter; }).concat(squad.filter(function (p) { return !p.starter; }));
      const grid = ordered.length
        ? h('div', { class: 'grid3' }, ordered.map(function (p) {
          const red = carded(st.events, side, p.number, 'red');
          const yellow = carded(st.events, side, p.number, 'yellow');
          return h('button', {
            class: ['pbtn', !p.starter && 'bench'], disabled: red, title: red ? 'Đã bị đuổi khỏi sân' : null,
            onclick: function () { pick(p); },
          },
          h('span', { class: 'num' }, String(p.number)),
          h('span', null, p.name + (p.captain ? ' (C)' : '')),
          yellow ? [' ', cardIcon('yellow', 'Đã nhận thẻ vàng')] : null,
          red ? [' ', cardIcon('red', 'Đã bị đuổi')] : null,
          h('span', { class: 'pos' }, POSITIONS[p.pos] || p.pos || ''));
        }))
        : h('div', { class: 'muted' }, 'Chưa nhập đội hình: vào tab "Đội thi đấu" để nhập danh sách cầu thủ.');
      App.fill(body,
        h('div', { class: 'switch', 'data-local': true },
          h('button', { class: own ? null : 'sel', onclick: function () { own = false; draw(); } }, teamName(teams, t)),
          h('button', { class: own ? 'sel' : null, onclick: function () { own = true; penalty = false; draw(); } },
            'Phản lưới (cầu thủ ' + teamName(teams, 1 - t) + ')')),
        grid,
        own ? null : h('label', { class: 'row' },
          h('input', { type: 'checkbox', 'data-local': true, checked: penalty, onchange: function (e) { penalty = e.target.checked; } }),
          'Bàn thắng từ chấm phạt đền'));
    }
    draw();
    m.el.appendChild(h('div', { class: 'actions end' },
      h('button', { 'data-local': true, onclick: function () { m.close(); } }, 'Không rõ cầu thủ'),
      h('button', { 'data-local': true, onclick: function () { m.close(); } }, 'Đóng')));
  }

  // ---- Match log ----

  function showLog() {
    const st = App.S.live && App.S.live.state;
    if (!st) return;
    const over = C.isDecided(st);
    const info = App.sportInfo(st.config && st.config.sport);
    const events = (st.events || []).map(function (ev, idx) { return { ev: ev, idx: idx }; }).reverse();
    const box = h('div', { class: 'loglist' });
    const m = App.modal('Diễn biến trận', box, { wide: true });
    m.el.appendChild(h('div', { class: 'actions end' }, h('button', { 'data-local': true, onclick: function () { m.close(); } }, 'Đóng')));
    const pager = App.pager(box, {
      rowH: 30,
      empty: 'Chưa có diễn biến nào.',
      render: function (row) {
        const line = eventText(row.ev, st.teams, info);
        const deletable = !over && (row.ev.type === 'goal' || row.ev.type === 'card' || row.ev.type === 'sub');
        return h('div', { class: 'logrow' },
          h('span', { class: 'txt' }, line),
          deletable ? h('button', {
            class: 'small danger', title: 'Xoá sự kiện này (nhập nhầm)',
            onclick: async function () {
              if (!await App.confirm('Xoá: ' + line + '?', { ok: 'Xoá', danger: true })) return;
              if (await send({ type: 'delete_event', number: row.idx })) m.close();
            },
          }, '✕') : null);
      },
    });
    pager.update(events);
  }

  // ---- Match setup ----

  let setup = null;

  function field(label, control, extra) {
    return h('label', Object.assign({ class: 'fld' }, extra || {}), h('span', { class: 'flabel' }, label), control);
  }

  function options(sel, list, value) {
    const want = value == null ? '' : String(value);
    const opts = list.map(function (o) { return [String(o[0]), o[1]]; });
    if (want !== '' && !opts.some(function (o) { return o[0] === want; })) opts.push([want, want]);
    App.fill(sel, opts.map(function (o) { return h('option', { value: o[0] }, o[1]); }));
    sel.value = opts.some(function (o) { return o[0] === want; }) ? want : (opts[0] ? opts[0][0] : '');
  }

  function buildSetup() {
    const f = {
      label: h('input', { type: 'text', maxlength: '40', placeholder: 'Ví dụ: TRẬN 1, BÁN KẾT, CHUNG KẾT', 'data-local': true }),
      nameA: h('input', { type: 'text', 'data-local': true }),
      playersA: h('input', { type: 'text', placeholder: 'VĐV 1 / VĐV 2', 'data-local': true }),
      nameB: h('input', { type: 'text', 'data-local': true }),
      playersB: h('input', { type: 'text', placeholder: 'VĐV 1 / VĐV 2', 'data-local': true }),
      sport: h('select', { 'data-local': true }),
      format: h('select', { 'data-local': true }),
      scoring: h('select', { 'data-local': true }),
      gameTo: h('select', { 'data-local': true }),
      winBy: h('select', { 'data-local': true }),
      bestOf: h('select', { 'data-local': true }),
      periodMin: h('input', { type: 'number', min: '1', max: '60', 'data-local': true }),
      periods: h('select', { 'data-local': true }),
      extraMin: h('input', { type: 'number', min: '5', max: '30', 'data-local': true }),
      shotSec: h('input', { type: 'number', min: '-1', max: '300', 'data-local': true }),
    };
    const rows = {
      playersA: field('VĐV đội A (cách nhau dấu /)', f.playersA),
      playersB: field('VĐV đội B (cách nhau dấu /)', f.playersB),
      format: field('Nội dung', f.format),
      scoring: field('Cách tính điểm', f.scoring),
      gameTo: field('Chạm điểm', f.gameTo),
      winBy: field('Cách biệt tối thiểu', f.winBy),
      bestOf: field('Số game', f.bestOf),
      periodMin: field('Phút mỗi hiệp', f.periodMin),
      periods: field('Số hiệp', f.periods),
      extraMin: field('Phút mỗi hiệp phụ', f.extraMin),
      shotSec: field('Shot clock (giây; -1 = tắt)', f.shotSec),
    };
    f.sport.addEventListener('change', function () {
      const info = App.sportInfo(f.sport.value);
      fillConfig(Object.assign({}, info.defaults || {}, { sport: f.sport.value }));
    });
    f.format.addEventListener('change', function () {
      if (uiFor(f.sport.value, App.sportInfo(f.sport.value)).periods) f.periodMin.value = String(usualPeriodMin(f.format.value));
    });
    // Names typed and not saved still reach the board when a new match starts.
    [f.label, f.nameA, f.playersA, f.nameB, f.playersB].forEach(function (el) {
      el.addEventListener('input', function () { setup.namesEdited = true; });
    });
    const resetGame = h('button', { class: 'danger', onclick: resetGameNow }, 'Reset game');
    const body = h('div', { class: 'setup' },
      h('div', { class: 'col' },
        h('h4', null, 'ĐỘI & VẬN ĐỘNG VIÊN'),
        field('Tên trận (hiện ở góc dưới trái bảng điểm)', f.label),
        field('Tên đội A', f.nameA), rows.playersA,
        field('Tên đội B', f.nameB), rows.playersB,
        h('div', { class: 'row wrap' },
          h('button', { class: 'primary', onclick: saveNames }, 'Lưu tên'),
          h('button', { 'data-local': true, onclick: function () { openProfile(); } }, 'Ảnh, màu áo và hồ sơ…'))),
      h('div', { class: 'col' },
        h('h4', null, 'THỂ THỨC'),
        field('Môn thi đấu', f.sport), rows.format, rows.scoring, rows.gameTo, rows.winBy, rows.bestOf,
        rows.periodMin, rows.periods, rows.extraMin, rows.shotSec,
        h('div', { class: 'row' }, h('button', { class: 'danger solid', onclick: startNew }, 'Áp dụng & bắt đầu trận mới'))));
    const actions = h('div', { class: 'actions' },
      resetGame,
      h('button', { class: 'danger', onclick: resetMatchNow }, 'Reset toàn trận'),
      h('span', { class: 'grow' }),
      h('button', { 'data-local': true, onclick: function () { if (setup.modal) setup.modal.close(); } }, 'Đóng'));
    return { f: f, rows: rows, body: body, actions: actions, resetGame: resetGame, modal: null, namesEdited: false };
  }

  function fillConfig(cfg) {
    const f = setup.f;
    const sports = (App.S.sports || []).map(function (s) { return [s.id, s.name]; });
    options(f.sport, sports, cfg.sport);
    const info = App.sportInfo(f.sport.value);
    const ui = uiFor(f.sport.value, info);
    const v = formValues(cfg);
    options(f.format, ui.formats, v.format);
    options(f.scoring, (info.scoringModes || []).map(function (m) { return [m, scoringName(m)]; }), v.scoring);
    options(f.gameTo, (info.gameToOptions || []).map(function (n) { return [n, String(n)]; }), v.gameTo || '');
    options(f.winBy, [[2, '2 điểm'], [1, '1 điểm']], v.winBy);
    options(f.bestOf, [[1, '1 game'], [3, 'Thắng 2/3'], [5, 'Thắng 3/5']], v.bestOf);
    f.periodMin.value = String(v.periodMin);
    options(f.periods, [[2, '2 hiệp'], [4, '2 hiệp + hiệp phụ']], v.periods);
    f.extraMin.value = String(v.extraMin);
    f.shotSec.value = String(v.shotSec);
    const r = setup.rows;
    r.playersA.hidden = !ui.players;
    r.playersB.hidden = !ui.players;
    r.format.hidden = ui.formats.length === 0;
    r.scoring.hidden = (info.scoringModes || []).length === 0;
    r.gameTo.hidden = (info.gameToOptions || []).length === 0;
    r.winBy.hidden = !ui.winBy;
    r.bestOf.hidden = !ui.games;
    r.periodMin.hidden = r.periods.hidden = r.extraMin.hidden = !ui.periods;
    r.shotSec.hidden = !ui.shot;
  }

  function openSetup() {
    const st = App.S.live && App.S.live.state;
    if (!st) return;
    if (!setup) setup = buildSetup();
    if (setup.modal) return;
    const f = setup.f;
    const teams = st.teams || [{}, {}];
    f.label.value = st.label || '';
    f.nameA.value = teams[0].name || '';
    f.playersA.value = (teams[0].players || []).join(' / ');
    f.nameB.value = teams[1].name || '';
    f.playersB.value = (teams[1].players || []).join(' / ');
    fillConfig(st.config || {});
    setup.namesEdited = false;
    setup.resetGame.disabled = C.isDecided(st);
    setup.modal = App.modal('Thiết lập trận', setup.body, { wide: true, onClose: function () { setup.modal = null; } });
    setup.modal.el.appendChild(setup.actions);
  }

  async function sendNames() {
    const f = setup.f;
    const r = await send({
      type: 'set_names',
      teams: [
        { name: f.nameA.value.trim() || 'ĐỘI A', players: splitPlayers(f.playersA.value) },
        { name: f.nameB.value.trim() || 'ĐỘI B', players: splitPlayers(f.playersB.value) },
      ],
    });
    if (!r || !await send({ type: 'set_label', label: f.label.value })) return false;
    setup.namesEdited = false;
    return true;
  }

  async function saveNames() {
    if (await sendNames()) App.toast('Đã lưu tên đội và tên trận', 'ok');
  }

  async function startNew() {
    const ok = await App.confirm('Đổi thể thức sẽ bắt đầu trận mới. Tiếp tục?', { ok: 'Bắt đầu trận mới', danger: true });
    if (!ok) return;
    const f = setup.f;
    const live = App.S.live && App.S.live.state ? App.S.live.state.config : null;
    const config = buildConfig({
      sport: f.sport.value, format: f.format.value, scoring: f.scoring.value, gameTo: f.gameTo.value,
      winBy: f.winBy.value, bestOf: f.bestOf.value, periodMin: f.periodMin.value, periods: f.periods.value,
      extraMin: f.extraMin.value, shotSec: f.shotSec.value,
    }, live, App.sportInfo(f.sport.value));
    const edited = setup.namesEdited;
    const r = await App.act('POST', '/api/command', { type: 'set_config', config: config }, 'Đã bắt đầu trận mới');
    if (!r) return;
    if (edited && !await sendNames()) return;
    if (setup.modal) setup.modal.close();
  }

  async function resetGameNow() {
    if (!await App.confirm('Đưa game hiện tại về đầu?', { ok: 'Reset game', danger: true })) return;
    send({ type: 'reset_game' });
    if (setup.modal) setup.modal.close();
  }

  async function resetMatchNow() {
    if (!await App.confirm('Reset toàn bộ trận (mất kết quả các game)?', { ok: 'Reset toàn trận', danger: true })) return;
    send({ type: 'reset_match' });
    if (setup.modal) setup.modal.close();
  }

  // ---- Team profile ----

  const MAX_PICTURE = 12582912;
  const MAX_LOGO = 8388608;
  const NO_PICTURES = 'Ảnh chưa dùng được: bản này chưa có thư viện ảnh.';
  let profile = null;

  function personIcon() {
    return App.svg('M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0', 56, 1.6);
  }

  function openProfile() {
    if (profile) return;
    const snap = App.S.live;
    if (!snap || !snap.state) return;
    const body = h('div', { class: 'prof' });
    profile = { state: snap.state, body: body, noPictures: false, modal: null };
    profile.modal = App.modal('Ảnh và hồ sơ vận động viên', body, { wide: true, onClose: function () { profile = null; } });
    profile.modal.el.appendChild(h('div', { class: 'actions' },
      h('span', { class: 'note grow' }, 'Mọi thay đổi được lưu ngay. Ảnh được nhớ theo tên vận động viên để lần sau tự dùng lại.'),
      h('button', { class: 'primary', 'data-local': true, onclick: function () { profile.modal.close(); } }, 'Xong')));
    drawProfile();
    remembered(profile);
  }
  App.showProfile = openProfile;

  function useReply(p, r) {
    if (!r || !r.state || profile !== p) return false;
    p.state = r.state;
    return true;
  }

  function picturesMissing(p, e) {
    // A build without the picture libraries answers their routes with 404.
    if (e.status === 404) {
      if (profile === p && !p.noPictures) {
        p.noPictures = true;
        drawProfile();
      }
      App.toast(NO_PICTURES, 'err');
      return;
    }
    App.toast(e.message, 'err');
  }

  async function profileRequest(p, method, path, body, okMsg) {
    try {
      const r = await App.api(method, path, body);
      if (okMsg) App.toast(okMsg, 'ok');
      if (useReply(p, r)) drawProfile();
      return r;
    } catch (e) {
      picturesMissing(p, e);
      return null;
    }
  }

  async function profileCmd(p, body, redraw) {
    const r = await App.cmd(body);
    if (useReply(p, r) && redraw) drawProfile();
    return r;
  }

  async function remembered(p) {
    try {
      // Probes the picture library once: without it the dialog says so.
      await App.api('GET', '/api/avatars/lookup?name=');
    } catch (e) {
      if (e.status === 404 && profile === p) {
        p.noPictures = true;
        drawProfile();
      }
      return;
    }
    const n = slotsFor(p.state.config);
    for (let t = 0; t < 2; t++) {
      for (let i = 0; i < n; i++) {
        const team = p.state.teams[t] || {};
        const name = (team.players || [])[i];
        if (!name || (team.avatars || [])[i]) continue;
        try {
          const r = await App.api('GET', '/api/avatars/lookup?name=' + encodeURIComponent(name));
          if (!r || !r.file || profile !== p) continue;
          const s = await App.api('POST', '/api/command', { type: 'set_profile', team: t, slot: i, avatar: r.file });
          if (useReply(p, s)) drawProfile();
        } catch (e) { /* remembered pictures are a convenience; failures stay silent */ }
      }
    }
  }

  function chooseFile(accept, onFile) {
    const input = h('input', { type: 'file', accept: accept, hidden: true });
    input.addEventListener('change', function () {
      const file = input.files && input.files[0];
      input.value = '';
      input.remove();
      if (file) onFile(file);
    });
    doc.body.appendChild(input);
    input.click();
  }

  function choosePicture(p, t, i) {
    chooseFile('image/png,image/jpeg,image/gif', function (file) {
      if (file.size > MAX_PICTURE) {
        App.toast('Ảnh quá lớn (tối đa 12 MB).', 'err');
        return;
      }
      profileRequest(p, 'POST', '/api/avatar?team=' + t + '&slot=' + i, file);
    });
  }

  function chooseLogo(p, t) {
    chooseFile('image/png,image/jpeg,image/gif', function (file) {
      if (file.size > MAX_LOGO) {
        App.toast('Logo quá lớn (tối đa 8 MB).', 'err');
        return;
      }
      profileRequest(p, 'POST', '/api/logo?team=' + t, file, 'Đã nhận logo. Màu của đội lấy theo logo.');
    });
  }

  function textField(p, t, key, label, max, placeholder, value) {
    return field(label, h('input', {
      type: 'text', maxlength: String(max), placeholder: placeholder, value: value || '',
      onchange: function (e) {
        const body = { type: 'set_profile', team: t };
        body[key] = e.target.value;
        profileCmd(p, body, false);
      },
    }));
  }

  function drawProfile() {
    const p = profile;
    if (!p) return;
    const st = p.state;
    const n = slotsFor(st.config);
    const sport = (st.config || {}).sport;
    const football = uiFor(sport, App.sportInfo(sport)).club;
    App.fill(p.body, [0, 1].map(function (t) {
      const team = (st.teams || [])[t] || {};
      const slots = [];
      for (let i = 0; i < n; i++) {
        const file = (team.avatars || [])[i] || '';
        const pick = function () { choosePicture(p, t, i); };
        slots.push(h('div', { class: 'slot' },
          h('div', { class: 'pic', title: 'Bấm để chọn ảnh', onclick: pick },
            file ? h('img', { src: '/assets/avatar/' + encodeURIComponent(file), alt: '' }) : personIcon()),
          h('div', { class: 'pname' }, (team.players || [])[i] || 'VĐV ' + (i + 1)),
          h('div', { class: 'row' },
            h('button', { class: 'small', onclick: pick }, file ? 'Đổi ảnh' : 'Chọn ảnh'),
            file ? h('button', {
              class: 'small danger', onclick: function () { profileRequest(p, 'DELETE', '/api/avatar?team=' + t + '&slot=' + i); },
            }, 'Xóa') : null)));
      }
      let slotArea;
      if (n > 0) slotArea = h('div', { class: 'slots' }, slots);
      else slotArea = football ? null : h('div', { class: 'note' }, 'Nội dung này không dùng ảnh vận động viên.');
      const kids = [h('h4', null, 'ĐỘI ' + (t === 0 ? 'A' : 'B') + ' · ' + (team.name || '')), slotArea];
      if (p.noPictures && (n > 0 || football)) kids.push(h('div', { class: 'note' }, NO_PICTURES));
      if (football) kids.push(footballFields(p, t, team));
      kids.push(
        textField(p, t, 'country', 'Quốc gia', 24, 'Ví dụ: VIỆT NAM', team.country),
        textField(p, t, 'club', 'CLB / địa phương', 40, 'Ví dụ: CLB Pickleball Cầu Giấy', team.club),
        textField(p, t, 'rating', 'Trình độ / điểm', 16, 'Ví dụ: DUPR 4.62', team.rating));
      return h('div', { class: 'col' }, kids);
    }));
  }

  function footballFields(p, t, team) {
    const pick = function () { chooseLogo(p, t); };
    const color = function (key, value) {
      return h('input', {
        type: 'color', value: value, 'aria-label': key === 'color' ? 'Màu chính' : 'Màu phụ',
        onchange: function (e) {
          const body = { type: 'set_profile', team: t };
          body[key] = e.target.value;
          profileCmd(p, body, true);
        },
      });
    };
    return h('div', { class: 'col' },
      h('span', { class: 'flabel' }, 'Logo đội (PNG nền trong suốt là đẹp nhất)'),
      h('div', { class: 'row' },
        h('div', { class: 'logo', title: 'Bấm để chọn logo', onclick: pick },
          team.logo ? h('img', { src: '/assets/logo/' + encodeURIComponent(team.logo), alt: '' }) : 'Logo'),
        h('button', { class: 'small', onclick: pick }, team.logo ? 'Đổi logo' : 'Chọn logo'),
        team.logo ? h('button', { class: 'small danger', onclick: function () { profileRequest(p, 'DELETE', '/api/logo?team=' + t); } }, 'Xoá') : null),
      team.logo ? h('div', { class: 'row' }, 'Màu lấy từ logo: ',
        team.color ? h('span', { class: 'swatch', style: 'background:' + C.safeColor(team.color), title: team.color }) : null,
        team.color2 ? h('span', { class: 'swatch', style: 'background:' + C.safeColor(team.color2), title: team.color2 }) : null) : null,
      h('span', { class: 'flabel' }, 'Màu chính / màu phụ (đổi được nếu không ưng màu lấy từ logo)'),
      h('div', { class: 'row' },
        color('color', C.safeColor(team.color, C.TEAM_COLORS[t])),
        color('color2', C.safeColor(team.color2, '#ffffff')),
        h('button', {
          class: 'small',
          onclick: async function () {
            if (await profileCmd(p, { type: 'set_profile', team: t, color: '' }, false)) {
              profileCmd(p, { type: 'set_profile', team: t, color2: '' }, true);
            }
          },
        }, 'Dùng màu của mẫu')),
      textField(p, t, 'short', 'Tên viết tắt (ví dụ HAN)', 8, 'HAN', team.short));
  }
})(typeof window !== 'undefined' ? window : globalThis);
