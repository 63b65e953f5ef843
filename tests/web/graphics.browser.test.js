// The graphics controls on the look tab's on-air page, through the real
// program in headless Chromium: tiles that follow the toggle route, the
// lower third's seconds, the line-ups, the switches and the tournaments.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchProgram, launchBrowser, getJSON, postJSON, sleep } = require('./harness');
const { hasFFmpeg, picture } = require('./overlay-page');

const squad = (n0) => ({
  coach: '', formation: '4-4-2',
  players: [
    { number: n0, name: 'Thủ Môn', pos: 'GK', starter: true },
    { number: n0 + 9, name: 'Tiền Đạo', pos: 'FW', starter: true },
  ],
});

test('graphics controls', { timeout: 110000 }, async (t) => {
  const { program, reason } = await launchProgram();
  if (!program) {
    t.skip(reason);
    return;
  }
  const base = program.base;
  const browser = await launchBrowser();
  const errors = [];
  try {
    await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
    await postJSON(base, '/api/command', {
      type: 'set_names', teams: [{ name: '<img src=x onerror=alert(1)>Sông Lam', players: [] }, { name: 'Hải Phòng', players: [] }],
    });
    await postJSON(base, '/api/command', { type: 'set_squad', team: 0, payload: squad(1) });
    await postJSON(base, '/api/command', { type: 'set_squad', team: 1, payload: squad(20) });
    const t1 = await postJSON(base, '/api/tournaments', {
      name: '<b>Giải Một</b>', sport: 'football', format: 'knockout', entrants: [{ name: '<i>Đội X</i>' }, { name: 'Đội Y' }],
    });
    const t2 = await postJSON(base, '/api/tournaments', {
      name: 'Giải Hai', sport: 'football', format: 'list', entrants: [{ name: 'Đội Z' }, { name: 'Đội W' }],
    });

    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('dialog', (d) => { errors.push('dialog ' + d.message()); d.dismiss(); });
    const toggles = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/graphics/toggle')) toggles.push(r.postDataJSON()); });
    await page.goto(base + '/#graphics');
    // The console opens its first tab only after its own start-up requests,
    // which can come after the streams' first data.
    await page.waitForFunction(() => window.App && App.S.live && App.S.theme && App.S.graphics && App.current);
    assert.equal(await page.evaluate(() => App.current), 'theme', 'the graphics address opens the look tab');
    await page.locator('.tseg button[data-page="onair"]').click();
    const tile = (name) => page.locator('#tab-theme .gtile', { hasText: name }).first();
    const lit = (name) => page.waitForFunction((n) => [...document.querySelectorAll('#tab-theme .gtile')]
      .some((b) => b.textContent.includes(n) && b.classList.contains('on')), name);
    const unlit = (name) => page.waitForFunction((n) => [...document.querySelectorAll('#tab-theme .gtile')]
      .some((b) => b.textContent.includes(n) && !b.classList.contains('on')), name);
    const state = () => getJSON(base, '/api/graphics');

    await t.test('the lower third: another title takes it off, the next press puts it on; seconds as whole numbers', async () => {
      const field = (label) => page.locator('#tab-theme .gright label.fld', { hasText: label }).locator('input');
      const hide = page.locator('#tab-theme .gright input[type=number]');
      await field('Tên').fill('Nguyễn An');
      await field('Chức danh').fill('HLV trưởng');
      await hide.fill('900');
      await tile('Tên + chức danh').click();
      await lit('Tên + chức danh');
      let g = await state();
      assert.equal(g.visible, true);
      assert.equal(g.title, 'Nguyễn An');
      assert.equal(g.autoHideSec, 600);
      assert.match(await page.locator('#tab-theme .gstatus').textContent(), /ĐANG LÊN SÓNG: Lower-third · Nguyễn An/);

      await field('Tên').fill('Trần Bình');
      await hide.fill('');
      await tile('Tên + chức danh').click();
      await unlit('Tên + chức danh');
      assert.equal((await state()).visible, false, 'a press with another title takes it off');
      assert.equal(await field('Tên').inputValue(), 'Trần Bình', 'the typed text survives the update');
      await hide.fill('12.5');
      await tile('Tên + chức danh').click();
      await lit('Tên + chức danh');
      g = await state();
      assert.equal(g.title, 'Trần Bình');
      assert.equal(g.autoHideSec, 12);
      assert.deepEqual(toggles.map((b) => b.autoHideSec), [600, 0, 12]);
      await tile('Tên + chức danh').click();
      await unlit('Tên + chức danh');
    });

    await t.test("team B's line-up replaces team A's", async () => {
      await tile('Đội hình A').click();
      await lit('Đội hình A');
      await tile('Đội hình B').click();
      await lit('Đội hình B');
      const g = await state();
      assert.equal(g.kind, 'lineup');
      assert.equal(g.team, 1);
      assert.equal(g.visible, true);
      assert.equal(await tile('Đội hình A').evaluate((b) => b.classList.contains('on')), false);
      assert.equal(await tile('Đội hình A').getAttribute('title'), '<img src=x onerror=alert(1)>Sông Lam', 'a team name is text');
      assert.equal(await page.locator('#tab-theme .gtile img[src=x]').count(), 0);
      await tile('Đội hình B').click();
      await unlit('Đội hình B');
    });

    await t.test('scoreboard and team-bar switches', async () => {
      await tile('Bảng điểm').click();
      await unlit('Bảng điểm');
      assert.equal((await state()).scoreboard, false);
      await tile('Bảng điểm').click();
      await lit('Bảng điểm');
      await tile('Tên 2 đội').click();
      await lit('Tên 2 đội');
      assert.equal((await getJSON(base, '/api/theme')).teamBar, true);
      await page.getByRole('button', { name: 'Tự hiện kết quả' }).click();
      await page.getByRole('button', { name: '✓ Tự hiện kết quả' }).waitFor();
      assert.equal((await getJSON(base, '/api/theme')).summaryAuto, true);
    });

    await t.test('the standby picture: 13 MB refused on the page, a picture set and removed', async () => {
      const uploads = [];
      page.on('request', (r) => { if (r.url().endsWith('/api/theme/standby-image')) uploads.push(r.method()); });
      const title = page.locator('#tab-theme .gright input[data-typed="sbTitle"]');
      assert.equal(await title.getAttribute('placeholder'), 'Tiêu đề (để trống: SẮP BẮT ĐẦU)');
      let chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: '🖼 Ảnh nền…' }).click();
      await (await chooser).setFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(13 * 1024 * 1024, 1) });
      await page.locator('.toast.err', { hasText: 'Ảnh quá lớn (tối đa 12 MB).' }).first().waitFor();
      assert.deepEqual(uploads, [], 'no request');
      if (!hasFFmpeg()) return;
      chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: '🖼 Ảnh nền…' }).click();
      await (await chooser).setFiles({ name: 'p.png', mimeType: 'image/png', buffer: picture('blue', '64x36', 'png') });
      await page.locator('.toast.ok', { hasText: 'Đã đặt ảnh màn chờ.' }).first().waitFor();
      await page.getByRole('button', { name: '🖼 Đổi ảnh' }).waitFor();
      assert.equal(await title.getAttribute('placeholder'), 'Tiêu đề (để trống: chỉ có ảnh)');
      assert.match((await getJSON(base, '/api/theme')).standbyImage, /^[0-9a-f]{16}\.png$/);
      await page.getByRole('button', { name: 'Bỏ ảnh' }).click();
      await page.getByRole('button', { name: '🖼 Ảnh nền…' }).waitFor();
      assert.equal((await getJSON(base, '/api/theme')).standbyImage, '');
      assert.deepEqual(uploads, ['POST', 'DELETE']);
    });

    await t.test('the possession slider sends its share when let go', async () => {
      const slider = page.getByLabel('Kiểm soát bóng của đội A');
      assert.equal(await slider.inputValue(), '50');
      await slider.evaluate((el) => {
        el.value = '64';
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.equal(await page.locator('#tab-theme .gshare').textContent(), '64% · 36%');
      await slider.evaluate((el) => el.dispatchEvent(new Event('change', { bubbles: true })));
      await page.waitForFunction(() => App.S.live.state.possession[0] === 64);
      assert.deepEqual((await getJSON(base, '/api/state')).state.possession, [64, 36]);
    });

    await t.test('tournament boards, names as text, and a deleted tournament leaves the choice', async () => {
      const select = page.getByLabel('Giải đấu');
      await select.waitFor();
      const names = await select.locator('option').allTextContents();
      assert.ok(names.includes('<b>Giải Một</b>'), JSON.stringify(names));
      assert.equal(await page.locator('#tab-theme .gright option b, #tab-theme .gright option i').count(), 0);
      await select.selectOption(t1.id);
      await page.waitForFunction(() => {
        const m = document.querySelector('#tab-theme select[aria-label="Trận đấu"]');
        return m && m.options.length > 0;
      });
      const matchText = await page.getByLabel('Trận đấu').locator('option').first().textContent();
      assert.match(matchText, /<i>Đội X<\/i> vs Đội Y/);
      await tile('Sơ đồ').click();
      await lit('Sơ đồ');
      assert.deepEqual([(await state()).kind, (await state()).tournamentId], ['bracket', t1.id]);
      await tile('Giới thiệu trận').click();
      await lit('Giới thiệu trận');

      const del = await fetch(base + '/api/tournaments/' + t1.id, { method: 'DELETE' });
      assert.ok(del.ok, String(del.status));
      await sleep(5200);
      // Any change the console hears redraws; past 5 s it is a full load.
      await postJSON(base, '/api/graphics/hide', {});
      await page.waitForFunction((id) => {
        const s = document.querySelector('#tab-theme select[aria-label="Giải đấu"]');
        return s && s.options.length === 1 && s.value === id;
      }, t2.id);
    });

    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await program.stop();
  }
});
