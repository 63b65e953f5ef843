// The phone scorer page: points, undo and timeouts through the scorer
// token, which the server accepts for those commands only. It draws from the
// match stream alone; a command's reply is never drawn.
(function (root) {
  'use strict';
  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;

  // ---- Pure helpers (loaded by node --test as well) ----
  // `info` is the match sport's Info (GET /api/sports), null until it came.

  function over(st) {
    return st.winner >= 0;
  }

  function teamName(st, t) {
    return (st.teams && st.teams[t] && st.teams[t].name) || (t === 0 ? 'ĐỘI A' : 'ĐỘI B');
  }

  function footballStarted(st) {
    const clock = (st.clocks || []).find(function (c) { return c.id === 'match'; });
    return st.period >= 1 && (!!(clock && (clock.running || clock.baseMs > 0)) || (st.events || []).length > 0);
  }

  // The phone's line is short: a game and a half by number, whatever the
  // sport calls them.
  function subLine(snap, info) {
    const st = snap.state;
    const cfg = st.config || {};
    const parts = [snap.sportName || cfg.sport || ''];
    const bestOf = ((info && info.bestOfOptions) || []).length > 0;
    const periods = ((info && info.periodNames) || []).length > 0;
    if (bestOf && cfg.bestOf > 1) parts.push('Game ' + st.gameNo + '/' + cfg.bestOf);
    if (periods && footballStarted(st)) parts.push('Hiệp ' + st.period);
    return parts.filter(function (p) { return p !== ''; }).join(' · ');
  }

  function calloutText(st) {
    return over(st) ? 'KẾT THÚC' : (st.callout || '');
  }

  function noticeText(st) {
    if (over(st)) return st.winner === 2 ? 'HÒA' : teamName(st, st.winner) + ' THẮNG';
    return st.notice || '';
  }

  function markText(st, t, info) {
    if (st.winner === t) return '★ THẮNG';
    if (over(st) || !st.server || st.server.team !== t) return '';
    if (C.hasFeature(info, 'turn')) return '● ĐANG CHƠI';
    if (C.hasFeature(info, 'serve')) return '● GIAO' + (st.serverNumbers ? ' #' + st.server.number : '');
    return '';
  }

  function timeoutsLeft(st, t) {
    const total = (st.config && st.config.timeouts) || 0;
    return Math.max(0, total - ((st.timeouts && st.timeouts[t]) || 0));
  }

  function refusalText(status, text) {
    if (status === 401) return 'Link không còn hiệu lực. Quét lại mã QR mới.';
    if (status === 403) return 'Thao tác này không được phép trên điện thoại.';
    return String(text || '').trim() || 'Lỗi ' + status;
  }

  const logic = {
    subLine: subLine, calloutText: calloutText, noticeText: noticeText, markText: markText,
    timeoutsLeft: timeoutsLeft, refusalText: refusalText,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const doc = root.document;
  const $ = function (id) { return doc.getElementById(id); };
  const token = new URLSearchParams(root.location.search).get('token');
  let snap = null;
  let sports = [];

  function known() {
    return C.sportInfo(sports, snap && snap.state.config ? snap.state.config.sport : '');
  }

  function info() {
    return known() || { pointCommand: 'rally', pointLabel: 'ghi điểm' };
  }

  function draw() {
    if (!snap || !snap.state) return;
    const st = snap.state;
    const done = over(st);
    const own = known();
    const sport = info();
    $('callout').textContent = calloutText(st) || '–';
    $('sub').textContent = subLine(snap, own);
    const notice = noticeText(st);
    $('notice').textContent = notice;
    $('notice').hidden = notice === '';
    for (let t = 0; t < 2; t++) {
      const b = $('team' + t);
      const mark = markText(st, t, own);
      b.querySelector('.mark').textContent = mark;
      b.querySelector('.tname').textContent = teamName(st, t);
      b.querySelector('.score').textContent = String((st.score || [0, 0])[t]);
      b.querySelector('.hint').textContent = 'chạm: ' + (sport.pointLabel || 'ghi điểm');
      b.classList.toggle('serving', mark.indexOf('●') === 0);
      b.classList.toggle('won', st.winner === t);
      b.disabled = done;
      const to = $('to' + t);
      const left = timeoutsLeft(st, t);
      // The count is what the scorer needs at a glance: a long name gives way to it.
      to.replaceChildren(span('tolabel', '⏸ Timeout ' + teamName(st, t)), span('tocount', ' (' + left + ')'));
      to.disabled = done || left <= 0;
    }
    // Shown before the fit: a hidden bar's labels measure nothing and would
    // keep their full size, cut, until some later draw.
    $('tobar').hidden = !((st.config && st.config.timeouts) > 0);
    fitNames();
    $('undo').disabled = !snap.canUndo;
  }

  function span(cls, text) {
    const el = doc.createElement('span');
    el.className = cls;
    el.textContent = text;
    return el;
  }

  // Team names shrink to their button's width before they are cut.
  function fitNames() {
    const els = doc.querySelectorAll('.tname, .tolabel');
    for (const el of els) el.style.fontSize = '';
    for (const el of els) {
      let size = parseFloat(root.getComputedStyle(el).fontSize);
      while (el.scrollWidth > el.clientWidth + 0.5 && size > 11) {
        size -= 1;
        el.style.fontSize = size + 'px';
      }
    }
  }

  async function send(body) {
    $('err').textContent = '';
    try {
      if (root.navigator.vibrate) root.navigator.vibrate(18);
    } catch (e) { /* no vibration on this device */ }
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-ZUMRA-Token'] = token;
    try {
      const r = await root.fetch('/api/command', { method: 'POST', headers: headers, body: JSON.stringify(body) });
      if (!r.ok) $('err').textContent = refusalText(r.status, await r.text());
    } catch (e) {
      $('err').textContent = e.message;
    }
  }

  for (let t = 0; t < 2; t++) {
    $('team' + t).addEventListener('click', function () { send({ type: info().pointCommand || 'rally', team: t }); });
    $('to' + t).addEventListener('click', function () { send({ type: 'timeout', team: t }); });
  }
  $('undo').addEventListener('click', function () { send({ type: 'undo' }); });
  root.addEventListener('resize', fitNames);

  function connect() {
    const es = new root.EventSource('/api/events');
    es.onopen = function () {
      $('conn').textContent = 'đã kết nối';
      $('conn').classList.remove('lost');
    };
    es.onmessage = function (ev) {
      try {
        snap = JSON.parse(ev.data);
      } catch (e) {
        return;
      }
      draw();
    };
    es.onerror = function () {
      es.close();
      $('conn').textContent = 'mất kết nối…';
      $('conn').classList.add('lost');
      root.setTimeout(connect, 1500);
    };
  }

  root.fetch('/api/sports').then(function (r) { return r.ok ? r.json() : []; }).then(function (list) {
    if (Array.isArray(list)) sports = list;
    draw();
  }, function () { /* the stand-by point command serves */ });
  connect();
})(typeof window !== 'undefined' ? window : globalThis);
