// The squads tab: each football team's identity (logo, name, short name,
// colours) and its squad, typed into a table laid out by the formation or
// pasted as text and read by SquadParse. A squad is saved whole.
(function (root) {
  'use strict';

  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;
  const SP = typeof module !== 'undefined' && module.exports ? require('./squad-parse.js') : root.SquadParse;

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  const FORMATIONS = {
    '11': ['4-4-2', '4-3-3', '4-2-3-1', '3-5-2', '3-4-3', '5-3-2', '4-1-4-1'],
    '7': ['2-3-1', '3-2-1', '2-2-2', '3-1-2'],
    futsal: ['1-2-1', '2-2', '3-1', '1-1-2'],
  };
  const FORMAT_NAMES = { '11': '11 người', '7': '7 người', futsal: 'Futsal' };
  const POS_NAMES = { GK: 'Thủ môn', DF: 'Hậu vệ', MF: 'Tiền vệ', FW: 'Tiền đạo' };
  const NEW_BENCH = 5;
  const LOGO_MAX = 8388608;
  const PHOTO_MAX = 12582912;

  function positionsFor(formation, n) {
    const nums = String(formation || '').split('-').filter(function (x) { return x !== ''; }).map(Number);
    const out = ['GK'];
    nums.forEach(function (k, i) {
      const pos = i === 0 ? 'DF' : (i === nums.length - 1 ? 'FW' : 'MF');
      for (let j = 0; j < k; j++) out.push(pos);
    });
    while (out.length < n) out.push('MF');
    return out.slice(0, n);
  }

  function row(number, pos, starter) {
    return { number: String(number), name: '', pos: pos || '', starter: starter, captain: false };
  }

  function lowestFree(rows) {
    const used = {};
    for (const r of rows) used[String(r.number).trim()] = true;
    let n = 1;
    while (used[String(n)]) n++;
    return n;
  }

  function newTable(format, formation) {
    const n = SP.sizeOf(format);
    const pos = positionsFor(formation, n);
    const rows = [];
    for (let i = 0; i < n; i++) rows.push(row(i + 1, pos[i], true));
    for (let i = 0; i < NEW_BENCH; i++) rows.push(row(n + i + 1, '', false));
    return rows;
  }

  function firstFormation(format) {
    return (FORMATIONS[format] || [])[0] || '';
  }

  function tableFromSaved(team, format) {
    const saved = (team && team.squad) || [];
    const formation = (team && team.formation) || firstFormation(format);
    if (saved.length === 0) return newTable(format, formation);
    const n = SP.sizeOf(format);
    const asRow = function (p) {
      return { number: String(p.number), name: p.name || '', pos: p.pos || '', starter: !!p.starter, captain: !!p.captain };
    };
    const rows = saved.filter(function (p) { return p.starter; }).map(asRow)
      .concat(saved.filter(function (p) { return !p.starter; }).map(asRow));
    const pos = positionsFor(formation, n);
    let starters = rows.filter(function (r) { return r.starter; }).length;
    while (starters < n) {
      rows.splice(starters, 0, row(lowestFree(rows), pos[starters], true));
      starters++;
    }
    for (let i = 0; i < 2; i++) rows.push(row(lowestFree(rows), '', false));
    return rows;
  }

  // Starters first, each group in its own order.
  function sortRows(rows) {
    return rows.filter(function (r) { return r.starter; }).concat(rows.filter(function (r) { return !r.starter; }));
  }

  function applyFormation(rows, formation, n) {
    const pos = positionsFor(formation, n);
    let i = 0;
    for (const r of rows) {
      if (!r.starter) continue;
      if (i < pos.length) r.pos = pos[i];
      i++;
    }
  }

  function collect(rows) {
    const players = [];
    const errors = [];
    const seen = {};
    let captains = 0;
    for (const r of rows) {
      const name = String(r.name || '').trim();
      if (name === '') continue;
      const t = String(r.number).trim();
      const num = /^\d+$/.test(t) ? Number(t) : NaN;
      if (!(num >= 1 && num <= 99)) {
        errors.push('"' + name + '": số áo phải từ 1 đến 99');
        continue;
      }
      if (seen[num]) {
        errors.push('Số áo ' + num + ' bị trùng');
        continue;
      }
      seen[num] = true;
      if (r.captain) captains++;
      players.push({ number: num, name: name, pos: r.pos || '', starter: !!r.starter, captain: !!r.captain });
    }
    if (captains > 1) errors.push('Chỉ một đội trưởng');
    const starters = players.filter(function (p) { return p.starter; }).length;
    return { players: players, errors: errors, starters: starters, bench: players.length - starters };
  }

  function countLine(c) {
    if (c.players.length === 0) return 'Chưa nhập tên cầu thủ nào';
    return c.players.length + ' cầu thủ · ' + c.starters + ' đá chính · ' + c.bench + ' dự bị';
  }

  // The saved player a row or a parsed player stands for: the same number
  // and the same trimmed name.
  function savedPlayer(saved, number, name) {
    const n = Number(number);
    const t = String(name || '').trim();
    return (saved || []).find(function (p) { return p.number === n && String(p.name || '').trim() === t; }) || null;
  }

  // The table and the paste box know nothing of photos; without this every
  // save would drop the photos that the players already have.
  function withPhotos(players, saved) {
    return players.map(function (p) {
      const out = { number: p.number, name: p.name, pos: p.pos || '', starter: !!p.starter, captain: !!p.captain };
      const old = savedPlayer(saved, p.number, p.name);
      if (old && old.photo) out.photo = old.photo;
      return out;
    });
  }

  function samePlayers(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) {
      const x = a[i];
      const y = b[i];
      if (x.number !== y.number || String(x.name).trim() !== String(y.name || '').trim() || (x.pos || '') !== (y.pos || '') ||
        !!x.starter !== !!y.starter || !!x.captain !== !!y.captain) return false;
    }
    return true;
  }

  function sameSquad(squad, team) {
    team = team || {};
    return (squad.coach || '') === (team.coach || '') && (squad.formation || '') === (team.formation || '') &&
      samePlayers(squad.players, team.squad || []);
  }

  function savedText(team) {
    team = team || {};
    return SP.squadToText({ coach: team.coach, formation: team.formation, players: team.squad || [] });
  }

  function checkLine(parsed) {
    const parts = [];
    const n = parsed.players.length;
    const s = parsed.players.filter(function (p) { return p.starter; }).length;
    parts.push(n === 0 ? 'Chưa có cầu thủ' : n + ' cầu thủ · ' + s + ' đá chính · ' + (n - s) + ' dự bị');
    if (parsed.formation) parts.push('sơ đồ ' + parsed.formation);
    if (parsed.coach) parts.push('HLV ' + parsed.coach);
    return parts.join(' · ');
  }

  function lineStart(text) {
    return Array.from(text.trim()).slice(0, 30).join('');
  }

  function errorLines(errors) {
    const out = errors.slice(0, 3).map(function (e) {
      return 'Dòng ' + e.line + ': ' + e.why + ' (' + lineStart(e.text) + ')';
    });
    if (errors.length > 3) out.push('… và ' + (errors.length - 3) + ' dòng lỗi khác');
    return out;
  }

  // The header row the parser left out, said under the box so that the
  // operator sees why one line fewer was read.
  function skippedLines(skipped) {
    return (skipped || []).map(function (s) {
      return 'Dòng ' + s.line + ': dòng tiêu đề cột, đã bỏ qua (' + lineStart(s.text) + ')';
    });
  }

  // The head's note: only the parts there are, joined; the separator from
  // the title is drawn by the style sheet, so the note never begins with one.
  function headNote(format) {
    return [FORMAT_NAMES[format], 'logo, màu, đội hình; số áo và vị trí đã điền sẵn theo sơ đồ, chỉ cần gõ tên (mỗi đội được nhớ theo tên)']
      .filter(Boolean).join(' · ');
  }

  const logic = {
    FORMATIONS: FORMATIONS, positionsFor: positionsFor, newTable: newTable, tableFromSaved: tableFromSaved,
    sortRows: sortRows, applyFormation: applyFormation, collect: collect, countLine: countLine, lowestFree: lowestFree,
    withPhotos: withPhotos, sameSquad: sameSquad, savedText: savedText, checkLine: checkLine, errorLines: errorLines,
    savedPlayer: savedPlayer, skippedLines: skippedLines, headNote: headNote,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('squads', 'Đội thi đấu', { render: render, feature: 'squads' });
  const el = tab.el;

  // Per team: what is being edited in the page only.
  const pages = [fresh(), fresh()];

  function fresh() {
    return { mode: 'grid', table: null, coach: null, formation: null, pasted: null, owner: '', shown: 0 };
  }

  function liveState() {
    return App.S.live && App.S.live.state;
  }

  function ownerKey(st, t) {
    return (st.teams[t].name || '') + '|' + (st.config.format || '');
  }

  function pageFor(st, t) {
    const key = ownerKey(st, t);
    if (pages[t].owner !== key) {
      const mode = pages[t].mode;
      pages[t] = fresh();
      pages[t].mode = mode;
      pages[t].owner = key;
    }
    return pages[t];
  }

  function dropEdits(t) {
    const mode = pages[t].mode;
    const owner = pages[t].owner;
    pages[t] = fresh();
    pages[t].mode = mode;
    pages[t].owner = owner;
  }


  function editedFormation(p, team) {
    return p.formation != null ? p.formation : (team.formation || '');
  }

  function editedCoach(p, team) {
    return p.coach != null ? p.coach : (team.coach || '');
  }

  function render(force) {
    const st = liveState();
    if (!st) return;
    if (force !== true && App.editing(el)) return;
    const format = (st.config && st.config.format) || '';
    if (!FORMATIONS[format]) {
      App.fill(el);
      return;
    }
    App.fill(el, h('div', { class: 'fitbox squads' },
      h('div', { class: 'tabhead' }, h('h2', null, 'Đội thi đấu'),
        h('span', { class: 'muted grow ell headnote' }, headNote(format))),
      h('div', { class: 'sqcols' }, card(st, 0, format), card(st, 1, format))));
    // The tables are paged to the room they get, so they are filled once
    // they stand in the page.
    const steps = afterPut.splice(0);
    for (const f of steps) f();
    App.fitSoon();
  }

  const afterPut = [];

  function redraw() {
    render(true);
  }

  function card(st, t, format) {
    const p = pageFor(st, t);
    const team = st.teams[t];
    return p.mode === 'paste' ? pasteCard(st, t, format, p, team) : gridCard(st, t, format, p, team);
  }

  // ---- Identity row ----

  function pickFile(accept, then) {
    const input = h('input', { type: 'file', accept: accept, hidden: true });
    input.addEventListener('change', function () {
      const f = input.files && input.files[0];
      input.remove();
      if (f) then(f);
    });
    root.document.body.appendChild(input);
    input.click();
  }

  function identity(st, t, team, modeButtons) {
    const pickLogo = function () {
      pickFile('image/png,image/jpeg,image/gif', async function (f) {
        if (f.size > LOGO_MAX) {
          App.toast('Logo quá lớn (tối đa 8 MB).', 'err');
          return;
        }
        await App.act('POST', '/api/logo?team=' + t, f, 'Đã nhận logo. Màu của đội lấy theo logo.');
      });
    };
    const color = function (key, fallback, title) {
      return h('input', {
        type: 'color', title: title, 'aria-label': title, value: C.safeColor(team[key], fallback),
        onchange: function (e) {
          const body = { type: 'set_profile', team: t };
          body[key] = e.target.value;
          App.cmd(body);
        },
      });
    };
    return h('div', { class: 'sqid' },
      h('button', { class: 'sqlogo', title: team.logo ? 'Đổi logo' : 'Bấm để chọn logo', 'aria-label': 'Logo đội', onclick: pickLogo },
        team.logo ? h('img', { src: '/assets/logo/' + encodeURIComponent(team.logo), alt: '' }) : '+'),
      h('input', {
        class: 'sqname', type: 'text', maxlength: 40, value: team.name || '', title: 'Tên đội', 'aria-label': 'Tên đội',
        onchange: function (e) { rename(t, e.target.value); },
      }),
      h('input', {
        class: 'sqshort', type: 'text', maxlength: 8, value: team.short || '', placeholder: 'Viết tắt',
        title: 'Tên viết tắt (ví dụ HAN)', 'aria-label': 'Tên viết tắt',
        onchange: function (e) { App.cmd({ type: 'set_profile', team: t, short: e.target.value }); },
      }),
      color('color', C.TEAM_COLORS[t], 'Màu chính'),
      color('color2', '#ffffff', 'Màu phụ'),
      team.logo ? h('button', {
        class: 'small danger', title: 'Xoá logo', onclick: function () { App.act('DELETE', '/api/logo?team=' + t); },
      }, '✕') : null,
      h('span', { class: 'grow' }),
      modeButtons);
  }

  async function rename(t, value) {
    const st = liveState();
    if (!st) return;
    const name = String(value || '').trim();
    const team = st.teams[t];
    if (name === '' || name === team.name) return;
    const kept = {
      logo: team.logo || '', color: team.color || '', color2: team.color2 || '', short: team.short || '',
      coach: team.coach || '', formation: team.formation || '', players: (team.squad || []).slice(),
    };
    const teams = st.teams.map(function (x, i) { return { name: i === t ? name : x.name, players: x.players || [] }; });
    if (!await App.cmd({ type: 'set_names', teams: teams })) return;
    await App.cmd({ type: 'set_profile', team: t, logo: kept.logo, color: kept.color, color2: kept.color2, short: kept.short });
    if (kept.players.length > 0 || kept.coach || kept.formation) {
      await App.cmd({ type: 'set_squad', team: t, payload: { coach: kept.coach, formation: kept.formation, players: kept.players } });
    }
    const mode = pages[t].mode;
    pages[t] = fresh();
    pages[t].mode = mode;
    App.toast('Đã đổi tên đội.', 'ok');
    redraw();
  }

  // ---- Saving ----

  async function save(t, squad, fromPaste) {
    const st = liveState();
    const saved = st ? st.teams[t].squad || [] : [];
    const payload = { coach: squad.coach || '', formation: squad.formation || '', players: withPhotos(squad.players, saved) };
    const r = await App.cmd({ type: 'set_squad', team: t, payload: payload });
    if (!r) return false;
    dropEdits(t);
    if (fromPaste) pages[t].mode = 'grid';
    App.toast('Đã lưu đội hình: ' + payload.players.length + ' cầu thủ.', 'ok');
    redraw();
    return true;
  }

  // ---- Table card ----

  function gridCard(st, t, format, p, team) {
    // Until the first edit the table follows the saved squad; an edit
    // makes it the team's own table in the page.
    const rows = p.table || tableFromSaved(team, format);
    const touch = function () { p.table = rows; };
    const n = SP.sizeOf(format);
    const saved = team.squad || [];
    const foot = h('div', { class: 'sqfoot' });
    const saveBtn = h('button', { class: 'primary' }, 'Lưu đội hình');

    function edited() {
      return { coach: editedCoach(p, team).trim(), formation: editedFormation(p, team), players: collect(rows).players };
    }

    function updateFoot() {
      const c = collect(rows);
      App.fill(foot, h('div', { class: 'muted' }, countLine(c)),
        c.errors.slice(0, 2).map(function (e) { return h('div', { class: 'errline' }, e); }));
      saveBtn.disabled = c.errors.length > 0 || sameSquad(edited(), team);
    }
    saveBtn.onclick = function () { save(t, edited(), false); };

    const formationSel = h('select', {
      'aria-label': 'Sơ đồ', 'data-local': true,
      onchange: function (e) {
        p.formation = e.target.value;
        touch();
        applyFormation(rows, p.formation, n);
        redraw();
      },
    }, h('option', { value: '' }, 'Sơ đồ…'), FORMATIONS[format].map(function (f) { return h('option', { value: f }, f); }));
    formationSel.value = editedFormation(p, team);

    const rowEl = function (r) {
      const sp = savedPlayer(saved, r.number, r.name);
      const photoBtn = h('button', {
        class: 'sqphoto', disabled: !sp,
        title: sp ? (sp.photo ? 'Đổi ảnh (bấm chuột phải để xoá)' : 'Thêm ảnh cầu thủ') : 'Lưu đội hình trước rồi thêm ảnh',
        onclick: function () {
          pickFile('image/png,image/jpeg,image/gif', async function (f) {
            if (f.size > PHOTO_MAX) {
              App.toast('Ảnh quá lớn (tối đa 12 MB).', 'err');
              return;
            }
            await App.act('POST', '/api/player-photo?team=' + t + '&number=' + sp.number, f, 'Đã thêm ảnh ' + sp.name + '.');
          });
        },
        oncontextmenu: function (e) {
          e.preventDefault();
          if (sp && sp.photo) App.act('POST', '/api/player-photo?team=' + t + '&number=' + sp.number);
        },
      }, sp && sp.photo ? h('img', { src: '/assets/avatar/' + encodeURIComponent(sp.photo), alt: '' }) : '📷');
      const num = h('input', {
        class: 'sqnum', type: 'text', inputmode: 'numeric', maxlength: 2, value: r.number, 'aria-label': 'Số áo', 'data-local': true,
        oninput: function (e) {
          const v = e.target.value.replace(/\D/g, '');
          if (v !== e.target.value) e.target.value = v;
          touch();
          r.number = v;
          updateFoot();
        },
      });
      const name = h('input', {
        class: 'sqpname', type: 'text', maxlength: 40, value: r.name, placeholder: r.starter ? 'Tên cầu thủ' : 'Dự bị',
        'aria-label': 'Tên cầu thủ', 'data-local': true,
        oninput: function (e) {
          touch();
          r.name = e.target.value;
          updateFoot();
        },
        onkeydown: function (e) {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const all = Array.prototype.slice.call(cardEl.querySelectorAll('input.sqpname'));
          const next = all[all.indexOf(e.target) + 1];
          if (next) {
            next.focus();
            return;
          }
          // The next row may stand on the next page.
          const at = items.indexOf(r);
          const later = items.slice(at + 1).find(function (x) { return !x.head; });
          if (!later) return;
          pager.go(items.indexOf(later));
          const first = cardEl.querySelector('input.sqpname');
          if (first) first.focus();
        },
      });
      const pos = h('select', {
        class: 'sqpos', 'aria-label': 'Vị trí', 'data-local': true,
        onchange: function (e) {
          touch();
          r.pos = e.target.value;
          updateFoot();
        },
      }, h('option', { value: '' }, 'Vị trí'), Object.keys(POS_NAMES).map(function (k) { return h('option', { value: k }, POS_NAMES[k]); }));
      pos.value = r.pos || '';
      return h('div', { class: 'sqrow' }, photoBtn, num, name, pos,
        h('button', {
          class: r.captain ? 'small sel' : 'small', title: 'Đội trưởng', 'data-local': true,
          onclick: function () {
            const had = r.captain;
            touch();
            for (const x of rows) x.captain = false;
            r.captain = !had;
            redraw();
          },
        }, 'C'),
        h('button', {
          class: 'small', title: r.starter ? 'Chuyển xuống dự bị' : 'Chuyển lên đá chính', 'data-local': true,
          onclick: function () {
            r.starter = !r.starter;
            p.table = sortRows(rows);
            redraw();
          },
        }, r.starter ? '↓' : '↑'));
    };

    const items = [{ head: 'ĐÁ CHÍNH' }].concat(rows.filter(function (r) { return r.starter; }),
      [{ head: 'DỰ BỊ' }], rows.filter(function (r) { return !r.starter; }));
    const tableHost = h('div', { class: 'sqtable' });
    let pager = null;
    afterPut.push(function () {
      pager = App.pager(tableHost, {
        rowH: 28,
        // The group headings are no rows of the squad: the pager counts the rows.
        counted: function (it) { return !it.head; },
        render: function (it, i) {
          if (i < p.shown || p.shown < 0) p.shown = i;
          return it.head ? h('div', { class: 'sqgroup' }, it.head) : rowEl(it);
        },
      });
      const keep = p.shown;
      p.shown = -1;
      pager.update(items);
      if (keep > 0) {
        p.shown = -1;
        pager.go(keep);
      }
    });

    const cardEl = h('div', { class: 'sqcard' },
      identity(st, t, team, h('button', { class: 'small', 'data-local': true, onclick: function () { p.mode = 'paste'; redraw(); } }, 'Dán danh sách')),
      h('div', { class: 'row' },
        h('input', {
          type: 'text', class: 'grow', maxlength: 40, value: editedCoach(p, team), placeholder: 'Huấn luyện viên', 'aria-label': 'Huấn luyện viên',
          'data-local': true,
          oninput: function (e) {
            p.coach = e.target.value;
            updateFoot();
          },
        }),
        formationSel),
      tableHost,
      h('div', { class: 'row' },
        h('button', { class: 'small', 'data-local': true, onclick: function () { touch(); rows.push(row(lowestFree(rows), '', false)); redraw(); } }, '+ Thêm dự bị'),
        h('button', {
          class: 'small', 'data-local': true,
          onclick: async function () {
            if (rows.some(function (r) { return String(r.name).trim() !== ''; }) &&
              !await App.confirm('Điền lại khung mới cho sơ đồ này? Các tên đã nhập sẽ bị xoá.', { ok: 'Điền lại' })) return;
            p.table = newTable(format, editedFormation(p, team) || team.formation || firstFormation(format));
            redraw();
          },
        }, 'Khung mới'),
        h('span', { class: 'grow' }),
        h('button', {
          class: 'small danger',
          onclick: async function () {
            if (!await App.confirm('Xoá toàn bộ đội hình của ' + (team.name || '') + '?', { ok: 'Xoá', danger: true })) return;
            save(t, { coach: '', formation: '', players: [] }, false);
          },
        }, 'Xoá')),
      foot,
      h('div', { class: 'row' }, saveBtn));
    updateFoot();
    return cardEl;
  }

  // ---- Paste card ----

  const PLACEHOLDER = 'Huấn luyện viên: Nguyễn Văn Sỹ\nSơ đồ: 4-4-2\nĐá chính\n1 Trần Nguyên Mạnh TM\n8 Nguyễn Quang Hải TV (C)\n' +
    '10 Nguyễn Văn Quyết TĐ\nDự bị\n19 Phạm Tuấn Hải TĐ';

  function pasteCard(st, t, format, p, team) {
    const saved = savedText(team);
    const check = h('div', { class: 'sqcheck' });
    const saveBtn = h('button', { class: 'primary' }, 'Lưu đội hình');
    const box = h('textarea', {
      class: 'sqpaste', rows: 14, spellcheck: 'false', placeholder: PLACEHOLDER, 'aria-label': 'Danh sách cầu thủ', 'data-local': true,
      oninput: function () { composed(); test(); },
    });
    box.value = p.pasted != null ? p.pasted : saved;
    let parsed = null;

    // Names pasted with separate accent marks (decomposed) are made whole
    // letters, as the squad stores them, keeping the caret where it was.
    function composed() {
      const v = box.value;
      const nfc = v.normalize('NFC');
      if (nfc === v) return;
      const caret = v.slice(0, box.selectionStart).normalize('NFC').length;
      box.value = nfc;
      box.setSelectionRange(caret, caret);
    }

    function test() {
      parsed = SP.parseSquadText(box.value, format);
      p.pasted = box.value === saved ? null : box.value;
      App.fill(check, h('div', { class: 'muted' }, checkLine(parsed)),
        skippedLines(parsed.skipped).map(function (e) { return h('div', { class: 'muted' }, e); }),
        errorLines(parsed.errors).map(function (e) { return h('div', { class: 'errline' }, e); }));
      saveBtn.disabled = parsed.errors.length > 0 || box.value === saved;
    }
    saveBtn.onclick = function () {
      if (parsed && parsed.errors.length === 0) save(t, parsed, true);
    };

    const fromFile = function () {
      pickFile('.csv,.tsv,.txt,text/plain,text/csv', async function (f) {
        let text = await f.text();
        if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
        box.value = text.normalize('NFC');
        test();
      });
    };
    const q = function (s) { return h('b', null, '"' + s + '"'); };
    const cardEl = h('div', { class: 'sqcard' },
      identity(st, t, team, [
        h('button', { class: 'small', 'data-local': true, onclick: fromFile }, 'Từ tệp…'),
        h('button', { class: 'small', 'data-local': true, onclick: function () { p.mode = 'grid'; p.table = null; redraw(); } }, 'Bảng nhập'),
      ]),
      box, check,
      h('div', { class: 'note' },
        'Mỗi dòng một cầu thủ: số áo, tên, vị trí (TM, HV, TV, TĐ), thêm (C) cho đội trưởng. Dòng ', q('Đá chính'), ' và ',
        q('Dự bị'), ' chia hai nhóm. Dán thẳng từ Excel, Zalo hay tệp CSV. Dòng ', q('Huấn luyện viên: ...'), ' và ',
        q('Sơ đồ: 4-4-2'), ' ghi thêm thông tin.'),
      h('div', { class: 'row' }, saveBtn));
    test();
    return cardEl;
  }
})(typeof window !== 'undefined' ? window : globalThis);
