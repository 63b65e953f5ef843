// The operator console in headless Chromium against the real program: every
// step is done by clicking the page, and the screen is then compared with
// what GET /api/state says.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startConsole, getJSON, postJSON, sleep, shot: screenshot } = require('./harness');

const EVIL = '<img src=x onerror=alert(1)>';
const LONG = {
  teamA: 'CÂU LẠC BỘ BÓNG ĐÁ THỂ CÔNG VIETTEL HÀ NỘI TRUYỀN THỐNG',
  teamB: 'HOÀNG ANH GIA LAI THÀNH PHỐ PLEIKU KHÁNH HOÀ NGHỆ AN',
  playersA: 'Nguyễn Thị Phương Thảo Uyên / Trần Nguyễn Hoàng Quyên Nhi',
  playersB: 'Lê Huỳnh Đức Nguyễn Khắc Nguyên Phương / Phạm Thị Ngọc Huyền',
  label: 'TRẬN CHUNG KẾT GIẢI VÔ ĐỊCH QUỐC GIA 26',
};

// What the team cards, callout and undo button show must be what the
// program says.
async function expectScreen(page, base) {
  const snap = await getJSON(base, '/api/state');
  try {
    await page.waitForFunction((s) => {
      const st = s.state;
      const cards = document.querySelectorAll('#tab-live .team');
      if (cards.length !== 2) return false;
      for (let t = 0; t < 2; t++) {
        if (cards[t].querySelector('.tscore').textContent !== String(st.score[t])) return false;
        if (cards[t].querySelector('.tname').textContent !== st.teams[t].name) return false;
        if (cards[t].querySelector('.tplayers').textContent !== (st.teams[t].players || []).join(' / ')) return false;
      }
      const callout = document.querySelector('#tab-live .callout');
      const want = st.winner >= 0 ? 'KẾT THÚC' : (st.config.sport !== 'football' && st.callout ? st.callout : null);
      if ((callout ? callout.textContent : null) !== want) return false;
      const undo = [...document.querySelectorAll('#tab-live button')].find((b) => b.textContent === '↶ Hoàn tác');
      return !!undo && undo.disabled === !s.canUndo;
    }, snap, { timeout: 3000 });
  } catch (e) {
    const shown = await page.evaluate(() => [...document.querySelectorAll('#tab-live .team')].map((c) => c.innerText));
    assert.fail(`screen does not show the state ${JSON.stringify(snap.state.score)} (winner ${snap.state.winner}): ${JSON.stringify(shown)}`);
  }
  return snap;
}

function pointButton(page, side) {
  return page.locator('#tab-live .team').nth(side).locator('button.pointbtn');
}

function isCommand(r) {
  return r.url().endsWith('/api/command') && r.request().method() === 'POST';
}

async function clickAndWait(page, locator) {
  const [res] = await Promise.all([page.waitForResponse(isCommand), locator.click()]);
  return res;
}

function dialog(page) {
  return page.locator('[role=dialog]').last();
}

async function confirmDialog(page, okText) {
  await dialog(page).getByRole('button', { name: okText, exact: true }).click();
}

