// The graphics controls: big tiles that put a panel on air and take it off
// again, the scoreboard and team-bar switches, the standby screen and the
// lower third with their texts, the possession slider and the tournament
// boards. The tab itself stays hidden: the look tab hosts its pieces on its
// on-air page through App.graphicsPanel.
(function (root) {
  'use strict';

  // ---- Pure rules (loaded by node --test as well) ----

  const PANEL_NAMES = {
    var: 'VAR đang kiểm tra', possession: 'Kiểm soát bóng', intro: 'Giới thiệu 2 đội', lineup: 'Đội hình ra sân',
    standby: 'Màn chờ', lowerthird: 'Lower-third', matchup: 'Giới thiệu trận', bracket: 'Sơ đồ thi đấu',
    schedule: 'Lịch thi đấu', results: 'Kết quả', summary: 'Tổng kết trận', standings: 'Bảng xếp hạng',
  };
  const MAX_HIDE = 600;
  const MAX_STANDBY = 12582912;
  const RELOAD_MS = 5000;

  // The toggle route's own test, so a press on a lit tile takes it off:
  // kind and ids count, titles and times do not.
  function onAir(g, panel) {
    if (!g || !g.visible || g.kind !== panel.kind) return false;
    if ((g.tournamentId || '') !== (panel.tournamentId || '') || (g.matchId || '') !== (panel.matchId || '')) return false;
    return panel.kind !== 'lineup' || (g.team | 0) === (panel.team | 0);
  }

  function statusText(g) {
    if (!g || !g.visible) return 'Không có đồ họa trên sóng';
    const name = PANEL_NAMES[g.kind] || g.kind;
    return 'ĐANG LÊN SÓNG: ' + name + (g.title ? ' · ' + g.title : '');
  }

  // The server's field is a whole number of seconds: "12.5" would be
  // refused as a body, so only the whole part of the clamped value goes.
  function autoHideSec(text) {
    const s = String(text == null ? '' : text).trim();
    const n = s === '' ? 0 : Number(s);
    if (!isFinite(n)) return 0;
    return Math.trunc(Math.min(MAX_HIDE, Math.max(0, n)));
  }

  function lowerThird(typed) {
    return { kind: 'lowerthird', title: typed.ltTitle || '', subtitle: typed.ltSub || '', autoHideSec: autoHideSec(typed.ltHide) };
  }

  function standby(typed) {
    return { kind: 'standby', title: typed.sbTitle || '', subtitle: typed.sbSub || '' };
  }

  // A chosen tournament that is gone gives way to the first one.
  function pickTournament(list, chosen) {
    const ts = Array.isArray(list) ? list : [];
    if (ts.some(function (t) { return t.id === chosen; })) return chosen;
    return ts.length ? ts[0].id : '';
  }

  // Byes are no match to introduce.
  function matchChoices(detail) {
    return ((detail && detail.matches) || []).filter(function (m) { return m.status !== 'bye'; });
  }

  function pickMatch(detail, chosen) {
    const ms = (detail && detail.matches) || [];
    if (ms.some(function (m) { return m.id === chosen; })) return chosen;
    const next = ms.find(function (m) { return m.status === 'ready' || m.status === 'live'; });
    return next ? next.id : '';
  }

  function matchLabel(detail, m) {
    const names = {};
    for (const e of (detail && detail.entrants) || []) names[e.id] = e.name;
    const side = function (id) { return (id && names[id]) || 'Chưa xác định'; };
    return (m.label || '') + ': ' + side(m.a) + ' vs ' + side(m.b);
  }

  // Team A's share of the ball; 50 before anyone counted.
  function shareA(state) {
    const p = (state && state.possession) || [0, 0];
    const a = Number(p[0]) || 0;
    const b = Number(p[1]) || 0;
    return a + b > 0 ? Math.max(0, Math.min(100, a)) : 50;
  }

  function shareText(a) {
    return a + '% · ' + (100 - a) + '%';
  }

  const logic = {
    PANEL_NAMES: PANEL_NAMES, MAX_STANDBY: MAX_STANDBY, RELOAD_MS: RELOAD_MS, onAir: onAir, statusText: statusText,
    autoHideSec: autoHideSec, lowerThird: lowerThird, standby: standby, pickTournament: pickTournament,
    matchChoices: matchChoices, pickMatch: pickMatch, matchLabel: matchLabel, shareA: shareA, shareText: shareText,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const doc = root.document;
  App.register('graphics', 'Đồ họa', { hidden: true });

  // What is being typed stays here, so a state update never wipes it.
  const typed = { sbTitle: '', sbSub: '', ltTitle: '', ltSub: '', ltHide: '8', tour: '', match: '' };
  let tours = [];
  let detail = null;
  let lastLoad = 0;
  let loadSeq = 0;

  const pieces = {
    status: h('div', { class: 'gstatus' }),
    left: h('div', { class: 'col gleft' }),
    right: h('div', { class: 'col gright' }),
    render: render,
  };
  App.graphicsPanel = pieces;

  function state() {
    return App.S.graphics;
  }

  function look() {
    return App.S.theme || {};
  }

  function liveState() {
    return App.S.live && App.S.live.state ? App.S.live.state : null;
  }

  // The reply of a change is the state the tiles show at once; the stream
  // brings the same a moment later.
  async function graphicsCall(path, body) {
    const r = await App.act('POST', path, body);
    if (r) App.apply('graphics', r);
    return r;
  }

  function toggle(panel) {
    return graphicsCall('/api/graphics/toggle', panel);
  }

  async function themeCall(method, path, body, okMsg) {
    const r = await App.act(method, path, body, okMsg);
    if (r) App.apply('theme', r);
    return r;
  }

  function flag(key, value) {
    const body = {};
    body[key] = value;
    return themeCall('POST', '/api/theme/flags', body);
  }

  function lamp(on) {
    return h('span', { class: ['lamp', on ? 'air' : ''] });
  }

  function tile(label, lit, onclick, opts) {
    opts = opts || {};
    return h('button', {
      class: ['gtile', lit && 'on'], disabled: !!opts.disabled, title: opts.title || null, 'aria-pressed': lit ? 'true' : 'false',
      onclick: onclick,
    }, opts.icon || null, h('span', { class: 'gname' }, label), lit ? lamp(true) : null);
  }

  function panelTile(label, panel, opts) {
    return tile(label, onAir(state(), panel), function () { toggle(panel); }, opts);
  }

  function switchBtn(label, on, onclick) {
    return h('button', { class: ['gswitch', on && 'on'], 'aria-pressed': on ? 'true' : 'false', onclick: onclick },
      (on ? '✓ ' : '') + label);
  }

  function drawStatus() {
    const g = state();
    const on = !!(g && g.visible);
    App.fill(pieces.status, lamp(on), h('span', { class: 'ell' }, statusText(g)));
    pieces.status.classList.toggle('on', on);
  }

  function teamBadge(team) {
    if (team && team.logo) return h('img', { class: 'glogo', src: '/assets/logo/' + encodeURIComponent(team.logo), alt: '' });
    return h('span', { class: 'gshirt', 'aria-hidden': 'true' }, '👕');
  }

  function possessionCard(st) {
    const teams = (st && st.teams) || [];
    const a = shareA(st);
    const label = h('span', { class: 'gshare' }, shareText(a));
    const slider = h('input', {
      type: 'range', min: '0', max: '100', step: '1', value: String(a), 'aria-label': 'Kiểm soát bóng của đội A',
      oninput: function (e) { label.textContent = shareText(Number(e.target.value)); },
      onchange: function (e) {
        // Let go, the tiles above follow the state again.
        e.target.blur();
        App.cmd({ type: 'possession', text: String(e.target.value) });
      },
    });
    return h('div', { class: 'card gcard' }, h('h3', { class: 't' }, 'Kiểm soát bóng'),
      h('div', { class: 'row' }, teamBadge(teams[0]), slider, teamBadge(teams[1])), label);
  }

  function drawLeft() {
    const g = state() || {};
    const th = look();
    const st = liveState();
    const tiles = [
      tile('Bảng điểm', !!g.scoreboard, function () {
        graphicsCall('/api/graphics/scoreboard', { visible: !(state() && state().scoreboard) });
      }),
      tile('Tên 2 đội', !!th.teamBar, function () { flag('teamBar', !look().teamBar); }),
      panelTile('Tổng kết', { kind: 'summary' }),
      panelTile('Giới thiệu', { kind: 'intro' }),
    ];
    const lineup = App.has('lineup');
    if (lineup) {
      for (const t of [0, 1]) {
        const team = (st && st.teams && st.teams[t]) || {};
        tiles.push(panelTile('Đội hình ' + (team.short || (t === 0 ? 'A' : 'B')), { kind: 'lineup', team: t }, {
          icon: teamBadge(team), disabled: !(team.squad && team.squad.length), title: team.name || null,
        }));
      }
      tiles.push(panelTile('Kiểm soát bóng', { kind: 'possession' }), panelTile('VAR', { kind: 'var' }));
    }
    const switches = [switchBtn('Tự hiện kết quả', !!th.summaryAuto, function () { flag('summaryAuto', !look().summaryAuto); })];
    if (!lineup) {
      switches.push(
        switchBtn('Hiện ảnh VĐV', !th.hideAvatars, function () { flag('avatars', !!look().hideAvatars); }),
        h('button', { class: 'gswitch', onclick: function () { if (App.showProfile) App.showProfile(); } }, '🖼 Ảnh và hồ sơ VĐV…'));
    }
    // The possession figures go with the possession panel's tile.
    App.fill(pieces.left,
      h('div', { class: 'card gcard' }, h('div', { class: 'gtiles' }, tiles), h('div', { class: 'row wrap' }, switches)),
      lineup ? possessionCard(st) : null);
  }

  function textInput(label, key, max, placeholder) {
    return h('label', { class: 'fld' }, h('span', { class: 'flabel' }, label),
      h('input', {
        type: 'text', maxlength: String(max), value: typed[key], placeholder: placeholder || null, 'data-typed': key,
        oninput: function (e) { typed[key] = e.target.value; },
      }));
  }

  function chooseStandby() {
    const input = h('input', { type: 'file', accept: 'image/png,image/jpeg,image/gif', hidden: true });
    input.addEventListener('change', function () {
      const file = input.files && input.files[0];
      input.remove();
      if (!file) return;
      if (file.size > MAX_STANDBY) {
        App.toast('Ảnh quá lớn (tối đa 12 MB).', 'err');
        return;
      }
      themeCall('POST', '/api/theme/standby-image', file, 'Đã đặt ảnh màn chờ.');
    });
    doc.body.appendChild(input);
    input.click();
  }

  function standbyCard() {
    const pic = look().standbyImage || '';
    return h('div', { class: 'card gcard' },
      h('div', { class: 'row' }, panelTile('Màn chờ', standby(typed)),
        h('div', { class: 'col grow' },
          textInput('Tiêu đề', 'sbTitle', 80, pic ? 'Tiêu đề (để trống: chỉ có ảnh)' : 'Tiêu đề (để trống: SẮP BẮT ĐẦU)'),
          textInput('Dòng phụ', 'sbSub', 120))),
      h('div', { class: 'row' },
        pic ? h('img', { class: 'gthumb', src: '/assets/theme/' + encodeURIComponent(pic), alt: '' }) : null,
        h('button', { class: 'small', onclick: chooseStandby }, pic ? '🖼 Đổi ảnh' : '🖼 Ảnh nền…'),
        pic ? h('button', { class: 'small', onclick: function () { themeCall('DELETE', '/api/theme/standby-image'); } }, 'Bỏ ảnh') : null));
  }

  function lowerThirdCard() {
    // Pressed with what is typed at the moment of the press.
    const panel = lowerThird(typed);
    const t = tile('Tên + chức danh', onAir(state(), panel), function () { toggle(lowerThird(typed)); });
    return h('div', { class: 'card gcard' },
      h('div', { class: 'row' }, t,
        h('div', { class: 'col grow' }, textInput('Tên', 'ltTitle', 80), textInput('Chức danh', 'ltSub', 120))),
      h('label', { class: 'row check' }, h('span', null, 'Tự ẩn sau'),
        h('input', {
          type: 'number', min: '0', max: String(MAX_HIDE), step: '1', value: typed.ltHide, 'data-typed': 'ltHide',
          oninput: function (e) { typed.ltHide = e.target.value; },
        }),
        h('span', { class: 'muted' }, 'giây (0 = không)')));
  }

  function tourCard() {
    if (!tours.length) return null;
    const tid = typed.tour;
    const board = function (label, kind) { return panelTile(label, { kind: kind, tournamentId: tid }); };
    const choices = matchChoices(detail);
    const mid = typed.match;
    return h('div', { class: 'card gcard' }, h('h3', { class: 't' }, '🏆 Giải đấu'),
      h('select', {
        'aria-label': 'Giải đấu',
        onchange: function (e) { typed.tour = e.target.value; typed.match = ''; loadDetail(loadSeq); },
      }, tours.map(function (t) { return h('option', { value: t.id, selected: t.id === tid }, t.name || t.id); })),
      h('div', { class: 'gtiles four' }, board('Sơ đồ', 'bracket'), board('Lịch', 'schedule'), board('Kết quả', 'results'),
        board('Xếp hạng', 'standings')),
      h('div', { class: 'row' },
        h('select', {
          class: 'grow', 'aria-label': 'Trận đấu', disabled: choices.length === 0,
          onchange: function (e) { typed.match = e.target.value; drawRight(); },
        }, choices.map(function (m) { return h('option', { value: m.id, selected: m.id === mid }, matchLabel(detail, m)); })),
        panelTile('Giới thiệu trận', { kind: 'matchup', tournamentId: tid, matchId: mid }, { disabled: !mid })));
  }

  function drawRight() {
    App.fill(pieces.right, standbyCard(), lowerThirdCard(), tourCard());
  }

  async function loadDetail(seq) {
    const tid = typed.tour;
    let d = null;
    if (tid) {
      try {
        d = await App.api('GET', '/api/tournaments/' + encodeURIComponent(tid));
      } catch (e) {
        d = null;
      }
    }
    if (seq !== loadSeq || tid !== typed.tour) return;
    detail = d;
    typed.match = pickMatch(d, typed.match);
    if (!App.editing(pieces.right)) drawRight();
  }

  async function loadTournaments() {
    const seq = ++loadSeq;
    let list;
    try {
      list = await App.api('GET', '/api/tournaments');
    } catch (e) {
      // The card stays as it was.
      if (seq === loadSeq) App.toast(e.message, 'err');
      return;
    }
    if (seq !== loadSeq) return;
    tours = Array.isArray(list) ? list : [];
    typed.tour = pickTournament(tours, typed.tour);
    await loadDetail(seq);
  }

  function render() {
    drawStatus();
    if (Date.now() - lastLoad > RELOAD_MS) {
      lastLoad = Date.now();
      drawLeft();
      drawRight();
      loadTournaments();
      return;
    }
    if (!App.editing(pieces.left)) drawLeft();
    if (!App.editing(pieces.right)) drawRight();
  }
})(typeof window !== 'undefined' ? window : globalThis);
