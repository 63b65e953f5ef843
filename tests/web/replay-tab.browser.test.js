// The replay tab through the real program in headless Chromium: clips
// rendered by ffmpeg from files in the replay folder, played, renamed,
// cancelled and deleted, the dialogs, and a build without replays.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launchProgram, launchBrowser, getJSON } = require('./harness');

const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');

function have(tool) {
  try {
    execFileSync(tool, ['-version'], { stdio: 'ignore' });
    return true;
  } catch (e) {
    return false;
  }
}

function makeSource(file, seconds, size) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25`, '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', String(seconds), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', file]);
  const old = (Date.now() - 60000) / 1000;
  fs.utimesSync(file, old, old);
}

async function send(base, method, p, body) {
  const init = () => ({
    method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
  });
  let r;
  try {
    r = await fetch(base + p, init());
  } catch (e) {
    // The program closes a connection left idle for a few seconds (ffmpeg
    // making the sources takes that long); a new one is made for the retry.
    r = await fetch(base + p, init());
  }
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${text.trim()}`);
  return text ? JSON.parse(text) : null;
}

test('replay tab', { timeout: 240000 }, async (t) => {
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
    const dialog = () => page.locator('[role=dialog]').last();
    const toast = (text) => page.locator('.toast', { hasText: text }).first().waitFor();
    const has = (await fetch(base + '/api/replay')).status !== 404;
    await page.goto(base + '/#replay');
    await page.waitForFunction(() => window.App && App.S.live && App.current === 'replay');
    if (!has) {
      await page.getByText('Replay chưa dùng được: bản này chưa có phần replay.').waitFor();
      assert.deepEqual(errors, []);
      t.skip('this build has no replays');
      return;
    }
    if (!have('ffmpeg')) {
      t.skip('no ffmpeg');
      return;
    }
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-replay-src-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    makeSource(path.join(dir, 'goal.mp4'), 3, '320x180');
    makeSource(path.join(dir, '<img src=x onerror=alert(1)>.mp4'), 12, '1280x720');
    // Written to as OBS writes its buffer file, so it never counts as settled.
    fs.writeFileSync(path.join(dir, 'growing.mp4'), Buffer.alloc(4096, 1));
    const grow = setInterval(() => fs.appendFileSync(path.join(dir, 'growing.mp4'), Buffer.alloc(1024, 2)), 300);
    t.after(() => clearInterval(grow));
    await send(base, 'PUT', '/api/replay/settings', { dir });
    const puts = [];
    page.on('request', (r) => { if (r.method() === 'PUT' && r.url().endsWith('/api/replay/settings')) puts.push(r.postDataJSON()); });

    await t.test('without the one-touch flow the button is off and says why', async () => {
      const big = page.locator('.rpbig');
      await big.waitFor();
      assert.equal(await big.isDisabled(), true);
      await page.getByText('Cần kết nối OBS để dùng replay một chạm.').waitFor();
    });

    await t.test('a quick setting sends the whole record', async () => {
      await page.locator('.rpchoice', { hasText: 'Đoạn lấy' }).getByRole('button', { name: '5s', exact: true }).click();
      await page.waitForFunction(() => App.S.replay.settings.seconds === 5);
      const body = puts.pop();
      assert.deepEqual(Object.keys(body).sort(), ['dir', 'keep', 'look', 'mute', 'repeat', 'seconds', 'speed']);
      assert.equal(body.seconds, 5);
      assert.equal(body.dir, dir);
      await page.locator('.rpchoice', { hasText: 'Đoạn lấy' }).locator('button.sel', { hasText: '5s' }).waitFor();
    });

    await t.test('a file of the folder rendered, played, renamed and deleted', async () => {
      await page.getByRole('button', { name: 'Dựng từ tệp…' }).click();
      const d = dialog();
      await d.getByText('growing.mp4').waitFor();
      const growing = d.locator('.rpfile', { hasText: 'growing.mp4' });
      await growing.getByText('đang ghi…').waitFor();
      assert.equal(await growing.getByRole('button', { name: 'Dựng' }).count(), 0);
      await d.getByText('<img src=x onerror=alert(1)>.mp4').waitFor();
      await d.locator('.rpfile', { hasText: 'goal.mp4' }).getByRole('button', { name: 'Dựng' }).click();
      await toast('Đã đưa vào hàng đợi dựng');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      const row = page.locator('.rprow').first();
      await row.locator('.badge', { hasText: 'Sẵn sàng' }).waitFor({ timeout: 60000 });
      assert.match(await row.locator('.small.muted').first().textContent(), /^5s ×0\.5 · dài 00:0\d · \d\d\/\d\d \d\d:\d\d$/);
      await row.getByRole('button', { name: '▶ Phát' }).click();
      await row.getByText('ĐANG PHÁT').waitFor();
      await send(base, 'POST', '/api/replay/stop');
      await page.waitForFunction(() => !document.querySelector('.rprow.onair'));

      await row.getByRole('button', { name: '✎' }).click();
      await dialog().locator('input').fill('<b>Bàn thắng</b>');
      await dialog().getByRole('button', { name: 'Lưu' }).click();
      await page.locator('.rplabel', { hasText: '<b>Bàn thắng</b>' }).waitFor();
      assert.equal(await page.locator('.rplabel b').count(), 0, 'a label is text, not markup');

      await row.getByRole('button', { name: '🗑' }).click();
      await dialog().getByText('Xoá clip "<b>Bàn thắng</b>"?').waitFor();
      await dialog().getByRole('button', { name: 'Xoá' }).click();
      await page.waitForFunction(() => (App.S.replay.clips || []).length === 0);
      await page.getByText('Chưa có clip nào. Bấm REPLAY ở bên trái.').waitFor();
    });

    await t.test('a render cancelled while it waits or renders', async () => {
      await send(base, 'PUT', '/api/replay/settings', { seconds: 12, speed: 0.25 });
      await page.getByRole('button', { name: 'Dựng từ tệp…' }).click();
      await dialog().locator('.rpfile', { hasText: 'onerror' }).getByRole('button', { name: 'Dựng' }).click();
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      const row = page.locator('.rprow').first();
      await row.getByRole('button', { name: 'Huỷ' }).click();
      await row.locator('.badge', { hasText: 'Đã huỷ' }).waitFor({ timeout: 30000 });
    });

    await t.test('badge texts saved with a large floating logo in force, and the settings dialog', async () => {
      const logo = path.join(dir, 'logo.png');
      // Noise does not compress: its data URL alone is past what one save may carry.
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=240x240,noise=alls=100:allf=t', '-frames:v', '1', logo]);
      const up = await fetch(base + '/api/theme/logo', { method: 'POST', body: fs.readFileSync(logo) });
      assert.equal(up.status, 200, await up.text());
      await page.waitForFunction(() => App.S.theme && (App.S.theme.logoData || '').length > 65536);
      await page.getByRole('button', { name: '🎞 Kiểu replay' }).click();
      const d = dialog();
      await d.locator('iframe[title="Xem thử kiểu replay"]').waitFor();
      assert.equal(await d.locator('.rplogo img').count(), 1, 'the floating logo stands in the square');
      await d.getByRole('button', { name: '🏆 World Cup' }).click();
      await page.waitForFunction(() => App.S.replay.settings.look === 'worldcup');
      await d.getByLabel('Dòng 1').fill('CÚP HÈ');
      await d.getByLabel('Dòng 2').click();
      await page.waitForFunction(() => App.S.theme.replayTitle === 'CÚP HÈ');
      assert.equal((await getJSON(base, '/api/theme')).replayTitle, 'CÚP HÈ');
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, 'replay-look-1100x700.png') });
      await d.getByRole('button', { name: 'Xong' }).click();

      await page.getByRole('button', { name: '⚙ Cài đặt replay' }).click();
      await dialog().getByLabel('Số clip giữ lại').fill('');
      await dialog().getByRole('button', { name: 'Lưu' }).click();
      await toast('Đã lưu');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      assert.equal((await getJSON(base, '/api/replay')).settings.keep, 30);
      await page.getByRole('button', { name: '⚙ Cài đặt replay' }).click();
      await dialog().getByLabel('Thư mục OBS lưu replay').fill('/no/such/folder');
      await dialog().getByRole('button', { name: 'Lưu' }).click();
      await page.locator('.toast.err').first().waitFor();
      assert.equal(await page.locator('.toast.err').first().textContent().then((x) => x.startsWith('invalid: ')), false);
      assert.equal(await page.locator('[role=dialog]').count(), 1, 'the dialog stays after a refusal');
      await page.keyboard.press('Escape');
    });

    await t.test('fits at both sizes with no script error', async () => {
      for (const [w, hgt] of [[1100, 700], [1920, 1080]]) {
        await page.setViewportSize({ width: w, height: hgt });
        await page.waitForTimeout(200);
        const over = await page.evaluate(() => {
          const s = document.scrollingElement;
          return s.scrollHeight > s.clientHeight + 1 || s.scrollWidth > s.clientWidth + 1;
        });
        assert.equal(over, false, `${w}x${hgt}`);
        await page.screenshot({ path: path.join(SHOTS, `replay-${w}x${hgt}.png`) });
      }
      assert.deepEqual(errors, []);
    });
    clearInterval(grow);
  } finally {
    await browser.close();
    await program.stop();
  }
});
