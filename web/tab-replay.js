// The replay tab: the one-touch replay button with its quick settings, the
// clip list with its actions, and the dialogs for rendering from a file, the
// replay look with its preview, and the rarely changed settings. The screen
// follows the replay stream; replies only tell whether a request went through.
(function (root) {
  'use strict';
  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;

  // ---- Tables and pure rules (loaded by node --test as well) ----

  const LOOKS = [
    ['vleague', '🧡 V.League', 'Huy hiệu lục giác có logo giải bật ra, nền cam phủ kín màn hình, rồi huy hiệu phóng qua để lộ hình replay (như truyền hình V.League).'],
    ['worldcup', '🏆 World Cup', 'Huy hiệu bo góc vàng - tím, nền tím đậm, viền vàng hồng xanh, phóng qua để lộ replay.'],
    ['navy', 'Xanh navy - vàng', 'Huy hiệu vát góc, nền xanh navy, viền vàng.'],
    ['circle', 'Tròn xanh', 'Huy hiệu bo tròn, nền xanh dương.'],
    ['fire', 'Lửa đỏ', 'Huy hiệu xiên, nền đỏ cam như lửa.'],
    ['neon', 'Neon', 'Nền tối, viền neon xanh hồng tím.'],
    ['glass', 'Trắng tối giản', 'Nền trắng bạc, huy hiệu sáng.'],
    ['logo3d', '🪙 Logo 3D xoay', 'Logo của bạn (logo riêng cho replay hoặc Logo nổi) bay vào, xoay 3D có độ dày trên nền tối có tia sáng, rồi phóng qua để lộ hình replay.'],
    ['classic', 'Cổ điển (không logo)', 'Ba dải đỏ, vàng, trắng quét chéo, thẻ REPLAY ở góc.'],
  ];
  const SECONDS = [3, 5, 8, 10, 15];
  const SPEEDS = [1, 0.75, 0.5, 0.25];
  const REPEATS = [1, 2, 3];
  const SETTING_KEYS = ['dir', 'seconds', 'speed', 'mute', 'keep', 'repeat'];

  const STATUS = {
    queued: ['Chờ dựng', ''],
    rendering: ['Đang dựng', 'warn'],
    ready: ['Sẵn sàng', 'ok'],
    failed: ['Lỗi', 'alert'],
    cancelled: ['Đã huỷ', ''],
  };

  const HINT = 'Bấm REPLAY: OBS lưu vài giây vừa qua, app dựng clip chậm rồi phát lên sóng. Bấm lần nữa để dừng.';
  const NO_FLOW = 'Cần kết nối OBS để dùng replay một chạm.';
  const MISSING = 'Replay chưa dùng được: bản này chưa có phần replay.';

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // Every save sends the whole record: a key set elsewhere goes back as it is.
  function settingsBody(snapshot, change) {
    const s = (snapshot && snapshot.settings) || {};
    const out = {};
    for (const k of SETTING_KEYS) out[k] = s[k];
    out.look = s.look || 'classic';
    return Object.assign(out, change || {});
  }

  function statusBadge(status) {
    return STATUS[status] || [String(status || ''), ''];
  }

  function speedLabel(v) {
    return Math.round(Number(v) * 100) + '%';
  }

  function dayTime(ms) {
    if (!ms) return '';
    const d = new Date(ms);
    return pad2(d.getDate()) + '/' + pad2(d.getMonth() + 1) + ' ' + pad2(d.getHours()) + ':' + pad2(d.getMinutes());
  }

  function clipFacts(clip) {
    let t = clip.seconds + 's ×' + clip.speed;
    if (clip.mute) t += ' · không tiếng';
    if (clip.durationMs) t += ' · dài ' + C.mmss(clip.durationMs);
    const at = dayTime(clip.createdAt);
    if (at) t += ' · ' + at;
    return t;
  }

  function megabytes(bytes) {
    return (Number(bytes || 0) / 1048576).toFixed(1) + ' MB';
  }

  function busy(flow) {
    return !!flow && (flow.phase === 'saving' || flow.phase === 'rendering');
  }

  function onAir(snapshot) {
    const mode = snapshot && snapshot.player && snapshot.player.mode;
    return mode === 'clip' || mode === 'cue';
  }

  // The big button: its text, whether it is highlighted and whether it can
  // be pressed.
  function bigButton(snapshot, flow) {
    const ffmpegOK = !!(snapshot && snapshot.ffmpeg && snapshot.ffmpeg.available);
    let text = '▶  REPLAY';
    let hot = false;
    if (busy(flow)) {
      text = 'Đang chuẩn bị… bấm để huỷ';
      hot = true;
    } else if (onAir(snapshot) || (flow && flow.phase === 'playing')) {
      text = '■  DỪNG REPLAY';
      hot = true;
    }
    return { text: text, hot: hot, disabled: !flow || !ffmpegOK };
  }

  // The line under the button and its tone.
  function messageLine(flow) {
    if (!flow) return { text: NO_FLOW, tone: 'muted' };
    if (flow.phase === 'failed') return { text: flow.message || '', tone: 'warn' };
    if (busy(flow) || flow.phase === 'playing') return { text: flow.message || '', tone: 'ok' };
    if (flow.buffer === 'running') return { text: 'Replay Buffer của OBS đang chạy.', tone: 'muted' };
    if (flow.bufferMessage) return { text: flow.bufferMessage, tone: 'warn' };
    return { text: '', tone: '' };
  }

  function ffmpegBanner(snapshot) {
    const f = (snapshot && snapshot.ffmpeg) || {};
    // While the program asks ffmpeg what it offers nothing is known to be wrong.
    if (f.available || f.checking) return '';
    return '⚠ Không dựng được replay: ' + (f.error || 'ffmpeg không khả dụng');
  }

  function lookOf(snapshot) {
    return ((snapshot && snapshot.settings && snapshot.settings.look) || 'classic');
  }

  function knownLook(id) {
    return LOOKS.some(function (l) { return l[0] === id; });
  }

  // The folder field's and the kept count's values as the settings dialog
  // saves them.
  function dialogSettings(dirText, keepText) {
    const keep = Math.trunc(Number(String(keepText == null ? '' : keepText).trim()));
    return { dir: String(dirText || '').trim(), keep: Number.isFinite(keep) && keep !== 0 ? keep : 30 };
  }

  function clipOnAir(snapshot, clip) {
    return !!snapshot && !!snapshot.player && snapshot.player.mode === 'clip' && snapshot.current === clip.id;
  }

  const logic = {
    LOOKS: LOOKS, SECONDS: SECONDS, SPEEDS: SPEEDS, REPEATS: REPEATS, HINT: HINT, NO_FLOW: NO_FLOW, MISSING: MISSING,
    settingsBody: settingsBody, statusBadge: statusBadge, speedLabel: speedLabel, mmss: C.mmss, clipFacts: clipFacts,
    megabytes: megabytes, bigButton: bigButton, messageLine: messageLine, ffmpegBanner: ffmpegBanner, lookOf: lookOf,
    knownLook: knownLook, dialogSettings: dialogSettings, clipOnAir: clipOnAir,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('replay', 'Replay', { render: render, fit: false });
  const el = tab.el;

  let built = false;
  let missing = false;
  let probing = false;
  let leftHost = null;
  let countEl = null;
  let pager = null;
  let lookDialog = null;

  function saveSettings(change) {
    return App.act('PUT', '/api/replay/settings', settingsBody(App.S.replay, change));
  }

  // Without a replay snapshot from the stream, one look at the route tells
  // a build without replays from a stream that has not spoken yet.
  async function probe() {
    if (probing || missing) return;
    probing = true;
    try {
      await App.api('GET', '/api/replay');
    } catch (e) {
      if (e.status === 404) missing = true;
    }
    probing = false;
    if (missing && App.current === 'replay') draw();
  }

  function render() {
    if (!App.S.replay) {
      if (!missing) probe();
      App.fill(el, h('div', { class: 'replay' }, h('div', { class: 'tabhead' }, h('h2', null, 'Replay')),
        h('div', { class: 'muted' }, missing ? MISSING : 'Đang tải…')));
      built = false;
      return;
    }
    draw();
  }

  function build() {
    leftHost = h('div', { class: 'card rpleft' });
    countEl = h('span', { class: 'muted' });
    const listHost = h('div', { class: 'rplist' });
    App.fill(el, h('div', { class: 'replay' },
      h('div', { class: 'tabhead' }, h('h2', null, 'Replay'), h('span', { class: 'grow' }),
        h('button', { onclick: openSources }, 'Dựng từ tệp…'),
        h('button', { onclick: openLook }, '🎞 Kiểu replay'),
        h('button', { onclick: openSettings }, '⚙ Cài đặt replay')),
      h('div', { class: 'rpcols' }, leftHost,
        h('div', { class: 'card rpright' }, h('h3', null, 'Clip ', countEl), listHost))));
    pager = App.pager(listHost, { rowH: 72, empty: 'Chưa có clip nào. Bấm REPLAY ở bên trái.', render: clipRow });
    built = true;
  }

  function draw() {
    const snap = App.S.replay;
    if (!snap) return render();
    if (!built || !el.contains(leftHost)) build();
    App.fill(leftHost, leftCard(snap, App.S.flow));
    countEl.textContent = '(' + (snap.clips || []).length + ')';
    pager.update(snap.clips || []);
    if (lookDialog) lookDialog.sync();
  }

  function choiceRow(label, values, current, text, key) {
    return h('div', { class: 'rpchoice' }, h('span', { class: 'flabel' }, label),
      h('div', { class: 'row wrap' }, values.map(function (v) {
        return h('button', {
          class: ['small', Number(current) === v && 'sel'], 'aria-pressed': Number(current) === v ? 'true' : 'false',
          onclick: function () { const c = {}; c[key] = v; saveSettings(c); },
        }, text(v));
      })));
  }

  function leftCard(snap, flow) {
    const s = snap.settings || {};
    const btn = bigButton(snap, flow);
    const line = messageLine(flow);
    const banner = ffmpegBanner(snap);
    const select = h('select', {
      'aria-label': 'Kiểu hiệu ứng replay',
      onchange: function (e) { saveSettings({ look: e.target.value }); },
    }, LOOKS.map(function (l) { return h('option', { value: l[0] }, l[1]); }));
    select.value = knownLook(lookOf(snap)) ? lookOf(snap) : LOOKS[0][0];
    return [
      h('h3', null, 'Replay một chạm'),
      banner ? h('div', { class: 'banner' }, banner) : null,
      h('button', {
        class: ['big', 'rpbig', btn.hot && 'hot'], disabled: btn.disabled,
        onclick: function () { App.act('POST', '/api/replay/press'); },
      }, btn.text),
      h('div', { class: ['rpmsg', line.tone === 'muted' && 'muted', line.tone === 'warn' && 'warnText', line.tone === 'ok' && 'okText'] }, line.text),
      choiceRow('Đoạn lấy', SECONDS, s.seconds, function (v) { return v + 's'; }, 'seconds'),
      choiceRow('Tốc độ', SPEEDS, s.speed, speedLabel, 'speed'),
      choiceRow('Phát', REPEATS, s.repeat, function (v) { return v + ' lần'; }, 'repeat'),
      h('label', { class: 'row' },
        h('input', { type: 'checkbox', checked: !!s.mute, onchange: function (e) { saveSettings({ mute: e.target.checked }); } }),
        'Bỏ tiếng clip'),
      h('div', { class: 'rpchoice' }, h('span', { class: 'flabel' }, 'Hiệu ứng'),
        h('div', { class: 'row' }, select, h('button', { class: 'small', onclick: openLook }, 'Xem thử…'))),
      h('div', { class: 'note' }, HINT),
    ];
  }

  function clipRow(clip) {
    const snap = App.S.replay || {};
    const badge = statusBadge(clip.status);
    const live = clipOnAir(snap, clip);
    const kids = [
      h('div', { class: 'row' },
        h('span', { class: 'rplabel', title: clip.label }, clip.label),
        live ? h('span', { class: 'badge alert' }, 'ĐANG PHÁT') : null,
        h('span', { class: ['badge', badge[1]] }, badge[0])),
      h('div', { class: 'small muted' }, clipFacts(clip)),
    ];
    if (clip.status === 'rendering') {
      const pct = Math.max(0, Math.min(100, Number(clip.progress) || 0));
      kids.push(h('div', { class: 'rpbar' }, h('div', { style: 'width:' + pct + '%' })));
    }
    if (clip.status === 'failed') kids.push(h('div', { class: 'small errText rperr', title: clip.error || '' }, clip.error || ''));
    const id = encodeURIComponent(clip.id);
    return h('div', { class: ['rprow', live && 'onair'], 'data-id': clip.id },
      h('div', { class: 'col tight rpinfo' }, kids),
      h('div', { class: 'row rpacts' },
        clip.status === 'ready' ? h('button', {
          class: 'small go',
          onclick: function () {
            const s = (App.S.replay && App.S.replay.settings) || {};
            App.act('POST', '/api/replay/play', { clip: clip.id, repeat: s.repeat });
          },
        }, '▶ Phát') : null,
        clip.status === 'queued' || clip.status === 'rendering'
          ? h('button', { class: 'small', onclick: function () { App.act('POST', '/api/replay/clips/' + id + '/cancel'); } }, 'Huỷ') : null,
        h('button', {
          class: 'small', title: 'Đổi nhãn',
          onclick: async function () {
            const label = await App.prompt('Nhãn clip', clip.label);
            if (label === null) return;
            App.act('PUT', '/api/replay/clips/' + id, { label: label });
          },
        }, '✎'),
        h('button', {
          class: 'small danger', title: 'Xoá',
          onclick: async function () {
            if (!await App.confirm('Xoá clip "' + clip.label + '"?', { ok: 'Xoá', danger: true })) return;
            App.act('DELETE', '/api/replay/clips/' + id);
          },
        }, '🗑')));
  }

  // ---- Source dialog ----

  async function openSources() {
    const box = h('div', { class: 'col rpsources' });
    const m = App.modal('Dựng từ tệp trong thư mục replay', box, { wide: true });
    m.el.appendChild(h('div', { class: 'actions end' }, h('button', { onclick: function () { m.close(); } }, 'Đóng')));
    App.fill(box, h('div', { class: 'muted' }, 'Đang tải…'));
    let files;
    try {
      files = await App.api('GET', '/api/replay/sources');
    } catch (e) {
      App.fill(box, h('div', { class: 'banner warnbox' }, e.message));
      return;
    }
    const dir = ((App.S.replay && App.S.replay.settings) || {}).dir;
    const list = h('div', { class: 'rpfiles' });
    App.fill(box, h('div', null, 'Thư mục: ', h('bdi', null, dir || '(chưa chọn)')), list);
    App.pager(list, {
      rowH: 42,
      empty: 'Thư mục trống hoặc chưa chọn.',
      render: function (f) {
        return h('div', { class: 'rpfile' },
          h('span', { class: 'rpname', title: f.name }, f.name),
          h('span', { class: 'small muted' }, dayTime(f.modified)),
          h('span', { class: 'small muted' }, megabytes(f.size)),
          f.stable ? h('button', {
            class: 'small',
            onclick: async function () {
              if (await App.act('POST', '/api/replay/render', { source: f.name }, 'Đã đưa vào hàng đợi dựng')) m.close();
            },
          }, 'Dựng') : h('span', { class: 'badge' }, 'đang ghi…'));
      },
    }).update(Array.isArray(files) ? files : []);
  }

  // ---- Look dialog ----

  function openLook() {
    if (lookDialog) return;
    const snap = App.S.replay;
    let chosen = lookOf(snap);
    const frame = h('iframe', { class: 'rpframe', src: '/replay-overlay.html?preview=1', title: 'Xem thử kiểu replay' });
    const play = function () {
      try {
        frame.contentWindow.postMessage({ quarroReplayLook: chosen }, '*');
      } catch (e) { /* the frame is gone */ }
    };
    const later = function (ms) { root.setTimeout(play, ms); };
    frame.addEventListener('load', function () { later(600); });
    const buttons = h('div', { class: 'row wrap' });
    const about = h('div', { class: 'note' });
    const square = h('div', { class: 'rplogo' });
    const look = function () { return App.S.theme || {}; };
    const title = h('input', {
      type: 'text', maxlength: '30', placeholder: 'Dòng 1 (ví dụ REPLAY, tên giải)', value: look().replayTitle || '',
      'aria-label': 'Dòng 1', onchange: saveTexts,
    });
    const sub = h('input', {
      type: 'text', maxlength: '40', placeholder: 'Dòng 2 (ví dụ PHÁT LẠI)', value: look().replaySub || '',
      'aria-label': 'Dòng 2', onchange: saveTexts,
    });
    const file = h('input', { type: 'file', accept: 'image/png,image/jpeg,image/gif', hidden: true, onchange: upload });

    function drawButtons() {
      App.fill(buttons, LOOKS.map(function (l) {
        return h('button', {
          class: ['small', l[0] === chosen && 'sel'], title: l[2], 'aria-pressed': l[0] === chosen ? 'true' : 'false',
          onclick: async function () {
            chosen = l[0];
            drawButtons();
            about.textContent = l[2];
            await saveSettings({ look: chosen });
            later(250);
          },
        }, l[1]);
      }));
    }

    function drawSquare() {
      const t = look();
      const name = t.replayLogo || t.logo;
      App.fill(square, name ? h('img', { src: '/assets/theme/' + encodeURIComponent(name), alt: '' }) : null);
    }

    // The look goes back as the look tab saves it, with both lines over it.
    async function saveTexts() {
      const body = App.lookCopy(App.S.theme);
      body.replayTitle = title.value;
      body.replaySub = sub.value;
      const r = await App.act('PUT', '/api/theme', body);
      if (!r) return;
      App.apply('theme', r);
      later(200);
    }

    async function upload() {
      const f = file.files && file.files[0];
      file.value = '';
      if (!f) return;
      const r = await App.act('POST', '/api/theme/replay-logo', f, 'Đã đổi logo của huy hiệu replay.');
      if (!r) return;
      App.apply('theme', r);
      drawSquare();
      later(300);
    }

    async function dropLogo() {
      const r = await App.act('DELETE', '/api/theme/replay-logo');
      if (!r) return;
      App.apply('theme', r);
      drawSquare();
      later(300);
    }

    drawButtons();
    drawSquare();
    const current = LOOKS.find(function (l) { return l[0] === chosen; });
    about.textContent = current ? current[2] : '';
    const body = h('div', { class: 'col rplook' },
      h('div', { class: 'rpframebox' }, frame),
      buttons, about,
      h('div', { class: 'card rpbadge' },
        h('h3', null, 'Logo và chữ trên huy hiệu replay'),
        h('div', { class: 'row' }, square,
          h('div', { class: 'col grow' }, title, sub)),
        h('div', { class: 'row wrap' },
          h('button', { class: 'small', onclick: function () { file.click(); } }, 'Đổi logo…'), file,
          h('button', { class: 'small', title: 'Dùng lại Logo nổi', onclick: dropLogo }, 'Bỏ logo riêng'),
          h('button', { class: 'small', onclick: play }, '▶ Xem thử')),
        h('div', { class: 'note' }, 'Không chọn logo riêng thì dùng "Logo nổi"; để trống chữ thì dùng tên giải (hoặc REPLAY).')));
    const m = App.modal('Kiểu hiệu ứng replay', body, { wide: true, onClose: function () { lookDialog = null; } });
    m.el.appendChild(h('div', { class: 'actions end' }, h('button', { class: 'primary', onclick: function () { m.close(); } }, 'Xong')));
    lookDialog = {
      sync: function () {
        const now = lookOf(App.S.replay);
        if (now !== chosen && knownLook(now)) {
          chosen = now;
          drawButtons();
        }
        if (!App.editing(body)) drawSquare();
      },
    };
  }

  // ---- Settings dialog ----

  function openSettings() {
    const s = (App.S.replay && App.S.replay.settings) || {};
    const dir = h('input', { type: 'text', value: s.dir || '', placeholder: 'Tự động theo thư mục OBS lưu replay', 'aria-label': 'Thư mục OBS lưu replay' });
    const keep = h('input', { type: 'number', min: '1', max: '200', value: s.keep == null ? '' : String(s.keep), 'aria-label': 'Số clip giữ lại' });
    const body = h('div', { class: 'col' },
      h('label', { class: 'col tight' }, h('span', { class: 'flabel' }, 'Thư mục OBS lưu replay'), dir,
        h('span', { class: 'note' }, 'Thường để trống: app tự lấy thư mục mà OBS vừa lưu tệp.')),
      h('label', { class: 'col tight' }, h('span', { class: 'flabel' }, 'Số clip giữ lại (cũ nhất bị xoá trước)'), keep));
    const m = App.modal('Cài đặt replay', body);
    m.el.appendChild(h('div', { class: 'actions end' },
      h('button', { onclick: function () { m.close(); } }, 'Huỷ'),
      h('button', {
        class: 'primary',
        onclick: async function () {
          if (await saveSettings(dialogSettings(dir.value, keep.value))) {
            App.toast('Đã lưu', 'ok');
            m.close();
          }
        },
      }, 'Lưu')));
  }

  // The stream of a build without replays never speaks; a build that gains
  // it draws on its first snapshot.
  App.on('replay', function () { missing = false; });
})(typeof window !== 'undefined' ? window : globalThis);
