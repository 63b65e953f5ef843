// The home, squads, settings, phone, tournaments and sponsors screens and
// the phone scorer page in headless Chromium against the real program.
// Every step is done through the page; the outcome is then read back from
// the program's own routes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const jsQR = require('jsqr');
const { startConsole, getJSON, postJSON, shot } = require('./harness');
const SP = require('../../web/squad-parse.js');

const EVIL = '<img src=x onerror=alert(1)>';
const LONG_A = 'CLB BÓNG ĐÁ THỂ CÔNG VIETTEL HÀ NỘI 2026';
const LONG_B = 'HOÀNG ANH GIA LAI THÀNH PHỐ PLEIKU KHÁNH';

// Real-looking pastes and what the saved squad must hold afterwards.
const PASTES = [
  {
    name: 'Excel rows, tab-separated with marks',
    text: '1\tĐặng Văn Lâm\tTM\tX\n4\tBùi Tiến Dũng\tHV\tX\n5\tĐoàn Văn Hậu\tHV\tX\n8\tNguyễn Quang Hải\tTV\tX\tC\n' +
      '10\tNguyễn Văn Quyết\tTĐ\tX\n23\tNguyễn Filip\tTM\t0\n19\tPhạm Tuấn Hải\tTĐ\t0',
    want: { players: 7, starters: 5, captain: 8, coach: '', formation: '' },
  },
  {
    name: 'a chat message with sections, (C) and positions',
    text: 'HLV: Kim Sang-sik\nSơ đồ: 4-3-3\n\nĐá chính:\n1. Văn Lâm TM\n3 - Quế Ngọc Hải HV (C)\n9) Tuấn Hải TĐ\n\nDự bị:\n12 Văn Toàn\n',
    want: { players: 4, starters: 3, captain: 3, coach: 'Kim Sang-sik', formation: '4-3-3' },
  },
  {
    name: 'a CSV file',
    text: '1,Trần Nguyên Mạnh,GK,starter\n2,"Hồ Tấn Tài, Jr.",DF,starter\n7,Nguyễn Công Phượng,FW,bench\n14,Hoàng Đức,MF',
    want: { players: 4, starters: 3, captain: 0, coach: '', formation: '' },
  },
];

// The names of a squads table, over all its pages.
async function tableNames(card) {
  const names = [];
  const next = card.locator('.sqtable').getByRole('button', { name: 'Trang sau' });
  for (let i = 0; i < 10; i++) {
    names.push(...await card.locator('input.sqpname').evaluateAll((els) => els.map((e) => e.value).filter(Boolean)));
    if (await next.count() === 0 || await next.isDisabled()) break;
    await next.click();
  }
  const prev = card.locator('.sqtable').getByRole('button', { name: 'Trang trước' });
  while (await prev.count() > 0 && !await prev.isDisabled()) await prev.click();
  return names;
}

