// The console's client core. Every tab script registers itself here and does
// all of its work through App: elements, the HTTP API with the control token,
// the live state that the one event stream keeps current, the app's own
// dialogs and notices, paging, fitting and the clock ticker.
(function (root) {
  'use strict';

  // ---- Pure helpers (no DOM; loaded by node --test as well) ----

  function pad(n) {
    const s = String(Math.trunc(Number(n) || 0));
    return s.length < 2 ? '0' + s : s;
  }

  function fmtMs(ms) {
    let v = Number(ms);
    if (!isFinite(v) || v < 0) v = 0;
    const total = Math.floor(v / 1000);
    return pad(Math.floor(total / 60)) + ':' + pad(total % 60);
  }

  function fmtTime(ms) {
    if (!ms) return '';
    const d = new Date(ms);
    return pad(d.getDate()) + '/' + pad(d.getMonth() + 1) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  // The reading of a match clock at `now` (server Unix ms).
  function clockAt(clock, now) {
    let v = Number(clock && clock.baseMs) || 0;
    if (clock && clock.running) {
      const d = Math.max(0, now - (Number(clock.startedAt) || 0));
      v = clock.mode === 'down' ? v - d : v + d;
    }
    return Math.max(0, v);
  }

  // An up clock with a period end shows stoppage time as "45:00 +02:13".
  function clockTextAt(clock, now) {
    const v = clockAt(clock, now);
    const limit = Number(clock && clock.limitMs) || 0;
    if (clock && clock.mode !== 'down' && limit > 0 && v > limit) {
      return fmtMs(limit) + ' +' + fmtMs(v - limit);
    }
    return fmtMs(v);
  }

  // Kinds of refusal whose text after the English kind is the operator's
  // own reason (the look's, the picture libraries'): the console shows the
  // reason alone.
  const REFUSAL_KINDS = ['invalid: ', 'invalid logo: ', 'invalid avatar: '];

  function refusalText(text) {
    const kind = REFUSAL_KINDS.find(function (k) { return text.startsWith(k); });
    return kind ? text.slice(kind.length) : text;
  }

  // The text an operator sees for a failed request.
  function errorText(status, text) {
    if (status === 401) return 'Không có quyền: mở lại bằng liên kết có mã truy cập';
    const t = refusalText(String(text == null ? '' : text).trim());
    return t === '' ? 'Lỗi ' + status : t;
  }

  // Page arithmetic of App.pager: how many rows fit, how many pages, which
  // items show. `page` is clamped to the last page.
  function pageMath(count, areaH, rowH, page) {
    const n = Math.max(1, Math.floor((Number(areaH) || 0) / (Number(rowH) || 1)));
    const pages = Math.max(1, Math.ceil(count / n));
    const p = Math.min(Math.max(0, page | 0), pages - 1);
    const first = p * n;
    const last = Math.min(count, first + n);
    return { n: n, pages: pages, page: p, first: first, last: last };
  }

  function pagerLabel(pm, count) {
    return (pm.first + 1) + '–' + pm.last + ' / ' + count;
  }

  // The pager's text when only some items count (a list with group
  // headings numbers its rows, not its headings): `flags` says per item
  // whether it counts.
  function countedLabel(pm, flags) {
    let before = 0;
    let shown = 0;
    let total = 0;
    flags.forEach(function (f, i) {
      if (!f) return;
      total++;
      if (i < pm.first) before++;
      else if (i < pm.last) shown++;
    });
    return (before + (shown > 0 ? 1 : 0)) + '–' + (before + shown) + ' / ' + total;
  }

  // The scale App.fit applies: 1 when the content fits (1 px of slack), else
  // the box's share of the content, never below 75 %.
  function fitScale(boxH, contentH) {
    if (!boxH || contentH <= boxH + 1) return 1;
    return Math.max(0.75, boxH / contentH);
  }

  function hasFeature(features, wanted) {
    const list = features || [];
    return String(wanted || '').split('|').some(function (f) { return f !== '' && list.indexOf(f) >= 0; });
  }

  // OBS lamp and text of the sidebar foot.
  // Under way: no winner yet, and a score, a game or an event already (the
  // server's own test before it drops a match for a sport switch).
  function inProgress(st) {
    if (!st || st.winner >= 0) return false;
    const score = st.score || [0, 0];
    const wins = st.wins || [0, 0];
    return score[0] + score[1] + wins[0] + wins[1] > 0 || (st.games || []).length > 0 || (st.events || []).length > 0;
  }

  // The look as a save sends it: a deep copy without the pictures' data URLs
  // (the floating logo's and each ticker row's), which only the pages draw and
  // which would carry the body past what the route takes.
  function lookCopy(view) {
    const copy = JSON.parse(JSON.stringify(view || {}));
    delete copy.logoData;
    if (copy.ticker && Array.isArray(copy.ticker.items)) {
      for (const row of copy.ticker.items) if (row && typeof row === 'object') delete row.data;
    }
    return copy;
  }

  // The order in which the server made a topic's states: the count its
  // manager keeps. The graphics state carries none; the server stamps it
  // with its time instead, under the lock that orders its changes.
  const ORDER = { graphics: 'now' };

  // Whether a state of topic `k` may take the place of the one held: not
  // when both carry the topic's order and the new one is behind, as a reply
  // is that comes after the stream has brought what followed it. A topic
  // with no order (the OBS link, the disk, the replay flow) always does.
  function newerState(k, held, next) {
    const key = ORDER[k] || 'version';
    const order = function (s) { return s && typeof s === 'object' && typeof s[key] === 'number' ? s[key] : null; };
    const a = order(held);
    const b = order(next);
    return a === null || b === null || b >= a;
  }

  function lampOf(obs) {
    if (!obs) return 'bad';
    if (obs.state === 'connected' && obs.ready) return 'ok';
    if (obs.state === 'no_obs' || obs.state === 'auth' || obs.state === 'unavailable') return 'bad';
    return 'wait';
  }

  function footText(connected, obs) {
    if (!connected) return 'Mất kết nối ứng dụng';
    if (lampOf(obs) === 'ok') return 'OBS đã sẵn sàng';
    return (obs && obs.message) || 'OBS';
  }

  const MAX_REPORTS = 21;

  const App = {
    S: {
      live: null, sports: [], sponsor: null, replay: null, graphics: null,
      info: null, obs: null, flow: null, about: null,
    },
    offset: {},
    token: null,
    connected: false,
    current: null,
    tabs: {},
    order: [],
    showProfile: null,
    graphicsPanel: null,
    lookCopy: lookCopy,

    pad: pad,
    fmtMs: fmtMs,
    fmtTime: fmtTime,
    // Exposed for node --test and for tabs that need the same arithmetic.
    logic: {
      clockAt: clockAt, clockTextAt: clockTextAt, errorText: errorText, pageMath: pageMath,
      pagerLabel: pagerLabel, countedLabel: countedLabel, fitScale: fitScale, hasFeature: hasFeature, lampOf: lampOf, inProgress: inProgress, lookCopy: lookCopy,
      newerState: newerState, footText: footText, MAX_REPORTS: MAX_REPORTS,
    },
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = App;
    return;
  }

  // ---- Browser part ----

  const doc = root.document;
  const listeners = {};
  let reports = 0;

  try {
    App.token = new URLSearchParams(root.location.search).get('token');
  } catch (e) {
    App.token = null;
  }

  function flat(kids, out) {
    for (const k of kids) {
      if (Array.isArray(k)) flat(k, out);
      else if (k !== false && k != null) out.push(k);
    }
    return out;
  }

  function asNode(k) {
    return k instanceof root.Node ? k : doc.createTextNode(String(k));
  }

  App.h = function (tag, props) {
    const el = doc.createElement(tag);
    if (props) {
      for (const key of Object.keys(props)) {
        const v = props[key];
        if (v === false || v == null) continue;
        if (key === 'class') el.className = Array.isArray(v) ? v.filter(Boolean).join(' ') : v;
        else if (key.startsWith('on') && typeof v === 'function') el.addEventListener(key.slice(2), v);
        else if (key === 'value') el.value = v;
        else if (key === 'checked') el.checked = !!v;
        else if (v === true) el.setAttribute(key, '');
        else el.setAttribute(key, v);
      }
    }
    for (const k of flat(Array.prototype.slice.call(arguments, 2), [])) el.appendChild(asNode(k));
    return el;
  };

  App.$ = function (sel, rootEl) {
    return (rootEl || doc).querySelector(sel);
  };

  App.fill = function (el) {
    const top = el.scrollTop;
    const left = el.scrollLeft;
    const nodes = flat(Array.prototype.slice.call(arguments, 1), []).map(asNode);
    el.replaceChildren.apply(el, nodes);
    el.scrollTop = top;
    el.scrollLeft = left;
    return el;
  };

  App.editing = function (el) {
    const a = doc.activeElement;
    if (!a || !el || !el.contains(a)) return false;
    return a.tagName === 'INPUT' || a.tagName === 'SELECT' || a.tagName === 'TEXTAREA';
  };

  // ---- HTTP ----

  function tokenHeaders(h) {
    if (App.token) h['X-ZUMRA-Token'] = App.token;
    return h;
  }

  App.api = async function (method, path, body) {
    const headers = tokenHeaders({});
    const init = { method: method, headers: headers };
    if (body instanceof root.Blob) {
      init.body = body;
    } else if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let res;
    try {
      res = await root.fetch(path, init);
    } catch (e) {
      const err = new Error('Mất kết nối tới ứng dụng');
      err.status = 0;
      throw err;
    }
    let text = '';
    try {
      text = await res.text();
    } catch (e) {
      text = '';
    }
    if (!res.ok) {
      const err = new Error(errorText(res.status, text));
      err.status = res.status;
      throw err;
    }
    if (res.status === 204 || text.trim() === '') return null;
    try {
      return JSON.parse(text);
    } catch (e) {
      const err = new Error('Lỗi ' + res.status);
      err.status = res.status;
      throw err;
    }
  };

  // For pages that show a refusal's own text and go on: never throws; the
  // reply's JSON, or else its text as the message, and a request that cannot
  // be made as a failure of its own.
  App.request = async function (method, path, body) {
    const headers = tokenHeaders({ 'Content-Type': 'application/json' });
    let r;
    try {
      r = await root.fetch(path, { method: method, headers: headers, body: body === undefined ? undefined : JSON.stringify(body) });
    } catch (e) {
      return { ok: false, status: 0, data: null, message: 'Mất kết nối tới ứng dụng.' };
    }
    const text = await r.text().catch(function () { return ''; });
    let json = null;
    try {
      json = JSON.parse(text);
    } catch (e) {
      json = null;
    }
    let message = json && typeof json === 'object' && typeof json.message === 'string' ? json.message : (json === null ? text.trim() : '');
    message = refusalText(message);
    return { ok: r.ok, status: r.status, data: json, message: message };
  };

  App.act = async function (method, path, body, okMsg) {
    try {
      const r = await App.api(method, path, body);
      if (okMsg) App.toast(okMsg, 'ok');
      return r;
    } catch (e) {
      App.toast(e.message, 'err');
      return null;
    }
  };

  App.cmd = function (body) {
    return App.act('POST', '/api/command', body);
  };

  App.report = function (msg) {
    if (reports >= MAX_REPORTS) return;
    reports++;
    try {
      root.fetch('/api/client-log', {
        method: 'POST',
        headers: tokenHeaders({ 'Content-Type': 'application/json' }),
        body: JSON.stringify({ msg: String(msg) }),
      }).catch(function () {});
    } catch (e) { /* reporting must never fail the page */ }
  };

  root.addEventListener('error', function (e) {
    // Resource load failures (a tab script that this build lacks) carry no
    // message and are not script errors.
    if (!e || (e.target && e.target !== root)) return;
    // The browser's own note that a layout pass was put off; nothing failed.
    if (String(e.message || '').indexOf('ResizeObserver loop completed with undelivered notifications') >= 0) return;
    const file = String(e.filename || '').split('?')[0].split('/').pop();
    App.report((e.message || 'error') + ' @' + file + ':' + (e.lineno || 0));
  }, true);

  root.addEventListener('unhandledrejection', function (e) {
    const r = e && e.reason;
    App.report('promise: ' + (r && r.message ? r.message : String(r)));
  });

  // ---- Notices and dialogs ----

  const toastTimers = new WeakMap();

  App.toast = function (msg, kind, ms) {
    kind = kind || 'info';
    let life = ms == null ? 4500 : ms;
    if (kind === 'err') life = Math.max(life, 7000);
    const area = doc.getElementById('toasts');
    if (!area) return null;
    const text = String(msg);
    const el = App.h('div', { class: 'toast ' + kind, role: kind === 'err' ? 'alert' : 'status' }, text);
    // A notice that repeats one still on show takes its place and its time,
    // so pressing a refused button again does not stack the same words.
    const same = Array.prototype.find.call(area.children, function (t) {
      return t.classList.contains(kind) && t.textContent === text;
    });
    if (same) {
      root.clearTimeout(toastTimers.get(same));
      same.replaceWith(el);
    } else {
      area.appendChild(el);
    }
    toastTimers.set(el, root.setTimeout(function () { el.remove(); }, life));
    return el;
  };

  const openModals = [];

  doc.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape' || openModals.length === 0) return;
    // Only the topmost dialog closes, so Escape on a confirmation over the
    // setup leaves the setup open.
    e.preventDefault();
    e.stopPropagation();
    openModals[openModals.length - 1].close();
  }, true);

  App.modal = function (title, body, opts) {
    opts = opts || {};
    const el = App.h('div', {
      class: ['dialog', opts.wide && 'wide'], role: 'dialog', 'aria-modal': 'true', 'aria-label': title || null,
    }, title ? App.h('h3', { class: 'dtitle' }, title) : null, App.h('div', { class: 'dbody' }, body));
    const veil = App.h('div', { class: 'veil' }, el);
    let closed = false;
    const rec = {
      el: el,
      close: function () {
        if (closed) return;
        closed = true;
        veil.remove();
        const i = openModals.indexOf(rec);
        if (i >= 0) openModals.splice(i, 1);
        if (opts.onClose) opts.onClose();
      },
    };
    veil.addEventListener('mousedown', function (e) {
      if (e.target === veil && !opts.sticky) rec.close();
    });
    doc.body.appendChild(veil);
    openModals.push(rec);
    root.setTimeout(function () {
      const f = el.querySelector('input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), button:not([disabled])');
      if (f && !el.contains(doc.activeElement)) f.focus();
    }, 0);
    return rec;
  };

  // A dialog that answers once: `build` gets the answer function and
  // returns the dialog; closing it any other way answers `closed`.
  function answerOnce(closed, build) {
    return new Promise(function (resolve) {
      let settled = false;
      let m = null;
      const done = function (v) {
        if (settled) return;
        settled = true;
        resolve(v);
        if (m) m.close();
      };
      m = build(done, function () { done(closed); });
    });
  }

  App.confirm = function (message, opts) {
    opts = opts || {};
    return answerOnce(false, function (done, dismiss) {
      const ok = App.h('button', { class: opts.danger ? 'danger solid' : 'primary', onclick: function () { done(true); } }, opts.ok || 'Đồng ý');
      const cancel = App.h('button', { 'data-local': true, onclick: dismiss }, opts.cancel || 'Huỷ');
      const m = App.modal(opts.title || 'Xác nhận', App.h('p', { class: 'dmsg' }, message), { onClose: dismiss });
      m.el.appendChild(App.h('div', { class: 'actions end' }, cancel, ok));
      ok.focus();
      return m;
    });
  };

  App.prompt = function (label, value, opts) {
    opts = opts || {};
    return answerOnce(null, function (done, dismiss) {
      const field = App.h('input', {
        type: 'text', 'data-local': true, value: value == null ? '' : String(value), 'aria-label': label,
        onkeydown: function (e) { if (e.key === 'Enter') { e.preventDefault(); done(field.value); } },
      });
      const body = App.h('div', { class: 'col' }, opts.title ? App.h('label', { class: 'flabel' }, label) : null, field);
      const m = App.modal(opts.title || label, body, { onClose: dismiss });
      m.el.appendChild(App.h('div', { class: 'actions end' },
        App.h('button', { 'data-local': true, onclick: dismiss }, 'Huỷ'),
        App.h('button', { class: 'primary', onclick: function () { done(field.value); } }, opts.ok || 'Lưu')));
      field.focus();
      field.select();
      return m;
    });
  };

  // ---- Lists and layout ----

  App.pager = function (host, opts) {
    opts = opts || {};
    const rowH = opts.rowH || 32;
    const render = opts.render || function (x) { return App.h('div', null, String(x)); };
    const empty = opts.empty || 'Chưa có gì';
    const list = App.h('div', { class: 'plist' });
    const row = App.h('div', { class: 'prow' });
    host.classList.add('paged');
    App.fill(host, list, row);
    let items = [];
    let page = 0;
    let lastN = 0;

    function math() {
      return pageMath(items.length, list.clientHeight, rowH, page);
    }

    function redraw(settled) {
      const pm = math();
      page = pm.page;
      lastN = pm.n;
      if (items.length === 0) {
        App.fill(list, App.h('div', { class: 'pempty' }, empty));
      } else {
        App.fill(list, items.slice(pm.first, pm.last).map(function (it, i) { return render(it, pm.first + i); }));
      }
      if (pm.pages <= 1) {
        App.fill(row);
        return;
      }
      const label = opts.counted ? countedLabel(pm, items.map(function (it) { return !!opts.counted(it); })) : pagerLabel(pm, items.length);
      App.fill(row,
        App.h('span', { class: 'pinfo' }, label),
        App.h('button', {
          class: 'small', 'aria-label': 'Trang trước', 'data-local': true, disabled: pm.page === 0, onclick: function () { page--; redraw(); },
        }, '‹'),
        App.h('button', {
          class: 'small', 'aria-label': 'Trang sau', 'data-local': true, disabled: pm.page >= pm.pages - 1, onclick: function () { page++; redraw(); },
        }, '›'));
      // The page row takes its height from the list: count again at once,
      // so no first page of too many rows shows until the observer's turn.
      if (!settled && list.clientHeight > 0 && math().n !== pm.n) redraw(true);
    }

    if (root.ResizeObserver) {
      new root.ResizeObserver(function () {
        const h = list.clientHeight;
        if (h === 0) return;
        if (pageMath(items.length, h, rowH, page).n !== lastN) redraw();
      }).observe(list);
    }

    return {
      update: function (next) { items = Array.isArray(next) ? next.slice() : []; redraw(); },
      redraw: redraw,
      go: function (index) { page = Math.floor(Math.max(0, index) / math().n); redraw(); },
    };
  };

  App.fit = function (box) {
    if (!box) return;
    box.style.transform = '';
    box.style.transformOrigin = '';
    box.style.width = '';
    box.style.height = '';
    box.style.flex = '';
    const h = box.clientHeight;
    const z = fitScale(h, box.scrollHeight);
    if (z >= 1) return;
    box.style.transformOrigin = '0 0';
    box.style.transform = 'scale(' + z + ')';
    box.style.width = (100 / z) + '%';
    // The box clips its content, and it is scaled too: it gets the height
    // that comes back to its space once scaled.
    box.style.flex = '0 0 auto';
    box.style.height = (h / z) + 'px';
    root.console.warn('fit: ' + Math.round(z * 100) + '% ' + App.current);
  };

  let fitTimer = null;
  App.fitSoon = function () {
    if (fitTimer) root.clearTimeout(fitTimer);
    fitTimer = root.setTimeout(function () {
      fitTimer = null;
      const tab = App.tabs[App.current];
      if (!tab || tab.fit === false || !tab.el) return;
      App.fit(App.$('.fitbox', tab.el));
    }, 60);
  };

  // ---- Tabs ----

  const ALIAS = { graphics: 'theme' };

  App.register = function (id, title, opts) {
    const rec = Object.assign({}, opts || {}, { id: id, title: title, el: doc.getElementById('tab-' + id) });
    if (!App.tabs[id]) App.order.push(id);
    App.tabs[id] = rec;
    return rec;
  };

  function navButton(id) {
    return doc.querySelector('#nav button[data-tab="' + id + '"]');
  }

  function renderTab(id) {
    const tab = App.tabs[id];
    if (!tab || typeof tab.render !== 'function') return;
    try {
      tab.render();
    } catch (e) {
      root.console.error(e);
      App.report('render ' + id + ': ' + (e && e.message));
    }
  }

  App.show = function (id) {
    id = ALIAS[id] || id;
    // A bookmark or a reload can name a tab the live sport does not offer:
    // the match tab stands in rather than a blank stage.
    const want = App.tabs[id];
    if (!want) id = App.order[0];
    else if (want.feature && App.S.live && !App.has(want.feature)) id = App.tabs.live ? 'live' : App.order[0];
    if (!id) return;
    App.current = id;
    for (const t of App.order) {
      const rec = App.tabs[t];
      if (rec.el) rec.el.classList.toggle('on', t === id);
      const b = navButton(t);
      if (b) {
        b.classList.toggle('on', t === id);
        if (t === id) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
      }
    }
    if (root.location.hash !== '#' + id) {
      root.history.replaceState(null, '', root.location.pathname + root.location.search + '#' + id);
    }
    renderTab(id);
    App.fitSoon();
  };

  App.refresh = function () {
    const ids = Array.prototype.slice.call(arguments).map(function (x) { return ALIAS[x] || x; });
    if (App.current && ids.indexOf(App.current) >= 0) {
      renderTab(App.current);
      App.fitSoon();
    }
    drawDots();
  };

  App.on = function (event, fn) {
    (listeners[event] = listeners[event] || []).push(fn);
  };

  function emit(event, data) {
    for (const fn of listeners[event] || []) {
      try {
        fn(data);
      } catch (e) {
        root.console.error(e);
      }
    }
  }

  // ---- Sports ----

  App.sportInfo = function (id) {
    const list = App.S.sports || [];
    return list.find(function (s) { return s.id === id; }) || list[0] || {
      id: id, name: id, pointCommand: 'rally', pointLabel: 'ghi điểm', gameToOptions: [], scoringModes: [], defaults: {},
    };
  };

  App.sportNow = function () {
    const live = App.S.live;
    return App.sportInfo(live && live.state && live.state.config ? live.state.config.sport : undefined);
  };

  App.has = function (feature) {
    if (!App.S.live) return false;
    return hasFeature(App.sportNow().features, feature);
  };

  // ---- Time ----

  App.nowFor = function (key) {
    return Date.now() + (App.offset[key] || 0);
  };

  App.clockValue = function (clock, key) {
    return clockAt(clock, App.nowFor(key || 'live'));
  };

  App.clockText = function (clock) {
    return clockTextAt(clock, App.nowFor('live'));
  };

  function tick() {
    const live = App.S.live;
    if (!live || !live.state) return;
    const clocks = live.state.clocks || [];
    const els = doc.querySelectorAll('[data-clock]');
    for (const el of els) {
      const id = el.getAttribute('data-clock');
      const c = clocks.find(function (x) { return x.id === id; });
      if (!c) continue;
      const text = App.clockText(c);
      if (el.textContent !== text) el.textContent = text;
      el.classList.toggle('run', !!c.running);
      el.classList.toggle('zero', c.mode === 'down' && App.clockValue(c) === 0);
    }
  }

  // ---- Sidebar ----

  function drawFoot() {
    const lamp = doc.getElementById('side-lamp');
    const text = doc.getElementById('side-obs');
    if (!lamp || !text) return;
    lamp.className = 'lamp ' + lampOf(App.S.obs);
    const t = footText(App.connected, App.S.obs);
    text.textContent = t;
    text.title = t;
    doc.body.classList.toggle('offline', !App.connected);
  }

  // The match file could not be written: scoring goes on, but a restart
  // would lose it, so the operator sees it on every tab until a write works.
  function drawDisk() {
    const foot = doc.getElementById('sidefoot');
    if (!foot) return;
    let line = doc.getElementById('side-disk');
    const why = App.S.disk && typeof App.S.disk.writeError === 'string' ? App.S.disk.writeError : '';
    if (!why) {
      if (line) line.remove();
      return;
    }
    if (!line) {
      line = App.h('div', { id: 'side-disk', class: 'diskline', role: 'alert' });
      foot.insertBefore(line, foot.firstChild);
    }
    // The sidebar is narrow: the system's reason is shown, the file's path
    // only on hover.
    const cut = why.lastIndexOf(': ');
    const t = 'Không ghi được dữ liệu trận vào ổ đĩa (' + (cut >= 0 ? why.slice(cut + 2) : why) +
      '). Điểm vẫn chạy nhưng sẽ mất nếu app tắt; hãy giải phóng ổ đĩa.';
    line.textContent = t;
    line.title = why;
  }

  function drawDots() {
    const S = App.S;
    const onAir = {
      sponsors: !!(S.sponsor && S.sponsor.player && S.sponsor.player.mode !== 'off'),
      replay: !!(S.replay && S.replay.player && S.replay.player.mode !== 'off'),
      theme: !!(S.graphics && S.graphics.visible),
    };
    for (const b of doc.querySelectorAll('#nav button[data-tab]')) {
      const old = b.querySelector('.dot');
      if (old) old.remove();
      if (onAir[b.getAttribute('data-tab')]) b.appendChild(App.h('span', { class: 'dot', title: 'đang lên sóng' }));
    }
  }

  const ICONS = {
    home: 'M3 11l9-7 9 7M5 9.5V20h5v-6h4v6h5V9.5',
    live: 'M2 12h4l3-7 4 14 3-7h6',
    tournaments: 'M7 4h10v5a5 5 0 0 1-10 0V4zM7 6H4a3 3 0 0 0 3 4M17 6h3a3 3 0 0 1-3 4M12 14v4M8 21h8M9 18h6',
    sponsors: 'M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3 6.4 20.2l1.1-6.2L3 9.6l6.2-.9L12 3z',
    replay: 'M11 6L4 12l7 6V6zM20 6l-7 6 7 6V6z',
    graphics: 'M12 3l9 5-9 5-9-5 9-5zM3 13l9 5 9-5M3 17l9 5 9-5',
    theme: 'M12 3a9 9 0 1 0 0 18c1.1 0 1.5-.8 1.5-1.5 0-1.2-1-1.6-1-2.6 0-.9.7-1.4 1.6-1.4H16a5 5 0 0 0 5-5c0-4.1-4-7.5-9-7.5zM7.5 12.5h.01M9 8h.01M14 7h.01M17 10.5h.01',
    phone: 'M8 2h8a1 1 0 0 1 1 1v18a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1zM11 18h2',
    squads: 'M9 11a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7zM2.5 20a6.5 6.5 0 0 1 13 0M16 4.3a3.5 3.5 0 0 1 0 6.4M18 14.5a6.5 6.5 0 0 1 3.5 5.5',
    hotkeys: 'M3 6h18a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1zM6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10',
    settings: 'M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M16 4v4M10 10v4M18 16v4',
  };

  // A line drawing in a 24-unit square; also used by the tabs.
  App.svg = function (d, size, stroke) {
    const ns = 'http://www.w3.org/2000/svg';
    const svg = doc.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', String(size));
    svg.setAttribute('height', String(size));
    svg.setAttribute('aria-hidden', 'true');
    const p = doc.createElementNS(ns, 'path');
    p.setAttribute('d', d);
    p.setAttribute('fill', 'none');
    p.setAttribute('stroke', 'currentColor');
    p.setAttribute('stroke-width', String(stroke));
    p.setAttribute('stroke-linecap', 'round');
    p.setAttribute('stroke-linejoin', 'round');
    svg.appendChild(p);
    return svg;
  };

  function icon(id) {
    const svg = App.svg(ICONS[id] || ICONS.live, 19, 1.8);
    svg.setAttribute('class', 'ico');
    return svg;
  }

  function buildMenu() {
    const nav = doc.getElementById('nav');
    if (!nav) return;
    const kids = [];
    for (const id of App.order) {
      const tab = App.tabs[id];
      if (tab.hidden) continue;
      if (id === 'settings') kids.push(App.h('div', { class: 'navspace' }));
      kids.push(App.h('button', {
        'data-tab': id, title: tab.title, onclick: function () { App.show(id); },
      }, icon(id), App.h('span', { class: 'navlabel' }, tab.title)));
    }
    App.fill(nav, kids);
  }

  App.syncNav = function () {
    for (const id of App.order) {
      const tab = App.tabs[id];
      if (!tab.feature) continue;
      const b = navButton(id);
      const ok = App.has(tab.feature);
      if (b) b.hidden = !ok;
      if (!ok && App.current === id) App.show('live');
    }
  };

  // ---- Event stream ----

  // What follows a new state of each topic of the stream.
  const FOLLOW = {
    live: function (d) { emit('live', d); App.refresh('live', 'tournaments', 'home', 'hotkeys', 'squads', 'theme'); App.syncNav(); },
    sponsor: function (d) { emit('sponsor', d); App.refresh('sponsors'); },
    replay: function (d) { emit('replay', d); App.refresh('replay'); },
    graphics: function (d) { emit('graphics', d); App.refresh('theme'); },
    theme: function (d) { emit('theme', d); App.refresh('theme'); },
    obs: function (d) { drawFoot(); emit('obs', d); App.refresh('home', 'settings', 'replay'); },
    flow: function (d) { emit('flow', d); App.refresh('replay'); },
    disk: function () { drawDisk(); },
  };

  // The one way into App.S, for the stream and for the replies to the tabs'
  // own requests alike: a state behind the one held is dropped, so a late
  // reply never puts back what the stream has since replaced. `first` is
  // the first value of a topic on a new stream, taken whatever is held: a
  // program started again counts its versions from the start. Answers
  // whether the state was taken.
  App.apply = function (k, d, first) {
    if (!first && !newerState(k, App.S[k], d)) return false;
    App.S[k] = d;
    if (Object.prototype.hasOwnProperty.call(FOLLOW, k)) FOLLOW[k](d);
    return true;
  };

  // ---- Lost stream ----

  // Without the stream the program is most likely gone: the screen may show
  // a stale state and a press would fail. Until a new stream opens, a
  // banner says so across the stage and every control that sends a request
  // is held off. Controls that only work inside the page carry data-local
  // and stay usable. A text field that sends its change is made read-only
  // rather than disabled: it keeps the focus and what was typed in it.
  const LOST_TEXT = 'Mất kết nối tới ứng dụng. Đang tự kết nối lại, các nút tạm khoá cho tới khi nối lại được.';
  const HOLDABLE = 'button, select, textarea, input:not([type=hidden])';
  const TYPED = ['text', 'number', 'search', 'email', 'url', 'tel', 'password'];
  const held = new Set();
  let holdWatch = null;

  function holdable(el) {
    return !el.closest('[data-local]') && !!el.closest('#stage, .veil');
  }

  function typed(el) {
    return el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && TYPED.indexOf(el.type) >= 0);
  }

  // A held control keeps what its tab wants: the tab may still set or read
  // `disabled` (or `readOnly`) while it is held, and gets that state back on
  // release.
  function hold(el) {
    if (held.has(el)) return;
    const prop = typed(el) ? 'readOnly' : 'disabled';
    const want = { prop: prop, v: el[prop] };
    held.add(el);
    Object.defineProperty(el, prop, {
      configurable: true,
      get: function () { return want.v; },
      set: function (v) { want.v = !!v; },
    });
    el.__want = want;
    el.setAttribute(prop === 'readOnly' ? 'readonly' : 'disabled', '');
    el.setAttribute('data-held', '');
  }

  function release(el) {
    const want = el.__want;
    delete el.__want;
    delete el[want.prop];
    el[want.prop] = want.v;
    el.removeAttribute('data-held');
  }

  function holdIn(node) {
    if (node.nodeType !== 1) return;
    if (node.matches(HOLDABLE) && holdable(node)) hold(node);
    for (const el of node.querySelectorAll(HOLDABLE)) if (holdable(el)) hold(el);
  }

  function setLost(lost) {
    const stage = doc.getElementById('stage');
    let banner = doc.getElementById('lostbanner');
    if (!lost) {
      if (holdWatch) holdWatch.disconnect();
      holdWatch = null;
      // Dialogs kept for later (the match setup) are released too.
      for (const el of held) release(el);
      held.clear();
      if (banner) banner.remove();
      return;
    }
    if (!banner && stage) {
      banner = App.h('div', { id: 'lostbanner', class: 'lostbanner', role: 'alert' }, LOST_TEXT);
      stage.appendChild(banner);
    }
    holdIn(doc.body);
    if (!holdWatch && root.MutationObserver) {
      // Tabs keep drawing (a tab switch, a page of a list): what they add is
      // held as it comes.
      holdWatch = new root.MutationObserver(function (records) {
        for (const r of records) for (const n of r.addedNodes) holdIn(n);
      });
      holdWatch.observe(doc.body, { childList: true, subtree: true });
    }
  }

  let stream = null;

  function openStream() {
    const es = new root.EventSource('/api/app/events');
    stream = es;
    const heard = new Set();
    es.onopen = function () {
      if (stream !== es) return;
      App.connected = true;
      drawFoot();
      setLost(false);
    };
    es.onmessage = function (ev) {
      let m;
      try {
        m = JSON.parse(ev.data);
      } catch (e) {
        return;
      }
      if (!m || !Object.prototype.hasOwnProperty.call(FOLLOW, m.k)) return;
      const d = m.d;
      if (d && typeof d === 'object' && d.serverNow) App.offset[m.k] = d.serverNow - Date.now();
      App.apply(m.k, d, !heard.has(m.k));
      heard.add(m.k);
    };
    es.onerror = function () {
      es.close();
      if (stream !== es) return;
      stream = null;
      App.connected = false;
      drawFoot();
      setLost(true);
      root.setTimeout(openStream, 1500);
    };
  }

  // ---- Start ----

  App.start = async function () {
    buildMenu();
    App.syncNav();
    openStream();
    try {
      const r = await root.fetch('/api/sports');
      if (r.ok) {
        const list = await r.json();
        if (Array.isArray(list)) App.S.sports = list;
      }
    } catch (e) { /* the sport list stays empty */ }
    App.syncNav();
    try {
      App.apply('info', await App.api('GET', '/api/info'));
    } catch (e) { /* no control access */ }
    try {
      const s = await App.api('GET', '/api/settings');
      if (s && s.app) App.S.about = s.app;
    } catch (e) { /* no control access or no settings */ }
    const ver = doc.getElementById('side-ver');
    if (ver && App.S.about && App.S.about.version) ver.textContent = 'Phiên bản ' + App.S.about.version;
    root.addEventListener('resize', App.fitSoon);
    root.addEventListener('hashchange', function () {
      const id = root.location.hash.slice(1);
      if (id && (ALIAS[id] || id) !== App.current) App.show(id);
    });
    App.show(root.location.hash.slice(1) || 'home');
    root.setInterval(tick, 200);
    emit('ready');
  };

  // ---- Behave like a program, not a web page ----

  function editable(t) {
    return !!(t && t.closest && t.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
  }

  doc.addEventListener('contextmenu', function (e) { if (!editable(e.target)) e.preventDefault(); });
  doc.addEventListener('dragstart', function (e) { e.preventDefault(); });
  root.addEventListener('wheel', function (e) { if (e.ctrlKey) e.preventDefault(); }, { passive: false });
  const SWALLOW = ['r', 'p', 's', 'u', 'f', 'g', 'j', 'o', '+', '-', '=', '0'];
  doc.addEventListener('keydown', function (e) {
    if (e.key === 'F5' || e.key === 'F12') {
      e.preventDefault();
      return;
    }
    if (!(e.ctrlKey || e.metaKey)) return;
    const k = String(e.key || '').toLowerCase();
    if (SWALLOW.indexOf(k) < 0) return;
    if (k === 'f' && editable(e.target)) return;
    e.preventDefault();
  }, true);

  root.App = App;
})(typeof window !== 'undefined' ? window : globalThis);
