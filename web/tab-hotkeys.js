// The hotkeys tab: the keys that press the dock buttons for the sport on the
// board, the switches for hotkeys and system-wide keys, and the keys another
// program holds. Every change is saved at once; the docks pick it up on
// their next long-poll reply.
(function (root) {
  'use strict';

  // ---- Pure rules (loaded by node --test as well) ----

  const MODIFIER_KEYS = ['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS'];

  // The key name of a press from its physical key, so the keyboard layout
  // does not matter: null for a modifier alone, '' for a key that cannot be
  // given to an action.
  function keyName(ev) {
    const code = String(ev.code || '');
    if (MODIFIER_KEYS.indexOf(ev.key) >= 0 || /^(Control|Alt|Shift|Meta|OS)(Left|Right)$/.test(code)) return null;
    let base = '';
    let m;
    if ((m = /^Key([A-Z])$/.exec(code))) base = m[1];
    else if ((m = /^(?:Digit|Numpad)([0-9])$/.exec(code))) base = m[1];
    else if ((m = /^F([1-9]|1[0-2])$/.exec(code))) base = 'F' + m[1];
    else if (code === 'Space') base = 'Space';
    if (!base) return '';
    return (ev.ctrlKey ? 'Ctrl+' : '') + (ev.altKey ? 'Alt+' : '') + (ev.shiftKey ? 'Shift+' : '') + base;
  }

  // What a press does while a row waits for its key.
  function captureStep(ev) {
    const name = keyName(ev);
    if (name === null) return { kind: 'ignore' };
    if (ev.code === 'Escape' || ev.key === 'Escape') return { kind: 'stop' };
    if (ev.code === 'Backspace' || ev.code === 'Delete' || ev.key === 'Backspace' || ev.key === 'Delete') return { kind: 'clear' };
    if (name === '') return { kind: 'unusable' };
    return { kind: 'save', key: name };
  }

  // The key text split into its modifiers and its key, as the system-wide
  // registry reads it; null when it is not a key the registry accepts.
  function parseKey(text) {
    const parts = String(text || '').split('+');
    const key = parts.pop();
    const mods = {};
    for (const p of parts) {
      if (p !== 'Ctrl' && p !== 'Alt' && p !== 'Shift') return null;
      mods[p] = true;
    }
    let fn = 0;
    const f = /^F([0-9]+)$/.exec(key);
    if (f) {
      fn = Number(f[1]);
      if (fn < 1 || fn > 12) return null;
    } else if (!/^[A-Z0-9]$/.test(key) && key !== 'Space') {
      return null;
    }
    return { mods: mods, key: key, fn: fn };
  }

  // A key that may work while OBS is in the background: with Ctrl or Alt, or
  // F1 to F12 with any modifiers.
  function eligible(text) {
    const p = parseKey(text);
    return !!p && (!!p.mods.Ctrl || !!p.mods.Alt || p.fn > 0);
  }

  // The tag of a row: 'bg' for a key working system-wide, 'reserved' for one
  // the desktop keeps for itself, 'failed' for one another program holds, ''
  // otherwise.
  function rowTag(row, settings, failed, reserved) {
    const s = settings || {};
    if (!s.hotkeysOn || !s.hotkeysGlobal || !row.key || !eligible(row.key)) return '';
    if ((reserved || []).indexOf(row.key) >= 0) return 'reserved';
    return (failed || []).indexOf(row.key) >= 0 ? 'failed' : 'bg';
  }

  // The warnings above the keys: those another program holds, then those the
  // desktop keeps (no program to close there, only another key to choose).
  function failedNotes(failed, reserved) {
    const kept = reserved || [];
    const held = (failed || []).filter(function (k) { return kept.indexOf(k) < 0; });
    const notes = [];
    if (held.length) {
      notes.push('Phần mềm khác đang dùng: ' + held.join(', ') +
        '. Các phím này chỉ chạy khi OBS được chọn; hãy gán phím khác để dùng ở nền.');
    }
    if (kept.length) {
      notes.push('Máy giữ riêng Ctrl+Alt+F1–F12 để chuyển sang màn hình chữ, nên app không nhận được: ' + kept.join(', ') +
        '. Hãy gán phím khác.');
    }
    return notes;
  }

  function defaultTitle(def) {
    return def ? 'Về phím mặc định (' + def + ')' : 'Mặc định là không gán phím';
  }

  // The three kinds of key change and their notices.
  function keyChange(id, key) {
    const hotkeys = {};
    hotkeys[id] = key;
    let msg = 'Đã về mặc định.';
    if (key === '') msg = 'Đã bỏ phím.';
    else if (key !== null) msg = 'Đã gán phím ' + key + '.';
    return { body: { hotkeys: hotkeys }, msg: msg };
  }

  // The rows of one group, in the reply's order.
  function groupRows(rows, group) {
    return (rows || []).filter(function (r) { return r.group === group; });
  }

  const LEFT_GROUP = 'Cộng điểm';
  const RIGHT_GROUP = 'Điều khiển Overlay';
  const UNUSABLE = 'Phím này không dùng được. Hãy chọn chữ, số, F1–F12 hoặc Space.';

  const logic = {
    keyName: keyName, captureStep: captureStep, parseKey: parseKey, eligible: eligible, rowTag: rowTag, failedNotes: failedNotes,
    defaultTitle: defaultTitle, keyChange: keyChange, groupRows: groupRows, LEFT_GROUP: LEFT_GROUP,
    RIGHT_GROUP: RIGHT_GROUP, UNUSABLE: UNUSABLE,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('hotkeys', 'Phím tắt', { render: render });
  const el = tab.el;

  let data = null;     // the last settings reply
  let failedLoad = false;
  let waiting = null;  // the id of the row waiting for a key
  let loadSeq = 0;

  function request(method, body) {
    return App.request(method, '/api/settings', body);
  }

  async function load() {
    const seq = ++loadSeq;
    const r = await request('GET');
    if (seq !== loadSeq) return;
    if (r.ok && r.data && typeof r.data === 'object') {
      data = r.data;
      failedLoad = false;
    } else {
      data = null;
      failedLoad = true;
    }
    draw();
  }

  async function save(body, okMsg) {
    waiting = null;
    loadSeq++;  // a load under way must not draw over this answer
    const r = await request('PUT', body);
    if (r.ok && r.data && typeof r.data === 'object') {
      data = r.data;
      failedLoad = false;
      App.toast(okMsg, 'ok');
      draw();
      return;
    }
    App.toast(r.message || 'Không lưu được.', 'err');
    // After a refusal the page shows what is stored.
    await load();
  }

  function sportNow() {
    const live = App.S.live;
    return live && live.state && live.state.config ? live.state.config.sport : '';
  }

  function render() {
    if (waiting && data && data.hotkeysSport === sportNow()) return;
    waiting = null;
    draw();
    load();
  }

  // Taken before anything else on the page sees it, the frame's own keys
  // included, while a row waits.
  root.addEventListener('keydown', function (e) {
    if (!waiting || App.current !== 'hotkeys') return;
    const step = captureStep(e);
    e.preventDefault();
    e.stopImmediatePropagation();
    if (step.kind === 'ignore') return;
    const id = waiting;
    if (step.kind === 'stop') {
      waiting = null;
      draw();
    } else if (step.kind === 'clear') {
      const c = keyChange(id, '');
      save(c.body, c.msg);
    } else if (step.kind === 'unusable') {
      App.toast(UNUSABLE, 'err');
    } else {
      const c = keyChange(id, step.key);
      save(c.body, c.msg);
    }
  }, true);

  function sw(label, note, checked, disabled, onchange) {
    return h('label', { class: ['toggle', disabled && 'off'] },
      h('input', { type: 'checkbox', checked: checked, disabled: disabled, onchange: onchange }),
      h('div', { class: 'col tight' }, h('b', null, label), h('span', { class: 'small muted' }, note)));
  }

  function switchCard() {
    const s = data.settings || {};
    return h('div', { class: 'card hkcard' },
      sw('Dùng phím tắt trong OBS', 'Tắt đi thì Dock không nghe phím và không ghi phím trên nút.', !!s.hotkeysOn, false,
        function (e) {
          const on = e.target.checked;
          save({ hotkeysOn: on }, on ? 'Đã bật phím tắt.' : 'Đã tắt phím tắt.');
        }),
      h('div', { class: 'note' }, 'Bấm vào ô phím rồi nhấn phím mới. Esc: huỷ. Backspace: bỏ phím. ✕ bỏ phím, ↺ về mặc định.'),
      sw('Phím kèm Ctrl / Alt hoặc F1–F12 chạy cả khi OBS ở nền',
        'Phím chữ, số, Space chỉ chạy khi cửa sổ OBS đang được chọn, để không chen vào lúc bạn gõ ở phần mềm khác. Ví dụ gán Ctrl+Alt+R cho Replay.',
        !!s.hotkeysGlobal, !s.hotkeysOn,
        function (e) { save({ hotkeysGlobal: e.target.checked }, 'Đã lưu.'); }),
      s.hotkeysGlobal
        ? failedNotes(data.globalFailed, data.globalReserved).map(function (t) { return h('div', { class: 'banner warn' }, t); })
        : null,
      h('div', { class: 'note' }, 'Không chạy lúc bạn đang gõ chữ vào một ô nhập hay đang mở hộp thoại. Phím được ghi ngay trên nút trong Dock.'),
      h('div', { class: 'row' },
        h('button', { onclick: function () { save({ hotkeysReset: true }, 'Đã về phím mặc định.'); } }, 'Đặt lại tất cả về mặc định')));
  }

  function keyRow(row) {
    const tag = rowTag(row, data.settings, data.globalFailed, data.globalReserved);
    const isWaiting = waiting === row.id;
    const keyText = isWaiting ? 'Nhấn phím…' : (row.key || 'Chưa gán');
    return h('div', { class: 'hkrow', 'data-id': row.id },
      h('span', { class: 'hklabel', title: row.label }, row.label),
      h('button', {
        class: ['hkbtn', 'keycap', isWaiting && 'on', !isWaiting && !row.key && 'none'],
        title: 'Bấm rồi nhấn phím muốn gán',
        onclick: function () {
          waiting = waiting === row.id ? null : row.id;
          draw();
        },
      }, keyText),
      tag === 'bg' ? h('span', { class: 'hktag on', title: 'Chạy cả khi OBS ở nền' }, 'ở nền') : null,
      tag === 'failed' ? h('span', { class: 'hktag', title: 'Phần mềm khác đang dùng phím này: chỉ chạy khi OBS được chọn' }, '!') : null,
      tag === 'reserved' ? h('span', { class: 'hktag', title: 'Máy giữ riêng phím này để chuyển sang màn hình chữ: hãy gán phím khác' }, '!') : null,
      h('button', {
        class: 'hkx small', title: 'Bỏ phím này', disabled: !row.key,
        onclick: function () { const c = keyChange(row.id, ''); save(c.body, c.msg); },
      }, '✕'),
      h('button', {
        class: 'hkx small', title: defaultTitle(row.default), disabled: (row.key || '') === (row.default || ''),
        onclick: function () { const c = keyChange(row.id, null); save(c.body, c.msg); },
      }, '↺'));
  }

  function groupCard(title, rows) {
    return h('div', { class: 'card hkcard' }, h('h3', { class: 't' }, title), rows.map(keyRow));
  }

  function draw() {
    const sport = App.sportNow();
    const head = h('div', { class: 'tabhead head' }, h('h2', null, 'Phím tắt'),
      h('span', { class: 'muted' }, '· ' + (sport.name || '') + ' (mỗi môn lưu phím riêng)'));
    let left;
    let right;
    if (!data) {
      left = failedLoad ? h('div', { class: 'card hkcard' }, 'Không tải được phím tắt.') : h('div', { class: 'muted' }, 'Đang tải…');
      right = null;
    } else {
      const rows = data.hotkeys || [];
      left = [switchCard(), groupCard(LEFT_GROUP, groupRows(rows, LEFT_GROUP))];
      right = groupCard(RIGHT_GROUP, groupRows(rows, RIGHT_GROUP));
    }
    App.fill(el, h('div', { class: 'fitbox hotkeys' }, head,
      h('div', { class: 'hkcols' }, h('div', { class: 'col' }, left), h('div', { class: 'col' }, right))));
    App.fitSoon();
  }
})(typeof window !== 'undefined' ? window : globalThis);