// Every visible element of the stage lies inside the window, and the page
// itself does not scroll.
function overflowing(page) {
  return page.evaluate(() => {
    const W = window.innerWidth;
    const H = window.innerHeight;
    const out = [];
    for (const el of document.querySelectorAll('#stage *, [role=dialog] *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.right > W + 0.5 || r.bottom > H + 0.5 || r.left < -0.5 || r.top < -0.5) {
        out.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(r.right)}x${Math.round(r.bottom)}: ${String(el.textContent).slice(0, 40)}`);
      }
    }
    const se = document.scrollingElement;
    if (se.scrollHeight > H || se.scrollWidth > W) out.push(`page scrolls ${se.scrollWidth}x${se.scrollHeight}`);
    return out.slice(0, 8);
  });
}

// A PNG screenshot read back to pixels by the browser itself, then decoded.
async function decodeShot(page, png) {
  const px = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return { w: c.width, h: c.height, data: Array.from(ctx.getImageData(0, 0, c.width, c.height).data) };
  }, png.toString('base64'));
  const r = jsQR(Uint8ClampedArray.from(px.data), px.w, px.h);
  return r ? r.data : null;
}

// Small real media files for the uploads, made with ffmpeg.
function makeMedia(dir) {
  const logo = path.join(dir, 'logo.png');
  const clip = path.join(dir, 'clip.mp4');
  const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'ignore' });
  ff(['-f', 'lavfi', '-i', 'color=c=red:s=64x32', '-frames:v', '1', logo]);
  ff(['-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=10', '-t', '1', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', clip]);
  return { logo, clip };
}

// A stand-in for an OBS that uses the program's own settings folder: a
// process named obs whose environment names that folder, which is all the
// program looks at. Null where the program's folder is not this run's.
function openOBS(program) {
  if (!program.dataDir || process.platform !== 'linux') return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-obs-'));
  const exe = path.join(dir, 'obs');
  fs.copyFileSync('/bin/sleep', exe);
  fs.chmodSync(exe, 0o755);
  const proc = spawn(exe, ['600'], { env: { XDG_CONFIG_HOME: program.configHome }, stdio: 'ignore' });
  return {
    started: once(proc, 'spawn'),
    close() {
      proc.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function command(base, body) {
  return postJSON(base, '/api/command', body);
}

test('console screens and the scorer page', { timeout: 600000 }, async (t) => {
  const run = await startConsole(t);
  if (!run) return;
  const { program, base, browser } = run;
  const ctx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  const nativeDialogs = [];
  const watch = (page) => {
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (d) => { nativeDialogs.push(d.message()); d.dismiss(); });
    return page;
  };
  const page = watch(await ctx.newPage());
  const show = async (id) => {
    await page.evaluate((x) => App.show(x), id);
    await page.waitForTimeout(150);
  };
  const dialog = () => page.locator('[role=dialog]').last();
  const toast = (kind, text) => page.locator('.toast.' + kind, { hasText: text }).last().waitFor();
  const fits = async (name) => {
    await page.waitForTimeout(300);
    await shot(page, name);
    assert.deepEqual(await overflowing(page), [], name + ' fits 1100x700');
  };
  const step = (name, fn) => t.test(name, async (st) => {
    try {
      await fn(st);
    } finally {
      for (let i = 0; i < 4 && await page.locator('[role=dialog]').count() > 0; i++) await page.keyboard.press('Escape');
      await page.setViewportSize({ width: 1100, height: 700 });
    }
  });
  const media = makeMedia(fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-media-')));

  try {
    await page.goto(base + '/#home');
    await page.locator('.sportcard').first().waitFor();

    await step('home: a sport switch asks while a match is under way', async () => {
      await page.locator('.sportcard', { hasText: 'Pickleball' }).click();
      await page.waitForFunction(() => App.current === 'live');
      await command(base, { type: 'rally', team: 0 });
      await command(base, { type: 'rally', team: 0 });
      await show('home');
      const football = page.locator('.sportcard', { hasText: 'Bóng đá' });
      await football.click();
      await dialog().getByRole('button', { name: 'Ở lại trận này' }).click();
      assert.equal((await getJSON(base, '/api/state')).state.config.sport, 'pickleball');
      await football.click();
      assert.equal(await dialog().getByRole('heading').textContent(), 'Đang có trận chưa kết thúc');
      await dialog().getByRole('button', { name: 'Bỏ trận, chuyển môn' }).click();
      await toast('ok', 'đã nạp lại giao diện');
      await page.waitForFunction(() => App.current === 'live');
      const st = (await getJSON(base, '/api/state')).state;
      assert.equal(st.config.sport, 'football');
      assert.deepEqual(st.teams.map((x) => x.name), ['ĐỘI A', 'ĐỘI B']);
      await show('home');
      await page.locator('.sportcard.on', { hasText: 'ĐANG DÙNG' }).waitFor();
      await fits('home-1100x700');
    });

    await step('squads: pasted squads are saved, reloaded and shown back as text', async () => {
      for (const c of PASTES) {
        await show('squads');
        const card = page.locator('.sqcard').first();
        await card.getByRole('button', { name: 'Dán danh sách' }).click();
        const box = page.locator('.sqcard').first().locator('textarea');
        await box.fill(c.text);
        const check = await page.locator('.sqcard').first().locator('.sqcheck').innerText();
        assert.match(check, new RegExp('^' + c.want.players + ' cầu thủ'), c.name + ': ' + check);
        await page.locator('.sqcard').first().getByRole('button', { name: 'Lưu đội hình' }).click();
        await toast('ok', 'Đã lưu đội hình: ' + c.want.players + ' cầu thủ.');
        await page.reload();
        await page.waitForFunction(() => App.S.live && App.tabs.squads);
        await page.waitForFunction(() => !document.querySelector('#nav button[data-tab=squads]').hidden);
        const team = (await getJSON(base, '/api/state')).state.teams[0];
        const parsed = SP.parseSquadText(c.text, '11');
        assert.equal(team.squad.length, c.want.players, c.name);
        assert.equal(team.squad.filter((p) => p.starter).length, c.want.starters, c.name);
        assert.equal((team.squad.find((p) => p.captain) || { number: 0 }).number, c.want.captain, c.name);
        assert.equal(team.coach || '', c.want.coach, c.name);
        assert.equal(team.formation || '', c.want.formation, c.name);
        assert.deepEqual(team.squad.map((p) => [p.number, p.name, p.pos || '', p.starter, !!p.captain]),
          parsed.players.map((p) => [p.number, p.name, p.pos, p.starter, p.captain]), c.name);
        // The table shows the saved names; the paste box shows them as text.
        await show('squads');
        const names = await tableNames(page.locator('.sqcard').first());
        assert.deepEqual(names.sort(), team.squad.map((p) => p.name).sort(), c.name);
        await page.locator('.sqcard').first().getByRole('button', { name: 'Dán danh sách' }).click();
        const back = await page.locator('.sqcard').first().locator('textarea').inputValue();
        assert.equal(back, SP.squadToText({ coach: team.coach, formation: team.formation, players: team.squad }));
        assert.equal(await page.locator('.sqcard').first().getByRole('button', { name: 'Lưu đội hình' }).isDisabled(), true);
        await page.locator('.sqcard').first().getByRole('button', { name: 'Bảng nhập' }).click();
      }
      await fits('squads-1100x700');
    });

    await step('squads: a pasted line with an error keeps the save off', async () => {
      await show('squads');
      await page.locator('.sqcard').nth(1).getByRole('button', { name: 'Dán danh sách' }).click();
      const card = page.locator('.sqcard').nth(1);
      await card.locator('textarea').fill('10;An;TV;captain\n10, Bình\nAn 10');
      const text = await card.locator('.sqcheck').innerText();
      assert.match(text, /Dòng 2: Số áo 10 đã dùng \(10, Bình\)/);
      assert.match(text, /Dòng 3: Không thấy số áo ở đầu dòng \(An 10\)/);
      assert.equal(await card.getByRole('button', { name: 'Lưu đội hình' }).isDisabled(), true);
      await card.getByRole('button', { name: 'Bảng nhập' }).click();
      // A shirt number keeps only its digits while typed.
      const num = page.locator('.sqcard').nth(1).getByLabel('Số áo').first();
      await num.fill('');
      await num.pressSequentially('1a');
      assert.equal(await num.inputValue(), '1');
    });

    await step('squads: a photo survives a later save from the table', async () => {
      await show('squads');
      const card = page.locator('.sqcard').first();
      const row = card.locator('.sqrow').first();
      const chooser = page.waitForEvent('filechooser');
      await row.locator('button.sqphoto').click();
      const reply = page.waitForResponse((r) => r.url().includes('/api/player-photo'));
      await (await chooser).setFiles(media.logo);
      assert.equal((await reply).status(), 200);
      const before = (await getJSON(base, '/api/state')).state.teams[0].squad;
      const withPhoto = before.find((p) => p.photo);
      assert.ok(withPhoto, 'the player has a photo');
      await page.waitForFunction(() => document.querySelector('.sqcard .sqrow button.sqphoto img'));
      // Rename another player and save from the table.
      const other = card.locator('.sqrow').nth(1).locator('input.sqpname');
      await other.fill('Tên Mới');
      await card.getByRole('button', { name: 'Lưu đội hình' }).click();
      await toast('ok', 'Đã lưu đội hình');
      const after = (await getJSON(base, '/api/state')).state.teams[0].squad;
      assert.equal(after.find((p) => p.number === withPhoto.number).photo, withPhoto.photo, 'the photo is kept');
      assert.ok(after.some((p) => p.name === 'Tên Mới'));
    });

    await step('squads: renaming a team keeps its profile and squad', async () => {
      await command(base, { type: 'set_profile', team: 0, short: 'HAN', color: '#112233' });
      await show('squads');
      const before = (await getJSON(base, '/api/state')).state.teams[0];
      const name = page.locator('.sqcard').first().getByLabel('Tên đội');
      await name.fill(LONG_A);
      await name.press('Tab');
      await toast('ok', 'Đã đổi tên đội.');
      const after = (await getJSON(base, '/api/state')).state.teams[0];
      assert.equal(after.name, LONG_A);
      assert.equal(after.short, 'HAN');
      assert.equal(after.color, '#112233');
      assert.deepEqual(after.squad.map((p) => [p.number, p.name, p.photo || '']), before.squad.map((p) => [p.number, p.name, p.photo || '']));
      await command(base, { type: 'set_names', teams: [{ name: LONG_A, players: [] }, { name: LONG_B, players: [] }] });
      // The longest squad the screen shows: 11 starters and 12 on the bench,
      // every name at its 40 characters, every field filled.
      const longest = Array.from({ length: 23 }, (_, i) => ({
        number: i + 1, name: ('Nguyễn Hoàng Thị Phương Thảo Uyên Nhi ' + (i + 1)).slice(0, 40),
        pos: ['GK', 'DF', 'MF', 'FW'][i % 4], starter: i < 11, captain: i === 9,
      }));
      await command(base, { type: 'set_squad', team: 1, payload: { coach: 'Huấn Luyện Viên Trưởng Park Hang Seo Kim', formation: '4-2-3-1', players: longest } });
      await command(base, { type: 'set_profile', team: 1, short: 'HAGLHAGL' });
      await show('squads');
      // A squad saved elsewhere shows at once in a table nobody edited.
      const shown = await tableNames(page.locator('.sqcard').nth(1));
      assert.deepEqual(shown, longest.map((p) => p.name));
      await fits('squads-long-1100x700');
      await page.locator('.sqcard').nth(1).getByRole('button', { name: 'Dán danh sách' }).click();
      await fits('squads-paste-long-1100x700');
      await page.locator('.sqcard').nth(1).getByRole('button', { name: 'Bảng nhập' }).click();
      // The home card of a match under way shows both long names.
      await command(base, { type: 'goal', team: 0 });
      await show('home');
      await page.locator('.sportcard.on .ssum').waitFor();
      await fits('home-long-1100x700');
      await command(base, { type: 'undo' });
    });

    await step('settings: a refused value shows its message, a switch is saved', async () => {
      await show('settings');
      await page.locator('#tab-settings h3', { hasText: 'Kết nối OBS' }).waitFor();
      await page.getByText('Nhập tay').click();
      await page.getByPlaceholder('192.168.1.50 hoặc localhost').fill('localhost');
      await page.getByPlaceholder('4455').fill('abc');
      await page.getByRole('button', { name: 'Lưu', exact: true }).first().click();
      await toast('err', 'cổng OBS phải từ 1 đến 65535');
      const s0 = await getJSON(base, '/api/settings');
      assert.notEqual(s0.settings.obs.mode === 'manual' && s0.settings.obs.port === 0, true);
      await page.getByText('Cho phép điện thoại và máy khác trong mạng kết nối').click();
      await toast('ok', 'Đã lưu.');
      const s1 = await getJSON(base, '/api/settings');
      assert.equal(s1.settings.phoneControl, !s0.settings.phoneControl);
      await page.getByText('Cho phép điện thoại và máy khác trong mạng kết nối').click();
      await toast('ok', 'Đã lưu.');
      await page.getByLabel('Môn mở sẵn khi không có trận').selectOption('volleyball');
      await toast('ok', 'Đã lưu môn mặc định.');
      assert.equal((await getJSON(base, '/api/settings')).settings.defaultSport, 'volleyball');
      await page.getByText('Hai cột', { exact: true }).click();
      await toast('ok', 'Dock trong OBS sẽ tự chuyển chỗ.');
      assert.equal((await getJSON(base, '/api/settings')).settings.dockLayout, 'columns');
      await fits('settings-1100x700');
      // While OBS is open the dock card shows a banner, and any process
      // named obs that may use the program's settings folder counts: on a
      // machine that runs other tests beside this one the banner comes and
      // goes. The screen fits with it too. A save's reply brings the state.
      const obs = openOBS(program);
      if (obs) {
        try {
          await obs.started;
          await page.getByText('Tự động', { exact: true }).click();
          await page.getByText('OBS đang mở. Hãy đóng hẳn OBS trước khi cài hoặc cập nhật Dock.').waitFor();
          await page.locator('.choice.on', { hasText: 'Tự động' }).waitFor();
          await fits('settings-obs-open-1100x700');
        } finally {
          obs.close();
        }
      }
      await page.getByRole('button', { name: 'Kiểm tra hệ thống' }).click();
      const rep = dialog();
      await rep.getByRole('heading', { name: 'Kết quả kiểm tra' }).waitFor({ timeout: 130000 });
      assert.ok(await rep.locator('.checkrow').count() > 0);
      await fits('settings-selftest-1100x700');
    });

    await step('phone: the QR code read from a screenshot is the exact short link', async () => {
      await show('phone');
      const info = await getJSON(base, '/api/info');
      if (info.remoteLinks.length === 0) {
        await page.getByText('Không tìm thấy địa chỉ mạng LAN của máy này.').waitFor();
      } else {
        const addr = new URL(info.remoteLinks[0]).hostname;
        assert.equal(await page.getByLabel('Địa chỉ máy', { exact: true }).inputValue(), addr);
        const canvas = page.getByLabel('Mã QR điều khiển điện thoại');
        assert.equal(await decodeShot(page, await canvas.screenshot()), info.remoteLinks[0]);
        await page.getByRole('button', { name: /Chỉ chấm điểm/ }).click();
        assert.equal(await decodeShot(page, await canvas.screenshot()), info.scorerLinks[0]);
      }
      await fits('phone-1100x700');
      // An address over the encoder's limit gives the banner, and the links stay.
      await page.evaluate(() => {
        const long = 'http://192.168.100.200:65535/s/' + 'x'.repeat(40);
        App.S.info = Object.assign({}, App.S.info, { scorerLinks: [long], remoteLinks: [long] });
        App.show('phone');
      });
      await page.getByText('QR address is too long').waitFor();
      assert.match(await page.locator('#tab-phone .banner').textContent(), /^Không tạo được mã QR: QR address is too long\. Dùng link bên cạnh\.$/);
      await page.evaluate(async () => { App.S.info = await App.api('GET', '/api/info'); App.show('phone'); });
    });

    await step('scorer page: points, undo and timeouts through the scorer link, upright and sideways', async () => {
      await postJSON(base, '/api/home/sport', { sport: 'volleyball', force: true });
      await command(base, { type: 'set_config', config: { sport: 'volleyball', timeouts: 2 } });
      const info = await getJSON(base, '/api/info');
      for (const vp of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
        const phone = watch(await browser.newPage({ viewport: vp, hasTouch: true, isMobile: vp.width < vp.height }));
        await phone.goto(base + '/s/' + info.scorerToken);
        assert.match(phone.url(), /\/scorer\.html\?token=/);
        await phone.locator('#conn', { hasText: 'đã kết nối' }).waitFor();
        assert.equal(await phone.title(), 'ZUMRA Live · Chấm điểm');
        await phone.locator('#to0', { hasText: '(2)' }).waitFor();
        const score0 = (await getJSON(base, '/api/state')).state.score[0];
        await phone.locator('#team0').click();
        await phone.waitForFunction((s) => document.querySelector('#team0 .score').textContent === String(s), score0 + 1);
        assert.equal((await getJSON(base, '/api/state')).state.score[0], score0 + 1);
        await phone.locator('#undo').click();
        await phone.waitForFunction((s) => document.querySelector('#team0 .score').textContent === String(s), score0);
        await phone.locator('#to0').click();
        await phone.locator('#to0', { hasText: '(1)' }).waitFor();
        await phone.locator('#to0').click();
        await phone.locator('#to0', { hasText: '(0)' }).waitFor();
        assert.equal(await phone.locator('#to0').isDisabled(), true);
        await shot(phone, `scorer-${vp.width}x${vp.height}`);
        const bodyBox = await phone.evaluate(() => [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight]);
        assert.ok(bodyBox[0] <= vp.width && bodyBox[1] <= vp.height, 'the scorer page does not scroll: ' + bodyBox);
        await command(base, { type: 'reset_match' });
        await phone.close();
      }
      // A loopback page has control access whatever its token, so the
      // scorer's refusals are seen from another machine (scorer-remote.test.js).
      await show('phone');
      await page.getByRole('button', { name: 'Đổi mã (khi lộ link)' }).click();
      await dialog().getByRole('button', { name: 'Đổi mã' }).click();
      await toast('ok', 'Đã đổi mã, hãy quét lại');
      const renewed = await getJSON(base, '/api/info');
      assert.notEqual(renewed.scorerToken, info.scorerToken);
      await page.waitForFunction((tok) => App.S.info && App.S.info.scorerToken === tok, renewed.scorerToken);
      const old = await fetch(base + '/s/' + info.scorerToken, { redirect: 'manual' });
      assert.equal(old.status, 404, 'the old short link is gone');
    });

    await step('tournaments: a knockout of 8 from the tab, results, bracket and champion', async () => {
      await show('tournaments');
      await page.getByRole('button', { name: '+ Giải mới' }).click();
      const d = dialog();
      await d.getByLabel('Tên giải').fill('Giải Pickleball ZUMRA Open 2026 — Cúp Mùa Xuân');
      await d.getByLabel('Môn').selectOption('pickleball');
      await d.getByLabel('Thể thức').selectOption('knockout');
      await d.getByLabel('Danh sách đội').fill(Array.from({ length: 8 }, (_, i) => `Đội ${i + 1} | VĐV ${i + 1}a, VĐV ${i + 1}b`).join('\n'));
      await d.getByRole('button', { name: 'Tạo giải' }).click();
      await toast('ok', 'Đã tạo giải đấu');
      await page.locator('.mbox').first().waitFor();
      const list = await getJSON(base, '/api/tournaments');
      const id = list[0].id;
      let tour = await getJSON(base, '/api/tournaments/' + id);
      assert.equal(tour.entrants.length, 8);
      // Enter every result through the match dialog, round by round.
      for (let round = 1; round <= 3; round++) {
        for (const m of tour.matches.filter((x) => x.round === round && x.status === 'ready')) {
          await page.evaluate(() => App.show('tournaments'));
          await page.locator('#tab-tournaments .seg').getByRole('button', { name: 'Trận đấu', exact: true }).click();
          const row = page.locator('.trowd', { hasText: tour.entrants.find((e) => e.id === m.a).name }).filter({ hasText: tour.entrants.find((e) => e.id === m.b).name });
          await row.getByRole('button', { name: 'Mở' }).click();
          await dialog().getByLabel('Điểm đội A').fill('11');
          await dialog().getByLabel('Điểm đội B').fill(String(round + 2));
          await dialog().getByRole('button', { name: 'Lưu', exact: true }).click();
          await toast('ok', 'Đã lưu kết quả');
          await page.waitForSelector('[role=dialog]', { state: 'detached' });
        }
        tour = await getJSON(base, '/api/tournaments/' + id);
      }
      const final = tour.matches.find((m) => m.label === 'Chung kết');
      assert.equal(final.status, 'done');
      await page.locator('#tab-tournaments .seg').getByRole('button', { name: 'Sơ đồ' }).click();
      const champ = tour.entrants.find((e) => e.id === final.winner).name;
      await page.locator('.thead .badge.gold', { hasText: '🏆 Vô địch: ' + champ }).waitFor();
      assert.ok(await page.locator('.mbox .mside.won').count() >= 7);
      await fits('tournaments-knockout-1100x700');
    });

    await step('tournaments: a burst of match events gives one refresh; a tournament deleted elsewhere goes quietly', async () => {
      await show('tournaments');
      await page.waitForTimeout(400);
      const before = await page.evaluate(() => App.tabs.tournaments.refreshCount());
      // Sent together: one after another on a busy machine they can come
      // further apart than the tab's wait and count as separate bursts.
      await Promise.all([0, 1, 2].map((i) => command(base, { type: 'set_label', label: 'TRẬN ' + i })));
      await page.waitForTimeout(600);
      assert.equal(await page.evaluate(() => App.tabs.tournaments.refreshCount()), before + 1);
      const list = await getJSON(base, '/api/tournaments');
      const errs = await page.locator('.toast.err').count();
      const r = await fetch(base + '/api/tournaments/' + list[0].id, { method: 'DELETE' });
      assert.equal(r.status, 204);
      await command(base, { type: 'set_label', label: '' });
      await page.locator('.tempty').waitFor();
      assert.equal(await page.locator('.toast.err').count(), errs, 'no error notice');
    });

    await step('tournaments: a round robin shows its standings', async () => {
      await show('tournaments');
      await page.getByRole('button', { name: '+ Giải mới' }).click();
      const d = dialog();
      await d.getByLabel('Tên giải').fill('Vòng tròn ' + EVIL);
      await d.getByLabel('Thể thức').selectOption('roundrobin');
      await d.getByLabel('Danh sách đội').fill('An\nBình\nCường\nDũng');
      await d.getByRole('button', { name: 'Tạo giải' }).click();
      await toast('ok', 'Đã tạo giải đấu');
      await page.locator('.trowd').first().waitFor();
      await page.locator('.trowd').first().getByRole('button', { name: 'Mở' }).click();
      await dialog().getByLabel('Điểm đội A').fill('11');
      await dialog().getByLabel('Điểm đội B').fill('4');
      await dialog().getByRole('button', { name: 'Lưu', exact: true }).click();
      await toast('ok', 'Đã lưu kết quả');
      await page.locator('#tab-tournaments .seg').getByRole('button', { name: 'Xếp hạng' }).click();
      await page.locator('.trowd').first().waitFor();
      const first = await page.locator('.trowd').first().innerText();
      assert.match(first, /^1\s/);
      assert.equal(await page.locator('#tab-tournaments img').count(), 0, 'a name is shown as text');
      await fits('tournaments-standings-1100x700');
    });

    await step('sponsors: add, upload a logo and a clip, put the banner on air', async () => {
      await show('sponsors');
      const name = page.getByPlaceholder('Tên nhà tài trợ');
      await name.fill('   ');
      await page.getByRole('button', { name: '+ Thêm' }).click();
      await toast('err', 'tên nhà tài trợ không được để trống');
      for (const n of ['Công ty Cổ phần Sữa Việt Nam Vinamilk Chi nhánh Miền Bắc', EVIL]) {
        await name.fill(n);
        await name.press('Enter');
        await page.locator('.sprow', { hasText: n }).waitFor();
      }
      assert.equal(await page.locator('#tab-sponsors .sprow img').count(), 0, 'a name is shown as text');
      const row = page.locator('.sprow').first();
      for (const [button, file, kind] of [['Tải logo', media.logo, 'logo'], ['Tải video', media.clip, 'video']]) {
        const chooser = page.waitForEvent('filechooser');
        await row.getByRole('button', { name: button }).click();
        await (await chooser).setFiles(file);
        await toast('ok', 'Đã tải ' + kind + ' cho ');
      }
      await page.locator('.sprow').first().locator('.thumb img').waitFor();
      // While an upload runs its row shows the progress in place of the
      // buttons; a refusal for size reads in the operator's words.
      const second = page.locator('.sprow').nth(1);
      await page.route('**/api/sponsors/*/logo', async (r) => {
        await new Promise((res) => setTimeout(res, 700));
        await r.continue();
      });
      let chooser = page.waitForEvent('filechooser');
      await second.getByRole('button', { name: 'Tải logo' }).click();
      await (await chooser).setFiles(media.logo);
      await second.locator('.prog', { hasText: 'Logo' }).waitFor();
      assert.equal(await second.getByRole('button', { name: 'Tải logo' }).count(), 0);
      assert.equal(await second.getByRole('button', { name: '✕ tệp' }).count(), 0);
      await toast('ok', 'Đã tải logo cho ' + EVIL);
      await page.unroute('**/api/sponsors/*/logo');
      await page.route('**/api/sponsors/*/video', (r) => r.fulfill({ status: 413, contentType: 'text/plain', body: 'tệp quá lớn\n' }));
      chooser = page.waitForEvent('filechooser');
      await second.getByRole('button', { name: 'Tải video' }).click();
      await (await chooser).setFiles(media.clip);
      await toast('err', 'Tệp quá lớn');
      await page.unroute('**/api/sponsors/*/video');
      assert.equal(await second.locator('.prog').count(), 0);
      await page.locator('.ctlgroup').first().getByRole('button', { name: '▶ Bắt đầu' }).click();
      await page.locator('.aircard.on', { hasText: 'ĐANG PHÁT BANNER: ' }).waitFor();
      const snap = await getJSON(base, '/api/sponsors');
      assert.equal(snap.player.mode, 'banner');
      assert.ok(snap.sponsors[0].logoFile && snap.sponsors[0].videoFile);
      await page.locator('#nav button[data-tab=sponsors] .dot').waitFor();
      await fits('sponsors-1100x700');
      await page.locator('.ctlgroup').first().getByRole('button', { name: '■ Dừng' }).click();
      await page.locator('.aircard', { hasText: 'Không có quảng cáo trên sóng' }).waitFor();
    });

    assert.deepEqual(nativeDialogs, [], 'no browser dialogs');
    assert.deepEqual(errors, [], 'no script errors on the pages');
  } finally {
    await browser.close();
    await program.stop();
    fs.rmSync(path.dirname(media.logo), { recursive: true, force: true });
  }
});