// Every visible element of the stage lies inside the window.
async function overflowing(page) {
  return page.evaluate(() => {
    const W = window.innerWidth;
    const H = window.innerHeight;
    const out = [];
    for (const el of document.querySelectorAll('#stage *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.right > W + 0.5 || r.bottom > H + 0.5 || r.left < -0.5 || r.top < -0.5) {
        out.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(r.right)}x${Math.round(r.bottom)}: ${String(el.textContent).slice(0, 40)}`);
      }
    }
    // Nothing is cut off by the fitted box...
    const fb = document.querySelector('#stage .tab.on .fitbox');
    if (fb) {
      const b = fb.getBoundingClientRect();
      for (const el of fb.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if ((r.width || r.height) && (r.bottom > b.bottom + 0.5 || r.right > b.right + 0.5)) {
          out.push(`${el.tagName.toLowerCase()}.${el.className} cut off by the fitted box: ${String(el.textContent).slice(0, 30)}`);
        }
      }
    }
    // ...nor does any card's content spill out of its card.
    for (const el of document.querySelectorAll('#stage .team, #stage .scard, #stage .tabhead')) {
      if (el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1) {
        out.push(`${el.className} spills: ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`);
      }
    }
    const se = document.scrollingElement;
    if (se.scrollHeight > H || se.scrollWidth > W) out.push(`page scrolls ${se.scrollWidth}x${se.scrollHeight}`);
    return out;
  });
}

async function chooseSport(page, base, sport) {
  await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
  await page.getByLabel('Môn thi đấu').selectOption(sport);
  // A notice of the step before may still lie over the dialog's buttons.
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  await dialog(page).getByRole('button', { name: 'Áp dụng & bắt đầu trận mới' }).click();
  const done = await clickAndWait(page, dialog(page).getByRole('button', { name: 'Bắt đầu trận mới', exact: true }));
  assert.equal(done.status(), 200);
  await page.waitForSelector('[role=dialog]', { state: 'detached' });
  const snap = await expectScreen(page, base);
  assert.equal(snap.state.config.sport, sport);
  return snap;
}

async function setNames(page, base, a, b, pa, pb, label) {
  await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
  const d = dialog(page);
  await d.getByLabel('Tên đội A').fill(a);
  await d.getByLabel('Tên đội B').fill(b);
  if (pa != null && await d.getByLabel('VĐV đội A (cách nhau dấu /)').isVisible()) {
    await d.getByLabel('VĐV đội A (cách nhau dấu /)').fill(pa);
    await d.getByLabel('VĐV đội B (cách nhau dấu /)').fill(pb);
  }
  if (label != null) await d.getByLabel('Tên trận (hiện ở góc dưới trái bảng điểm)').fill(label);
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  await d.getByRole('button', { name: 'Lưu tên' }).click();
  await page.locator('.toast.ok', { hasText: 'Đã lưu tên đội và tên trận' }).waitFor();
  await d.getByRole('button', { name: 'Đóng', exact: true }).click();
  return expectScreen(page, base);
}

// Scores side 0 until the current game (or the match) ends.
async function scoreGame(page, base) {
  let snap = await getJSON(base, '/api/state');
  const games = snap.state.games.length;
  for (let i = 0; i < 80 && snap.state.games.length === games && snap.state.winner < 0; i++) {
    const r = await clickAndWait(page, pointButton(page, 0));
    assert.equal(r.status(), 200, await r.text());
    snap = await expectScreen(page, base);
  }
  assert.ok(snap.state.games.length > games || snap.state.winner >= 0, 'the game came to its end');
  return snap;
}

// The screen is fitted a moment after a resize; a loaded machine gets a
// little longer before what still overflows counts.
async function fitsAt(page, w, h) {
  await page.setViewportSize({ width: w, height: h });
  let out = [];
  for (let i = 0; i < 10; i++) {
    await page.waitForTimeout(200);
    out = await overflowing(page);
    if (!out.length) break;
  }
  return out;
}

// A portrait photo (its square is 200 px) and a red logo with a blue band.
function makePictures(dir) {
  const photo = path.join(dir, 'photo.jpg');
  const logo = path.join(dir, 'logo.png');
  const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'ignore' });
  ff(['-f', 'lavfi', '-i', 'testsrc2=s=200x300', '-frames:v', '1', photo]);
  ff(['-f', 'lavfi', '-i', 'color=red:s=600x500,format=rgb24[a];color=blue:s=400x500,format=rgb24[b];[a][b]hstack',
    '-frames:v', '1', '-pix_fmt', 'rgb24', logo]);
  return { photo, logo };
}

test('operator console', { timeout: 540000 }, async (t) => {
  const run = await startConsole(t);
  if (!run) return;
  const { program, base, browser } = run;
  const pictures = makePictures(fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-pictures-')));
  t.after(() => fs.rmSync(path.dirname(pictures.photo), { recursive: true, force: true }));
  const ctx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  ctx.setDefaultTimeout(8000);
  const errors = [];
  const dialogs = [];
  const open = async (p = '/#live', live = true) => {
    const page = await ctx.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
    await page.goto(base + p);
    if (live) await page.locator('#tab-live .team').first().waitFor();
    else await page.waitForFunction(() => window.App && App.current);
    return page;
  };
  // QUARRO_WEB_SPORTS=a,b narrows the table of sports while working on one.
  const only = (process.env.QUARRO_WEB_SPORTS || '').split(',').filter(Boolean);
  const sports = (await getJSON(base, '/api/sports')).map((s) => s.id).filter((id) => !only.length || only.includes(id));
  // A failed step must not leave its dialogs over the next one.
  const step = (name, fn) => t.test(name, async () => {
    try {
      await fn();
    } finally {
      for (let i = 0; i < 4 && await page.locator('[role=dialog]').count() > 0; i++) await page.keyboard.press('Escape');
      await page.unroute('**/api/command');
      await page.setViewportSize({ width: 1100, height: 700 });
    }
  });

  const page = await open();
  try {
    await t.test('frame: title, menu, OBS foot and redirect pages', async () => {
      assert.equal(await page.title(), 'ZUMRA Live');
      assert.equal(await page.locator('html').getAttribute('lang'), 'vi');
      assert.equal(await page.locator('#nav button[data-tab=live]').getAttribute('aria-current'), 'page');
      // Every menu entry belongs to a tab whose script loaded.
      const tabs = await page.evaluate(() => [...document.querySelectorAll('#nav button[data-tab]')].map((b) => b.dataset.tab));
      assert.ok(tabs.includes('live'));
      await page.waitForFunction(() => document.getElementById('side-obs').textContent !== 'Đang kiểm tra…');
      const foot = await page.locator('#side-obs').textContent();
      assert.ok(foot.length > 0 && foot !== 'Mất kết nối ứng dụng', foot);
      const p2 = await ctx.newPage();
      await p2.goto(base + '/control.html?token=abc');
      await p2.waitForURL((u) => u.hash === '#live');
      assert.equal(new URL(p2.url()).search, '?token=abc');
      assert.equal(new URL(p2.url()).pathname, '/');
      await p2.goto(base + '/settings.html?x=1');
      await p2.waitForURL((u) => u.pathname === '/' && u.search === '?x=1' && u.hash !== '');
      await p2.waitForFunction(() => window.App && App.current);
      const shown = await p2.evaluate(() => App.current);
      assert.equal(shown, (await p2.evaluate(() => !!App.tabs.settings)) ? 'settings' : 'live');
      await p2.close();
      // It behaves like a program: reload, print and zoom keys are swallowed,
      // except Ctrl+F typed in a field; no browser context menu outside fields.
      const prevented = await page.evaluate(() => {
        const key = (target, init) => !target.dispatchEvent(new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, init)));
        const field = document.createElement('input');
        document.body.appendChild(field);
        const out = {
          f5: key(document.body, { key: 'F5' }),
          ctrlR: key(document.body, { key: 'r', ctrlKey: true }),
          ctrlPlus: key(document.body, { key: '+', ctrlKey: true }),
          ctrlFInField: key(field, { key: 'f', ctrlKey: true }),
          plainR: key(document.body, { key: 'r' }),
          menu: !document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
          menuInField: !field.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
        };
        field.remove();
        return out;
      });
      assert.deepEqual(prevented, { f5: true, ctrlR: true, ctrlPlus: true, ctrlFInField: false, plainR: false, menu: true, menuInField: false });
      // Reports to the program's log stop after 21 per page load.
      let reports = 0;
      await page.route('**/api/client-log', (r) => { reports++; r.fulfill({ status: 204 }); });
      await page.evaluate(() => { for (let i = 0; i < 30; i++) App.report('test ' + i); });
      for (let i = 0; i < 50 && reports < 21; i++) await page.waitForTimeout(100);
      await page.waitForTimeout(300);
      await page.unroute('**/api/client-log');
      assert.equal(reports, 21);
      // An error notice stays at least 7 s, whatever it was given. The
      // clock is a context's: this page gets a context of its own, whose
      // clock stands still so only runFor moves it.
      const clockCtx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
      const pc = await clockCtx.newPage();
      await pc.clock.install();
      await pc.goto(base + '/#live');
      await pc.waitForFunction(() => window.App && App.current);
      await pc.clock.pauseAt(await pc.evaluate(() => Date.now() + 1000));
      await pc.evaluate(() => { App.toast('lỗi thử', 'err', 3000); App.toast('tin thử', 'info', 3000); });
      await pc.clock.runFor(6900);
      assert.deepEqual(await pc.locator('.toast').allTextContents(), ['lỗi thử']);
      await pc.clock.runFor(200);
      assert.equal(await pc.locator('.toast').count(), 0);
      await clockCtx.close();
      // "graphics" is the look tab's alias.
      const pg = await open('/#graphics', false);
      if (await pg.evaluate(() => !!App.tabs.theme)) {
        assert.equal(await pg.evaluate(() => App.current), 'theme');
        assert.equal(await pg.evaluate(() => location.hash), '#theme');
      }
      await pg.close();
      // A fragment that names no tab shows the first registered one.
      const p3 = await open('/#nosuchtab', false);
      assert.equal(await p3.evaluate(() => App.current), await p3.evaluate(() => App.order[0]));
      assert.equal(await p3.evaluate(() => location.hash), '#' + await p3.evaluate(() => App.current));
      await p3.close();
    });

    await step('user text is shown as text, never as markup', async () => {
      await setNames(page, base, EVIL, 'B ' + EVIL, EVIL + ' / <b>x</b>', '', null);
      const imgs = await page.locator('#tab-live img').count();
      assert.equal(imgs, 0);
      assert.equal(await page.locator('#tab-live .team .tname').first().textContent(), EVIL);
      await page.getByRole('button', { name: 'Diễn biến' }).click();
      await dialog(page).getByRole('button', { name: 'Đóng' }).click();
      assert.deepEqual(dialogs, []);
      await setNames(page, base, 'ĐỘI A', 'ĐỘI B', '', '', '');
    });

    for (const sport of sports) {
      await step(`${sport}: set up from the dialog, score to a game's end, undo`, async () => {
        await chooseSport(page, base, sport);
        if (sport === 'football') {
          await playFootball(page, base);
        } else {
          const before = await scoreGame(page, base);
          await clickAndWait(page, page.getByRole('button', { name: '↶ Hoàn tác' }));
          const after = await expectScreen(page, base);
          assert.notDeepEqual(after.state.score, before.state.score, 'undo took the last point back');
          await sideButtons(page, base, sport);
          if (sport === 'pickleball') {
            // The same game once more in a full-HD window.
            await page.setViewportSize({ width: 1920, height: 1080 });
            await scoreGame(page, base);
            await clickAndWait(page, page.getByRole('button', { name: '↶ Hoàn tác' }));
            await expectScreen(page, base);
            await page.setViewportSize({ width: 1100, height: 700 });
          }
        }
        await setNames(page, base, LONG.teamA, LONG.teamB, LONG.playersA, LONG.playersB, LONG.label);
        await screenshot(page, `live-${sport}-1100x700`);
        assert.deepEqual(await fitsAt(page, 1100, 700), [], 'nothing overflows at 1100x700');
        assert.deepEqual(await fitsAt(page, 1920, 1080), [], 'nothing overflows at 1920x1080');
        await screenshot(page, `live-${sport}-1920x1080`);
        await page.setViewportSize({ width: 1100, height: 700 });
        await setNames(page, base, 'ĐỘI A', 'ĐỘI B', '', '', '');
      });
    }

    await step('two consoles: a point in one shows in the other within a second', async () => {
      await chooseSport(page, base, 'pickleball');
      const other = await open();
      for (let i = 0; i < 3; i++) {
        const before = await other.locator('#tab-live .team .tscore').evaluateAll((els) => els.map((e) => e.textContent));
        await clickAndWait(page, pointButton(page, 1));
        const snap = await getJSON(base, '/api/state');
        const t0 = Date.now();
        await other.waitForFunction((s) => {
          const sc = [...document.querySelectorAll('#tab-live .team .tscore')].map((e) => e.textContent);
          return sc[0] === String(s[0]) && sc[1] === String(s[1]);
        }, snap.state.score, { timeout: 1000 });
        assert.ok(Date.now() - t0 <= 1000);
        assert.ok(before.join() !== snap.state.score.join() || snap.state.callout, 'state moved');
      }
      await other.close();
    });

    await step('a refused command shows its message and changes nothing', async () => {
      const before = await getJSON(base, '/api/state');
      await page.getByRole('button', { name: /^✎ / }).click();
      const field = dialog(page).getByRole('textbox');
      await field.fill('X'.repeat(41));
      await field.press('Enter');
      const toast = page.locator('.toast.err').last();
      await toast.waitFor();
      assert.match(await toast.textContent(), /40/);
      const after = await getJSON(base, '/api/state');
      assert.equal(after.version, before.version);
      await expectScreen(page, base);
    });

    await step('a 401 reply gives the access message, not a blank page', async () => {
      await page.route('**/api/command', (r) => r.fulfill({ status: 401, contentType: 'text/plain', body: 'unauthorized\n' }));
      await pointButton(page, 0).click();
      await page.locator('.toast.err', { hasText: 'Không có quyền: mở lại bằng liên kết có mã truy cập' }).waitFor();
      await page.unroute('**/api/command');
      await expectScreen(page, base);
    });

    await step('setup dialog follows the sport and its format', async () => {
      await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
      const d = dialog(page);
      await d.getByLabel('Môn thi đấu').selectOption('football');
      assert.equal(await d.getByLabel('VĐV đội A (cách nhau dấu /)').isVisible(), false);
      assert.equal(await d.getByLabel('Cách biệt tối thiểu').isVisible(), false);
      assert.equal(await d.getByLabel('Số game').isVisible(), false);
      assert.equal(await d.getByLabel('Phút mỗi hiệp', { exact: true }).inputValue(), '45');
      await d.getByLabel('Nội dung').selectOption('7');
      assert.equal(await d.getByLabel('Phút mỗi hiệp', { exact: true }).inputValue(), '25');
      await d.getByLabel('Nội dung').selectOption('futsal');
      assert.equal(await d.getByLabel('Phút mỗi hiệp', { exact: true }).inputValue(), '20');
      await d.getByLabel('Môn thi đấu').selectOption('pickleball');
      assert.equal(await d.getByLabel('VĐV đội A (cách nhau dấu /)').isVisible(), true);
      // Escape closes only the topmost dialog, and changes nothing.
      await d.getByRole('button', { name: 'Reset toàn trận' }).click();
      await dialog(page).getByText('Reset toàn bộ trận (mất kết quả các game)?').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('[role=dialog]', { hasText: 'Reset toàn bộ trận' }).waitFor({ state: 'detached' });
      assert.equal(await page.locator('[role=dialog]').count(), 1, 'the setup stays open under the closed question');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      await expectScreen(page, base);
    });

    await step('profile dialog: picture slots, and a profile field saved on change', async () => {
      await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
      await dialog(page).getByRole('button', { name: 'Ảnh, màu áo và hồ sơ…' }).click();
      const d = dialog(page);
      await d.locator('.slot').first().waitFor();
      assert.equal(await d.locator('.slot').count(), 4, 'pickleball doubles: two slots per team');
      const country = d.getByLabel('Quốc gia').first();
      await country.fill('VIỆT NAM');
      await country.press('Tab');
      await page.waitForFunction(async () => (await (await fetch('/api/state')).json()).state.teams[0].country === 'VIỆT NAM');
      // A picture chosen for the first slot lands in the match and shows in
      // the slot; clearing it empties the slot again.
      const chooser = page.waitForEvent('filechooser');
      await d.locator('.slot').first().getByRole('button', { name: 'Chọn ảnh' }).click();
      const reply = page.waitForResponse((r) => r.url().includes('/api/avatar?'));
      await (await chooser).setFiles(pictures.photo);
      assert.equal((await reply).status(), 200);
      const avatar = (await getJSON(base, '/api/state')).state.teams[0].avatars[0];
      assert.match(avatar, /^[a-f0-9]{16}\.jpg$/);
      await page.waitForFunction((f) => {
        const img = document.querySelector('[role=dialog] .slot img');
        return img && img.src.endsWith('/assets/avatar/' + f) && img.complete && img.naturalWidth === 200;
      }, avatar);
      await d.locator('.slot').first().getByRole('button', { name: 'Xóa' }).click();
      await page.waitForFunction(async () => (await (await fetch('/api/state')).json()).state.teams[0].avatars[0] === '');
      await d.locator('.slot').first().getByRole('button', { name: 'Chọn ảnh' }).waitFor();
      await d.getByRole('button', { name: 'Xong' }).click();
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
    });

    await step('football profile fields, kit colours and the paged match log', async () => {
      await chooseSport(page, base, 'football');
      await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
      await dialog(page).getByRole('button', { name: 'Ảnh, màu áo và hồ sơ…' }).click();
      const d = dialog(page);
      await d.getByLabel('Tên viết tắt (ví dụ HAN)').first().fill('HAN');
      await d.getByLabel('Tên viết tắt (ví dụ HAN)').first().press('Tab');
      await page.waitForFunction(async () => (await (await fetch('/api/state')).json()).state.teams[0].short === 'HAN');
      await d.getByLabel('Màu chính').first().fill('#00aa44');
      await page.waitForFunction(async () => (await (await fetch('/api/state')).json()).state.teams[0].color === '#00aa44');
      await d.getByRole('button', { name: 'Dùng màu của mẫu' }).first().click();
      await page.waitForFunction(async () => {
        const t = (await (await fetch('/api/state')).json()).state.teams[0];
        return t.color === '' && t.color2 === '';
      });
      await page.waitForFunction(() => document.querySelector('[role=dialog] input[aria-label="Màu chính"]').value === '#d7263d');
      // A logo sets the team's logo and both colours from it.
      const logoChooser = page.waitForEvent('filechooser');
      await d.getByRole('button', { name: 'Chọn logo' }).first().click();
      await (await logoChooser).setFiles(pictures.logo);
      await page.waitForFunction(async () => {
        const t = (await (await fetch('/api/state')).json()).state.teams[0];
        return /^[a-f0-9]{16}\.png$/.test(t.logo) && t.color === '#ff0000' && t.color2 === '#0000ff';
      });
      await page.waitForFunction(() => {
        const img = document.querySelector('[role=dialog] .logo img');
        return img && img.complete && img.naturalWidth === 256;
      });
      await d.getByRole('button', { name: 'Xoá' }).first().click();
      await page.waitForFunction(async () => {
        const t = (await (await fetch('/api/state')).json()).state.teams[0];
        return t.logo === '' && t.color === '#ff0000';
      });
      await d.getByRole('button', { name: 'Xong' }).click();
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });

      // A tab that needs a sport feature leaves with that sport.
      if (await page.evaluate(() => !!(App.tabs.squads && App.tabs.squads.feature))) {
        await page.locator('#nav button[data-tab=squads]').click();
        assert.equal(await page.evaluate(() => App.current), 'squads');
        await postJSON(base, '/api/command', { type: 'set_config', config: { sport: 'pickleball' } });
        await page.waitForFunction(() => App.current === 'live');
        assert.equal(await page.locator('#nav button[data-tab=squads]').isHidden(), true);
        await postJSON(base, '/api/command', { type: 'set_config', config: { sport: 'football' } });
        await page.locator('#nav button[data-tab=squads]').waitFor();
        await expectScreen(page, base);
      }
      for (let i = 0; i < 25; i++) await postJSON(base, '/api/command', { type: 'goal', team: i % 2, player: 'Cầu thủ ' + i });
      await expectScreen(page, base);
      await page.getByRole('button', { name: 'Diễn biến' }).click();
      const log = dialog(page);
      const info = log.locator('.pinfo');
      await info.waitFor();
      const first = await info.textContent();
      const m = /^1–(\d+) \/ 25$/.exec(first);
      assert.ok(m, first);
      assert.equal(await log.locator('.logrow').count(), Number(m[1]));
      assert.match(await log.locator('.logrow .txt').first().textContent(), /Cầu thủ 24/);
      assert.equal(await log.getByRole('button', { name: 'Trang trước' }).isDisabled(), true);
      await log.getByRole('button', { name: 'Trang sau' }).click();
      assert.match(await info.textContent(), new RegExp('^' + (Number(m[1]) + 1) + '–'));
      await log.getByRole('button', { name: 'Đóng' }).click();
    });

    await step('a lost connection shows offline, reconnects by itself and shows the current state', async () => {
      if (!program.proc) return; // an outside program cannot be restarted
      await program.stop();
      await page.waitForFunction(() => document.getElementById('side-obs').textContent === 'Mất kết nối ứng dụng', null, { timeout: 5000 });
      assert.equal(await page.evaluate(() => App.connected), false);
      assert.equal(await program.start(), null);
      // Changed while the console was away: the new stream brings it.
      await postJSON(base, '/api/command', { type: 'set_label', label: 'SAU KHI NỐI LẠI' });
      await page.waitForFunction(() => App.connected && document.getElementById('side-obs').textContent !== 'Mất kết nối ứng dụng', null, { timeout: 6000 });
      await page.getByRole('button', { name: '✎ SAU KHI NỐI LẠI' }).waitFor();
      await expectScreen(page, base);
    });

    assert.deepEqual(errors, [], 'no script errors on the pages');
  } finally {
    await browser.close();
    await program.stop();
  }
});

