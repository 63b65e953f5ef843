// What the console says when a picture is refused, where a link to one of
// its tabs leads, what the phone tab says of the full remote's link, and the
// start-at-login entry the settings tab writes: in headless Chromium against
// the real program, each outcome read back from the page, the program's
// routes or its files.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { startConsole, getJSON, postJSON, shot } = require('./harness');

// A valid PNG of width x height, one bit of grey per pixel, so that even
// 72 million pixels stay a small file (well under the 8 MB upload limit).
function bigPNG(width, height) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 1; // bit depth
  ihdr[9] = 0; // greyscale
  const row = 1 + Math.ceil(width / 8);
  const raw = Buffer.alloc(row * height, 0); // filter 0, all black
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The words of an entry's Exec line as its launcher reads them: the
// string-value escapes, then each double-quoted word with its own escapes.
function execWords(entry) {
  const line = entry.split('\n').find((l) => l.startsWith('Exec='));
  assert.ok(line, 'the entry has an Exec line:\n' + entry);
  const value = line.slice(5).replace(/\\\\/g, '\\');
  const words = [];
  for (const m of value.matchAll(/"((?:[^"\\]|\\.)*)"/g)) words.push(m[1].replace(/\\(.)/g, '$1').replace(/%%/g, '%'));
  return words;
}

const TOO_LARGE = 'ảnh quá lớn: 9000 x 8000 điểm ảnh, tối đa 64.000.000 điểm ảnh';
const NOT_PICTURE = 'chỉ nhận ảnh PNG, JPG hoặc GIF';

