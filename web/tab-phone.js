// The phone tab: the links that phones and other machines in the network
// open (the full remote, the scorer page, the console, the overlays), as QR
// codes and as text, the renewal of the scorer token, and what the full
// remote's link gives away and how to end it.
(function (root) {
  'use strict';

  // ---- Pure helpers (loaded by node --test as well) ----

  function hostOf(link) {
    try {
      return new URL(link).hostname;
    } catch (e) {
      return '';
    }
  }

  // "localhost", then the distinct addresses of the scorer links.
  function addresses(info) {
    const out = ['localhost'];
    for (const l of (info && info.scorerLinks) || []) {
      const a = hostOf(l);
      if (a && out.indexOf(a) < 0) out.push(a);
    }
    return out;
  }

  function chooseAddr(chosen, offered) {
    if (chosen && offered.indexOf(chosen) >= 0) return chosen;
    return offered[1] || 'localhost';
  }

  function linkFor(list, addr) {
    list = list || [];
    return list.find(function (l) { return l.indexOf('//' + addr + ':') >= 0; }) || list[0] || '';
  }

  const OVERLAYS = [
    ['Bảng điểm', '/overlay.html', false],
    ['Tài trợ', '/sponsor-overlay.html', true],
    ['Đồ họa', '/graphics-overlay.html', false],
    ['Replay', '/replay-overlay.html', true],
  ];

  // The overlay addresses for a browser source elsewhere; only the two
  // overlays that send reports back need the control token.
  function manualLinks(addr, port, token) {
    const base = 'http://' + addr + ':' + (port || '80');
    return OVERLAYS.map(function (o) {
      const withToken = o[2] && addr !== 'localhost' && token;
      return { label: o[0], link: base + o[1] + (withToken ? '?token=' + token : '') };
    });
  }

  const LOOPBACK_ADVICE = 'Ứng dụng đang chỉ nghe trên chính máy này (-bind là địa chỉ loopback), nên điện thoại không vào được. ' +
    'Để điện thoại vào, hãy mở lại ứng dụng không có -bind, hoặc với -bind là địa chỉ LAN của máy.';

  // The remote's link carries the control token itself, and no button
  // renews that token: the way to end the link is a new token file.
  function remoteWarning(dataDir) {
    const where = dataDir ? 'trong thư mục dữ liệu (' + dataDir + ')' : 'trong thư mục dữ liệu của ứng dụng';
    return 'Ai mở link này điều khiển được mọi thứ như trên máy này. Nút “Đổi mã” bên dưới chỉ đổi link chấm điểm. ' +
      'Muốn chấm dứt link này: bấm “Thoát ứng dụng” trong Cài đặt, xoá tệp token ' + where +
      ', rồi mở lại ứng dụng; mã điều khiển mới làm link này và mọi link điều khiển cũ hết hiệu lực.';
  }

  const logic = { hostOf: hostOf, addresses: addresses, chooseAddr: chooseAddr, linkFor: linkFor, manualLinks: manualLinks };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const tab = App.register('phone', 'Điện thoại', { render: render });
  const el = tab.el;

  let chosen = null;
  let mode = 'full';

  function copy(link) {
    const manual = function () {
      const field = h('input', { type: 'text', readonly: true, value: link, 'aria-label': 'Link' });
      const m = App.modal('Sao chép thủ công', field);
      m.el.appendChild(h('div', { class: 'actions end' }, h('button', { onclick: function () { m.close(); } }, 'Đóng')));
      field.select();
    };
    try {
      root.navigator.clipboard.writeText(link).then(function () { App.toast('Đã sao chép', 'ok', 1800); }, manual);
    } catch (e) {
      manual();
    }
  }

  function linkRow(label, note, link) {
    return h('div', { class: 'linkrow' },
      h('div', { class: 'flabel' }, label, note ? ' — ' + note : ''),
      h('div', { class: 'row' },
        h('code', { class: 'linkbox', title: link }, link),
        h('button', { class: 'small', disabled: !link, onclick: function () { copy(link); } }, 'Sao chép')));
  }

  function qrBox(info, addr) {
    if (!info) return h('div', { class: 'banner' }, 'Cần quyền điều khiển để xem mã. Mở app trên máy chạy ứng dụng.');
    const link = linkFor(mode === 'full' ? info.remoteLinks : info.scorerLinks, addr);
    if (!link) {
      const about = App.S.about || {};
      return h('div', { class: 'col' }, h('div', { class: 'banner' }, 'Không tìm thấy địa chỉ mạng LAN của máy này.'),
        about.loopbackOnly ? h('div', { class: 'note' }, LOOPBACK_ADVICE) : null);
    }
    const canvas = h('canvas', { class: 'qr', 'aria-label': 'Mã QR điều khiển điện thoại', role: 'img', 'data-link': link });
    try {
      root.PickleQr.draw(canvas, link);
    } catch (e) {
      return h('div', { class: 'banner' }, 'Không tạo được mã QR: ' + e.message + '. Dùng link bên cạnh.');
    }
    return h('div', { class: 'qrwrap' }, canvas);
  }

  function render() {
    const info = App.S.info;
    const offered = addresses(info);
    chosen = chooseAddr(chosen, offered);
    const addr = chosen;
    const sel = h('select', {
      'aria-label': 'Địa chỉ máy',
      onchange: function (e) { chosen = e.target.value; render(); App.fitSoon(); },
    }, offered.map(function (a) { return h('option', { value: a }, a); }));
    sel.value = addr;
    const modeBtn = function (id, text) {
      return h('button', { class: mode === id ? 'sel' : '', onclick: function () { mode = id; render(); App.fitSoon(); } }, text);
    };
    const scorerLink = info ? linkFor(info.scorerLinks, addr) : '';
    const remoteLink = info ? linkFor(info.remoteLinks, addr) : '';
    App.fill(el, h('div', { class: 'fitbox phone' },
      h('div', { class: 'tabhead' }, h('h2', { class: 'grow' }, 'Điện thoại'), h('span', { class: 'muted' }, 'Địa chỉ máy:'), sel),
      h('div', { class: 'cols2' },
        h('div', { class: 'pcard qrcard' },
          qrBox(info, addr),
          h('div', { class: 'seg full' }, modeBtn('full', '📱 Điều khiển đầy đủ'), modeBtn('scorer', '🧮 Chỉ chấm điểm')),
          h('div', { class: 'note center' }, mode === 'full'
            ? 'Quét bằng điện thoại cùng Wi-Fi: có đủ mọi nút của dock (tỷ số, thẻ, thay người, replay, đồ họa...), màu và logo 2 đội. Mã có toàn quyền: chỉ đưa cho người điều khiển.'
            : 'Quét bằng điện thoại cùng Wi-Fi: chỉ ghi điểm, hoàn tác, timeout.')),
        h('div', { class: 'col' },
          h('div', { class: 'pcard' },
            h('h3', null, 'Người chấm điểm'),
            h('p', null, 'Trang mở ra chỉ có nút ghi điểm, hoàn tác và timeout. ', h('b', null, 'Không điều khiển được'),
              ' đồng hồ, quảng cáo, replay hay thiết lập trận.'),
            info ? linkRow('Link ngắn', '', scorerLink) : null,
            info ? linkRow('Điều khiển đầy đủ', 'có toàn quyền', remoteLink) : null,
            info ? h('div', { class: 'note remotewarn', role: 'note' }, remoteWarning((App.S.about || {}).dataDir)) : null,
            h('div', { class: 'row' }, h('button', { class: 'danger', onclick: rotate }, 'Đổi mã (khi lộ link)'))),
          info ? h('div', { class: 'pcard' },
            h('h3', null, 'Máy khác'),
            h('div', { class: 'note' }, 'Điều khiển đầy đủ từ máy tính bảng hoặc laptop. Link có đủ quyền: không chia sẻ.'),
            linkRow('Điều khiển', '', (info.mobileLinks || [])[0] || ''),
            h('div', { class: 'row' }, h('button', { onclick: function () { manualDialog(addr); } }, 'Nguồn trình duyệt thủ công…'))) : null))));
  }

  async function rotate() {
    const ok = await App.confirm('Đổi mã sẽ vô hiệu hoá link và mã QR cũ (điện thoại đang dùng sẽ bị ngắt). Tiếp tục?',
      { ok: 'Đổi mã', danger: true });
    if (!ok) return;
    if (!await App.act('POST', '/api/scorer-token/rotate', undefined, 'Đã đổi mã, hãy quét lại')) return;
    try {
      App.apply('info', await App.api('GET', '/api/info'));
    } catch (e) {
      App.toast(e.message, 'err');
    }
    if (App.current === 'phone') {
      render();
      App.fitSoon();
    }
  }

  function manualDialog(addr) {
    const info = App.S.info || {};
    const offered = addresses(App.S.info);
    const sel = h('select', { 'aria-label': 'Địa chỉ máy chạy ứng dụng' },
      offered.map(function (a) { return h('option', { value: a }, a === 'localhost' ? 'localhost (OBS cùng máy)' : a); }));
    sel.value = addr;
    const links = manualLinks(addr, root.location.port || '80', info.token);
    const m = App.modal('Nguồn trình duyệt thủ công (vMix hoặc OBS ở máy khác)', h('div', { class: 'col' },
      h('label', { class: 'col' }, h('span', { class: 'flabel' }, 'Địa chỉ máy chạy ứng dụng'), sel),
      links.map(function (l) { return linkRow(l.label, '', l.link); }),
      addr !== 'localhost' ? h('div', { class: 'note' }, 'Link Tài trợ và Replay có kèm mã truy cập: đừng chia sẻ.') : null), { wide: true });
    sel.addEventListener('change', function () {
      const next = sel.value;
      m.close();
      manualDialog(next);
    });
    m.el.appendChild(h('div', { class: 'actions end' }, h('button', { onclick: function () { m.close(); } }, 'Đóng')));
  }
})(typeof window !== 'undefined' ? window : globalThis);