// Serve, timeout and turn buttons of the rally and cue sports.
async function sideButtons(page, base, sport) {
  const card1 = page.locator('#tab-live .team').nth(1);
  if (sport === 'billiards') {
    await clickAndWait(page, card1.getByRole('button', { name: 'Lượt cơ' }));
    const s = await expectScreen(page, base);
    if (s.state.winner < 0) assert.equal(await card1.locator('.badge', { hasText: '● ĐANG CHƠI' }).count(), 1);
    // A turn may already have started the shot clock; pause and run it
    // from whichever state it is in.
    const shot = page.locator('#tab-live .scard', { hasText: 'Shot clock' });
    const running = s.state.clocks.find((c) => c.id === 'shot').running;
    for (const [label, run] of running ? [['⏸ Dừng', false], ['▶ Chạy', true]] : [['▶ Chạy', true], ['⏸ Dừng', false]]) {
      await clickAndWait(page, shot.getByRole('button', { name: label }));
      const now = await expectScreen(page, base);
      assert.equal(now.state.clocks.find((c) => c.id === 'shot').running, run);
      await shot.locator(run ? '.ctime.run' : '.ctime:not(.run)').waitFor();
    }
    return;
  }
  const serve = card1.getByRole('button', { name: sport === 'badminton' ? 'Giao cầu' : 'Giao bóng' });
  if (!(await serve.isDisabled())) {
    await clickAndWait(page, serve);
    await expectScreen(page, base);
    await card1.locator('.badge', { hasText: '● GIAO' }).waitFor();
    assert.equal(await serve.isDisabled(), true, 'the serving side cannot be given the serve again');
  }
  if (sport === 'volleyball') {
    const to = card1.getByRole('button', { name: 'Timeout' });
    await clickAndWait(page, to);
    const s = await expectScreen(page, base);
    const left = s.state.config.timeouts - s.state.timeouts[1];
    await card1.locator('.badge', { hasText: `Timeout: ${left}/${s.state.config.timeouts}` }).waitFor();
  }
}

