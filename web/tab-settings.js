// The settings tab: the OBS connection with its test, the dock plug-in and
// its layout, the program switches, the default sport, the self-test and
// the version facts. It reads the settings reply and saves only what changed.
(function (root) {
  'use strict';

  // ---- Tables and pure helpers (loaded by node --test as well) ----

  const LAYOUTS = [
    ['auto', 'Tự động', 'Màn cao (từ khoảng 900 px): một cột, điều khiển ở trên, cộng điểm ở dưới. Màn thấp: hai cột.'],
    ['stack-score', 'Một cột: cộng điểm ở trên', 'Điều khiển (Replay, đồ họa) nằm ngay dưới, cùng một cột bên phải. Cần màn cao từ khoảng 900 px.'],
    ['stack-control', 'Một cột: điều khiển ở trên', 'Cộng điểm nằm ngay dưới, cùng một cột bên phải. Cần màn cao từ khoảng 900 px.'],
    ['columns', 'Hai cột', 'Cộng điểm ở cột bên phải, điều khiển ở cột bên trái. Hợp màn thấp (dưới Full HD).'],
  ];
  const SWITCHES = [
    ['startWithWindows', 'Tự chạy cùng Windows', 'Chạy ngầm khi bạn đăng nhập để Dock trong OBS luôn có app.'],
    ['phoneControl', 'Cho phép điện thoại và máy khác trong mạng kết nối', 'Cần cho trang chấm điểm trên điện thoại và OBS ở máy khác. Tắt đi thì chỉ máy này điều khiển được.'],
    ['closeToTray', 'Đóng cửa sổ thì thu nhỏ xuống khay hệ thống', 'App vẫn chạy để Dock và bảng điểm không bị dừng. Tắt đi thì đóng cửa sổ là thoát hẳn.'],
  ];

  // Texts that name Windows only because that is where the program usually
  // runs; the server says which system this is, and elsewhere they read so.
  const LINUX_TEXTS = {
    'Tự chạy cùng Windows': 'Tự chạy khi đăng nhập',
    'Cài vào thư mục của OBS nên cần quyền quản trị một lần (Windows hỏi Yes).':
      'Cài vào thư mục plug-in của OBS trong thư mục của bạn, không cần quyền quản trị.',
    'Nếu Windows hỏi quyền quản trị, hãy bấm Yes.': '',
  };

  function platformText(platform, text) {
    return platform === 'linux' && Object.prototype.hasOwnProperty.call(LINUX_TEXTS, text) ? LINUX_TEXTS[text] : text;
  }

  // The port field read as a whole number from its leading digits, 0 when
  // there are none ("44a55" is 44).
  function portOf(text) {
    const m = /^\s*(\d+)/.exec(String(text || ''));
    return m ? Number(m[1]) : 0;
  }

  // What the OBS form sends: auto mode sends no address; the password only
  // when one was typed, so an empty field keeps the stored one.
  function obsBody(form) {
    const out = { mode: form.mode };
    if (form.mode !== 'auto') {
      out.host = String(form.host || '').trim();
      out.port = portOf(form.port);
    }
    if (form.password) out.password = form.password;
    return out;
  }

  function installLabel(state, running) {
    if (running) return 'Đang cài…';
    if (state === 'missing') return 'Cài Dock vào OBS';
    if (state === 'outdated') return 'Cập nhật Dock';
    if (state === 'unavailable') return 'Chưa dùng được';
    return 'Cài lại Dock';
  }

  function dockLamp(state) {
    if (state === 'current') return 'ok';
    if (state === 'unavailable') return 'bad';
    return 'wait';
  }

  function checkLamp(status) {
    return status === 'ok' ? 'ok' : (status === 'warn' ? 'wait' : 'bad');
  }

  const logic = {
    LAYOUTS: LAYOUTS, SWITCHES: SWITCHES, platformText: platformText, portOf: portOf, obsBody: obsBody, installLabel: installLabel, dockLamp: dockLamp,
    checkLamp: checkLamp,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const doc = root.document;
  const tab = App.register('settings', 'Cài đặt', { render: render });
  const el = tab.el;

  let data = null;

  function say(text) {
    return platformText(data && data.app && data.app.platform, text);
  }
  let failed = '';
  let reading = false;
  let form = null;
  let testResult = null;
  let install = { running: false, result: null };
  let diagnosing = false;

  const request = App.request;

  async function read() {
    if (reading) return;
    reading = true;
    const r = await request('GET', '/api/settings');
    reading = false;
    if (r.ok && r.data) {
      data = r.data;
      failed = '';
      if (!form) {
        const o = (data.settings && data.settings.obs) || {};
        form = { mode: o.mode || 'auto', host: o.host || '', port: o.port ? String(o.port) : '', password: '' };
      }
    } else if (!data) {
      failed = r.status === 401 ? 'Không có quyền: mở lại bằng liên kết có mã truy cập.' : 'Không tải được cài đặt.';
    }
    draw(true);
  }

  function render() {
    if (!data) {
      if (!reading) read();
      draw(false);
      return;
    }
    draw(false);
  }

  function typing() {
    const a = doc.activeElement;
    if (!a || !el.contains(a) || a.tagName !== 'INPUT') return false;
    return a.type === 'text' || a.type === 'password' || a.type === 'number' || a.type === '';
  }

  function draw(force) {
    if (!force && typing()) return;
    if (App.current !== 'settings' && !force) return;
    if (data && App.S.obs) data.obs = App.S.obs;
    if (!data) {
      App.fill(el, h('div', { class: 'fitbox settings' }, h('div', { class: 'tabhead' }, h('h2', null, 'Cài đặt')),
        h('div', { class: 'muted' }, failed || 'Đang tải…')));
      return;
    }
    App.fill(el, h('div', { class: 'fitbox settings' },
      h('div', { class: 'tabhead' }, h('h2', null, 'Cài đặt')),
      h('div', { class: 'setcols' },
        h('div', { class: 'col' }, obsCard(), dockCard(), layoutCard()),
        h('div', { class: 'col' }, sportCard(), appCard(), infoCard()))));
    App.fitSoon();
  }

  function redraw() {
    draw(true);
  }

  async function save(change, okMsg) {
    const r = await request('PUT', '/api/settings', change);
    if (r.ok && r.data) {
      data = r.data;
      App.toast(okMsg, 'ok');
      redraw();
      return true;
    }
    App.toast(r.message || 'Không lưu được.', 'err');
    // What is stored is what the screen shows after a refusal.
    await read();
    return false;
  }

  function stateLine(lamp, title, sub) {
    return h('div', { class: 'stateline' }, h('span', { class: 'lamp ' + lamp }),
      h('div', { class: 'col tight' }, h('b', null, title), sub ? h('span', { class: 'small muted' }, sub) : null));
  }

  function obsCard() {
    const obs = data.obs || {};
    const ready = obs.state === 'connected' && obs.ready;
    const lamp = ready ? 'ok' : (obs.state === 'no_obs' || obs.state === 'auth' || obs.state === 'unavailable' ? 'bad' : 'wait');
    const sub = ready ? (obs.obsVersion ? 'obs-websocket ' + obs.obsVersion : '') : (obs.message || '');
    const stored = !!(data.settings && data.settings.obs && data.settings.obs.hasPassword);
    const clearTest = function () {
      testResult = null;
      const r = App.$('.testres', el);
      if (r) App.fill(r);
    };
    const choice = function (mode, title, hint) {
      return h('label', { class: form.mode === mode ? 'choice on' : 'choice' },
        h('input', {
          type: 'radio', name: 'obsmode', checked: form.mode === mode,
          onchange: function () { form.mode = mode; testResult = null; redraw(); },
        }),
        h('div', { class: 'col tight' }, h('b', null, title), h('span', { class: 'small muted' }, hint)));
    };
    const field = function (label, input) {
      return h('label', { class: 'col tight' }, h('span', { class: 'flabel' }, label), input);
    };
    return h('div', { class: 'scard' },
      h('h3', null, 'Kết nối OBS'),
      stateLine(lamp, ready ? 'OBS đã sẵn sàng' : 'OBS', sub),
      h('div', { class: 'choices' },
        choice('auto', 'Tự động (khuyên dùng)', 'OBS cài trên máy này; app tự tìm cổng và mật khẩu.'),
        choice('manual', 'Nhập tay', 'OBS ở máy khác, hoặc bạn đã đổi cổng/mật khẩu.')),
      form.mode === 'manual' ? h('div', { class: 'obsfields' },
        field('Địa chỉ máy chạy OBS', h('input', {
          type: 'text', value: form.host, placeholder: '192.168.1.50 hoặc localhost', autocomplete: 'off',
          oninput: function (e) { form.host = e.target.value; clearTest(); },
        })),
        field('Cổng', h('input', {
          type: 'text', inputmode: 'numeric', value: form.port, placeholder: '4455',
          oninput: function (e) { form.port = e.target.value; clearTest(); },
        })),
        h('label', { class: 'col tight span2' },
          h('span', { class: 'flabel' }, 'Mật khẩu OBS' + (stored ? ' (đã lưu; để trống nếu không đổi)' : '')),
          h('input', {
            type: 'password', value: form.password, autocomplete: 'new-password', 'aria-label': 'Mật khẩu OBS',
            placeholder: stored ? '••••••••' : 'Tools > WebSocket Server Settings trong OBS',
            oninput: function (e) { form.password = e.target.value; clearTest(); },
          }))) : null,
      h('div', { class: 'row' },
        h('button', { onclick: testObs }, 'Thử kết nối'),
        h('button', {
          class: 'primary',
          onclick: async function () {
            if (await save({ obs: obsBody(form) }, 'Đã lưu. Đang kết nối lại OBS…')) {
              form.password = '';
              testResult = null;
              redraw();
            }
          },
        }, 'Lưu'),
        h('span', { class: 'testres' + (testResult ? (testResult.ok ? ' okText' : ' errText') : '') }, testResult ? testResult.message : '')));
  }

  async function testObs() {
    testResult = { ok: true, message: 'Đang thử…' };
    redraw();
    const r = await request('POST', '/api/settings/obs/test', obsBody(form));
    if (r.ok && r.data) testResult = { ok: !!r.data.ok, message: r.data.message || '' };
    else testResult = { ok: false, message: r.message || 'Không thử được.' };
    redraw();
  }

  function dockCard() {
    const d = data.dock || {};
    const facts = [];
    if (d.installed) facts.push('Đang cài: ' + d.installed);
    if (d.bundled) facts.push('Bản đi kèm app: ' + d.bundled);
    const note = h('div', { class: 'note' }, say('Cài vào thư mục của OBS nên cần quyền quản trị một lần (Windows hỏi Yes).'));
    // While OBS is open the banner takes a line the smallest window has not
    // got to spare once the OBS fields are open: the note stands beside the
    // button meanwhile.
    return h('div', { class: 'scard' },
      h('h3', null, 'Dock trong OBS'),
      stateLine(dockLamp(d.state), d.message || '', facts.join('  ·  ')),
      d.obsOpen ? h('div', { class: 'banner' }, 'OBS đang mở. Hãy đóng hẳn OBS trước khi cài hoặc cập nhật Dock.') : note,
      h('div', { class: d.obsOpen ? 'row wrap dockrow' : 'row' },
        h('button', {
          class: d.state === 'current' ? '' : 'primary', disabled: d.state === 'unavailable' || install.running,
          onclick: runInstall,
        }, installLabel(d.state, install.running)),
        d.obsOpen ? note : null,
        install.running && say('Nếu Windows hỏi quyền quản trị, hãy bấm Yes.')
          ? h('span', { class: 'small muted' }, say('Nếu Windows hỏi quyền quản trị, hãy bấm Yes.')) : null,
        !install.running && install.result ? h('span', { class: install.result.ok ? 'okText' : 'errText' }, install.result.message) : null));
  }

  async function runInstall() {
    if (install.running) return;
    install = { running: true, result: null };
    redraw();
    const r = await request('POST', '/api/dock/install');
    install = {
      running: false,
      result: r.ok ? { ok: true, message: 'Đã cài xong. Mở OBS để thấy Dock.' } : { ok: false, message: r.message || 'Không cài được Dock.' },
    };
    await read();
  }

  function layoutCard() {
    const now = (data.settings && data.settings.dockLayout) || 'auto';
    return h('div', { class: 'scard' },
      h('h3', null, 'Cách xếp Dock trong OBS'),
      LAYOUTS.map(function (l) {
        return h('label', { class: now === l[0] ? 'choice on' : 'choice' },
          h('input', {
            type: 'radio', name: 'docklayout', checked: now === l[0],
            onchange: function () { save({ dockLayout: l[0] }, 'Đã lưu. Dock trong OBS sẽ tự chuyển chỗ.'); },
          }),
          h('div', { class: 'col tight' }, h('b', null, l[1]), h('span', { class: 'small muted' }, l[2])));
      }));
  }

  function sportCard() {
    const sel = h('select', {
      'aria-label': 'Môn mở sẵn khi không có trận',
      onchange: function (e) { save({ defaultSport: e.target.value }, 'Đã lưu môn mặc định.'); },
    }, h('option', { value: '' }, 'Hỏi tôi ở trang chủ'),
    (data.sports || []).map(function (s) { return h('option', { value: s.id }, s.name); }));
    sel.value = (data.settings && data.settings.defaultSport) || '';
    return h('div', { class: 'scard' }, h('h3', null, 'Môn thể thao'),
      h('label', { class: 'col tight' }, h('span', { class: 'flabel' }, 'Môn mở sẵn khi không có trận'), sel));
  }

  function appCard() {
    return h('div', { class: 'scard' }, h('h3', null, 'Ứng dụng'),
      SWITCHES.map(function (s) {
        return h('label', { class: 'choice' },
          h('input', {
            type: 'checkbox', checked: !!(data.settings && data.settings[s[0]]),
            onchange: function (e) {
              const change = {};
              change[s[0]] = e.target.checked;
              save(change, 'Đã lưu.');
            },
          }),
          h('div', { class: 'col tight' }, h('b', null, say(s[1])), h('span', { class: 'small muted' }, s[2])));
      }));
  }

  function infoCard() {
    const a = data.app || {};
    return h('div', { class: 'scard' }, h('h3', null, 'Thông tin'),
      h('div', { class: 'facts' },
        h('span', { class: 'muted' }, 'Phiên bản'), h('span', null, a.version || ''),
        h('span', { class: 'muted' }, 'Dữ liệu'), h('span', { class: 'rtl-ell', title: a.dataDir || '' }, h('bdi', null, a.dataDir || '')),
        h('span', { class: 'muted' }, 'Cổng'), h('span', null, a.port || '')),
      h('div', { class: 'row' },
        h('button', { title: 'Thử OBS, replay, dock, mạng và báo lỗi từng phần', disabled: diagnosing, onclick: diagnose },
          diagnosing ? 'Đang kiểm tra…' : 'Kiểm tra hệ thống'),
        h('span', { class: 'grow' }),
        h('button', { class: 'danger', onclick: quit }, 'Thoát ứng dụng')));
  }

  async function diagnose() {
    if (diagnosing) return;
    diagnosing = true;
    redraw();
    const r = await request('GET', '/api/diagnose');
    diagnosing = false;
    redraw();
    if (!r.ok || !r.data) {
      App.toast(r.message || 'Không kiểm tra được.', 'err');
      return;
    }
    const rep = r.data;
    const list = h('div', { class: 'checklist' });
    // As tall as the rows need while the window has room: paging only when it has not.
    list.style.height = 'min(' + ((rep.checks || []).length * 52 + 2) + 'px, calc(100vh - 210px))';
    const m = App.modal('Kết quả kiểm tra', list, { wide: true });
    App.pager(list, {
      rowH: 52,
      render: function (c) {
        return h('div', { class: 'checkrow' }, h('span', { class: 'lamp ' + checkLamp(c.status) }),
          h('div', { class: 'col tight' }, h('span', { class: 'ell' }, c.title + ': ' + c.detail),
            c.hint ? h('span', { class: 'small muted ell' }, c.hint) : null));
      },
    }).update(rep.checks || []);
    m.el.appendChild(h('div', { class: 'actions end' },
      h('button', {
        onclick: function () {
          try {
            root.navigator.clipboard.writeText(rep.text || '').then(function () { App.toast('Đã sao chép báo cáo.', 'ok'); },
              function () { App.toast('Không sao chép được.', 'err'); });
          } catch (e) {
            App.toast('Không sao chép được.', 'err');
          }
        },
      }, 'Sao chép báo cáo'),
      h('button', { class: 'primary', onclick: function () { m.close(); } }, 'Đóng')));
  }

  async function quit() {
    const yes = await App.confirm('Bảng điểm và Dock trong OBS sẽ ngừng cập nhật cho đến khi bạn mở lại ứng dụng.', {
      title: 'Thoát ZUMRA Live?', ok: 'Thoát', cancel: 'Không thoát', danger: true,
    });
    if (!yes) return;
    const r = await request('POST', '/api/quit');
    if (!r.ok) {
      App.toast(r.message || 'Không thoát được.', 'err');
      return;
    }
    doc.body.replaceChildren(h('div', { class: 'goodbye' }, 'Đã thoát ZUMRA Live. Bạn có thể đóng cửa sổ này.'));
  }

  App.on('obs', function (d) {
    if (data) data.obs = d;
  });
})(typeof window !== 'undefined' ? window : globalThis);
