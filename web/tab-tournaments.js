// The tournaments tab: the list of tournaments and the chosen one as a
// bracket, a match table, standings and teams, with results, schedules,
// team names, added matches and the load onto the scoreboard.
(function (root) {
  'use strict';
  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  const FORMATS = [['knockout', 'Loại trực tiếp'], ['roundrobin', 'Vòng tròn'], ['list', 'Danh sách trận']];
  const STATUS = {
    pending: ['Chờ đội', ''],
    ready: ['Sẵn sàng', 'blue'],
    live: ['Đang đấu', 'live'],
    done: ['Xong', 'ok'],
    bye: ['Bye', ''],
  };
  const THIRD = 'Tranh hạng ba';
  const FINAL = 'Chung kết';
  const SHOWN_ROUNDS = 3;

  function formatLabel(f) {
    const x = FORMATS.find(function (p) { return p[0] === f; });
    return x ? x[1] : f;
  }

  function statusBadge(s) {
    const x = STATUS[s];
    return x ? { text: x[0], cls: x[1] } : { text: String(s || ''), cls: '' };
  }

  function entrantName(t, id) {
    const e = ((t && t.entrants) || []).find(function (x) { return x.id === id; });
    return e ? e.name : '—';
  }

  function champion(t) {
    if (!t || t.format !== 'knockout') return '';
    const f = (t.matches || []).find(function (m) { return m.label === FINAL; });
    return f && f.winner ? entrantName(t, f.winner) : '';
  }

  function rounds(t) {
    const out = [];
    for (const m of (t && t.matches) || []) if (out.indexOf(m.round) < 0) out.push(m.round);
    return out.sort(function (a, b) { return a - b; });
  }

  function clampRoundOff(off, count) {
    if (count <= SHOWN_ROUNDS) return 0;
    return Math.min(Math.max(0, off | 0), count - SHOWN_ROUNDS);
  }

  function scheduleText(m, fmtTime) {
    const parts = [];
    if (m.court) parts.push(m.court);
    if (m.startAt) parts.push(fmtTime(m.startAt));
    return parts.join(' · ');
  }

  // The bracket's scale: the drawing fills its box, but never below 55 %.
  function bracketScale(boxW, boxH, drawW, drawH) {
    if (!drawW || !drawH) return 1;
    const k = Math.min(1, boxW / drawW, boxH / drawH);
    return k < 1 ? Math.max(0.55, k) : 1;
  }

  // "Đội 1 | An, Bình" lines: the name before the first bar, the players
  // between it and a second one.
  function parseEntrants(text) {
    const out = [];
    for (const raw of String(text || '').split('\n')) {
      const line = raw.trim();
      if (line === '') continue;
      const parts = line.split('|');
      const players = parts.length > 1 ? splitList(parts[1]) : [];
      out.push({ name: parts[0].trim(), players: players });
    }
    return out;
  }

  function splitList(text) {
    return String(text || '').split(',').map(function (s) { return s.trim(); }).filter(function (s) { return s !== ''; });
  }

  // The match configuration of a new tournament from the sport's defaults.
  function buildConfig(info, gameTo, bestOf, minutes) {
    const cfg = Object.assign({}, info.defaults || {});
    cfg.sport = info.id;
    if (gameTo > 0) cfg.gameTo = gameTo;
    if ((info.bestOfOptions || []).length > 0 && bestOf > 0) cfg.bestOf = bestOf;
    if (C.hasFeature(info, 'periods')) cfg.periodMin = minutes > 0 ? minutes : cfg.periodMin || 45;
    return cfg;
  }

  // The result is sent when a score field differs from the recorded score
  // (as text) or a winner is chosen.
  function resultChanged(m, a, b, winner) {
    const rec = (m.result && m.result.score) || [0, 0];
    const was = m.status === 'done' ? [String(rec[0]), String(rec[1])] : ['', ''];
    return String(a) !== was[0] || String(b) !== was[1] || winner !== '';
  }

  function num(text) {
    const n = Number(String(text).trim());
    return String(text).trim() !== '' && isFinite(n) ? Math.trunc(n) : 0;
  }

  function notFound(msg) {
    const t = String(msg || '').toLowerCase();
    return t.indexOf('not found') >= 0 || t.indexOf('không tồn tại') >= 0;
  }

  function localInput(ms) {
    if (!ms) return '';
    const d = new Date(ms);
    const p = function (n) { return String(n).padStart(2, '0'); };
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + 'T' + p(d.getHours()) + ':' + p(d.getMinutes());
  }

  function fromLocalInput(v) {
    if (!v) return 0;
    const t = new Date(v).getTime();
    return isFinite(t) ? t : 0;
  }

  const logic = {
    FORMATS: FORMATS, formatLabel: formatLabel, statusBadge: statusBadge, entrantName: entrantName, champion: champion,
    rounds: rounds, clampRoundOff: clampRoundOff, scheduleText: scheduleText, bracketScale: bracketScale,
    parseEntrants: parseEntrants, splitList: splitList, buildConfig: buildConfig, resultChanged: resultChanged, num: num,
    notFound: notFound, localInput: localInput, fromLocalInput: fromLocalInput,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('tournaments', 'Giải đấu', { render: render, fit: false });
  const el = tab.el;

  const S = { list: [], id: null, data: null, standings: [], loading: false, sub: 'bracket', roundOff: 0 };
  let timer = null;
  let listPager = null;
  let listHost = null;
  let detail = null;
  let refreshes = 0;

  function render() {
    if (!detail) build();
    if (timer) root.clearTimeout(timer);
    timer = root.setTimeout(function () {
      timer = null;
      refresh();
    }, 150);
  }

  function build() {
    listHost = h('div', { class: 'tlist' });
    detail = h('div', { class: 'tdetail' });
    App.fill(el, h('div', { class: 'tours' },
      h('div', { class: 'tabhead' }, h('h2', null, 'Giải đấu')),
      h('div', { class: 'tbody' },
        h('div', { class: 'tleft' }, h('button', { class: 'primary', onclick: openCreate }, '+ Giải mới'), listHost),
        detail)));
    listPager = App.pager(listHost, { rowH: 66, empty: 'Chưa có giải đấu nào', render: listRow });
  }

  async function refresh() {
    refreshes++;
    const jobs = [App.api('GET', '/api/tournaments').then(function (l) { S.list = Array.isArray(l) ? l : []; },
      function (e) { App.toast(e.message, 'err'); })];
    if (S.id && !S.loading) {
      S.loading = true;
      const id = S.id;
      jobs.push((async function () {
        try {
          const t = await App.api('GET', '/api/tournaments/' + encodeURIComponent(id));
          const st = t.format === 'knockout' ? [] : await App.api('GET', '/api/tournaments/' + encodeURIComponent(id) + '/standings');
          if (S.id === id) {
            S.data = t;
            S.standings = Array.isArray(st) ? st : [];
          }
        } catch (e) {
          if (notFound(e.message)) {
            if (S.id === id) forget();
          } else {
            App.toast(e.message, 'err');
          }
        } finally {
          S.loading = false;
        }
      })());
    }
    await Promise.all(jobs);
    draw();
  }

  function forget() {
    S.id = null;
    S.data = null;
    S.standings = [];
  }

  function choose(id) {
    S.id = id;
    S.data = null;
    S.roundOff = 0;
    S.sub = 'bracket';
    refresh();
  }

  function listRow(r) {
    return h('button', { class: r.id === S.id ? 'trow on' : 'trow', onclick: function () { choose(r.id); } },
      h('span', { class: 'tname ell' }, r.name),
      h('span', { class: 'small muted ell' }, formatLabel(r.format) + ' · ' + r.entrants + ' đội · ' + r.done + '/' + r.matches),
      r.champion ? h('span', { class: 'small gold ell' }, '🏆 ' + r.champion) : null);
  }

  // Forced layouts are the cost of a redraw: the list is paged again only
  // when it changed, and the detail is built apart and put in at once.
  let listKey = null;
  let detailKey = null;

  function put(host) {
    host.replaceChildren.apply(host, Array.prototype.slice.call(arguments, 1).filter(Boolean));
  }

  function draw() {
    if (!detail) return;
    const key = JSON.stringify([S.id, S.list]);
    if (key !== listKey) {
      listKey = key;
      listPager.update(S.list);
    }
    const t = S.id ? S.data : null;
    // A burst of match events mostly leaves the tournament as it was; an
    // unchanged detail is not built again.
    const live = App.S.live && App.S.live.state ? App.S.live.state.link || null : null;
    const dkey = JSON.stringify([t, S.sub, S.roundOff, S.standings, live, S.list.length > 0]);
    if (dkey === detailKey && detail.childElementCount > 0) return;
    detailKey = dkey;
    if (!t) {
      put(detail, h('div', { class: 'tempty' }, S.list.length > 0 ? 'Chọn một giải đấu ở bên trái.'
        : 'Tạo giải đấu đầu tiên bằng nút "+ Giải mới".'));
      return;
    }
    if (S.sub === 'bracket' && t.format !== 'knockout') S.sub = 'matches';
    const champ = champion(t);
    const views = t.format === 'knockout' ? [['bracket', 'Sơ đồ'], ['matches', 'Trận đấu']] : [['matches', 'Trận đấu'], ['standings', 'Xếp hạng']];
    views.push(['teams', 'Đội (' + (t.entrants || []).length + ')']);
    const view = h('div', { class: 'tview' });
    if (S.sub === 'bracket') bracketView(view, t);
    else if (S.sub === 'standings') standingsView(view, t);
    else if (S.sub === 'teams') teamsView(view, t);
    else matchesView(view, t);
    put(detail,
      h('div', { class: 'thead' },
        h('span', { class: 'ttitle ell' }, t.name),
        h('span', { class: 'badge blue' }, App.sportInfo(t.sport).name || t.sport),
        h('span', { class: 'badge' }, formatLabel(t.format)),
        champ ? h('span', { class: 'badge gold ell' }, '🏆 Vô địch: ' + champ) : null,
        h('span', { class: 'grow' }),
        h('button', { class: 'small danger', onclick: function () { removeTournament(t); } }, 'Xoá giải')),
      h('div', { class: 'seg' }, views.map(function (v) {
        return h('button', { class: S.sub === v[0] ? 'sel' : '', onclick: function () { S.sub = v[0]; draw(); } }, v[1]);
      })),
      view);
    if (view.afterPut) view.afterPut();
  }

  async function removeTournament(t) {
    const yes = await App.confirm('Xoá giải đấu "' + t.name + '"? Không thể hoàn tác.', { ok: 'Xoá giải', danger: true });
    if (!yes) return;
    await App.act('DELETE', '/api/tournaments/' + encodeURIComponent(t.id));
    forget();
    refresh();
  }

  function mpath(t, m, tail) {
    return '/api/tournaments/' + encodeURIComponent(t.id) + '/matches/' + encodeURIComponent(m.id) + (tail || '');
  }

  // ---- Bracket ----

  function sideLine(t, m, slot) {
    const id = slot === 0 ? m.a : m.b;
    const done = m.status === 'done';
    const won = done && m.winner && m.winner === id;
    const name = id ? entrantName(t, id) : (m.status === 'bye' ? 'bye (miễn đấu)' : 'chờ kết quả');
    const e = ((t.entrants || []).find(function (x) { return x.id === id; }) || {});
    return h('div', { class: ['mside', won ? 'won' : '', id ? '' : 'none'], title: (e.players || []).join(' / ') || null },
      h('span', { class: 'ell' }, name),
      done ? h('span', { class: 'sc' }, String(((m.result && m.result.score) || [0, 0])[slot])) : null);
  }

  function matchBox(t, m) {
    return h('button', {
      class: ['mbox', m.status === 'live' ? 'live' : '', m.status === 'bye' ? 'bye' : ''],
      title: scheduleText(m, App.fmtTime) || null, disabled: m.status === 'bye',
      onclick: function () { if (m.status !== 'bye') openMatch(t, m); },
    }, sideLine(t, m, 0), sideLine(t, m, 1));
  }

  function bracketView(view, t) {
    const rs = rounds(t);
    S.roundOff = clampRoundOff(S.roundOff, rs.length);
    const shown = rs.slice(S.roundOff, S.roundOff + SHOWN_ROUNDS);
    const drawing = h('div', { class: 'bracket' }, shown.map(function (r) {
      const ms = t.matches.filter(function (m) { return m.round === r; });
      const main = ms.filter(function (m) { return m.label !== THIRD; });
      const third = ms.filter(function (m) { return m.label === THIRD; });
      return h('div', { class: 'bcol' },
        h('div', { class: 'bhead ell' }, (main[0] || ms[0] || {}).label || ''),
        h('div', { class: 'bmatches' }, main.map(function (m) { return matchBox(t, m); })),
        third.length ? h('div', { class: 'bthird' }, h('div', { class: 'bhead' }, THIRD), third.map(function (m) { return matchBox(t, m); })) : null);
    }));
    const box = h('div', { class: 'bbox' }, drawing);
    put(view, box, rs.length > SHOWN_ROUNDS ? h('div', { class: 'bnav' },
      h('span', { class: 'muted' }, 'Vòng ' + (S.roundOff + 1) + '–' + (S.roundOff + shown.length) + ' / ' + rs.length),
      h('button', { class: 'small', 'aria-label': 'Vòng trước', disabled: S.roundOff === 0, onclick: function () { S.roundOff--; draw(); } }, '‹'),
      h('button', { class: 'small', 'aria-label': 'Vòng sau', disabled: S.roundOff + SHOWN_ROUNDS >= rs.length, onclick: function () { S.roundOff++; draw(); } }, '›')) : null);
    const scale = function () {
      drawing.style.transform = '';
      const k = bracketScale(box.clientWidth, box.clientHeight, drawing.scrollWidth, drawing.scrollHeight);
      if (k < 1) {
        drawing.style.transformOrigin = '0 0';
        drawing.style.transform = 'scale(' + k + ')';
      }
    };
    view.afterPut = function () {
      scale();
      root.requestAnimationFrame(scale);
    };
  }

  // ---- Tables ----

  // Column shares are given in percent; as fractions they leave room for
  // the gaps, so a row never runs wider than the view.
  function table(view, shares, rowH, empty, items, cells, above) {
    const cols = shares.split(' ').map(function (p) { return 'minmax(0, ' + parseFloat(p) + 'fr)'; }).join(' ');
    const host = h('div', { class: 'ttable' });
    put(view, above || null,
      h('div', { class: 'trowh', style: 'grid-template-columns:' + cols }, cells(null)),
      host);
    const pager = App.pager(host, {
      rowH: rowH, empty: empty,
      render: function (it, i) { return h('div', { class: 'trowd', style: 'grid-template-columns:' + cols + ';height:' + (rowH - 2) + 'px' }, cells(it, i)); },
    });
    view.afterPut = function () { pager.update(items); };
  }

  function badge(status) {
    const b = statusBadge(status);
    return h('span', { class: 'badge ' + b.cls }, b.text);
  }

  function matchesView(view, t) {
    const list = t.format === 'list';
    table(view, '15% 22% 9% 22% 20% 12%', 38, list ? 'Chưa có trận nào. Thêm trận ở trên.' : 'Không có trận', t.matches || [], function (m) {
      if (!m) return ['Vòng', 'Đội A', '', 'Đội B', 'Trạng thái', ''].map(function (x) { return h('span', { class: 'ell' }, x); });
      const sc = (m.result && m.result.score) || [0, 0];
      return [
        h('span', { class: 'ell' }, m.label),
        h('span', { class: 'ell' }, m.a ? entrantName(t, m.a) : '—'),
        h('span', { class: 'center' }, m.status === 'done' ? sc[0] + ' – ' + sc[1] : 'vs'),
        h('span', { class: 'ell' }, m.b ? entrantName(t, m.b) : '—'),
        h('span', null, badge(m.status)),
        m.status === 'bye' ? h('span') : h('button', { class: 'small', onclick: function () { openMatch(t, m); } }, 'Mở'),
      ];
    }, list ? h('div', { class: 'row' }, h('button', { class: 'small primary', onclick: function () { openAdd(t); } }, '+ Thêm trận')) : null);
  }

  function standingsView(view, t) {
    if (!S.standings.length) {
      put(view, h('div', { class: 'tempty' }, 'Bảng xếp hạng dành cho giải vòng tròn và danh sách trận.'));
      return;
    }
    const draws = t.pointsDraw > 0;
    const heads = ['#', 'Đội', 'Trận', 'Thắng'].concat(draws ? ['Hòa'] : []).concat(['Thua', 'Ghi', 'Thủng', 'HS', 'Điểm']);
    const cols = '6% 30% ' + heads.slice(2).map(function () { return (64 / (heads.length - 2)).toFixed(2) + '%'; }).join(' ');
    table(view, cols, 36, 'Chưa có dữ liệu', S.standings, function (r) {
      if (!r) return heads.map(function (x, i) { return h('span', { class: i === 1 ? 'ell' : 'tnum' }, x); });
      const vals = [r.rank, entrantName(t, r.entrant), r.played, r.won].concat(draws ? [r.drawn] : [])
        .concat([r.lost, r.for, r.against, (r.diff > 0 ? '+' : '') + r.diff, r.points]);
      return vals.map(function (v, i) {
        return h(i === vals.length - 1 ? 'b' : 'span', { class: i === 1 ? 'ell' : 'tnum' }, String(v));
      });
    });
  }

  function teamsView(view, t) {
    table(view, '8% 30% 48% 14%', 38, 'Chưa có đội', t.entrants || [], function (e) {
      if (!e) return ['#', 'Đội', 'Vận động viên', ''].map(function (x) { return h('span', null, x); });
      return [
        h('span', { class: 'tnum' }, String(e.seed)),
        h('b', { class: 'ell' }, e.name),
        h('span', { class: 'muted ell' }, (e.players || []).join(', ')),
        h('button', { class: 'small', onclick: function () { openTeam(t, e); } }, 'Sửa'),
      ];
    });
  }

  // ---- Dialogs ----

  function field(label, control) {
    return h('label', { class: 'fld' }, h('span', { class: 'flabel' }, label), control);
  }

  function openMatch(t, m) {
    const filled = !!(m.a && m.b);
    const sc = (m.result && m.result.score) || [0, 0];
    const done = m.status === 'done';
    const inA = h('input', { type: 'number', min: 0, class: 'scorein', 'aria-label': 'Điểm đội A', value: done ? String(sc[0]) : '' });
    const inB = h('input', { type: 'number', min: 0, class: 'scorein', 'aria-label': 'Điểm đội B', value: done ? String(sc[1]) : '' });
    const nameA = m.a ? entrantName(t, m.a) : 'Đội A';
    const nameB = m.b ? entrantName(t, m.b) : 'Đội B';
    const win = h('select', { 'aria-label': 'Đội thắng' },
      h('option', { value: '' }, 'Thắng: theo tỷ số'),
      h('option', { value: 'A' }, nameA + ' thắng'),
      h('option', { value: 'B' }, nameB + ' thắng'),
      t.format !== 'knockout' ? h('option', { value: 'draw' }, 'Hòa') : null);
    const court = h('input', { type: 'text', placeholder: 'Sân', value: m.court || '', 'aria-label': 'Sân' });
    const when = h('input', { type: 'datetime-local', value: localInput(m.startAt), 'aria-label': 'Giờ' });
    const live = App.S.live && App.S.live.state && App.S.live.state.link;
    const onBoard = !!(live && live.tournament === t.id && live.match === m.id);
    const d = App.modal(m.label || 'Trận', h('div', { class: 'col' },
      h('div', { class: 'row' }, h('b', { class: 'big ell' }, nameA + '  vs  ' + nameB), badge(m.status)),
      filled ? field('Kết quả', h('div', { class: 'row' }, inA, '–', inB, win)) : null,
      field('Sân và giờ', h('div', { class: 'row' }, court, when))));
    const left = [];
    if (m.status === 'ready' || m.status === 'live') {
      left.push(h('button', {
        class: 'go',
        onclick: async function () {
          const st = App.S.live && App.S.live.state;
          if (!onBoard && App.logic.inProgress(st)) {
            const yes = await App.confirm('Nếu đưa trận ' + nameA + ' vs ' + nameB + ' lên bảng điểm, trận đang diễn ra (' +
              st.teams[0].name + ' vs ' + st.teams[1].name + ') sẽ bị bỏ. Bạn có muốn đưa lên không?', {
              title: 'Đang có trận chưa kết thúc', ok: 'Bỏ trận, đưa lên bảng điểm', cancel: 'Ở lại trận này', danger: true,
            });
            if (!yes) return;
          }
          if (await App.act('POST', mpath(t, m, '/load'), undefined, 'Đã đưa lên bảng điểm')) {
            d.close();
            refresh();
            App.show('live');
          }
        },
      }, onBoard ? '↻ Tải lại bảng điểm' : '▶ Lên bảng điểm'));
    }
    if (done) {
      left.push(h('button', {
        class: 'danger',
        onclick: async function () {
          if (!await App.confirm('Xoá kết quả trận này?', { ok: 'Xoá kết quả', danger: true })) return;
          await App.act('DELETE', mpath(t, m, '/result'));
          d.close();
          refresh();
        },
      }, 'Xoá kết quả'));
    }
    d.el.appendChild(h('div', { class: 'actions' }, left, h('span', { class: 'grow' }),
      h('button', { onclick: function () { d.close(); } }, 'Đóng'),
      h('button', {
        class: 'primary',
        onclick: async function () {
          if (!await App.act('PUT', mpath(t, m, '/schedule'), { court: court.value, startAt: fromLocalInput(when.value) })) return;
          if (filled && resultChanged(m, inA.value, inB.value, win.value)) {
            if (!await App.act('POST', mpath(t, m, '/result'), { score: [num(inA.value), num(inB.value)], winner: win.value }, 'Đã lưu kết quả')) return;
          } else {
            App.toast('Đã lưu', 'ok');
          }
          d.close();
          refresh();
        },
      }, 'Lưu')));
  }

  function openTeam(t, e) {
    const name = h('input', { type: 'text', value: e.name, 'aria-label': 'Tên đội' });
    const players = h('input', { type: 'text', value: (e.players || []).join(', '), placeholder: 'An, Bình', 'aria-label': 'Vận động viên' });
    const d = App.modal('Sửa đội', h('div', { class: 'col' }, field('Tên đội', name), field('Vận động viên (cách nhau dấu phẩy)', players)));
    d.el.appendChild(h('div', { class: 'actions end' },
      h('button', { onclick: function () { d.close(); } }, 'Huỷ'),
      h('button', {
        class: 'primary',
        onclick: async function () {
          const body = { name: name.value, players: splitList(players.value) };
          if (await App.act('PUT', '/api/tournaments/' + encodeURIComponent(t.id) + '/entrants/' + encodeURIComponent(e.id), body, 'Đã cập nhật')) {
            d.close();
            refresh();
          }
        },
      }, 'Lưu')));
  }

  function openAdd(t) {
    const opts = function () {
      return (t.entrants || []).map(function (e) { return h('option', { value: e.id }, e.name); });
    };
    const a = h('select', { 'aria-label': 'Đội A' }, opts());
    const b = h('select', { 'aria-label': 'Đội B' }, opts());
    if ((t.entrants || []).length > 1) b.value = t.entrants[1].id;
    const court = h('input', { type: 'text', placeholder: 'Sân (tuỳ chọn)', 'aria-label': 'Sân' });
    const d = App.modal('Thêm trận', h('div', { class: 'col' }, h('div', { class: 'row' }, a, 'vs', b), court));
    d.el.appendChild(h('div', { class: 'actions end' },
      h('button', { onclick: function () { d.close(); } }, 'Huỷ'),
      h('button', {
        class: 'primary',
        onclick: async function () {
          if (await App.act('POST', '/api/tournaments/' + encodeURIComponent(t.id) + '/matches', { a: a.value, b: b.value, court: court.value }, 'Đã thêm trận')) {
            d.close();
            refresh();
          }
        },
      }, 'Thêm')));
  }

  function openCreate() {
    const sports = App.S.sports || [];
    if (sports.length === 0) return;
    const name = h('input', { type: 'text', placeholder: 'Ví dụ: Giải Pickleball ZUMRA Open', 'aria-label': 'Tên giải' });
    const sport = h('select', { 'aria-label': 'Môn' }, sports.map(function (s) { return h('option', { value: s.id }, s.name); }));
    const cur = App.S.live && App.S.live.state && App.S.live.state.config;
    if (cur && sports.some(function (s) { return s.id === cur.sport; })) sport.value = cur.sport;
    const format = h('select', { 'aria-label': 'Thể thức' }, FORMATS.map(function (f) { return h('option', { value: f[0] }, f[1]); }));
    const gameTo = h('select', { 'aria-label': 'Chạm điểm mỗi game' });
    const bestOf = h('select', { 'aria-label': 'Số game mỗi trận' },
      h('option', { value: '1' }, '1 game'), h('option', { value: '3' }, 'Thắng 2/3'), h('option', { value: '5' }, 'Thắng 3/5'));
    const minutes = h('input', { type: 'number', min: 1, max: 60, value: '45', 'aria-label': 'Phút mỗi hiệp' });
    const third = h('input', { type: 'checkbox' });
    const legs = h('select', { 'aria-label': 'Số lượt' }, h('option', { value: '1' }, '1 lượt'), h('option', { value: '2' }, '2 lượt (đi và về)'));
    const shuffle = h('input', { type: 'checkbox' });
    const teams = h('textarea', {
      rows: 10, 'aria-label': 'Danh sách đội',
      placeholder: 'Mỗi dòng một đội. Thêm vận động viên sau dấu |, cách nhau dấu phẩy:\nĐội 1 | An, Bình\nĐội 2 | Cường, Dũng',
    });
    const rows = {
      gameTo: field('Chạm điểm mỗi game', gameTo), bestOf: field('Số game mỗi trận', bestOf), minutes: field('Phút mỗi hiệp', minutes),
      third: h('label', { class: 'check' }, third, 'Có trận tranh hạng ba'), legs: field('Số lượt', legs),
    };
    const info = function () { return App.sportInfo(sport.value); };
    const onSport = function () {
      const i = info();
      const opts = i.gameToOptions || [];
      App.fill(gameTo, opts.map(function (n) { return h('option', { value: String(n) }, String(n)); }));
      if (i.defaults && i.defaults.gameTo) gameTo.value = String(i.defaults.gameTo);
      bestOf.value = String((i.defaults && i.defaults.bestOf) || 1);
      if (!bestOf.value) bestOf.value = '1';
      rows.gameTo.hidden = opts.length === 0;
      rows.bestOf.hidden = (i.bestOfOptions || []).length === 0;
      rows.minutes.hidden = !C.hasFeature(i, 'periods');
    };
    const onFormat = function () {
      rows.third.hidden = format.value !== 'knockout';
      rows.legs.hidden = format.value !== 'roundrobin';
    };
    sport.addEventListener('change', onSport);
    format.addEventListener('change', onFormat);
    onSport();
    onFormat();
    const d = App.modal('Giải đấu mới', h('div', { class: 'setup' },
      h('div', { class: 'col' }, field('Tên giải', name), field('Môn', sport), field('Thể thức', format),
        rows.gameTo, rows.bestOf, rows.minutes, rows.third, rows.legs, h('label', { class: 'check' }, shuffle, 'Bốc thăm ngẫu nhiên')),
      h('div', { class: 'col' }, field('Danh sách đội', teams),
        h('div', { class: 'note' }, 'Thứ tự = hạt giống (đội trên cùng là hạt giống 1). Số đội lẻ sẽ có đội được miễn đấu (bye).'))), { wide: true });
    d.el.appendChild(h('div', { class: 'actions end' },
      h('button', { onclick: function () { d.close(); } }, 'Huỷ'),
      h('button', {
        class: 'primary',
        onclick: async function () {
          const i = info();
          const body = {
            name: name.value, sport: i.id, format: format.value, entrants: parseEntrants(teams.value),
            config: buildConfig(i, Number(gameTo.value) || 0, Number(bestOf.value) || 1, num(minutes.value)),
            shuffle: shuffle.checked, thirdPlace: format.value === 'knockout' && third.checked, legs: Number(legs.value) || 1,
          };
          const r = await App.act('POST', '/api/tournaments', body, 'Đã tạo giải đấu');
          if (!r) return;
          S.id = r.id;
          S.data = null;
          S.roundOff = 0;
          S.sub = r.format === 'knockout' ? 'bracket' : 'matches';
          d.close();
          refresh();
        },
      }, 'Tạo giải')));
  }

  // For the benchmark and tests: how many refreshes ran.
  tab.refreshCount = function () { return refreshes; };
  tab.drawTournament = function (t, standings) {
    if (!detail) build();
    S.id = t.id;
    S.data = t;
    S.standings = standings || [];
    draw();
  };
})(typeof window !== 'undefined' ? window : globalThis);
