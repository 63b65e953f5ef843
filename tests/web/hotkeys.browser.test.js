// The hotkeys tab through the real program in headless Chromium, with real
// key presses: capture, saving, refusals, defaults and the switches.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launchProgram, launchBrowser, getJSON, postJSON } = require('./harness');

const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');

async function keyOf(base, id) {
  const s = await getJSON(base, '/api/settings');
  const row = s.hotkeys.find((r) => r.id === id);
  return row ? row.key : undefined;
}

// A virtual display of the test's own, so the program's system-wide keys
// have an X server; null without Xvfb.
async function startDisplay() {
  let proc;
  try {
    proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '640x480x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
  } catch (e) {
    return null;
  }
  const name = await new Promise((resolve) => {
    let text = '';
    const timer = setTimeout(() => resolve(null), 10000);
    proc.on('error', () => { clearTimeout(timer); resolve(null); });
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(':' + text.trim()); }
    });
  });
  if (!name) {
    proc.kill('SIGKILL');
    return null;
  }
  return { name, stop: () => proc.kill('SIGTERM') };
}

test('hotkeys tab', { timeout: 240000 }, async (t) => {
  const display = await startDisplay();
  const savedDisplay = process.env.DISPLAY;
  if (display) process.env.DISPLAY = display.name;
  else delete process.env.DISPLAY;
  t.after(() => {
    if (display) display.stop();
    if (savedDisplay === undefined) delete process.env.DISPLAY;
    else process.env.DISPLAY = savedDisplay;
  });
  const { program, reason } = await launchProgram();
  if (!program) {
    t.skip(reason);
    return;
  }
  const base = program.base;
  const browser = await launchBrowser();
  const errors = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    page.on('pageerror', (e) => errors.push(String(e)));
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && r.url().endsWith('/api/settings')) puts.push(r.postDataJSON()); });
    await postJSON(base, '/api/home/sport', { sport: 'badminton', force: true });
    await page.goto(base + '/#hotkeys');
    await page.waitForFunction(() => window.App && App.S.live && App.current === 'hotkeys');
    const row = (id) => page.locator(`.hkrow[data-id="${id}"]`);
    const cap = (id) => row(id).locator('.keycap');
    const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor();
    await cap('point0').waitFor();
    assert.match(await page.locator('#tab-hotkeys .tabhead').textContent(), /Phím tắt· Cầu lông \(mỗi môn lưu phím riêng\)/);

    await t.test('a chord is saved with its modifiers; a modifier alone waits', async () => {
      await cap('point0').click();
      assert.equal(await cap('point0').textContent(), 'Nhấn phím…');
      await page.keyboard.down('Control');
      await page.keyboard.down('Shift');
      await page.waitForTimeout(100);
      assert.equal(puts.length, 0, 'modifiers alone send nothing');
      await page.keyboard.press('KeyR');
      await page.keyboard.up('Shift');
      await page.keyboard.up('Control');
      await toast('Đã gán phím Ctrl+Shift+R.');
      assert.equal(await cap('point0').textContent(), 'Ctrl+Shift+R');
      assert.equal(await keyOf(base, 'point0'), 'Ctrl+Shift+R');
      assert.deepEqual(puts.pop(), { hotkeys: { point0: 'Ctrl+Shift+R' } });
      // The frame's own Ctrl+R stays swallowed, and the page did not reload.
      assert.equal(await page.evaluate(() => App.current), 'hotkeys');
    });

    await t.test('the numeric pad gives its digit; unusable keys keep waiting; Escape leaves the key', async () => {
      await cap('undo').click();
      await page.keyboard.press('ArrowUp');
      await toast('Phím này không dùng được. Hãy chọn chữ, số, F1–F12 hoặc Space.');
      assert.equal(await cap('undo').textContent(), 'Nhấn phím…');
      await page.keyboard.press('Escape');
      assert.equal(await cap('undo').textContent(), 'Z');
      assert.equal(await page.locator('[role=dialog]').count(), 0);
      await cap('undo').click();
      await page.keyboard.press('Numpad5');
      await toast('Đã gán phím 5.');
      assert.equal(await keyOf(base, 'undo'), '5');
    });

    await t.test('a key another action uses is refused with the route message and the list reloaded', async () => {
      await cap('point1').click();
      await page.keyboard.press('Digit5');
      await page.locator('.toast.err', { hasText: 'Phím 5 đang dùng cho' }).first().waitFor();
      const text = await page.locator('.toast.err', { hasText: 'Phím 5 đang dùng cho' }).first().textContent();
      assert.ok(!text.includes('invalid: '), text);
      await page.waitForFunction(() => document.querySelector('.hkrow[data-id="point1"] .keycap').textContent === 'B');
      assert.equal(await keyOf(base, 'point1'), 'B');
    });

    await t.test('defaults, removal and reset', async () => {
      assert.equal(await row('point1').getByRole('button', { name: '↺' }).isDisabled(), true, '↺ off at the default');
      assert.equal(await row('point1').getByRole('button', { name: '↺' }).getAttribute('title'), 'Về phím mặc định (B)');
      await cap('point1').click();
      await page.keyboard.press('Backspace');
      await toast('Đã bỏ phím.');
      await page.waitForFunction(() => document.querySelector('.hkrow[data-id="point1"] .keycap').textContent === 'Chưa gán');
      assert.equal(await row('point1').getByRole('button', { name: '✕' }).isDisabled(), true);
      await row('point0').getByRole('button', { name: '↺' }).click();
      await toast('Đã về mặc định.');
      assert.equal(await keyOf(base, 'point0'), 'A');
      await page.getByRole('button', { name: 'Đặt lại tất cả về mặc định' }).click();
      await toast('Đã về phím mặc định.');
      assert.equal(await keyOf(base, 'point1'), 'B');
      assert.equal(await keyOf(base, 'undo'), 'Z');
    });

    await t.test('system-wide marks follow both switches', async () => {
      const global = page.getByRole('checkbox', { name: /chạy cả khi OBS ở nền/ });
      const on = page.getByRole('checkbox', { name: /Dùng phím tắt trong OBS/ });
      if (!(await on.isChecked())) {
        await on.check();
        await toast('Đã bật phím tắt.');
      }
      if (!(await global.isChecked())) {
        await global.check();
        await toast('Đã lưu.');
      }
      await cap('undo').click();
      await page.keyboard.press('Control+Alt+KeyR');
      await toast('Đã gán phím Ctrl+Alt+R.');
      // Without an X server no key can be taken system-wide: each counts as failed.
      const failed = (await getJSON(base, '/api/settings')).globalFailed;
      assert.deepEqual(failed, display ? [] : ['Ctrl+Alt+R']);
      if (display) await row('undo').locator('.hktag.on', { hasText: 'ở nền' }).waitFor();
      else await row('undo').locator('.hktag', { hasText: '!' }).waitFor();
      assert.equal(await row('point0').locator('.hktag').count(), 0, 'a plain letter stays with OBS in front');
      await on.uncheck();
      await toast('Đã tắt phím tắt.');
      assert.equal(await global.isDisabled(), true);
      assert.equal(await page.locator('.hktag').count(), 0);
      await on.check();
      await toast('Đã bật phím tắt.');
    });

    await t.test('a key another program holds is marked and listed', async (st) => {
      if (!display) {
        st.skip('no Xvfb');
        return;
      }
      await cap('undo').click();
      await page.keyboard.press('Backspace');
      await toast('Đã bỏ phím.');
      // A second program on the same display takes Ctrl+Alt+R first.
      const holder = await launchProgram();
      assert.ok(holder.program, holder.reason);
      try {
        const hb = holder.program.base;
        const put = (body) => fetch(hb + '/api/settings', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
        assert.equal((await put({ hotkeysGlobal: true })).status, 200);
        assert.equal((await put({ hotkeys: { undo: 'Ctrl+Alt+R' } })).status, 200);
        const until = Date.now() + 5000;
        while ((await getJSON(hb, '/api/settings')).globalFailed.length && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
        assert.deepEqual((await getJSON(hb, '/api/settings')).globalFailed, []);
        await cap('undo').click();
        await page.keyboard.press('Control+Alt+KeyR');
        await toast('Đã gán phím Ctrl+Alt+R.');
        const by = Date.now() + 5000;
        while (!(await getJSON(base, '/api/settings')).globalFailed.includes('Ctrl+Alt+R') && Date.now() < by) {
          await new Promise((r) => setTimeout(r, 100));
        }
        await page.evaluate(() => App.show('hotkeys'));
        await row('undo').locator('.hktag', { hasText: '!' }).waitFor();
        assert.equal(await row('undo').locator('.hktag').getAttribute('title'), 'Phần mềm khác đang dùng phím này: chỉ chạy khi OBS được chọn');
        await page.getByText('Phần mềm khác đang dùng: Ctrl+Alt+R. Các phím này chỉ chạy khi OBS được chọn; hãy gán phím khác để dùng ở nền.').waitFor();
        fs.mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: path.join(SHOTS, 'hotkeys-held-elsewhere-1100x700.png') });
      } finally {
        await holder.program.stop();
      }
    });

    await t.test('a sport change reloads the list, but not during a capture for the same sport', async () => {
      await cap('point0').click();
      await postJSON(base, '/api/command', { type: 'rally', team: 0 });
      await page.waitForTimeout(400);
      assert.equal(await cap('point0').textContent(), 'Nhấn phím…', 'a score elsewhere keeps the capture');
      await page.keyboard.press('Escape');
      await postJSON(base, '/api/home/sport', { sport: 'pickleball', force: true });
      await page.waitForFunction(() => /Pickleball/.test(document.querySelector('#tab-hotkeys .tabhead').textContent));
      await cap('serve0').waitFor();
      await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
      await cap('yellow').waitFor();
    });

    await t.test('fits at both sizes with no script error', async () => {
      fs.mkdirSync(SHOTS, { recursive: true });
      for (const [w, hgt] of [[1100, 700], [1920, 1080]]) {
        await page.setViewportSize({ width: w, height: hgt });
        await page.waitForTimeout(200);
        const over = await page.evaluate(() => {
          const s = document.scrollingElement;
          const box = document.querySelector('#tab-hotkeys .fitbox');
          return { page: s.scrollHeight > s.clientHeight + 1, box: box.scrollHeight > box.clientHeight + 1 };
        });
        assert.deepEqual(over, { page: false, box: false }, `${w}x${hgt}`);
        await page.screenshot({ path: path.join(SHOTS, `hotkeys-${w}x${hgt}.png`) });
      }
      assert.deepEqual(errors, []);
    });
  } finally {
    await browser.close();
    await program.stop();
  }
});