async function pickInWizard(page, labels) {
  for (const l of labels) await dialog(page).getByRole('button', { name: l, exact: true }).click();
  const res = await clickAndWait(page, dialog(page).getByRole('button', { name: 'Xác nhận' }));
  await page.waitForSelector('[role=dialog]', { state: 'detached' });
  return res;
}

async function playFootball(page, base) {
  const card0 = page.locator('#tab-live .team').nth(0);
  // Squads outlive a new match; this one starts without them.
  for (const team of [0, 1]) await postJSON(base, '/api/command', { type: 'set_squad', team, payload: {} });
  // A goal with a typed scorer and a kind.
  await card0.getByRole('textbox').fill('Văn Quyết');
  await card0.getByLabel('Kiểu bàn thắng').selectOption('penalty');
  let r = await clickAndWait(page, pointButton(page, 0));
  assert.equal(r.status(), 200);
  let snap = await expectScreen(page, base);
  const goal = snap.state.events.find((e) => e.type === 'goal');
  assert.equal(goal.player, 'Văn Quyết');
  assert.equal(goal.kind, 'penalty');
  assert.equal(await card0.getByRole('textbox').inputValue(), '', 'the typed name is cleared after the goal');

  // A yellow card without squads: the wizard asks for the team.
  await page.getByRole('button', { name: 'Thẻ vàng' }).click();
  const waitCard = await pickInWizard(page, ['ĐỘI B']);
  assert.equal(waitCard.status(), 200);
  snap = await expectScreen(page, base);
  assert.equal(snap.state.cards[1].yellow, 1);

  // Squads make the scorer picker and substitutions available.
  const squad = (n0) => ({
    coach: '', formation: '4-4-2',
    players: [
      { number: n0, name: 'Thủ Môn Một', pos: 'GK', starter: true },
      { number: n0 + 1, name: 'Tiền Đạo Hai', pos: 'FW', starter: true, captain: true },
      { number: n0 + 11, name: 'Dự Bị Ba', pos: 'MF', starter: false },
    ],
  });
  await postJSON(base, '/api/command', { type: 'set_squad', team: 0, payload: squad(1) });
  await postJSON(base, '/api/command', { type: 'set_squad', team: 1, payload: squad(1) });
  await expectScreen(page, base);
  r = await clickAndWait(page, pointButton(page, 1));
  assert.equal(r.status(), 200);
  await clickAndWait(page, dialog(page).getByRole('button', { name: /Tiền Đạo Hai/ }));
  snap = await expectScreen(page, base);
  assert.equal(snap.state.score[1], 1);

  // Substitution: team, player off, player on.
  await page.getByRole('button', { name: '⇅ Thay người' }).click();
  const waitSub = await pickInWizard(page, ['ĐỘI A', '2  Tiền Đạo Hai', '12  Dự Bị Ba']);
  assert.equal(waitSub.status(), 200);
  snap = await expectScreen(page, base);
  assert.equal(snap.state.events.filter((e) => e.type === 'sub').length, 1);
  await page.locator('#tab-live .line', { hasText: 'Đã thay: ĐỘI A 1/5 · ĐỘI B 0/5' }).waitFor();

  // The match log deletes a wrongly entered event, newest first.
  await page.getByRole('button', { name: 'Diễn biến' }).click();
  const log = dialog(page);
  await log.locator('.logrow').first().waitFor();
  assert.match(await log.locator('.logrow .txt').first().textContent(), /^⇅ /);
  await log.locator('.logrow').first().getByRole('button', { name: '✕' }).click();
  const del = await clickAndWait(page, dialog(page).getByRole('button', { name: 'Xoá', exact: true }));
  assert.equal(del.status(), 200);
  await page.waitForSelector('[role=dialog]', { state: 'detached' });
  snap = await expectScreen(page, base);
  assert.equal(snap.state.events.filter((e) => e.type === 'sub').length, 0);
  await page.locator('#tab-live .line', { hasText: 'Đã thay: ĐỘI A 0/5 · ĐỘI B 0/5' }).waitFor();

  // Match clock from the text field; a malformed time is refused in the page.
  const clock = page.locator('#tab-live .scard', { hasText: 'Đồng hồ trận' });
  await clock.getByLabel('Đặt giờ trận').fill('45');
  await clock.getByRole('button', { name: 'Đặt', exact: true }).click();
  await page.locator('.toast.err', { hasText: 'Nhập giờ dạng mm:ss, ví dụ 45:00' }).waitFor();
  await clock.getByLabel('Đặt giờ trận').fill('44:30');
  await clickAndWait(page, clock.getByRole('button', { name: 'Đặt', exact: true }));
  snap = await expectScreen(page, base);
  assert.equal(snap.state.clocks.find((c) => c.id === 'match').baseMs, 2670000);

  // Next period, then a shoot-out at the level score.
  await clickAndWait(page, page.getByRole('button', { name: 'Sang Hiệp 2 →' }));
  snap = await expectScreen(page, base);
  assert.equal(snap.state.period, 2);
  await page.getByRole('button', { name: 'Đá luân lưu', exact: true }).click();
  const waitSo = await pickInWizard(page, ['ĐỘI A']);
  assert.equal(waitSo.status(), 200);
  snap = await expectScreen(page, base);
  assert.ok(snap.state.shootout, 'the shoot-out started');
  for (const kick of ['● Vào', '○ Trượt', '● Vào', '● Vào', '○ Trượt', '● Vào', '● Vào', '○ Trượt']) {
    snap = await getJSON(base, '/api/state');
    if (snap.state.winner >= 0) break;
    await clickAndWait(page, page.getByRole('button', { name: kick, exact: true }));
    await expectScreen(page, base);
  }
  snap = await getJSON(base, '/api/state');
  if (snap.state.winner < 0) {
    await page.getByRole('button', { name: 'Kết thúc trận' }).click();
    await clickAndWait(page, dialog(page).getByRole('button', { name: 'Kết thúc trận', exact: true }));
  }
  snap = await expectScreen(page, base);
  assert.ok(snap.state.winner >= 0, 'the match is decided');
  assert.equal(await pointButton(page, 0).isDisabled(), true, 'a finished match takes no goals');
  await clickAndWait(page, page.getByRole('button', { name: '↶ Hoàn tác' }));
  snap = await expectScreen(page, base);
  assert.equal(snap.state.winner, -1, 'undo reopened the match');
}
