// The phone remote: draws the two OBS docks' descriptions from their long
// polls and sends their buttons' requests. Every text of a description goes
// in as text, never as markup, and a colour reaches a style only when it
// reads as "#" and six hex digits.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const S = {
    token: params.get('token') || '',
    dock: 'score',
    page: 'match',
    offset: 0,
    gen: 0,
    last: { score: { version: '', view: null }, broadcast: { version: '', view: null } },
    clocks: [],
  };
  const $ = (id) => document.getElementById(id);

  const colour = Common.safeColor;
  function headers() { return { 'Content-Type': 'application/json', 'X-ZUMRA-Token': S.token }; }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  function setStatus(text, warn) {
    const c = $('conn');
    c.textContent = text;
    c.classList.toggle('warn', !!warn);
  }

  let errTimer = 0;
  function showError(text) {
    const e = $('err');
    e.textContent = text;
    e.hidden = false;
    clearTimeout(errTimer);
    errTimer = setTimeout(() => { e.hidden = true; }, 5000);
  }

  // The header: the match as GET /api/state has it; any failure leaves it.
  // The period names come with the sports' Info, asked for once; until they
  // have arrived a period shows without its name.
  let sports = null;
  async function loadSports() {
    try {
      const r = await fetch('/api/sports', { headers: headers() });
      if (r.ok) sports = await r.json();
    } catch (e) { /* asked again with the next header */ }
  }
  function periodName(sport, period) {
    const info = (Array.isArray(sports) && sports.find((s) => s && s.id === sport)) || {};
    return (info.periodNames || [])[period - 1] || '';
  }

  async function refreshHeader() {
    if (!sports) await loadSports();
    let snap;
    try {
      const r = await fetch('/api/state', { headers: headers() });
      if (!r.ok) return;
      snap = await r.json();
    } catch (e) { return; }
    const st = (snap && snap.state) || {};
    const teams = st.teams || [{}, {}];
    const cols = [0, 1].map((i) => {
      const t = teams[i] || {};
      $('name' + i).textContent = t.short || t.name || '';
      const logo = $('logo' + i);
      if (t.logo) {
        const src = '/assets/logo/' + encodeURIComponent(t.logo);
        if (logo.getAttribute('src') !== src) logo.setAttribute('src', src);
        logo.hidden = false;
      } else {
        logo.hidden = true;
      }
      return colour(t.color, Common.TEAM_COLORS[i]);
    });
    $('head').style.background = `linear-gradient(90deg, ${cols[0]}55, var(--bg) 35%, var(--bg) 65%, ${cols[1]}55)`;
    const score = st.score || [0, 0];
    $('score').textContent = score[0] + ' – ' + score[1];
    let line = snap.sportName || '';
    if (st.period) line += ' · ' + periodName((st.config || {}).sport, st.period);
    if (typeof st.winner === 'number' && st.winner >= 0) line += ' · Kết thúc';
    $('period').textContent = line;
  }

  // Clocks run on the phone from the server's clock as the last poll told it.
  const mmss = Common.mmss;
  function clockText(c) {
    const now = Date.now() + S.offset;
    let v = (c.baseMs || 0) + (c.running ? now - (c.startedAt || 0) : 0);
    if (c.mode === 'down' && v < 0) v = 0;
    if (c.limitMs > 0 && c.mode === 'up' && v > c.limitMs) return mmss(c.limitMs) + ' +' + mmss(v - c.limitMs);
    return (v < 0 ? '-' : '') + mmss(Math.abs(v));
  }
  function tickClocks() { for (const k of S.clocks) k.el.textContent = clockText(k.clock); }

  const LABEL_STYLES = ['dim', 'strong', 'huge', 'win', 'ok', 'warn'];
  const BUTTON_STYLES = ['chip', 'chip-on', 'primary', 'hero', 'active', 'danger', 'team'];

  function drawNode(n) {
    switch (n.t) {
      case 'col':
      case 'row': {
        const box = el('div', n.t);
        for (const child of n.c || []) {
          const e = drawNode(child);
          if (!e) continue;
          if (n.t === 'row') {
            const natural = !(n.flex > 0) && !(child.flex > 0) &&
              (child.t === 'label' || (child.t === 'button' && child.style === 'chip' && [...(child.text || '')].length < 3));
            e.classList.add(natural ? 'natural' : 'share');
          }
          box.appendChild(e);
        }
        return box;
      }
      case 'label': {
        if (!n.text) return null;
        const e = el('div', 'label', n.text);
        if (LABEL_STYLES.includes(n.style)) e.classList.add(n.style);
        if (n.align === 'center') e.classList.add('center');
        return e;
      }
      case 'sep':
        return el('hr', 'sep');
      case 'clock': {
        const e = el('div', 'clock');
        if (n.clock) {
          S.clocks.push({ el: e, clock: n.clock });
          e.textContent = clockText(n.clock);
        }
        return e;
      }
      case 'select': {
        const e = el('select');
        (n.opts || []).forEach((o, i) => {
          const opt = el('option', null, o.label);
          opt.value = String(i);
          e.appendChild(opt);
        });
        e.value = String(n.sel || 0);
        e.disabled = !!n.off;
        e.addEventListener('change', () => {
          const o = (n.opts || [])[Number(e.value)];
          if (o && o.do) send(o.do);
        });
        return e;
      }
      case 'button': {
        const e = el('button', 'btn');
        e.type = 'button';
        if (n.id) e.dataset.id = n.id;
        if (n.icon === 'yellow' || n.icon === 'red') e.appendChild(el('span', 'icon ' + n.icon));
        if (n.icon === 'sub') e.appendChild(el('span', 'icon sub', '⇅ '));
        e.appendChild(document.createTextNode(n.text || ''));
        if (BUTTON_STYLES.includes(n.style)) e.classList.add(n.style);
        if (n.style === 'team') {
          const bg = colour(n.color, null);
          if (bg) e.style.background = bg;
          e.style.color = colour(n.ink, '#ffffff');
        }
        e.disabled = !!n.off;
        e.addEventListener('click', () => press(n));
        return e;
      }
      default:
        return null;
    }
  }

  function redraw() {
    const area = $('dock');
    S.clocks = [];
    const view = S.last[S.dock].view;
    area.replaceChildren();
    if (view && view.root) {
      const e = drawNode(view.root);
      if (e) area.appendChild(e);
    }
  }

  function showDock(kind) {
    S.dock = kind;
    $('tab-score').classList.toggle('on', kind === 'score');
    $('tab-broadcast').classList.toggle('on', kind === 'broadcast');
    redraw();
    window.scrollTo(0, 0);
  }

  // One endless loop per dock; the score loop ends when its generation is
  // no longer the current one (the phone turned its page).
  const stopped = { score: false, broadcast: false };
  async function loop(kind, gen) {
    for (;;) {
      if (kind === 'score' && gen !== S.gen) return;
      let url = '/api/dock/' + kind + '?v=' + encodeURIComponent(S.last[kind].version);
      if (kind === 'score') url += '&page=' + encodeURIComponent(S.page);
      let reply = null;
      let status = 0;
      try {
        const r = await fetch(url, { headers: headers() });
        status = r.status;
        if (r.ok) reply = await r.json();
      } catch (e) { reply = null; }
      if (kind === 'score' && gen !== S.gen) return;
      if (status === 401 || status === 403) {
        stopped[kind] = true;
        setStatus('link không còn quyền', true);
        return;
      }
      if (!reply || typeof reply !== 'object') {
        setStatus('mất kết nối…', true);
        await sleep(1500);
        continue;
      }
      if (typeof reply.serverNow === 'number') S.offset = reply.serverNow - Date.now();
      setStatus('đã kết nối', false);
      if (!reply.unchanged && reply.view) {
        S.last[kind] = { version: String(reply.version || ''), view: reply.view };
        if (S.dock === kind) redraw();
        if (kind === 'score') refreshHeader();
      }
    }
  }

  // The sheet: one at a time, filled by the question being asked.
  function openSheet(title) {
    $('sheet-title').textContent = title || '';
    const body = $('sheet-body');
    body.replaceChildren();
    $('sheet').hidden = false;
    return body;
  }
  function closeSheet() { $('sheet').hidden = true; $('sheet-body').replaceChildren(); }
  function sheetButton(text, cls, onTap) {
    const b = el('button', 'btn' + (cls ? ' ' + cls : ''), text);
    b.type = 'button';
    b.addEventListener('click', onTap);
    return b;
  }
  function actions(...buttons) {
    const row = el('div', 'actions');
    for (const b of buttons) row.appendChild(b);
    return row;
  }

  function ask(question) {
    return new Promise((resolve) => {
      const body = openSheet('Xác nhận');
      body.appendChild(el('div', null, question));
      body.appendChild(actions(
        sheetButton('Huỷ', null, () => { closeSheet(); resolve(false); }),
        sheetButton('Đồng ý', 'primary', () => { closeSheet(); resolve(true); })));
    });
  }

  function withAnswers(act, answers) {
    const copy = Object.assign({}, act);
    copy.body = Object.assign({}, act.body || {}, answers);
    return copy;
  }

  function textSheet(n, p) {
    const body = openSheet(p.title);
    if (p.label) body.appendChild(el('div', 'muted', p.label));
    const input = el('input', 'field');
    input.type = 'text';
    input.value = p.value || '';
    body.appendChild(input);
    body.appendChild(actions(
      sheetButton('Huỷ', null, closeSheet),
      sheetButton('Lưu', 'primary', () => {
        closeSheet();
        send(withAnswers(n.do, { [p.field || 'text']: input.value.trim() }));
      })));
    input.focus();
  }

  // Tabs over the groups and a grid of the chosen group's items.
  function groupPicker(container, groups, emptyText, onItem) {
    let chosen = 0;
    const tabs = el('div', 'tabs');
    const grid = el('div', 'grid');
    function draw() {
      tabs.replaceChildren();
      if (groups.length > 1) {
        groups.forEach((g, i) => {
          tabs.appendChild(sheetButton(g.title || '', i === chosen ? 'chip-on' : 'chip', () => { chosen = i; draw(); }));
        });
      }
      grid.replaceChildren();
      const g = groups[chosen];
      const items = (g && g.items) || [];
      if (!items.length) grid.appendChild(el('div', 'muted', emptyText));
      for (const it of items) {
        const b = sheetButton(it.label || '', null, () => onItem(g, it));
        b.disabled = !!it.off;
        grid.appendChild(b);
      }
    }
    container.appendChild(tabs);
    container.appendChild(grid);
    draw();
  }

  async function pickSheet(n, p) {
    const after = p.when === 'after';
    if (after && !(await send(n.do))) return;
    const body = openSheet(p.title);
    let tick = null;
    const options = p.options || [];
    groupPicker(body, p.groups || [], 'Chưa nhập đội hình', (g, it) => {
      closeSheet();
      const answers = { [p.field || 'number']: it.value || 0 };
      if (g.kind) answers.kind = g.kind;
      else if (tick && tick.checked) answers.kind = options[0].kind;
      const act = after ? p.then : n.do;
      if (act) send(withAnswers(act, answers));
    });
    if (options.length) {
      const label = el('label', 'tick');
      tick = el('input');
      tick.type = 'checkbox';
      label.appendChild(tick);
      label.appendChild(document.createTextNode(options[0].label || ''));
      body.appendChild(label);
    }
    body.appendChild(actions(
      sheetButton('Không rõ cầu thủ', null, () => { closeSheet(); if (!after) send(n.do); }),
      sheetButton('Đóng', null, closeSheet)));
  }

  function wizardSheet(n, p) {
    const steps = p.steps || [];
    const answers = {};
    const lines = [];
    let at = 0;
    function draw() {
      const body = openSheet(p.title);
      if (at >= steps.length) {
        for (const l of lines) body.appendChild(el('div', null, l));
        body.appendChild(actions(
          sheetButton('Quay lại', null, () => { at -= 1; lines.length = at; draw(); }),
          sheetButton('Huỷ', null, closeSheet),
          sheetButton('Xác nhận', 'primary', () => { closeSheet(); send(withAnswers(n.do, answers)); })));
        return;
      }
      const step = steps[at];
      body.appendChild(el('div', 'muted', 'Bước ' + (at + 1) + '/' + steps.length + ' · Chọn ' + (step.title || '').toLowerCase()));
      let groups = step.groups || [];
      if (step.from) groups = groups.filter((g) => (g.value || 0) === answers[step.from]);
      groupPicker(body, groups, 'Không có cầu thủ phù hợp', (g, it) => {
        answers[step.field] = it.value || 0;
        if (step.groupField) answers[step.groupField] = g.value || 0;
        const item = String(it.label || '').replace(/\s+/g, ' ');
        lines[at] = (step.title || '') + ': ' + (groups.length > 1 ? (g.title || '') + ' · ' : '') + item;
        at += 1;
        lines.length = at;
        draw();
      });
      const back = sheetButton('Quay lại', null, () => { at -= 1; lines.length = at; draw(); });
      back.disabled = at === 0;
      body.appendChild(actions(back, sheetButton('Đóng', null, closeSheet)));
    }
    draw();
  }

  async function press(n) {
    if (!n.do) return;
    if (n.confirm && !(await ask(n.confirm))) return;
    const p = n.prompt;
    if (!p) return send(n.do);
    if (p.mode === 'pick') return pickSheet(n, p);
    if (p.mode === 'wizard') return wizardSheet(n, p);
    return textSheet(n, p);
  }

  // Sends an action; the next poll brings what it changed. The score page
  // lives on the phone and is never sent.
  async function send(act) {
    if (act.path === '/api/dock/page') {
      S.page = (act.body && act.body.page) || 'match';
      S.last.score.version = '';
      S.gen += 1;
      loop('score', S.gen);
      return true;
    }
    const init = { method: act.method || 'POST', headers: headers() };
    if (act.body !== undefined) init.body = JSON.stringify(act.body);
    try {
      const r = await fetch(act.path, init);
      if (r.ok) return true;
      const text = (await r.text()).trim().replace(/^invalid command: /, '');
      showError(text || 'Không thực hiện được');
    } catch (e) {
      showError('Mất kết nối với máy chạy ứng dụng');
    }
    return false;
  }

  $('tab-score').addEventListener('click', () => showDock('score'));
  $('tab-broadcast').addEventListener('click', () => showDock('broadcast'));
  $('sheet').addEventListener('click', (e) => { if (e.target === $('sheet')) closeSheet(); });
  setInterval(tickClocks, 250);
  setInterval(refreshHeader, 5000);
  refreshHeader();
  loop('score', S.gen);
  loop('broadcast', -1);
  window.quarroRemote = { state: S, stopped };
})();