test('console refusals, tab links, the phone remote and start at login', { timeout: 240000 }, async (t) => {
  const run = await startConsole(t);
  if (!run) return;
  const { program, base, browser } = run;
  const ctx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const files = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-refusals-'));
  const big = path.join(files, 'logo-9000x8000.png');
  fs.writeFileSync(big, bigPNG(9000, 8000));
  const notPicture = path.join(files, 'notes.png');
  fs.writeFileSync(notPicture, 'danh sách cầu thủ, không phải ảnh\n');
  const errToasts = () => page.locator('#toasts .toast.err').allTextContents();
  const upload = async (button, file, route) => {
    const chooser = page.waitForEvent('filechooser');
    await button.click();
    const reply = page.waitForResponse((r) => r.url().includes(route));
    await (await chooser).setFiles(file);
    return (await reply).status();
  };

  try {
    await postJSON(base, '/api/command', { type: 'set_config', config: { sport: 'football' } });
    await postJSON(base, '/api/command', {
      type: 'set_squad', team: 0,
      payload: { coach: '', formation: '', players: [{ number: 7, name: 'Nguyễn Quang Hải', pos: 'MF', starter: true }] },
    });

    await t.test('a picture too large says so, without the kind, once however often it is sent', async () => {
      await page.goto(base + '/control.html#squads');
      await page.waitForFunction(() => App.current === 'squads' && document.querySelector('.sqcard button.sqlogo'));
      const logo = page.locator('.sqcard').first().locator('button.sqlogo');
      assert.equal(fs.statSync(big).size < 8 * 1024 * 1024, true, 'the file itself is within the upload limit');
      assert.equal(await upload(logo, big, '/api/logo'), 422);
      await page.locator('#toasts .toast.err', { hasText: TOO_LARGE }).waitFor();
      assert.deepEqual(await errToasts(), [TOO_LARGE]);
      // The same refusal again takes the place of the one on show.
      assert.equal(await upload(logo, big, '/api/logo'), 422);
      assert.equal(await upload(logo, big, '/api/logo'), 422);
      await page.waitForTimeout(100);
      assert.deepEqual(await errToasts(), [TOO_LARGE]);
      // Another refusal, from the player-picture library, is a notice of its own.
      const photo = page.locator('.sqcard').first().locator('.sqrow').first().locator('button.sqphoto');
      assert.equal(await upload(photo, notPicture, '/api/player-photo'), 422);
      await page.locator('#toasts .toast.err', { hasText: NOT_PICTURE }).waitFor();
      assert.deepEqual(await errToasts(), [TOO_LARGE, NOT_PICTURE]);
      await shot(page, 'refusal-logo-9000x8000');
      const st = (await getJSON(base, '/api/state')).state;
      assert.equal(st.teams[0].logo || '', '', 'the match keeps no logo');
      assert.equal(st.teams[0].squad[0].photo || '', '', 'nor a photo');
      // A refused repeat after the first has gone is shown again.
      await page.evaluate(() => document.getElementById('toasts').replaceChildren());
      assert.equal(await upload(logo, big, '/api/logo'), 422);
      await page.locator('#toasts .toast.err', { hasText: TOO_LARGE }).waitFor();
    });

    await t.test('every tab link opens its tab when the tab is offered', async () => {
      const tabs = await page.evaluate(() => App.order.filter((id) => !App.tabs[id].hidden));
      assert.ok(tabs.includes('replay') && tabs.includes('squads'), tabs.join(' '));
      const cases = tabs.map((id) => ({ link: '/control.html#' + id, want: id }));
      cases.push(
        { link: '/control.html', want: 'live' },
        { link: '/control.html#', want: 'live' },
        { link: '/control.html#graphics', want: 'theme' },
        { link: '/control.html#no-such-tab', want: 'home' },
        { link: '/control.html?token=abc#replay', want: 'replay', search: '?token=abc' },
      );
      for (const c of cases) {
        await page.goto(base + c.link);
        await page.waitForFunction(() => App.current && App.S.live);
        await page.waitForTimeout(100);
        const at = await page.evaluate(() => ({
          current: App.current, hash: location.hash, search: location.search, path: location.pathname,
          on: [...document.querySelectorAll('#stage .tab.on')].map((e) => e.id),
        }));
        assert.deepEqual(at, { current: c.want, hash: '#' + c.want, search: c.search || '', path: '/', on: ['tab-' + c.want] }, c.link);
        if (c.link === '/control.html#replay') await shot(page, 'link-control-replay');
      }
      // A tab the sport does not offer: the match tab stands in.
      await postJSON(base, '/api/command', { type: 'set_config', config: { sport: 'pickleball' } });
      await page.goto(base + '/control.html#squads');
      await page.waitForFunction(() => App.S.live && App.S.live.state.config.sport === 'pickleball' && App.current === 'live');
      assert.equal(await page.evaluate(() => location.hash), '#live');
      assert.equal(await page.locator('#nav button[data-tab=squads]').isHidden(), true);
    });

    await t.test('the phone tab says what the full remote link gives and how to end it', async () => {
      await page.goto(base + '/control.html#phone');
      const row = page.locator('#tab-phone .linkrow', { hasText: 'Điều khiển đầy đủ' });
      await row.waitFor();
      const warn = page.locator('#tab-phone .remotewarn');
      await warn.waitFor();
      const text = await warn.textContent();
      assert.match(text, /^Ai mở link này điều khiển được mọi thứ/);
      assert.ok(text.includes('xoá tệp token trong thư mục dữ liệu (' + program.dataDir + ')'), text);
      assert.ok(text.includes('“Đổi mã” bên dưới chỉ đổi link chấm điểm'), text);
      // It stands right under the remote's link, inside the window.
      assert.equal(await row.evaluate((r) => r.nextElementSibling && r.nextElementSibling.classList.contains('remotewarn')), true);
      const box = await warn.boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= 700 && box.x + box.width <= 1100, JSON.stringify(box));
      await page.waitForTimeout(300);
      await shot(page, 'phone-remote-warning');
      // What the note says ends it does: the control token is the file's,
      // and a start without the file makes a new one.
      const file = path.join(program.dataDir, 'token');
      const old = fs.readFileSync(file, 'utf8').trim();
      assert.equal((await getJSON(base, '/api/info')).token, old);
      await program.stop();
      fs.rmSync(file);
      assert.equal(await program.start(), null);
      const fresh = (await getJSON(base, '/api/info')).token;
      assert.match(fresh, /^[0-9a-f]{32}$/);
      assert.notEqual(fresh, old);
    });

    await t.test('start at login starts this same program, through the settings switch too', async () => {
      const entry = path.join(program.dataDir, 'xdg', 'autostart', 'zumra-live.desktop');
      const want = ['-port', String(program.port), '-bind', '127.0.0.1', '-data', program.dataDir, '-obs=false'];
      assert.deepEqual(execWords(fs.readFileSync(entry, 'utf8')).slice(1), want, 'written at start');
      await page.goto(base + '/control.html#settings');
      const sw = page.locator('#tab-settings label.choice', { hasText: 'Tự chạy' }).locator('input');
      await sw.waitFor();
      assert.equal(await sw.isChecked(), true);
      // The save's reply comes once its hook has written or removed the entry.
      const saved = () => page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'PUT');
      let reply = saved();
      await sw.uncheck();
      assert.equal((await reply).status(), 200);
      assert.equal(fs.existsSync(entry), false, 'switched off, no entry');
      reply = saved();
      await sw.check();
      assert.equal((await reply).status(), 200);
      assert.deepEqual(execWords(fs.readFileSync(entry, 'utf8')).slice(1), want, 'written again by the switch');
    });

    assert.deepEqual(errors, [], 'no script errors on the pages');
  } finally {
    await browser.close();
    await program.stop();
    fs.rmSync(files, { recursive: true, force: true });
  }
});
