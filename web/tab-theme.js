// The look tab: the broadcast look of the sport on the board, edited beside a
// live preview of the scoreboard overlay and saved a moment after the last
// change. Built once, then only synchronised, so a control under the pointer
// is never redrawn. Its last page hosts the graphics controls.
(function (root) {
  'use strict';
  const C = typeof module !== 'undefined' && module.exports ? require('./common.js') : root.Common;

  // ---- Tables and pure rules (loaded by node --test as well) ----

  const SAVE_MS = 250;
  const PREVIEW_MS = 350;
  const BUNDLE_GOAL_MS = 900;
  const MAX_PICTURE = 8388608;
  const MAX_ROWS = 8;

  const PAGES = [
    { id: 'bundle', label: '🎨  Bộ giao diện', feat: 'footballskins' },
    { id: 'board', label: '▦  Bảng điểm' },
    { id: 'effects', label: '✦  Hiệu ứng', feat: 'cards' },
    { id: 'strips', label: '▤  Tên & đội hình', feat: 'cards' },
    { id: 'logo', label: '◎  Logo & timeout' },
    { id: 'ticker', label: '≋  Chữ chạy' },
    { id: 'onair', label: '▶  Phát sóng' },
  ];

  const ANCHORS = [['top-left', '↖'], ['top-center', '↑'], ['top-right', '↗'], ['bottom-left', '↙'], ['bottom-center', '↓'], ['bottom-right', '↘']];

  const GOALS = [
    ['vlslide', 'Tên trượt sang (V.League)', 'Tên cầu thủ và đội trượt ngang qua màn hình theo kiểu V.League.'],
    ['teamslide', 'Tên trượt sang (màu đội)', 'Dải màu của đội ghi bàn trượt sang mang theo tên cầu thủ.'],
    ['net', 'Bóng vào lưới', 'Quả bóng lao vào tấm lưới rung lên rồi hiện chữ GOAL.'],
    ['netlogo', 'Bóng vào lưới + logo mờ', 'Bóng vào lưới với logo đội ghi bàn mờ phía sau.'],
    ['netnight', 'Bóng vào lưới (neon)', 'Bóng vào tấm lưới phát sáng trên nền tối.'],
    ['epl', 'Bung ra ngoài khung', 'Chữ GOAL bung ra khỏi bảng điểm kèm tia lửa.'],
    ['ucl', 'Quét trắng (Cúp C1)', 'Một vệt trắng quét qua màn hình như giải Cúp C1.'],
    ['wc', 'Dải màu (World Cup)', 'Các dải màu rực rỡ chạy qua theo kiểu World Cup.'],
    ['letters', 'Chữ bay ngoài khung', 'Từng chữ cái của GOAL bay vào từ ngoài khung.'],
    ['team', 'Khung đổi thành tên đội', 'Bảng điểm đổi thành tên đội ghi bàn trong giây lát.'],
    ['hex', 'Ô lục giác "GHI BÀN" (V.League)', 'Ô lục giác ghi "GHI BÀN" hiện giữa màn hình.'],
    ['curtain', 'Rèm hai cánh', 'Hai cánh rèm màu đội khép vào rồi mở ra.'],
    ['simple', 'Gọn trong khung', 'Chữ GOAL hiện gọn trong bảng điểm, không che hình.'],
    ['flash', 'Chỉ nháy tỷ số', 'Chỉ nháy thanh tỷ số và số bàn của đội ghi bàn.'],
    ['none', 'Tắt', 'Không có hiệu ứng, tỷ số chỉ đổi số.'],
    ['neon', 'Neon phát sáng', 'Chữ GOAL bằng đèn neon nhấp nháy.'],
    ['flame', 'Lửa', 'Chữ GOAL bốc lửa từ dưới lên.'],
    ['stadium', 'Đèn pha sân vận động', 'Đèn pha quét qua rồi rọi vào chữ GOAL.'],
    ['glitch', 'Nhiễu điện tử (Glitch)', 'Chữ GOAL giật và nhiễu như tín hiệu hỏng.'],
    ['ribbon', 'Dải chữ chạy', 'Một dải băng chữ GOAL chạy ngang màn hình.'],
    ['burst', 'Nổ tròn', 'Một vòng nổ tròn toả ra từ giữa màn hình.'],
    ['flip3d', 'Lật 3D', 'Chữ GOAL lật trong không gian ba chiều.'],
    ['marquee', 'Dòng chữ lao qua', 'Dòng chữ lớn lao vút qua màn hình.'],
    ['confetti', 'Pháo giấy', 'Pháo giấy màu đội rơi khắp màn hình.'],
    ['shock', 'Sóng xung kích', 'Một làn sóng xung kích rung cả khung hình.'],
  ];

  const CARDS = [
    ['corner', 'Dải góc dưới trái', 'Một dải nhỏ ở góc dưới trái báo thẻ và tên cầu thủ.'],
    ['bar', 'Trên bảng tỷ số (V.League)', 'Thẻ hiện ngay trên thanh tỷ số theo kiểu V.League.'],
    ['flip', 'Thẻ lật cạnh bảng', 'Chiếc thẻ lật ra cạnh bảng điểm.'],
    ['none', 'Tắt', 'Không hiện gì khi có thẻ.'],
    ['slam', 'Thẻ giáng xuống', 'Chiếc thẻ giáng mạnh xuống cạnh bảng điểm.'],
    ['stripe', 'Vạch cảnh báo', 'Các vạch màu thẻ chạy dọc thanh tỷ số.'],
    ['pulse', 'Nháy màu thẻ', 'Thanh tỷ số nháy màu của thẻ.'],
    ['spin', 'Thẻ xoay', 'Chiếc thẻ xoay tròn rồi dừng cạnh bảng.'],
    ['wipe', 'Quét màu thẻ', 'Màu thẻ quét qua thanh tỷ số.'],
  ];

  const LAYOUTS = [
    ['classic', 'Cổ điển', 'Thanh tỷ số quen thuộc với tên hai đội và đồng hồ.'],
    ['vcompact', 'Gọn (V.League)', 'Thanh gọn kiểu V.League, có logo giải.'],
    ['logos', 'Logo 2 đội + hình mờ', 'Logo hai đội lớn với hình mờ phía sau.'],
    ['vbroad', 'Truyền hình (V.League)', 'Thanh rộng kiểu truyền hình V.League, có logo giải.'],
  ];

  const SHAPES = [
    ['auto', 'Theo mẫu', 'Hai đầu thanh theo mẫu bảng điểm đã chọn.'],
    ['slanted', 'Vát chéo', 'Hai đầu thanh được vát chéo.'],
    ['round', 'Bo tròn', 'Hai đầu thanh bo tròn.'],
    ['square', 'Vuông', 'Hai đầu thanh vuông góc.'],
  ];

  const STRIP_STYLES = [
    ['bar', 'Dải màu đội', 'Dải màu của đội với tên và số áo.'],
    ['card', 'Thẻ sáng', 'Một tấm thẻ sáng màu với tên cầu thủ.'],
    ['hex', 'Lục giác (V.League)', 'Ô lục giác theo kiểu V.League.'],
    ['plain', 'Chỉ chữ', 'Chỉ có chữ, không nền.'],
    ['none', 'Tắt', 'Không hiện dải.'],
  ];

  const POSITIONS = [['tl', 'Trên trái'], ['tc', 'Trên giữa'], ['tr', 'Trên phải'], ['bl', 'Dưới trái'], ['bc', 'Dưới giữa'], ['br', 'Dưới phải']];

  const LINEUPS = [
    ['ucl', 'Cúp C1', 'Danh sách dọc với số áo, kiểu Cúp C1.'],
    ['worldcup', 'World Cup', 'Đội hình kiểu World Cup với màu đội.'],
    ['pitch', 'Sân cỏ', 'Cầu thủ đứng trên sân cỏ theo sơ đồ chiến thuật.'],
  ];

  const EFFECTS = [['none', 'Không'], ['glint', 'Lóe sáng'], ['pulse', 'Nhịp'], ['float', 'Lơ lửng'], ['spin3d', 'Xoay 3D']];

  const COLOR_KEYS = [['accent', 'Nhấn'], ['accentInk', 'Chữ trên nhấn'], ['panel', 'Nền tên'], ['header', 'Nền viền'], ['text', 'Chữ']];

  const PALETTES = [
    ['', 'Theo môn', null],
    ['lime', 'Chanh', ['#b8e62e', '#10260a', '#10231b', '#0a1a13', '#ffffff']],
    ['blue', 'Dương', ['#1b8dff', '#ffffff', '#0e1c33', '#0a1426', '#ffffff']],
    ['orange', 'Cam', ['#ff7a1a', '#ffffff', '#1c1424', '#130d1a', '#ffffff']],
    ['red', 'Đỏ', ['#e5243b', '#ffffff', '#1a1014', '#12090c', '#ffffff']],
    ['gold', 'Vàng', ['#f5b700', '#101418', '#161b22', '#0d1117', '#ffffff']],
    ['purple', 'Tím', ['#8b5cf6', '#ffffff', '#1a1530', '#110e22', '#ffffff']],
    ['mono', 'Đen trắng', ['#ffffff', '#101418', '#1b1f26', '#0d1014', '#ffffff']],
    ['custom', 'Tự chọn', null],
  ];

  const BUNDLES = [
    { id: 'vleague', name: 'V.League', skin: 'vleague', barLayout: 'vcompact', goalStyle: 'vlslide', cardStyle: 'bar', strip: 'hex', lineupStyle: 'worldcup', replay: 'vleague', band: ['#c8102e', '#f5b700', '#0b1f4b'] },
    { id: 'worldcup', name: 'World Cup', skin: 'worldcup', barLayout: 'classic', goalStyle: 'wc', cardStyle: 'flip', strip: 'card', lineupStyle: 'worldcup', replay: 'worldcup', band: ['#8a1538', '#f5d90a'] },
    { id: 'premier', name: 'Ngoại hạng Anh', skin: 'premier', barLayout: 'classic', goalStyle: 'epl', cardStyle: 'slam', strip: 'bar', lineupStyle: 'ucl', replay: 'circle', band: ['#37003c', '#00ff85'] },
    { id: 'ucl', name: 'Cúp C1', skin: 'ucl', barLayout: 'classic', goalStyle: 'ucl', cardStyle: 'corner', strip: 'plain', lineupStyle: 'ucl', replay: 'navy', band: ['#0a1a5c', '#1b8dff', '#ffffff'] },
    { id: 'logos', name: 'Màu 2 đội', skin: 'clean', barLayout: 'logos', goalStyle: 'teamslide', cardStyle: 'wipe', strip: 'bar', lineupStyle: 'worldcup', replay: 'logo3d', band: ['#d7263d', '#ffffff', '#1b8dff'] },
    { id: 'neon', name: 'Neon', skin: 'neon', barLayout: 'classic', goalStyle: 'neon', cardStyle: 'pulse', strip: 'plain', lineupStyle: 'ucl', replay: 'neon', band: ['#00f0ff', '#ff2bd6'] },
    { id: 'simple', name: 'Đơn giản', skin: 'clean', barLayout: 'classic', goalStyle: 'simple', cardStyle: 'corner', strip: 'card', lineupStyle: 'pitch', replay: 'classic', band: ['#ffffff', '#8b95a5'] },
  ];

  // Sliders: the bounds on screen, and what a slider shows for a value it
  // cannot show (0 or no key). Showing is not writing: the key changes only
  // when its own slider moves.
  const SLIDERS = {
    scale: { min: 50, max: 200 }, marginX: { min: 0, max: 20 }, marginY: { min: 0, max: 20 },
    boardW: { min: 60, max: 140, zero: 100 }, boardH: { min: 60, max: 140, zero: 100 },
    goalHold: { min: 3, max: 15, zero: 7 }, scorerDelay: { min: 0, max: 15, absent: 3 },
    scorerHold: { min: 2, max: 20, zero: 7 }, subHold: { min: 2, max: 20, zero: 7 },
    timeoutOpacity: { min: 10, max: 100, zero: 70 },
    'mark.size': { min: 3, max: 40 }, 'mark.marginX': { min: 0, max: 20 }, 'mark.marginY': { min: 0, max: 20 },
    'mark.every': { min: 2, max: 60, zero: 8 },
    'ticker.size': { min: 60, max: 200, zero: 100 }, 'ticker.offset': { min: 0, max: 20 },
    'ticker.speed': { min: 20, max: 400 }, 'ticker.logoEvery': { min: 2, max: 60, zero: 8 },
  };

  function shownValue(v, spec) {
    let n = Number(v);
    if (v == null || v === '' || !isFinite(n)) n = spec.absent != null ? spec.absent : spec.min;
    else if (n === 0 && spec.zero != null) n = spec.zero;
    return Math.min(spec.max, Math.max(spec.min, Math.round(n)));
  }

  function getPath(obj, path) {
    let o = obj;
    for (const k of path.split('.')) {
      if (o == null) return undefined;
      o = o[k];
    }
    return o;
  }

  function setPath(obj, path, value) {
    const keys = path.split('.');
    let o = obj;
    for (let i = 0; i < keys.length - 1; i++) {
      if (!o[keys[i]] || typeof o[keys[i]] !== 'object') o[keys[i]] = {};
      o = o[keys[i]];
    }
    o[keys[keys.length - 1]] = value;
  }

  function clone(v) {
    return v == null ? v : JSON.parse(JSON.stringify(v));
  }

  // What a save sends: the whole look, without the pictures the server
  // built into it as data URLs (a floating logo alone can pass the body's
  // limit). The console frame's rule, shared with the replay tab (the pages
  // load the frame first; node loads it beside this file).
  const stripped = root.App ? root.App.logic.lookCopy : require('./app.js').logic.lookCopy;

  function pagesFor(has) {
    return PAGES.filter(function (p) { return !p.feat || has(p.feat); }).map(function (p) { return p.id; });
  }

  function pageFor(page, has) {
    return pagesFor(has).indexOf(page) >= 0 ? page : 'board';
  }

  // The colour-set card: beside the board where a sport has no board
  // sliders, else with the logo; football designs bring their own colours.
  function colourPage(has) {
    if (has('footballskins')) return null;
    return has('board') ? 'logo' : 'board';
  }

  // The skins come from the look's info (GET /api/theme/info): id, name,
  // the feature that offers one to a sport ('' for every sport) and its hint
  // colours.
  function skinAllowed(skin, has) {
    return !skin.feature || has(skin.feature);
  }

  function applySwatch(look, id) {
    const c = Object.assign({ accent: '', accentInk: '', panel: '', header: '', text: '' }, look.colors || {});
    look.palette = id;
    const p = PALETTES.find(function (x) { return x[0] === id; });
    if (id === '') {
      for (const k of COLOR_KEYS) c[k[0]] = '';
    } else if (id === 'custom') {
      if (!c.accent) COLOR_KEYS.forEach(function (k, i) { c[k[0]] = PALETTES[1][2][i]; });
    } else if (p && p[2]) {
      COLOR_KEYS.forEach(function (k, i) { c[k[0]] = p[2][i]; });
    }
    look.colors = c;
    return look;
  }

  function applyBundle(look, b) {
    look.skin = b.skin;
    look.barLayout = b.barLayout;
    look.goalStyle = b.goalStyle;
    look.cardStyle = b.cardStyle;
    look.scorerStyle = b.strip;
    look.subStyle = b.strip;
    look.lineupStyle = b.lineupStyle;
    if (b.id === 'logos') look.goalLogoBg = true;
    return look;
  }

  // The replay settings in force with another look; null while the console
  // knows none (a build without replays among them).
  function replayBody(replay, lookId) {
    if (!replay || !replay.settings || typeof replay.settings !== 'object') return null;
    return Object.assign({}, replay.settings, { look: lookId });
  }

  function rowCount(items) {
    return Math.min(MAX_ROWS, (items || []).length + 1);
  }

  // Typing into the empty row below the list makes it a row of the list.
  function setRowText(items, i, text) {
    const out = (items || []).map(function (it) { return Object.assign({}, it); });
    while (out.length <= i) out.push({ text: '', logo: '' });
    out[i].text = text;
    return out;
  }

  function twoLines(text) {
    return String(text || '').replace(/\r\n/g, '\n').split('\n').slice(0, 2).join('\n');
  }

  function goalMsg(style, team) {
    return { quarroGoalTest: true, style: style || 'epl', team: team };
  }

  function cardMsg(look, kind, team) {
    return { quarroCardTest: true, style: (look && look.cardStyle) || 'corner', kind: kind, team: team };
  }

  function stripMsg(look, kind) {
    const l = look || {};
    const sub = kind === 'sub';
    return {
      quarroStripTest: true, kind: kind, style: (sub ? l.subStyle : l.scorerStyle) || 'bar',
      pos: (sub ? l.subPos : l.scorerPos) || 'br', hold: (sub ? l.subHold : l.scorerHold) || 7, team: 0,
    };
  }

  // One argument only, so that it can be handed to map().
  function safeColor(c) { return C.safeColor(c); }

  // ---- The draft: the look as edited and where its edit stands ----
  //
  // `look` is the edited look (null until a look comes), `sport` the sport
  // it belongs to; `seq` counts edits and drops, so that the answer to a
  // save knows whether the draft has moved on since it was sent;
  // `unanswered` is an edit the server has not answered yet; `rewrite` has
  // the controls show the look even in the field being typed in, as after a
  // refusal they show what is stored. Each transition gives a new draft and
  // leaves the one it had untouched, so a save's draft stays as it was sent.

  function moved(d, change) {
    return Object.assign({}, d, { rewrite: false }, change);
  }

  function sentFrom(d, sent) {
    return sent.sport === d.sport && sent.seq === d.seq;
  }

  const Draft = {
    empty: function () {
      return { sport: null, look: null, seq: 0, unanswered: false, rewrite: false };
    },

    // `fn` changes a copy of the look; without a look there is nothing to edit.
    edit: function (d, fn) {
      if (!d.look) return d;
      const look = clone(d.look);
      fn(look);
      return moved(d, { look: look, seq: d.seq + 1, unanswered: true });
    },

    // The answer to the save of draft `sent`, `stored` the look held once the
    // answer is in: the draft takes it unless edited, dropped or switched since.
    saved: function (d, sent, stored) {
      return sentFrom(d, sent) ? moved(d, { look: clone(stored), unanswered: false }) : d;
    },

    // A refused save: what the server keeps is what the controls show
    // again, the field typed in as well.
    refused: function (d, sent, stored) {
      return sentFrom(d, sent) ? moved(d, { look: clone(stored), unanswered: false, rewrite: true }) : d;
    },

    // The edit is dropped, and a save already sent changes nothing when it
    // comes back: the sport's look was reset, or another sport is on the board.
    reset: function (d, sport, stored) {
      return moved(Draft.empty(), { sport: sport, look: clone(stored), seq: d.seq + 1 });
    },

    // A look from the stream: followed unless an edit waits for its answer.
    follow: function (d, stored) {
      return d.unanswered ? d : moved(d, { look: clone(stored) });
    },

    // A picture route's answer: the whole look held when nothing waits for
    // an answer and `whole` says so, else only the picture's key (and the
    // logo's thumbnail), so an edit on its way keeps the rest.
    picture: function (d, stored, key, whole) {
      if (whole && !d.unanswered) return moved(d, { look: clone(stored) });
      if (!d.look) return d;
      const look = clone(d.look);
      look[key] = stored[key];
      if (key === 'logo') {
        if (stored.logoData) look.logoData = stored.logoData;
        else delete look.logoData;
      }
      return moved(d, { look: look });
    },
  };

  const logic = {
    SAVE_MS: SAVE_MS, MAX_PICTURE: MAX_PICTURE, MAX_ROWS: MAX_ROWS, PAGES: PAGES, GOALS: GOALS, CARDS: CARDS,
    LAYOUTS: LAYOUTS, SHAPES: SHAPES, STRIP_STYLES: STRIP_STYLES, POSITIONS: POSITIONS, LINEUPS: LINEUPS, EFFECTS: EFFECTS,
    PALETTES: PALETTES, BUNDLES: BUNDLES, SLIDERS: SLIDERS, shownValue: shownValue, getPath: getPath, setPath: setPath,
    stripped: stripped, pagesFor: pagesFor, pageFor: pageFor, colourPage: colourPage, skinAllowed: skinAllowed,
    applySwatch: applySwatch, applyBundle: applyBundle, replayBody: replayBody, rowCount: rowCount, setRowText: setRowText,
    twoLines: twoLines, goalMsg: goalMsg, cardMsg: cardMsg, stripMsg: stripMsg, safeColor: safeColor, Draft: Draft,
  };

  if (typeof module !== 'undefined' && module.exports) {
    module.exports = logic;
    return;
  }

  // ---- Browser part ----

  const App = root.App;
  const h = App.h;
  const doc = root.document;
  const tab = App.register('theme', 'Đồ họa', { render: render });
  const el = tab.el;
  const NO_LOOK = 'Giao diện chưa dùng được: bản này chưa có phần giao diện.';
  const NO_PREVIEW = 'Xem trước chưa dùng được: bản này chưa có trang overlay.';

  let draft = Draft.empty();  // what the controls show, moved by Draft's transitions alone
  let page = 'board';
  let built = false;
  let missing = false;
  let probing = false;
  let skins = null;       // the look's skins, asked once
  let trial = false;
  const binds = [];       // each puts the draft's values on its controls
  const feats = [];       // [element, features]: shown only for a sport with one
  const pages = {};       // id -> { left, right }
  let frame = null;
  let headSport;
  let resetBtn;
  let segEl;
  let colourCard;
  let previewCard;
  let leftCol;
  let rightCol;

  const has = function (f) { return App.has(f); };

  function sync() {
    if (!draft.look) return;
    for (const b of binds) b(draft.look, draft.rewrite);
  }

  // The controls show the draft once it has moved.
  function become(next) {
    if (next === draft) return;
    draft = next;
    sync();
  }

  // The save follows 250 ms after the last edit: an edit, a drop or another
  // sport since makes an earlier one's wait end in nothing.
  function edit(fn) {
    const next = Draft.edit(draft, fn);
    if (next === draft) return;
    become(next);
    root.setTimeout(function () { if (draft.seq === next.seq) save(); }, SAVE_MS);
  }

  async function save() {
    const sent = draft;
    try {
      const r = await App.api('PUT', '/api/theme', stripped(sent.look));
      if (sent.sport !== draft.sport) return;
      if (r) App.apply('theme', r);
      become(Draft.saved(draft, sent, App.S.theme));
    } catch (e) {
      App.toast(e.message, 'err');
      become(Draft.refused(draft, sent, App.S.theme));
    }
  }

  // ---- Preview ----

  function post(msg) {
    if (frame && frame.contentWindow) frame.contentWindow.postMessage(msg, '*');
  }

  function later(msg) {
    root.setTimeout(function () { post(typeof msg === 'function' ? msg() : msg); }, PREVIEW_MS);
  }

  function buildPreview() {
    const box = h('div', { class: 'tpreview' });
    const src = '/overlay.html' + (App.token ? '?token=' + encodeURIComponent(App.token) : '');
    frame = h('iframe', { src: src, title: 'Xem trước', tabindex: '-1' });
    box.appendChild(frame);
    root.fetch('/overlay.html', { method: 'HEAD' }).then(function (r) {
      if (r.status === 404) {
        frame = null;
        App.fill(box, h('div', { class: 'empty' }, NO_PREVIEW));
      }
    }).catch(function () { /* the frame shows what it can */ });
    return h('div', { class: 'card tcard' }, h('h3', { class: 't' }, 'Xem trước (đúng như trên sóng)'), box);
  }

  // ---- Controls ----

  function card(title, feat, kids) {
    const c = h('div', { class: 'card tcard' }, h('h3', { class: 't' }, title), kids);
    if (feat) feats.push([c, feat]);
    return c;
  }

  function gated(node, feat) {
    if (feat) feats.push([node, feat]);
    return node;
  }

  // A row of buttons for one key; the one in force lights, an empty value
  // counting as the list's first.
  function choice(path, list, opts) {
    opts = opts || {};
    const def = opts.def != null ? opts.def : list[0][0];
    const buttons = list.map(function (it) {
      const b = h('button', {
        class: ['small', 'topt'], title: it[2] || null, 'data-value': it[0],
        onclick: function () {
          edit(function (c) { setPath(c, path, it[0]); });
          if (opts.after) opts.after(it[0]);
        },
      }, opts.label ? opts.label(it) : it[1]);
      return b;
    });
    const desc = opts.describe ? h('div', { class: 'note tdesc' }) : null;
    binds.push(function (c) {
      const v = getPath(c, path) || def;
      buttons.forEach(function (b, i) { b.classList.toggle('sel', list[i][0] === v); });
      if (desc) {
        const it = list.find(function (x) { return x[0] === v; });
        desc.textContent = it ? it[2] || '' : '';
      }
    });
    return h('div', { class: 'col tight' }, h('div', { class: ['tchoices', opts.grid] }, buttons), desc);
  }

  function anchors(path) {
    return h('div', { class: 'tarrows', role: 'group', 'aria-label': 'Vị trí' },
      choice(path, ANCHORS.map(function (a) { return [a[0], a[1], a[0]]; }), { grid: 'grid3' }));
  }

  function slider(label, path, unit) {
    const spec = SLIDERS[path];
    const val = h('span', { class: 'tval' });
    const input = h('input', {
      type: 'range', min: String(spec.min), max: String(spec.max), step: '1', 'aria-label': label,
      oninput: function () {
        const v = Number(input.value);
        val.textContent = v + (unit || '');
        edit(function (c) { setPath(c, path, v); });
      },
    });
    binds.push(function (c) {
      const v = shownValue(getPath(c, path), spec);
      if (Number(input.value) !== v) input.value = String(v);
      val.textContent = v + (unit || '');
    });
    return h('label', { class: 'tslider' }, h('span', { class: 'row' }, h('span', { class: 'grow' }, label), val), input);
  }

  function check(label, path, inverted, opts) {
    opts = opts || {};
    const input = h('input', {
      type: 'checkbox',
      onchange: function () {
        const on = input.checked;
        edit(function (c) { setPath(c, path, inverted ? !on : on); });
      },
    });
    binds.push(function (c) {
      const v = !!getPath(c, path);
      input.checked = inverted ? !v : v;
      if (opts.disabledWhen) input.disabled = opts.disabledWhen(c);
    });
    return h('label', { class: 'tcheck' }, input, h('span', null, label));
  }

  function chooseFile(accept, limit, onFile) {
    const input = h('input', { type: 'file', accept: accept, hidden: true });
    input.addEventListener('change', function () {
      const file = input.files && input.files[0];
      input.remove();
      if (!file) return;
      if (limit && file.size > limit) {
        App.toast('Ảnh quá lớn (tối đa 8 MB).', 'err');
        return;
      }
      onFile(file);
    });
    doc.body.appendChild(input);
    input.click();
  }

  // An upload's reply is the console's look.
  async function upload(path, file, key, okMsg, whole) {
    try {
      const r = await App.api('POST', path, file);
      App.apply('theme', r);
      become(Draft.picture(draft, App.S.theme, key, whole));
      App.toast(okMsg, 'ok');
      return r;
    } catch (e) {
      App.toast(e.message, 'err');
      return null;
    }
  }

  async function removal(path, key) {
    try {
      const r = await App.api('DELETE', path);
      App.apply('theme', r);
      become(Draft.picture(draft, App.S.theme, key, false));
    } catch (e) {
      App.toast(e.message, 'err');
    }
  }

  function picture(src, empty) {
    return src ? h('img', { src: src, alt: '' }) : h('span', { class: 'muted small' }, empty || 'Chưa có ảnh');
  }

  function assetSrc(name, data) {
    if (data) return data;
    return name ? '/assets/theme/' + encodeURIComponent(name) : '';
  }

  // ---- Cards ----

  function sizeCard() {
    return card('Vị trí và kích thước bảng điểm', '', [
      anchors('anchor'),
      slider('Kích thước chung', 'scale', '%'), slider('Lề ngang', 'marginX'), slider('Lề dọc', 'marginY'),
      gated(h('div', { class: 'col tight' }, slider('Chiều dài bảng', 'boardW', '%'), slider('Chiều cao bảng', 'boardH', '%')), 'board'),
    ]);
  }

  function skinCard() {
    const buttons = skins.map(function (s) {
      const hint = s.hint || [];
      const band = hint.length ? 'linear-gradient(90deg,' + hint.map(safeColor).join(',') + ')' :
        'linear-gradient(90deg,#e5243b,#f5b700,#2ecc71,#1b8dff,#8b5cf6)';
      const b = h('button', {
        class: ['small', 'topt', 'tskin'], 'data-value': s.id,
        onclick: function () { edit(function (c) { c.skin = s.id; }); },
      }, h('span', { class: 'tband', style: 'background:' + band }), s.name);
      return gated(b, s.feature);
    });
    const box = h('div', { class: 'row tpic' });
    const own = h('div', { class: 'col tight' }, box,
      h('div', { class: 'row' },
        h('button', {
          class: 'small', onclick: function () {
            chooseFile('image/png,image/jpeg,image/webp', MAX_PICTURE, async function (f) {
              const r = await upload('/api/theme/skin-image', f, 'skinImage', 'Đã đặt mẫu của bạn.', true);
              if (r) edit(function (c) { c.skin = 'custom'; });
            });
          },
        }, 'Chọn ảnh mẫu…'),
        h('button', { class: 'small', onclick: function () { removal('/api/theme/skin-image', 'skinImage'); } }, 'Xoá ảnh')));
    binds.push(function (c) {
      const v = c.skin || (skins[0] && skins[0].id);
      buttons.forEach(function (b, i) { b.classList.toggle('sel', skins[i].id === v); });
      own.hidden = v !== 'custom';
      const src = assetSrc(c.skinImage);
      if (box.dataset.src !== src) {
        box.dataset.src = src;
        App.fill(box, picture(src));
      }
    });
    return card('Mẫu bảng điểm', 'skins', [h('div', { class: 'tchoices grid3' }, buttons), gated(h('div', null, own), 'customskin')]);
  }

  function streakCard() {
    return card('Huy hiệu và đồng hồ giao bóng', 'streak|serveclock', [
      gated(check('Huy hiệu điểm liên tiếp (từ 3 điểm)', 'hideStreak', true), 'streak'),
      gated(h('div', { class: 'col tight' },
        check('Đồng hồ giao bóng 10 giây', 'serveClock', false),
        check('Tự chạy sau mỗi lần ghi điểm hoặc đổi giao bóng', 'serveClockManual', true, { disabledWhen: function (c) { return !c.serveClock; } })),
      'serveclock'),
    ]);
  }

  function footballCard() {
    const league = h('div', { class: 'row' });
    binds.push(function (c) {
      const key = c.leagueLogo || '';
      if (league.dataset.key === key) return;
      league.dataset.key = key;
      App.fill(league,
        h('button', {
          class: 'small', onclick: function () {
            // The server is the one to refuse an oversized league logo.
            chooseFile('image/png,image/jpeg,image/gif', 0, function (f) { upload('/api/theme/league-logo', f, 'leagueLogo', 'Đã đặt logo giải.'); });
          },
        }, 'Chọn logo giải…'),
        key ? h('button', { class: 'small', onclick: function () { removal('/api/theme/league-logo', 'leagueLogo'); } }, 'Bỏ') : null);
    });
    return card('Bảng điểm bóng đá', 'scorers', [
      h('div', { class: 'row wrap' }, check('Hiện người ghi bàn dưới bảng điểm', 'hideScorers', true), check('Dùng tên viết tắt của đội', 'shortNames', false)),
      choice('barLayout', LAYOUTS), league,
      choice('barShape', SHAPES),
      h('div', { class: 'row wrap' }, check('Nền trong mờ (nhìn thấy hình phía sau)', 'barGlass', false),
        check('Hiện logo đội trên thanh tỷ số', 'hideLogos', true), check('Hiện vạch màu áo hai đầu', 'hideKit', true)),
    ]);
  }

  function serveCard() {
    return card('Giao bóng và ô điểm số', 'serve|winstyle', [
      gated(check('Hiển thị giao bóng (bảng điểm và dock)', 'hideServe', true), 'serve'),
      gated(choice('winStyle', [['dots', '● Chấm tròn = số game đã thắng'], ['scores', '11-9 Điểm các game trước']]), 'winstyle'),
    ]);
  }

  function titlesCard() {
    const title = h('textarea', {
      rows: '2', maxlength: '80', 'aria-label': 'Tên giải', placeholder: 'Tên giải',
      oninput: function () {
        const cut = twoLines(title.value);
        if (cut !== title.value) title.value = cut;
        edit(function (c) { c.title = cut; });
      },
    });
    const sub = h('input', {
      type: 'text', maxlength: '60', 'aria-label': 'Dòng nội dung', placeholder: 'Dòng nội dung (để trống: theo trận)',
      oninput: function () { edit(function (c) { c.subtitle = sub.value; }); },
    });
    binds.push(function (c, force) {
      if (force || doc.activeElement !== title) title.value = c.title || '';
      if (force || doc.activeElement !== sub) sub.value = c.subtitle || '';
    });
    return card('Tên giải và nội dung', 'titles', [title, sub]);
  }

  function goalCard() {
    return card('Hiệu ứng GOAL', 'scorers', [
      choice('goalStyle', GOALS, {
        grid: 'grid3', describe: true,
        after: function (v) { later(goalMsg(v, 0)); },
      }),
      h('div', { class: 'row wrap' },
        h('button', { class: 'small', onclick: function () { post(goalMsg(draft.look && draft.look.goalStyle, 0)); } }, '▶ Xem thử (đội A ghi bàn)'),
        h('button', { class: 'small', onclick: function () { post(goalMsg(draft.look && draft.look.goalStyle, 1)); } }, '▶ Đội B ghi bàn')),
      check('Tia lửa bay ra (kiểu "Bung ra ngoài khung")', 'noSparks', true),
      check('Logo đội mờ làm nền cho hiệu ứng GOAL', 'goalLogoBg', false),
      slider('Thời gian hiệu ứng', 'goalHold', ' giây'),
    ]);
  }

  function cardEffectCard() {
    const play = function (kind) { return function () { post(cardMsg(draft.look, kind, 1)); }; };
    return card('Hiệu ứng thẻ vàng / thẻ đỏ', 'cards', [
      choice('cardStyle', CARDS, { grid: 'grid3', describe: true, after: function () { later(function () { return cardMsg(draft.look, 'yellow', 1); }); } }),
      h('div', { class: 'row wrap' },
        h('button', { class: 'small', onclick: play('yellow') }, '▶ Thẻ vàng'),
        h('button', { class: 'small', onclick: play('red') }, '▶ Thẻ đỏ'),
        h('button', { class: 'small', onclick: play('red2') }, '▶ Hai thẻ vàng thành đỏ')),
    ]);
  }

  function stripCard(kind) {
    const sub = kind === 'sub';
    const after = function () { later(function () { return stripMsg(draft.look, kind); }); };
    return card(sub ? 'Dải thay người' : 'Dải tên người ghi bàn', 'cards', [
      choice(sub ? 'subStyle' : 'scorerStyle', STRIP_STYLES, { after: after }),
      choice(sub ? 'subPos' : 'scorerPos', POSITIONS, { grid: 'grid3', def: 'br', after: after }),
      sub ? null : slider('Hiện sau khi chọn cầu thủ', 'scorerDelay', ' giây'),
      slider('Hiện trong', sub ? 'subHold' : 'scorerHold', ' giây'),
      h('button', { class: 'small', onclick: function () { post(stripMsg(draft.look, kind)); } }, '▶ Xem thử'),
    ]);
  }

  function lineupCard() {
    return card('Đồ họa đội hình ra sân', 'lineup', [
      choice('lineupStyle', LINEUPS),
      check('Hiện danh sách dự bị', 'hideBench', true),
      check('Hiện huấn luyện viên', 'hideCoach', true),
      check('Vẽ áo cầu thủ (kiểu Cúp C1)', 'plainShirt', true),
    ]);
  }

  function logoCard() {
    const box = h('div', { class: 'tpic tlogo' });
    binds.push(function (c) {
      const src = assetSrc(c.logo, c.logoData);
      if (box.dataset.src === src) return;
      box.dataset.src = src;
      App.fill(box, picture(src, 'Chưa có logo'));
    });
    return card('Logo nổi (không nằm trong bảng điểm)', '', [
      h('div', { class: 'row' }, box,
        h('div', { class: 'col tight' },
          h('button', {
            class: 'small', onclick: function () {
              chooseFile('image/png,image/jpeg,image/webp,image/gif', MAX_PICTURE, function (f) { upload('/api/theme/logo', f, 'logo', 'Đã đặt logo.', true); });
            },
          }, 'Chọn ảnh logo…'),
          h('button', { class: 'small', onclick: function () { removal('/api/theme/logo', 'logo'); } }, 'Xoá logo'),
          check('Hiện logo', 'mark.on', false))),
      anchors('mark.anchor'),
      slider('Kích thước', 'mark.size', '%'), slider('Lề ngang', 'mark.marginX'), slider('Lề dọc', 'mark.marginY'),
      choice('mark.effect', EFFECTS),
      slider('Lặp lại hiệu ứng mỗi', 'mark.every', ' giây'),
    ]);
  }

  function timeoutCard() {
    const btn = h('button', { class: 'small' });
    const label = function () { btn.textContent = trial ? '■ Tắt thử timeout' : '▶ Thử màn timeout'; };
    btn.addEventListener('click', async function () {
      trial = !trial;
      label();
      try {
        await App.api('POST', '/api/graphics/timeout', { visible: trial });
      } catch (e) {
        trial = !trial;
        label();
        App.toast(e.message, 'err');
      }
    });
    label();
    return card('Màn timeout (nút TIMEOUT trên dock Overlay)', 'timeouts', [slider('Độ mờ của màn (càng cao càng tối)', 'timeoutOpacity', '%'), btn]);
  }

  function colourSetCard() {
    const swatches = PALETTES.map(function (p) {
      const bg = p[2] ? 'linear-gradient(135deg,' + safeColor(p[2][0]) + ' 50%,' + safeColor(p[2][3]) + ' 50%)' :
        (p[0] === 'custom' ? 'linear-gradient(135deg,#e5243b,#f5b700,#1b8dff)' : 'repeating-linear-gradient(45deg,#252e3b 0 4px,#151b24 4px 8px)');
      return h('button', {
        class: ['small', 'topt', 'tswatch'], title: p[1], 'data-value': p[0],
        onclick: function () { edit(function (c) { applySwatch(c, p[0]); }); },
      }, h('span', { class: 'tdot', style: 'background:' + bg }), p[1]);
    });
    const pickers = COLOR_KEYS.map(function (k) {
      const input = h('input', {
        type: 'color', 'aria-label': k[1],
        oninput: function () {
          const v = input.value;
          edit(function (c) {
            c.palette = 'custom';
            c.colors = Object.assign({}, c.colors || {});
            c.colors[k[0]] = v;
          });
        },
      });
      binds.push(function (c) {
        const v = safeColor((c.colors || {})[k[0]]).toLowerCase() || '#000000';
        if (input.value !== v) input.value = v;
      });
      return h('label', { class: 'fld tcolor' }, h('span', { class: 'flabel' }, k[1]), input);
    });
    const pickRow = h('div', { class: 'row wrap' }, pickers);
    binds.push(function (c) {
      const v = c.palette || '';
      swatches.forEach(function (b, i) { b.classList.toggle('sel', PALETTES[i][0] === v); });
      pickRow.hidden = v !== 'custom';
    });
    return card('Bộ màu (và màu cho mẫu của bạn)', '', [h('div', { class: 'tchoices grid3' }, swatches), pickRow]);
  }

  function tickerRow(i) {
    const pic = h('button', { class: 'tpic trowlogo', title: 'Logo của dòng' });
    const text = h('input', {
      type: 'text', maxlength: '160', class: 'grow', 'aria-label': 'Dòng chữ chạy ' + (i + 1), placeholder: 'Nội dung dòng ' + (i + 1),
      oninput: function () {
        const v = text.value;
        edit(function (c) { c.ticker.items = setRowText(c.ticker.items, i, v); });
      },
    });
    const del = h('button', {
      class: 'small', title: 'Xoá dòng', onclick: function () {
        edit(function (c) { c.ticker.items = (c.ticker.items || []).filter(function (_, j) { return j !== i; }); });
      },
    }, '✕');
    pic.addEventListener('click', function () {
      chooseFile('image/png,image/jpeg,image/webp,image/gif', MAX_PICTURE, async function (f) {
        try {
          const r = await App.api('POST', '/api/theme/asset', f);
          edit(function (c) {
            c.ticker.items = setRowText(c.ticker.items, i, ((c.ticker.items || [])[i] || {}).text || '');
            c.ticker.items[i].logo = r.file;
            delete c.ticker.items[i].data;
          });
        } catch (e) {
          App.toast(e.message, 'err');
        }
      });
    });
    const row = h('div', { class: 'row trow' }, pic, text, del);
    row._sync = function (c, force) {
      const it = ((c.ticker && c.ticker.items) || [])[i] || {};
      if (force || doc.activeElement !== text) text.value = it.text || '';
      del.disabled = !((c.ticker && c.ticker.items) || [])[i];
      const src = assetSrc(it.logo, it.data);
      if (pic.dataset.src !== src) {
        pic.dataset.src = src;
        App.fill(pic, src ? h('img', { src: src, alt: '' }) : '+');
      }
    };
    return row;
  }

  function tickerCard() {
    const rows = h('div', { class: 'col tight trows' });
    binds.push(function (c, force) {
      const n = rowCount(c.ticker && c.ticker.items);
      while (rows.children.length < n) rows.appendChild(tickerRow(rows.children.length));
      while (rows.children.length > n) rows.lastChild.remove();
      for (const r of rows.children) r._sync(c, force);
    });
    return card('Nội dung chữ chạy', '', [check('Bật chữ chạy', 'ticker.enabled', false), rows]);
  }

  function tickerStyleCard() {
    return card('Kiểu chữ chạy', '', [
      choice('ticker.position', [['top', 'Trên'], ['bottom', 'Dưới']], { def: 'bottom' }),
      check('Nền trong suốt', 'ticker.transparent', false),
      slider('Kích thước', 'ticker.size', '%'), slider('Cách mép màn hình', 'ticker.offset'), slider('Tốc độ chữ', 'ticker.speed'),
      choice('ticker.logoEffect', EFFECTS),
      slider('Lặp lại hiệu ứng mỗi', 'ticker.logoEvery', ' giây'),
    ]);
  }

  function bundleCard() {
    const buttons = BUNDLES.map(function (b) {
      return h('button', {
        class: 'tbundle', onclick: function () { pressBundle(b); },
      }, h('span', { class: 'tband', style: 'background:linear-gradient(90deg,' + b.band.map(safeColor).join(',') + ')' }), b.name);
    });
    return card('Bộ giao diện (chọn một lần cho tất cả)', '', [h('div', { class: 'tbundles' }, buttons)]);
  }

  async function pressBundle(b) {
    edit(function (c) { applyBundle(c, b); });
    App.toast('Đã áp dụng bộ giao diện ' + b.name + '.', 'ok');
    root.setTimeout(function () { post(goalMsg(b.goalStyle, 0)); }, BUNDLE_GOAL_MS);
    const body = replayBody(App.S.replay, b.replay);
    if (!body) return;
    try {
      const r = await App.api('PUT', '/api/replay/settings', body);
      if (r && r.settings) App.apply('replay', r);
    } catch (e) {
      App.toast(e.message, 'err');
    }
  }

  function onairLeft() {
    const g = App.graphicsPanel;
    if (!g) return h('div', { class: 'empty' }, 'Đồ họa chưa dùng được: bản này chưa có phần đồ họa.');
    return [g.status, g.left];
  }

  // ---- Pages ----

  function build() {
    built = true;
    previewCard = buildPreview();
    colourCard = colourSetCard();
    const def = {
      bundle: [[bundleCard()], []],
      board: [[sizeCard(), skinCard(), streakCard(), footballCard(), serveCard()], [titlesCard()]],
      effects: [[goalCard()], [cardEffectCard()]],
      strips: [[stripCard('scorer'), stripCard('sub')], [lineupCard()]],
      logo: [[logoCard()], [timeoutCard()]],
      ticker: [[tickerCard()], [tickerStyleCard()]],
      onair: [onairLeft(), App.graphicsPanel ? [App.graphicsPanel.right] : []],
    };
    leftCol = h('div', { class: 'tleft' });
    rightCol = h('div', { class: 'col tright' }, previewCard);
    for (const p of PAGES) {
      pages[p.id] = {
        left: h('div', { class: ['tpage', p.id === 'board' || p.id === 'strips' ? 'cols2' : ''], 'data-page': p.id }, def[p.id][0]),
        right: h('div', { class: 'col tpage', 'data-page': p.id }, def[p.id][1]),
      };
      leftCol.appendChild(pages[p.id].left);
      rightCol.appendChild(pages[p.id].right);
    }
    segEl = h('div', { class: 'seg tseg' }, PAGES.map(function (p) {
      return h('button', { 'data-page': p.id, onclick: function () { page = p.id; applyRules(); App.fitSoon(); } }, p.label);
    }));
    headSport = h('span', { class: 'muted' });
    resetBtn = h('button', { class: 'small danger', onclick: reset }, 'Đặt lại môn này');
    App.fill(el, h('div', { class: 'fitbox theme' },
      h('div', { class: 'tabhead head' }, h('h2', null, 'Đồ họa'), headSport, h('span', { class: 'grow' }), resetBtn),
      segEl,
      h('div', { class: 'tbody' }, leftCol, rightCol)));
  }

  function applyRules() {
    page = pageFor(page, has);
    const shown = pagesFor(has);
    for (const b of segEl.children) {
      const id = b.getAttribute('data-page');
      b.hidden = shown.indexOf(id) < 0;
      b.classList.toggle('sel', id === page);
    }
    for (const id of Object.keys(pages)) {
      pages[id].left.hidden = id !== page;
      pages[id].right.hidden = id !== page;
    }
    for (const f of feats) f[0].hidden = !has(f[1]);
    const cp = colourPage(has);
    colourCard.hidden = !cp;
    if (cp && colourCard.parentNode !== pages[cp].right) pages[cp].right.appendChild(colourCard);
    previewCard.hidden = page === 'onair';
    resetBtn.hidden = page === 'onair';
  }

  async function reset() {
    const name = App.sportNow().name || '';
    const ok = await App.confirm('Giao diện của ' + name + ' sẽ về mặc định. Logo và chữ chạy (dùng chung cho mọi môn) được giữ nguyên.',
      { title: 'Đặt lại giao diện môn này?', ok: 'Đặt lại', cancel: 'Không', danger: true });
    if (!ok) return;
    try {
      const r = await App.api('POST', '/api/theme/reset');
      App.apply('theme', r);
      become(Draft.reset(draft, draft.sport, App.S.theme));
      App.toast('Đã đặt lại giao diện của ' + name + '.', 'ok');
    } catch (e) {
      App.toast(e.message, 'err');
    }
  }

  // A build without the look answers its routes with 404 and sends no
  // look on the stream: the tab says so in one line and asks no more.
  function probe() {
    if (probing) return;
    probing = true;
    // The look first: a build without it answers 404 once and hears no more.
    const look = App.S.theme ? Promise.resolve(null) : App.api('GET', '/api/theme');
    look.then(function (r) {
      if (r) App.apply('theme', r);
      return skins ? null : App.api('GET', '/api/theme/info');
    }).then(function (info) {
      if (info) skins = info.skins || [];
      App.refresh('theme');
    }, function (e) {
      if (e.status === 404) {
        missing = true;
        App.fill(el, h('div', { class: 'fitbox theme' }, h('div', { class: 'empty' }, NO_LOOK)));
      } else {
        // The program is away for a moment: the next drawing asks again.
        probing = false;
      }
    });
  }

  function render() {
    if (missing) return;
    if (!App.S.theme || !skins) {
      if (!built) App.fill(el, h('div', { class: 'muted' }, 'Đang tải…'));
      probe();
      return;
    }
    if (!built) build();
    const sport = App.sportNow();
    if (sport.id !== draft.sport) {
      // An edit of the sport left must never land on the new one.
      draft = Draft.reset(draft, sport.id, App.S.theme);
      headSport.textContent = '· ' + (sport.name || '') + ' (mỗi môn lưu giao diện riêng)';
    }
    if (App.graphicsPanel) App.graphicsPanel.render();
    applyRules();
    draft = Draft.follow(draft, App.S.theme);
    sync();
  }
})(typeof window !== 'undefined' ? window : globalThis);
