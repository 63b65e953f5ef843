// The sponsors tab: the paged sponsor list with logos, clips and switches,
// what is on air, the banner and clip controls, and the display settings.
// It draws from the sponsor snapshot of the console's stream.
(function (root) {
  'use strict';

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  const POSITIONS = [['top-left', 'Trên trái'], ['top-right', 'Trên phải'], ['bottom-left', 'Dưới trái'], ['bottom-right', 'Dưới phải'], ['center', 'Giữa']];
  const TRANSITIONS = [['fade', 'Mờ dần'], ['slide', 'Trượt'], ['none', 'Không']];
  const GROUPS = [
    { title: 'QC thường (banner)', list: 'bannerPlaylist', hint: 'cần nhà tài trợ đang bật', mode: 'banner' },
    { title: 'Video QC', list: 'videoPlaylist', hint: 'cần nhà tài trợ có video', mode: 'video' },
  ];

  function badges(snap, s) {
    const out = [];
    if (snap.current === s.id) out.push('ĐANG PHÁT');
    const b = (snap.bannerPlaylist || []).indexOf(s.id);
    if (b >= 0) out.push('banner #' + (b + 1));
    const v = (snap.videoPlaylist || []).indexOf(s.id);
    if (v >= 0) out.push('video #' + (v + 1));
    return out;
  }

  function nameOf(snap, id) {
    const s = (snap.sponsors || []).find(function (x) { return x.id === id; });
    return s ? s.name : '…';
  }

  function airText(snap) {
    const p = snap.player || { mode: 'off' };
    if (p.mode === 'banner') return 'ĐANG PHÁT BANNER: ' + nameOf(snap, snap.current);
    if (p.mode === 'video') {
      return 'ĐANG PHÁT VIDEO ' + ((p.index || 0) + 1) + '/' + (p.playlist || []).length + ': ' + nameOf(snap, snap.current);
    }
    return 'Không có quảng cáo trên sóng';
  }

  // All ids with one swapped with its neighbour (dir -1 up, +1 down).
  function swapped(ids, i, dir) {
    const out = ids.slice();
    const j = i + dir;
    if (j < 0 || j >= out.length) return out;
    const x = out[i];
    out[i] = out[j];
    out[j] = x;
    return out;
  }

  function uploadError(status, text) {
    if (status === 413) return 'Tệp quá lớn';
    let t = String(text || '').trim();
    if (t.startsWith('invalid: ')) t = t.slice(9).trim();
    return t || 'Lỗi ' + status;
  }

  function settingsBody(f) {
    const n = function (v) { return Math.trunc(Number(String(v).trim())) || 0; };
    return {
      position: f.position, scalePct: n(f.scalePct), opacityPct: n(f.opacityPct), transition: f.transition,
      bannerAuto: !!f.bannerAuto, bannerSeconds: n(f.bannerSeconds), videoAuto: !!f.videoAuto, videoSound: !!f.videoSound,
    };
  }

  const logic = {
    POSITIONS: POSITIONS, TRANSITIONS: TRANSITIONS, badges: badges, airText: airText, swapped: swapped,
    uploadError: uploadError, settingsBody: settingsBody,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('sponsors', 'Tài trợ', { render: draw, fit: false });
  const el = tab.el;

  const uploading = {};
  let dirty = false;
  let built = false;
  let countEl;
  let nameField;
  let pager;
  let airEl;
  let ctlEl;
  let setEl;
  let form = null;

  function build() {
    built = true;
    countEl = h('span', { class: 'muted' });
    nameField = h('input', {
      type: 'text', class: 'sname', placeholder: 'Tên nhà tài trợ', 'aria-label': 'Tên nhà tài trợ',
      onkeydown: function (e) { if (e.key === 'Enter') { e.preventDefault(); add(); } },
    });
    const listHost = h('div', { class: 'splist' });
    airEl = h('div', { class: 'air' });
    ctlEl = h('div', { class: 'pcard' });
    setEl = h('div', { class: 'pcard' });
    App.fill(el, h('div', { class: 'sponsors' },
      h('div', { class: 'tabhead' }, h('h2', null, 'Tài trợ')),
      h('div', { class: 'spbody' },
        h('div', { class: 'pcard spleft' },
          h('div', { class: 'row' }, h('h3', null, 'Nhà tài trợ'), countEl, h('span', { class: 'grow' }), nameField,
            h('button', { class: 'primary', onclick: add }, '+ Thêm')),
          listHost),
        h('div', { class: 'col spright' }, airEl, ctlEl, setEl))));
    pager = App.pager(listHost, { rowH: 76, empty: 'Chưa có nhà tài trợ. Thêm tên rồi tải logo hoặc video.', render: rowEl });
  }

  function snap() {
    return App.S.sponsor;
  }

  function draw() {
    const s = snap();
    if (!s) return;
    if (!built) build();
    countEl.textContent = '(' + (s.sponsors || []).length + ')';
    pager.update(s.sponsors || []);
    drawAir(s);
    drawCtl(s);
    if (!form) buildSettings();
    updateSettings(s);
  }

  async function add() {
    const name = nameField.value;
    if (await App.act('POST', '/api/sponsors', { name: name })) nameField.value = '';
  }

  function spath(s, tail) {
    return '/api/sponsors/' + encodeURIComponent(s.id) + (tail || '');
  }

  function progress(label, pct) {
    return h('div', { class: 'prog' }, h('span', { class: 'small' }, label + ' ' + pct + '%'),
      h('div', { class: 'bar' }, h('div', { style: 'width:' + pct + '%' })));
  }

  function rowEl(sp, i) {
    const s = snap();
    const all = s.sponsors || [];
    const logoKey = sp.id + '/logo';
    const videoKey = sp.id + '/video';
    const busy = uploading[logoKey] != null || uploading[videoKey] != null;
    return h('div', { class: s.current === sp.id ? 'sprow on' : 'sprow' },
      h('div', { class: 'thumb' }, sp.logoUrl ? h('img', { src: sp.logoUrl, alt: sp.name }) : h('span', { class: 'small muted' }, 'no logo')),
      h('div', { class: 'col tight grow' },
        h('div', { class: 'row' }, h('b', { class: 'ell' }, sp.name),
          badges(s, sp).map(function (b) { return h('span', { class: b === 'ĐANG PHÁT' ? 'badge live' : 'badge' }, b); })),
        h('div', { class: 'row' },
          h('label', { class: 'check' }, h('input', {
            type: 'checkbox', checked: sp.enabled,
            onchange: function (e) { App.act('PUT', spath(sp), { enabled: e.target.checked }); },
          }), 'Bật'),
          uploading[logoKey] != null ? progress('Logo', uploading[logoKey])
            : h('button', { class: 'small', onclick: function () { pick(sp, 'logo'); } }, sp.logoFile ? 'Đổi logo' : 'Tải logo'),
          uploading[videoKey] != null ? progress('Video', uploading[videoKey])
            : h('button', { class: 'small', onclick: function () { pick(sp, 'video'); } }, sp.videoFile ? 'Đổi video' : 'Tải video'),
          (sp.logoFile || sp.videoFile) && !busy ? h('button', { class: 'small', title: 'Xoá logo hoặc video đã tải', onclick: function () { removeAssets(sp); } }, '✕ tệp') : null)),
      h('div', { class: 'row' },
        h('button', { class: 'small', title: 'Lên', disabled: i === 0, onclick: function () { move(all, i, -1); } }, '↑'),
        h('button', { class: 'small', title: 'Xuống', disabled: i === all.length - 1, onclick: function () { move(all, i, 1); } }, '↓'),
        h('button', { class: 'small', title: 'Đổi tên', onclick: function () { rename(sp); } }, '✎'),
        h('button', { class: 'small danger', title: 'Xoá', onclick: function () { remove(sp); } }, '🗑')));
  }

  function move(all, i, dir) {
    App.act('PUT', '/api/sponsors/order', { ids: swapped(all.map(function (x) { return x.id; }), i, dir) });
  }

  async function rename(sp) {
    const name = await App.prompt('Tên nhà tài trợ', sp.name);
    if (name == null) return;
    App.act('PUT', spath(sp), { name: name });
  }

  async function remove(sp) {
    if (!await App.confirm('Xoá "' + sp.name + '" cùng logo và video?', { ok: 'Xoá', danger: true })) return;
    App.act('DELETE', spath(sp));
  }

  function removeAssets(sp) {
    const m = App.modal('Xoá tệp của ' + sp.name, h('p', { class: 'dmsg' }, 'Chọn tệp muốn xoá.'));
    const del = function (kind) {
      return function () {
        App.act('DELETE', spath(sp, '/' + kind));
        m.close();
      };
    };
    m.el.appendChild(h('div', { class: 'actions end' },
      h('button', { onclick: function () { m.close(); } }, 'Đóng'),
      sp.logoFile ? h('button', { class: 'danger', onclick: del('logo') }, 'Xoá logo') : null,
      sp.videoFile ? h('button', { class: 'danger', onclick: del('video') }, 'Xoá video') : null));
  }

  function pick(sp, kind) {
    const input = h('input', { type: 'file', hidden: true, accept: kind === 'logo' ? 'image/png,image/jpeg,image/gif,image/webp' : 'video/mp4,video/webm' });
    input.addEventListener('change', function () {
      const f = input.files && input.files[0];
      input.remove();
      if (f) upload(sp, kind, f);
    });
    root.document.body.appendChild(input);
    input.click();
  }

  // A plain fetch reports no upload progress; a request object does.
  function upload(sp, kind, file) {
    const key = sp.id + '/' + kind;
    uploading[key] = 0;
    draw();
    const xhr = new root.XMLHttpRequest();
    xhr.open('PUT', spath(sp, '/' + kind));
    if (App.token) xhr.setRequestHeader('X-ZUMRA-Token', App.token);
    xhr.upload.onprogress = function (e) {
      if (!e.lengthComputable || !e.total) return;
      uploading[key] = Math.round((e.loaded / e.total) * 100);
      draw();
    };
    const finish = function () {
      delete uploading[key];
      draw();
    };
    xhr.onload = function () {
      if (xhr.status >= 200 && xhr.status < 300) App.toast('Đã tải ' + kind + ' cho ' + sp.name, 'ok');
      else App.toast(uploadError(xhr.status, xhr.responseText), 'err');
      finish();
    };
    xhr.onerror = function () {
      App.toast('Mất kết nối khi tải lên', 'err');
      finish();
    };
    xhr.send(file);
  }

  function drawAir(s) {
    const p = s.player || { mode: 'off' };
    const on = p.mode !== 'off';
    App.fill(airEl, h('div', { class: on ? 'aircard on' : 'aircard' },
      h('span', { class: on ? 'lamp bad' : 'lamp' }),
      h('div', { class: 'col tight' },
        h('b', { class: 'ell' }, airText(s)),
        p.mode === 'video' && p.audioBlocked ? h('span', { class: 'small warnText' },
          '🔇 Tiếng bị chặn: bật "Control audio via OBS" cho nguồn Tài trợ.') : null)));
    airEl.className = 'air';
  }

  function drawCtl(s) {
    const mode = (s.player && s.player.mode) || 'off';
    App.fill(ctlEl, h('h3', null, 'Phát quảng cáo'), GROUPS.map(function (g) {
      const count = (s[g.list] || []).length;
      const active = mode === g.mode;
      return h('div', { class: 'ctlgroup' },
        h('div', { class: 'small' }, h('b', null, g.title), ' · ', count > 0 ? count + ' mục' : h('span', { class: 'muted' }, g.hint)),
        h('div', { class: 'row' },
          active ? h('button', { class: 'danger', onclick: function () { play(g.mode + '_stop'); } }, '■ Dừng')
            : h('button', { class: 'primary', disabled: count === 0, onclick: function () { play(g.mode + '_start'); } }, '▶ Bắt đầu'),
          h('button', { disabled: !active, onclick: function () { play(g.mode + '_next'); } }, 'Tiếp →')));
    }));
  }

  function play(action) {
    App.act('POST', '/api/sponsors/play', { action: action });
  }

  function buildSettings() {
    const mark = function () { dirty = true; };
    const choice = function (list, label) {
      return h('select', { 'aria-label': label, onchange: mark }, list.map(function (o) { return h('option', { value: o[0] }, o[1]); }));
    };
    const number = function (min, max, label) {
      return h('input', { type: 'number', min: min, max: max, 'aria-label': label, oninput: mark });
    };
    const check = function () { return h('input', { type: 'checkbox', onchange: mark }); };
    form = {
      position: choice(POSITIONS, 'Vị trí banner'), transition: choice(TRANSITIONS, 'Hiệu ứng'),
      scalePct: number(5, 100, 'Kích thước (%)'), opacityPct: number(10, 100, 'Trong suốt (%)'),
      bannerAuto: check(), bannerSeconds: number(2, 120, 'Số giây mỗi banner'), videoAuto: check(), videoSound: check(),
    };
    const field = function (label, input) {
      return h('label', { class: 'fld' }, h('span', { class: 'flabel' }, label), input);
    };
    App.fill(setEl, h('h3', null, 'Hiển thị'),
      h('div', { class: 'grid2' }, field('Vị trí banner', form.position), field('Hiệu ứng', form.transition),
        field('Kích thước (%)', form.scalePct), field('Trong suốt (%)', form.opacityPct)),
      h('label', { class: 'check' }, form.bannerAuto, 'Tự xoay banner, mỗi', form.bannerSeconds, 'giây'),
      h('label', { class: 'check' }, form.videoAuto, 'Tự chuyển sang video kế tiếp'),
      h('label', { class: 'check' }, form.videoSound, 'Video có tiếng'),
      h('div', { class: 'row' }, h('button', { class: 'primary', onclick: save }, 'Lưu')));
  }

  function updateSettings(s) {
    if (dirty || App.editing(setEl) || !s.settings) return;
    const st = s.settings;
    form.position.value = st.position;
    form.transition.value = st.transition;
    form.scalePct.value = String(st.scalePct);
    form.opacityPct.value = String(st.opacityPct);
    form.bannerSeconds.value = String(st.bannerSeconds);
    form.bannerAuto.checked = !!st.bannerAuto;
    form.videoAuto.checked = !!st.videoAuto;
    form.videoSound.checked = !!st.videoSound;
  }

  async function save() {
    const body = settingsBody({
      position: form.position.value, transition: form.transition.value, scalePct: form.scalePct.value,
      opacityPct: form.opacityPct.value, bannerAuto: form.bannerAuto.checked, bannerSeconds: form.bannerSeconds.value,
      videoAuto: form.videoAuto.checked, videoSound: form.videoSound.checked,
    });
    const r = await App.act('PUT', '/api/sponsors/settings', body, 'Đã lưu cài đặt');
    if (r) {
      dirty = false;
      updateSettings(r);
    }
  }
})(typeof window !== 'undefined' ? window : globalThis);
