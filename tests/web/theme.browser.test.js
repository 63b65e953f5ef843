// The look tab through the real program in headless Chromium: the delayed
// save, changes made elsewhere, refusals, sport switches, page and card
// rules, uploads, ticker rows, bundles with their preview inside the real
// overlay frame, a build without the look, and every page at both sizes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchProgram, launchBrowser, getJSON, postJSON, sleep } = require('./harness');

const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');

// Polls the program until `check` of its look holds.
async function lookUntil(base, check) {
  const until = Date.now() + 10000;
  for (;;) {
    const v = await getJSON(base, '/api/theme');
    if (check(v)) return v;
    if (Date.now() > until) throw new Error('the look never matched: ' + check);
    await sleep(50);
  }
}

async function putLook(base, change) {
  const v = await getJSON(base, '/api/theme');
  delete v.logoData;
  for (const it of v.ticker.items) delete it.data;
  change(v);
  const r = await fetch(base + '/api/theme', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(v) });
  assert.ok(r.ok, await r.text());
}

test('look tab', { timeout: 115000 }, async (t) => {
  const { program, reason } = await launchProgram();
  if (!program) {
    t.skip(reason);
    return;
  }
  const base = program.base;
  const browser = await launchBrowser();
  const errors = [];
  try {
    await postJSON(base, '/api/home/sport', { sport: 'pickleball', force: true });
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    page.on('pageerror', (e) => errors.push(String(e)));
    const puts = [];
    const posts = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT' && r.url().endsWith('/api/theme')) puts.push(r.postDataJSON());
      if (r.method() === 'POST' && /\/api\/theme\//.test(r.url())) posts.push(r.url().replace(/^.*\/api\/theme\//, ''));
    });
    await page.goto(base + '/#theme');
    await page.waitForFunction(() => window.App && App.S.live && App.S.theme && document.querySelector('#tab-theme .tseg'));
    const tab = page.locator('#tab-theme');
    const toPage = (id) => tab.locator(`.tseg button[data-page="${id}"]`).click();
    const seg = async () => (await tab.locator('.tseg button:visible').evaluateAll((bs) => bs.map((b) => b.dataset.page)));
    const cardShown = (title) => tab.locator('.card:visible', { has: page.locator('h3', { hasText: title }) }).count();
    assert.match(await tab.locator('.tabhead').textContent(), /· Pickleball \(mỗi môn lưu giao diện riêng\)/);

    await t.test('three quick edits send one save, a later edit a second', async () => {
      const n0 = puts.length;
      const arrows = tab.locator('.tarrows').first();
      // Until the page has sent `n` saves (10 s at most), then a while longer
      // in which no other may follow.
      const saves = async (n) => {
        for (const until = Date.now() + 10000; puts.length < n && Date.now() < until;) await sleep(20);
        await page.waitForTimeout(450);
        return puts.length;
      };
      // The three clicks in one task of the page: quick however busy the machine.
      await arrows.evaluate((el) => {
        for (const a of ['top-right', 'bottom-left', 'bottom-right']) el.querySelector(`button[data-value="${a}"]`).click();
      });
      assert.equal(await saves(n0 + 1), n0 + 1, 'one save for three edits');
      assert.equal(puts[puts.length - 1].anchor, 'bottom-right');
      assert.equal('logoData' in puts[puts.length - 1], false);
      await arrows.locator('button[data-value="top-left"]').click();
      assert.equal(await saves(n0 + 2), n0 + 2);
      await lookUntil(base, (v) => v.anchor === 'top-left');
    });

    await t.test('a title is cut to two lines; a refused save shows its message and the box returns', async () => {
      const title = tab.getByLabel('Tên giải');
      await title.fill('Giải A\nVòng 2\nSân 3');
      assert.equal(await title.inputValue(), 'Giải A\nVòng 2');
      await lookUntil(base, (v) => v.title === 'Giải A\nVòng 2');
      // Past the box's own limit, the server is the one to refuse.
      await title.evaluate((el) => el.removeAttribute('maxlength'));
      await title.fill('x'.repeat(81));
      const toast = page.locator('.toast.err', { hasText: 'tên giải tối đa 80 ký tự' }).first();
      await toast.waitFor();
      assert.ok(!(await toast.textContent()).includes('invalid: '));
      await page.waitForFunction(() => document.querySelector('#tab-theme textarea').value === 'Giải A\nVòng 2');
    });

    await t.test("a dock's flag change shows at the next stream update", async () => {
      await toPage('board');
      const streak = tab.getByRole('checkbox', { name: 'Huy hiệu điểm liên tiếp (từ 3 điểm)' });
      assert.equal(await streak.isChecked(), true);
      const clock = tab.getByRole('checkbox', { name: 'Đồng hồ giao bóng 10 giây' });
      assert.equal(await tab.getByRole('checkbox', { name: /Tự chạy sau mỗi lần/ }).isDisabled(), true, 'off while the serve clock is off');
      // The broadcast dock's switches send flags, its ticker switch a whole look.
      await putLook(base, (v) => { v.serveClock = true; v.hideStreak = true; });
      await page.waitForFunction(() => [...document.querySelectorAll('#tab-theme .tcheck')]
        .some((l) => l.textContent.includes('Đồng hồ giao bóng') && l.querySelector('input').checked));
      assert.equal(await streak.isChecked(), false);
      assert.equal(await clock.isChecked(), true);
      assert.equal(await tab.getByRole('checkbox', { name: /Tự chạy sau mỗi lần/ }).isDisabled(), false);
      await toPage('onair');
      await page.getByRole('button', { name: '✓ Hiện ảnh VĐV', exact: true }).waitFor();
      await postJSON(base, '/api/theme/flags', { avatars: false, teamBar: true });
      await page.getByRole('button', { name: 'Hiện ảnh VĐV', exact: true }).waitFor();
      await page.locator('#tab-theme .gtile.on', { hasText: 'Tên 2 đội' }).waitFor();
    });

    await t.test('a late reply does not put back what the stream has replaced since', async () => {
      await toPage('onair');
      // Each tile's press is answered only once the stream has brought the
      // press and a change made after it.
      const cases = [
        { tile: 'Tên 2 đội', route: '**/api/theme/flags', after: () => postJSON(base, '/api/theme/flags', { teamBar: true }) },
        { tile: 'Bảng điểm', route: '**/api/graphics/scoreboard', after: () => postJSON(base, '/api/graphics/scoreboard', { visible: true }) },
      ];
      const tileOn = (name, on) => page.waitForFunction(([n, want]) => {
        const b = [...document.querySelectorAll('#tab-theme .gtile')].find((x) => x.querySelector('.gname').textContent === n);
        return !!b && (b.getAttribute('aria-pressed') === 'true') === want;
      }, [name, on]);
      // Counts the tabs' requests whose reply has been handled: the count
      // moves a task after the caller's own code has run.
      await page.evaluate(() => {
        window.__act = App.act;
        window.__answered = 0;
        App.act = async function () {
          try {
            return await window.__act.apply(App, arguments);
          } finally {
            setTimeout(() => { window.__answered++; }, 0);
          }
        };
      });
      try {
        for (const [i, c] of cases.entries()) {
          await tileOn(c.tile, true);
          let produced;
          let answer;
          const made = new Promise((r) => { produced = r; });
          const gate = new Promise((r) => { answer = r; });
          await page.route(c.route, async (route) => {
            const reply = await route.fetch();
            produced();
            await gate;
            await route.fulfill({ response: reply });
          });
          await page.locator('#tab-theme .gtile', { hasText: c.tile }).click();
          await made;
          await tileOn(c.tile, false);
          // The graphics are ordered by the server's millisecond.
          await sleep(5);
          await c.after();
          await tileOn(c.tile, true);
          answer();
          await page.waitForFunction((n) => window.__answered === n, i + 1);
          await page.unroute(c.route);
          assert.equal(await page.locator('#tab-theme .gtile.on', { hasText: c.tile }).count(), 1, c.tile);
        }
        const look = await getJSON(base, '/api/theme');
        assert.equal(await page.evaluate(() => App.S.theme.version), look.version);
        assert.equal(look.teamBar, true);
        assert.equal((await getJSON(base, '/api/graphics')).scoreboard, true);
      } finally {
        await page.evaluate(() => { App.act = window.__act; });
      }
    });

    await t.test('the timeout trial and a reset of the sport', async () => {
      await toPage('logo');
      // The button turns at the click; the server has the trial once its
      // request is answered, which a busy machine can keep for a while.
      const trial = async (from, to, want) => {
        const answered = page.waitForResponse((r) => r.url().endsWith('/api/graphics/timeout') && r.request().method() === 'POST');
        await tab.getByRole('button', { name: from }).click();
        await tab.getByRole('button', { name: to }).waitFor();
        assert.equal((await answered).status(), 200);
        assert.equal((await getJSON(base, '/api/graphics')).timeout, want);
      };
      await trial('▶ Thử màn timeout', '■ Tắt thử timeout', true);
      await trial('■ Tắt thử timeout', '▶ Thử màn timeout', false);

      await tab.getByRole('button', { name: 'Đặt lại môn này' }).click();
      const ask = page.locator('[role=dialog]');
      await ask.getByRole('heading', { name: 'Đặt lại giao diện môn này?' }).waitFor();
      assert.equal(await ask.locator('.dmsg').textContent(),
        'Giao diện của Pickleball sẽ về mặc định. Logo và chữ chạy (dùng chung cho mọi môn) được giữ nguyên.');
      assert.deepEqual(await ask.locator('.actions button').allTextContents(), ['Không', 'Đặt lại']);
      await ask.getByRole('button', { name: 'Đặt lại' }).click();
      await page.locator('.toast.ok', { hasText: 'Đã đặt lại giao diện của Pickleball.' }).first().waitFor();
      const v = await getJSON(base, '/api/theme');
      assert.deepEqual([v.title, v.serveClock, v.hideStreak], ['', false, false]);
      await toPage('board');
      assert.equal(await tab.getByLabel('Tên giải').inputValue(), '');
      assert.equal(await tab.getByRole('checkbox', { name: 'Huy hiệu điểm liên tiếp (từ 3 điểm)' }).isChecked(), true);
      await toPage('onair');
      assert.equal(await tab.getByRole('button', { name: 'Đặt lại môn này' }).count(), 0, 'no reset on the on-air page');
    });

    await t.test('pages and cards for pickleball, badminton and football', async () => {
      assert.deepEqual(await seg(), ['board', 'logo', 'ticker', 'onair']);
      await toPage('board');
      assert.equal(await cardShown('Tên giải và nội dung'), 1);
      assert.equal(await cardShown('Bảng điểm bóng đá'), 0);
      assert.equal(await cardShown('Bộ màu'), 0, 'with board sliders the colours stand with the logo');
      assert.equal(await tab.getByRole('button', { name: 'Ngoại hạng Anh' }).count(), 0, 'no football designs');
      assert.equal(await tab.getByRole('button', { name: 'Của bạn' }).count(), 1);
      await toPage('logo');
      assert.equal(await cardShown('Bộ màu'), 1);
      await postJSON(base, '/api/home/sport', { sport: 'badminton', force: true });
      await page.waitForFunction(() => /Cầu lông/.test(document.querySelector('#tab-theme .tabhead').textContent));
      assert.deepEqual(await seg(), ['board', 'logo', 'ticker', 'onair']);
      await toPage('board');
      assert.equal(await cardShown('Bộ màu'), 1, 'without board sliders the colours stand on the board page');
      assert.equal(await cardShown('Mẫu bảng điểm'), 0);
      await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
      await page.waitForFunction(() => /Bóng đá/.test(document.querySelector('#tab-theme .tabhead').textContent));
      assert.deepEqual(await seg(), ['bundle', 'board', 'effects', 'strips', 'logo', 'ticker', 'onair']);
      assert.equal(await cardShown('Bảng điểm bóng đá'), 1);
      assert.equal(await cardShown('Huy hiệu và đồng hồ giao bóng'), 0);
      assert.equal(await cardShown('Tên giải và nội dung'), 0);
      await toPage('logo');
      assert.equal(await cardShown('Bộ màu'), 0);
      assert.equal(await cardShown('Màn timeout'), 0);
    });

    await t.test('a value set elsewhere beyond a slider survives an unrelated edit', async () => {
      await putLook(base, (v) => { v.scorerDelay = 25; v.scorerHold = 30; });
      await toPage('strips');
      await page.waitForFunction(() => [...document.querySelectorAll('#tab-theme .tslider')]
        .some((l) => l.textContent.includes('Hiện sau khi chọn cầu thủ') && l.querySelector('input').value === '15'));
      const n0 = puts.length;
      await tab.locator('.card', { hasText: 'Đồ họa đội hình ra sân' }).getByRole('button', { name: 'Sân cỏ' }).click();
      await sleep(450);
      assert.equal(puts.length, n0 + 1);
      assert.equal(puts[n0].scorerDelay, 25);
      assert.equal(puts[n0].scorerHold, 30);
      const v = await getJSON(base, '/api/theme');
      assert.deepEqual([v.scorerDelay, v.scorerHold, v.lineupStyle], [25, 30, 'pitch']);
    });

    await t.test('a sport switch during a pending edit drops it', async () => {
      await toPage('board');
      const n0 = puts.length;
      await tab.locator('.tarrows').first().locator('button[data-value="bottom-center"]').click();
      await postJSON(base, '/api/home/sport', { sport: 'pickleball', force: true });
      await page.waitForFunction(() => /Pickleball/.test(document.querySelector('#tab-theme .tabhead').textContent));
      await sleep(500);
      assert.equal(puts.length, n0, 'nothing was sent');
      assert.notEqual((await getJSON(base, '/api/theme')).anchor, 'bottom-center');
      await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
      await page.waitForFunction(() => /Bóng đá/.test(document.querySelector('#tab-theme .tabhead').textContent));
      assert.notEqual((await getJSON(base, '/api/theme')).anchor, 'bottom-center');
    });

    await t.test('a 9 MB logo is refused on the page; the league logo by the server', async () => {
      await toPage('logo');
      const big = { name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(9 * 1024 * 1024, 1) };
      const n0 = posts.length;
      let chooser = page.waitForEvent('filechooser');
      await tab.getByRole('button', { name: 'Chọn ảnh logo…' }).click();
      await (await chooser).setFiles(big);
      await page.locator('.toast.err', { hasText: 'Ảnh quá lớn (tối đa 8 MB).' }).first().waitFor();
      assert.equal(posts.length, n0, 'no request');
      await toPage('board');
      chooser = page.waitForEvent('filechooser');
      await tab.getByRole('button', { name: 'Chọn logo giải…' }).click();
      await (await chooser).setFiles(big);
      await page.locator('.toast.err', { hasText: 'tệp quá lớn' }).first().waitFor();
      assert.deepEqual(posts.slice(n0), ['league-logo']);
    });

    await t.test('eight ticker rows offer no ninth', async () => {
      await toPage('ticker');
      const rows = tab.locator('.trow');
      assert.equal(await rows.count(), 1);
      for (let i = 0; i < 8; i++) {
        await rows.nth(i).locator('input').fill('<b>Dòng ' + (i + 1) + '</b>');
        assert.equal(await rows.count(), Math.min(8, i + 2));
      }
      await lookUntil(base, (v) => v.ticker.items.length === 8);
      assert.equal(await rows.count(), 8);
      assert.equal(await tab.locator('.trow b').count(), 0, 'rows are text');
      await rows.nth(7).getByRole('button', { name: '✕' }).click();
      await lookUntil(base, (v) => v.ticker.items.length === 7);
      assert.equal(await rows.count(), 8, 'room for one more again');
    });

    await t.test('a bundle applies its keys, sends the replay look and plays its goal in the frame', async () => {
      await toPage('bundle');
      await page.waitForFunction(() => {
        const f = document.querySelector('#tab-theme .tpreview iframe');
        return f && f.contentWindow && f.contentWindow.quarroOverlay;
      });
      const inner = page.frames().find((f) => f.url().includes('/overlay.html'));
      await inner.evaluate(() => {
        window.__seen = [];
        window.addEventListener('message', (e) => window.__seen.push(e.data));
      });
      const replayPuts = [];
      page.on('request', (r) => { if (r.method() === 'PUT' && r.url().endsWith('/api/replay/settings')) replayPuts.push(r.postDataJSON()); });
      const served = await page.evaluate(() => !!(App.S.replay && App.S.replay.settings));
      if (served) {
        // The replay settings in force go back whole with the bundle's look.
        const before = (await getJSON(base, '/api/replay')).settings;
        await tab.getByRole('button', { name: 'Neon' }).click();
        await page.locator('.toast', { hasText: 'Đã áp dụng bộ giao diện Neon.' }).first().waitFor();
        await lookUntil(base, (v) => v.skin === 'neon');
        await page.waitForFunction(() => App.S.replay.settings.look === 'neon');
        assert.deepEqual(replayPuts, [Object.assign({}, before, { look: 'neon' })]);
        assert.deepEqual((await getJSON(base, '/api/replay')).settings, Object.assign({}, before, { look: 'neon' }));
        replayPuts.length = 0;
      } else {
        // A build without replays: the console knows no replay settings and sends none.
        await tab.getByRole('button', { name: 'Neon' }).click();
        await page.locator('.toast', { hasText: 'Đã áp dụng bộ giao diện Neon.' }).first().waitFor();
        await lookUntil(base, (v) => v.skin === 'neon');
        await sleep(200);
        assert.deepEqual(replayPuts, []);
      }
      await inner.waitForFunction(() => window.__seen.some((m) => m.quarroGoalTest && m.style === 'neon' && m.team === 0));

      // A refused replay save is a notice; the look is still applied.
      await page.route('**/api/replay/settings', (route) => route.fulfill({ status: 422, body: 'invalid: thư mục replay không tồn tại' }));
      await page.evaluate(() => { window.__replay = App.S.replay; App.S.replay = { settings: { seconds: 8, speed: 0.5, look: 'classic' } }; });
      await tab.getByRole('button', { name: 'Màu 2 đội' }).click();
      await page.locator('.toast.err', { hasText: /^thư mục replay không tồn tại$/ }).first().waitFor();
      await lookUntil(base, (v) => v.skin === 'clean' && v.barLayout === 'logos' && v.goalLogoBg === true);
      assert.deepEqual(replayPuts, [{ seconds: 8, speed: 0.5, look: 'logo3d' }]);
      await inner.waitForFunction(() => window.__seen.some((m) => m.quarroGoalTest && m.style === 'teamslide'));
      const v = await getJSON(base, '/api/theme');
      assert.deepEqual([v.goalStyle, v.cardStyle, v.scorerStyle, v.subStyle, v.lineupStyle], ['teamslide', 'wipe', 'bar', 'bar', 'worldcup']);
      await page.unroute('**/api/replay/settings');
      await page.evaluate(() => { App.S.replay = window.__replay; });

      await toPage('effects');
      await inner.evaluate(() => { window.__seen = []; });
      await tab.getByRole('button', { name: 'Thẻ xoay' }).click();
      await tab.getByRole('button', { name: '▶ Hai thẻ vàng thành đỏ' }).click();
      await inner.waitForFunction(() => window.__seen.some((m) => m.quarroCardTest && m.kind === 'red2' && m.team === 1));
      await inner.waitForFunction(() => window.__seen.some((m) => m.quarroCardTest && m.kind === 'yellow' && m.style === 'spin'));
    });

    await t.test('every page fits at both sizes', async () => {
      fs.mkdirSync(SHOTS, { recursive: true });
      for (const sport of ['football', 'pickleball']) {
        await postJSON(base, '/api/home/sport', { sport, force: true });
        await page.waitForTimeout(300);
        for (const [w, hgt] of [[1100, 700], [1920, 1080]]) {
          await page.setViewportSize({ width: w, height: hgt });
          for (const id of await seg()) {
            await toPage(id);
            await page.waitForTimeout(150);
            const over = await page.evaluate(() => {
              const s = document.scrollingElement;
              return s.scrollHeight > s.clientHeight + 1 || s.scrollWidth > s.clientWidth + 1;
            });
            assert.equal(over, false, `${sport} ${id} ${w}x${hgt}`);
            await page.screenshot({ path: path.join(SHOTS, `theme-${sport}-${id}-${w}x${hgt}.png`) });
          }
        }
      }
      await page.setViewportSize({ width: 1100, height: 700 });
    });

    await t.test('a build without the look or its overlay says so in one line', async () => {
      const bare = await browser.newPage({ viewport: { width: 1100, height: 700 } });
      bare.on('pageerror', (e) => errors.push(String(e)));
      const sent = [];
      bare.on('request', (r) => { if (/\/api\/theme/.test(r.url())) sent.push(r.method() + ' ' + r.url()); });
      await bare.route('**/api/app/events', (route) => route.abort());
      await bare.route('**/api/theme', (route) => route.fulfill({ status: 404, body: '404 page not found' }));
      await bare.goto(base + '/#theme');
      await bare.locator('#tab-theme', { hasText: 'Giao diện chưa dùng được: bản này chưa có phần giao diện.' }).waitFor();
      await bare.waitForTimeout(300);
      assert.equal(sent.length, 1, sent.join(', '));
      await bare.close();

      const noOverlay = await browser.newPage({ viewport: { width: 1100, height: 700 } });
      noOverlay.on('pageerror', (e) => errors.push(String(e)));
      await noOverlay.route('**/overlay.html*', (route) => route.fulfill({ status: 404, body: '404 page not found' }));
      await noOverlay.goto(base + '/#theme');
      await noOverlay.locator('#tab-theme .tpreview', { hasText: 'Xem trước chưa dùng được: bản này chưa có trang overlay.' }).waitFor();
      await noOverlay.close();
    });

    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await program.stop();
  }
});
