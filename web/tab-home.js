// The home tab: one card per sport, the sport on the board marked with the
// match's short result, and the switch to another sport (asked first while
// a match is under way).
(function (root) {
  'use strict';

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  const SPORTS = [
    ['pickleball', 'Đơn và đôi, giao bóng side-out hoặc tính điểm mỗi pha.'],
    ['badminton', 'Luật BWF: 21 điểm, tối đa 30, nghỉ 60 giây giữa game.'],
    ['volleyball', 'Set 25 điểm, set quyết định 15, có timeout và đổi sân.'],
    ['football', 'Bàn thắng, thẻ phạt, hiệp, hiệp phụ và đồng hồ trận.'],
    ['billiards', 'Đua tới N ván, luân phiên phá bi, đồng hồ cú đánh.'],
  ];

  function orderSports(list) {
    const known = SPORTS.map(function (s) { return s[0]; });
    const out = [];
    for (const id of known) {
      const s = (list || []).find(function (x) { return x.id === id; });
      if (s) out.push(s);
    }
    for (const s of list || []) if (known.indexOf(s.id) < 0) out.push(s);
    return out;
  }

  function describe(id) {
    const s = SPORTS.find(function (x) { return x[0] === id; });
    return s ? s[1] : '';
  }

  function summary(st) {
    if (!st) return '';
    if (st.winner >= 0) return 'Trận trước đã kết thúc';
    const score = st.score || [0, 0];
    const wins = st.wins || [0, 0];
    const started = score[0] + score[1] + wins[0] + wins[1] > 0 || (st.events || []).length > 0;
    if (!started) return '';
    return st.teams[0].name + ' ' + score[0] + ' - ' + score[1] + ' ' + st.teams[1].name;
  }

  function obsText(obs) {
    if (obs && obs.state === 'connected' && obs.ready) return 'OBS đã sẵn sàng';
    return (obs && obs.message) || 'Đang kiểm tra OBS…';
  }

  // The home screen's lamp: orange before any status, unlike the sidebar.
  function obsLamp(obs) {
    if (obs && obs.state === 'connected' && obs.ready) return 'ok';
    if (obs && (obs.state === 'no_obs' || obs.state === 'auth' || obs.state === 'unavailable')) return 'bad';
    return 'wait';
  }

  const logic = { orderSports: orderSports, describe: describe, summary: summary, obsText: obsText, obsLamp: obsLamp };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const doc = root.document;

  const tab = App.register('home', 'Môn thi đấu', { render: render, fit: false });
  const el = tab.el;
  let built = '';
  let strip = null;
  let grid = null;

  function picture(id) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = doc.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 64 64');
    svg.setAttribute('width', '64');
    svg.setAttribute('height', '64');
    svg.setAttribute('aria-hidden', 'true');
    const add = function (tag, attrs) {
      const e = doc.createElementNS(ns, tag);
      for (const k of Object.keys(attrs)) e.setAttribute(k, attrs[k]);
      svg.appendChild(e);
      return e;
    };
    if (id === 'pickleball') {
      add('circle', { cx: 32, cy: 32, r: 26, fill: '#f5b700' });
      for (const p of [[22, 22], [38, 20], [44, 34], [30, 44], [20, 36], [32, 31]]) add('circle', { cx: p[0], cy: p[1], r: 3.2, fill: '#7a5b00' });
    } else if (id === 'badminton') {
      add('path', { d: 'M20 12 L44 12 L38 40 L26 40 Z', fill: '#eef1f5' });
      add('path', { d: 'M26 14 L29 40 M32 12 L32 40 M38 14 L35 40', stroke: '#8b95a5', 'stroke-width': 1.5 });
      add('ellipse', { cx: 32, cy: 46, rx: 9, ry: 8, fill: '#d7263d' });
    } else if (id === 'volleyball') {
      add('circle', { cx: 32, cy: 32, r: 26, fill: '#4da3ff' });
      add('path', { d: 'M32 6 C26 20 26 40 40 56 M8 26 C22 28 40 24 54 14 M12 46 C26 38 46 40 58 42', fill: 'none', stroke: '#eef1f5', 'stroke-width': 2.5 });
    } else if (id === 'football') {
      add('circle', { cx: 32, cy: 32, r: 26, fill: '#ffffff' });
      add('path', { d: 'M32 22 L41.5 29 L38 40 L26 40 L22.5 29 Z', fill: '#111' });
      add('path', { d: 'M32 22 L32 7 M41.5 29 L55 24 M38 40 L46 52 M26 40 L18 52 M22.5 29 L9 24', stroke: '#111', 'stroke-width': 2 });
    } else if (id === 'billiards') {
      add('circle', { cx: 32, cy: 32, r: 26, fill: '#111' });
      add('circle', { cx: 32, cy: 30, r: 11, fill: '#fff' });
      const t = add('text', { x: 32, y: 35.5, 'text-anchor': 'middle', 'font-size': 15, 'font-weight': 800, fill: '#111', 'font-family': 'sans-serif' });
      t.textContent = '8';
    } else {
      add('circle', { cx: 32, cy: 32, r: 26, fill: '#8b95a5' });
    }
    return svg;
  }

  function drawStrip() {
    const obs = App.S.obs;
    App.fill(strip, h('span', { class: 'lamp ' + obsLamp(obs) }), h('span', { class: 'small muted ell' }, obsText(obs)));
  }

  function render() {
    if (!strip) {
      strip = h('div', { class: 'obsstrip' });
      grid = h('div', { class: 'sportgrid' });
      App.fill(el, h('div', { class: 'home' },
        h('div', { class: 'tabhead' }, h('h2', { class: 'grow' }, 'Chọn môn thi đấu'), strip),
        h('p', { class: 'muted lead' }, 'Chọn một môn để bắt đầu. Bảng điểm, đồ họa, tài trợ và replay tự có trong OBS.'),
        grid));
    }
    drawStrip();
    const st = App.S.live && App.S.live.state;
    const current = st && st.config ? st.config.sport : '';
    const sports = orderSports(App.S.sports);
    const sum = summary(st);
    // Rebuilding between a press and its release would swallow the click.
    const key = JSON.stringify([current, sum, sports.map(function (s) { return [s.id, s.name]; })]);
    if (key === built && grid.childElementCount > 0) return;
    built = key;
    App.fill(grid, sports.map(function (s) {
      const on = s.id === current;
      return h('button', { class: on ? 'sportcard on' : 'sportcard', onclick: function () { choose(s); } },
        on ? h('span', { class: 'inuse' }, 'ĐANG DÙNG') : null,
        picture(s.id),
        h('span', { class: 'sname' }, s.name),
        h('span', { class: 'sdesc' }, describe(s.id)),
        on && sum ? h('span', { class: 'ssum' }, sum) : null,
        h('span', { class: 'face' }, on ? 'Tiếp tục' : 'Bắt đầu'));
    }));
  }

  async function post(id, force) {
    const headers = { 'Content-Type': 'application/json' };
    if (App.token) headers['X-ZUMRA-Token'] = App.token;
    return root.fetch('/api/home/sport', { method: 'POST', headers: headers, body: JSON.stringify({ sport: id, force: force }) });
  }

  async function choose(s) {
    let r;
    try {
      r = await post(s.id, false);
      if (r.status === 409) {
        const yes = await App.confirm('Nếu chuyển sang ' + s.name + ', trận đang diễn ra sẽ bị bỏ. Bạn có muốn chuyển không?', {
          title: 'Đang có trận chưa kết thúc', ok: 'Bỏ trận, chuyển môn', cancel: 'Ở lại trận này', danger: true,
        });
        if (!yes) return;
        r = await post(s.id, true);
      }
    } catch (e) {
      App.report('choose sport: ' + e);
      App.toast('Mất kết nối tới ứng dụng', 'err');
      return;
    }
    if (!r.ok) {
      App.report('choose sport ' + s.id + ': HTTP ' + r.status);
      App.toast(r.status === 401 ? 'Không có quyền: mở lại bằng liên kết có mã truy cập' : 'Không chọn được môn này', 'err');
      return;
    }
    App.toast(s.name + ': đã nạp lại giao diện, phím tắt và thiết lập của môn này.', 'ok');
    App.show('live');
  }
})(typeof window !== 'undefined' ? window : globalThis);
