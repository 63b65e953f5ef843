// What a first-time operator runs into, through the real program in headless
// Chromium: a running match is not dropped unasked, typed names reach the
// board, a loopback-only program offers no phone link, a stale hash opens the
// match tab, Vietnamese names and the match symbols are drawn whole, and the
// phone scorer keeps the timeouts left in view.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchProgram, launchBrowser, getJSON, postJSON, shot } = require('./harness');

const command = (base, body) => postJSON(base, '/api/command', body);

// The symbols, drawn in the element's own font, that come out as the box a
// font draws for a character it lacks (or as nothing at all).
function boxedSymbols(locator, symbols) {
  return locator.evaluate((el, syms) => {
    const font = getComputedStyle(el).font;
    const draw = (text) => {
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 64;
      const ctx = c.getContext('2d');
      ctx.font = font.replace(/\d+(\.\d+)?px/, '40px');
      ctx.fillStyle = '#fff';
      ctx.textBaseline = 'middle';
      ctx.fillText(text, 4, 32);
      return ctx.getImageData(0, 0, 64, 64).data;
    };
    const box = draw('\u{10FFFD}');
    return syms.filter((s) => {
      const d = draw(s);
      let ink = 0;
      let same = true;
      for (let i = 0; i < d.length; i++) {
        if (i % 4 === 3 && d[i] > 0) ink++;
        if (d[i] !== box[i]) same = false;
      }
      return same || ink === 0;
    });
  }, symbols);
}

test('what a new operator trips on', { timeout: 300000 }, async (t) => {
  const { program, reason } = await launchProgram();
  if (!program) {
    t.skip(reason);
    return;
  }
  const base = program.base;
  const browser = await launchBrowser();
  const errors = [];
  const watch = (page) => {
    page.on('pageerror', (e) => errors.push(String(e)));
    return page;
  };
  try {
    const page = watch(await browser.newPage({ viewport: { width: 1366, height: 768 } }));
    const dialog = () => page.locator('[role=dialog]').last();
    const show = (id) => page.evaluate((x) => App.show(x), id);
    await page.goto(base + '/control.html');
    await page.waitForFunction(() => window.App && App.S.live && App.current);

    await t.test('a tournament match asks before it replaces an unfinished football match', async () => {
      await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
      await command(base, {
        type: 'set_squad', team: 0, payload: {
          players: [{ number: 7, name: 'An', starter: true }, { number: 12, name: 'Cường' }],
        },
      });
      await command(base, { type: 'goal', team: 0 });
      await command(base, { type: 'goal', team: 1 });
      await command(base, { type: 'period' });
      await command(base, { type: 'card', team: 0, kind: 'yellow', number: 7 });
      await command(base, { type: 'sub', team: 0, number: 7, value: 12 });
      const before = (await getJSON(base, '/api/state')).state;
      await postJSON(base, '/api/tournaments', {
        name: 'Cúp Mùa Xuân', sport: 'football', format: 'knockout', entrants: [{ name: 'Sông Lam' }, { name: 'Hải Phòng' }],
      });
      await show('tournaments');
      await page.locator('.tlist').getByText('Cúp Mùa Xuân').click();
      await page.locator('#tab-tournaments .seg').getByRole('button', { name: 'Trận đấu', exact: true }).click();
      await page.locator('.trowd').first().getByRole('button', { name: 'Mở' }).click();
      await dialog().getByRole('button', { name: '▶ Lên bảng điểm' }).click();
      const ask = dialog();
      await ask.getByRole('heading', { name: 'Đang có trận chưa kết thúc' }).waitFor();
      const buttons = await ask.locator('.actions button').allTextContents();
      assert.deepEqual(buttons, ['Ở lại trận này', 'Bỏ trận, đưa lên bảng điểm'], 'the danger button is on the right');
      assert.ok(await ask.locator('.actions button.danger').last().textContent() === 'Bỏ trận, đưa lên bảng điểm');
      await shot(page, 'newcomer-load-confirm-1366x768');
      const loads = [];
      const onRequest = (r) => { if (r.url().endsWith('/load')) loads.push(r.url()); };
      page.on('request', onRequest);
      await ask.getByRole('button', { name: 'Ở lại trận này' }).click();
      // The answer is given when the question closes: staying sends nothing.
      await page.getByRole('heading', { name: 'Đang có trận chưa kết thúc' }).waitFor({ state: 'detached' });
      page.off('request', onRequest);
      assert.deepEqual(loads, []);
      const kept = (await getJSON(base, '/api/state'));
      assert.deepEqual(kept.state.score, before.score);
      assert.deepEqual(kept.state.events, before.events);
      assert.equal(kept.state.link, undefined);
      assert.equal(kept.canUndo, true);

      // Accepted, the match loads; loading it again asks nothing.
      await dialog().getByRole('button', { name: '▶ Lên bảng điểm' }).click();
      await dialog().getByRole('button', { name: 'Bỏ trận, đưa lên bảng điểm' }).click();
      // The load is done when the page has its reply and turns to the match
      // tab; the stream may bring the linked state before that reply, and a
      // tab opened in between would be left at once.
      await page.waitForFunction(() => App.S.live.state.link && App.current === 'live');
      await command(base, { type: 'goal', team: 0 });
      await show('tournaments');
      await page.locator('#tab-tournaments .seg').getByRole('button', { name: 'Trận đấu', exact: true }).click();
      await page.locator('.trowd').first().getByRole('button', { name: 'Mở' }).click();
      await dialog().getByRole('button', { name: '↻ Tải lại bảng điểm' }).click();
      await page.waitForFunction(() => App.current === 'live');
      assert.equal(await page.getByRole('heading', { name: 'Đang có trận chưa kết thúc' }).count(), 0);
    });

    await t.test('the football match screen draws its pause button and log symbols', async () => {
      await command(base, { type: 'clock_start', clock: 'match' });
      await command(base, { type: 'goal', team: 1 });
      await command(base, { type: 'card', team: 1, kind: 'red' });
      await show('live');
      const pause = page.getByRole('button', { name: /Dừng/ }).first();
      await pause.waitFor();
      await shot(page, 'newcomer-football-1366x768');
      assert.deepEqual(await boxedSymbols(pause, ['⏸', '▶', '⚙', '↶']), []);
      await page.getByRole('button', { name: 'Diễn biến' }).click();
      const line = dialog().getByText('⚽', { exact: false }).first();
      await line.waitFor();
      await dialog().getByText('🟥', { exact: false }).first().waitFor();
      assert.deepEqual(await boxedSymbols(line, ['⚽', '🟥', '🟨', '⇅', '⏱', '🥅', '📷', '🗑']), []);
      await shot(page, 'newcomer-football-log-1366x768');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      await command(base, { type: 'clock_pause', clock: 'match' });
    });

    await t.test('names typed in the set-up reach the board with the new match', async () => {
      await postJSON(base, '/api/home/sport', { sport: 'pickleball', force: true });
      await show('live');
      await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
      const d = dialog();
      await d.getByLabel('Tên trận (hiện ở góc dưới trái bảng điểm)').fill('BÁN KẾT 2');
      await d.getByLabel('Tên đội A').fill('Phương Nam');
      await d.getByLabel('Tên đội B').fill('Thủ Đô');
      await d.getByRole('button', { name: 'Áp dụng & bắt đầu trận mới' }).click();
      await dialog().getByRole('button', { name: 'Bắt đầu trận mới' }).click();
      await page.waitForFunction(() => App.S.live.state.label === 'BÁN KẾT 2' && !document.querySelector('[role=dialog]'));
      const st = (await getJSON(base, '/api/state')).state;
      assert.deepEqual([st.teams[0].name, st.teams[1].name, st.label], ['Phương Nam', 'Thủ Đô', 'BÁN KẾT 2']);
      // Untouched fields send nothing more than the configuration.
      await command(base, { type: 'set_label', label: 'TRẬN 3' });
      const sent = [];
      page.on('request', (r) => { if (r.url().endsWith('/api/command')) sent.push(JSON.parse(r.postData()).type); });
      await page.getByRole('button', { name: '⚙ Thiết lập' }).click();
      await dialog().getByRole('button', { name: 'Áp dụng & bắt đầu trận mới' }).click();
      await dialog().getByRole('button', { name: 'Bắt đầu trận mới' }).click();
      // The set-up closes once everything it sends has had its reply.
      await page.waitForSelector('[role=dialog]', { state: 'detached' });
      assert.deepEqual(sent, ['set_config']);
      assert.equal((await getJSON(base, '/api/state')).state.label, 'TRẬN 3');
    });

    await t.test('a hash naming a tab the sport does not offer opens the match tab', async () => {
      const other = watch(await browser.newPage({ viewport: { width: 1366, height: 768 } }));
      // The address itself, as a bookmark keeps it (control.html would send it to #live).
      assert.equal((await getJSON(base, '/api/state')).state.config.sport, 'pickleball');
      await other.goto(base + '/#squads');
      await other.waitForFunction(() => window.App && App.S.live && App.current);
      await other.waitForTimeout(300);
      assert.equal(await other.evaluate(() => App.current), 'live');
      assert.ok(await other.locator('#tab-live.on').isVisible());
      assert.equal(await other.evaluate(() => location.hash), '#live');
      // A name that is no tab at all still opens the first one.
      await other.goto(base + '/#nowhere');
      await other.waitForFunction(() => window.App && App.current);
      assert.equal(await other.evaluate(() => App.current), await other.evaluate(() => App.order[0]));
      await other.close();
    });

    await t.test('the paste box draws Vietnamese names as whole letters', async () => {
      await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
      // The squads tab is offered once the console has heard of the new sport.
      await page.waitForFunction(() => App.S.live.state.config.sport === 'football');
      await show('squads');
      await page.getByRole('button', { name: 'Dán danh sách' }).first().click();
      const box = page.getByLabel('Danh sách cầu thủ').first();
      // Pasted decomposed (as some systems copy it), kept composed.
      const text = '3 Quế Ngọc Hải HV\n9 Nguyễn Tiến Linh TĐ\n'.normalize('NFD');
      await box.focus();
      await page.keyboard.insertText(text);
      assert.equal(await box.inputValue(), text.normalize('NFC'));
      await shot(page, 'newcomer-paste-vietnamese-1366x768');
      // In the box's monospace face each letter takes one cell: a mark drawn
      // beside its letter would make "Quế" wider than "Que".
      const widths = await box.evaluate((el) => {
        const c = document.createElement('canvas').getContext('2d');
        c.font = getComputedStyle(el).font;
        return ['Que', 'Quế', 'Nguyen', 'Nguyễn'].map((s) => c.measureText(s).width);
      });
      assert.ok(Math.abs(widths[0] - widths[1]) < 0.5, 'Quế ' + widths);
      assert.ok(Math.abs(widths[2] - widths[3]) < 0.5, 'Nguyễn ' + widths);
      await box.fill('');
    });

    await t.test('the phone scorer keeps the timeouts left in view when upright', async () => {
      await postJSON(base, '/api/home/sport', { sport: 'volleyball', force: true });
      await command(base, { type: 'set_config', config: { sport: 'volleyball', timeouts: 2 } });
      await command(base, {
        type: 'set_names',
        teams: [{ name: 'Đội Phương Nam', players: [] }, { name: 'Đội Thủ Đô Hà Nội', players: [] }],
      });
      const info = await getJSON(base, '/api/info');
      for (const vp of [{ width: 360, height: 740 }, { width: 390, height: 844 }]) {
        const phone = watch(await browser.newPage({ viewport: vp, hasTouch: true, isMobile: true }));
        await phone.goto(base + '/s/' + info.scorerToken);
        await phone.locator('#to1', { hasText: '(2)' }).waitFor();
        const seen = await phone.evaluate(() => ['to0', 'to1'].map((id) => {
          const b = document.getElementById(id).getBoundingClientRect();
          const c = document.querySelector('#' + id + ' .tocount').getBoundingClientRect();
          return c.width > 0 && c.left >= b.left && c.right <= b.right + 0.5;
        }));
        assert.deepEqual(seen, [true, true], 'both counts inside their buttons at ' + vp.width);
        const cut = await phone.evaluate(() => [...document.querySelectorAll('.tname')].filter((e) => e.scrollWidth > e.clientWidth + 1).length);
        assert.equal(cut, 0, 'team names fit at ' + vp.width);
        // A label is cut only once it has shrunk to the floor, on the first
        // draw too (the bar was shown after the fit, which measured nothing).
        const labels = await phone.evaluate(() => [...document.querySelectorAll('.tolabel')].map((e) =>
          e.scrollWidth <= e.clientWidth + 1 || parseFloat(getComputedStyle(e).fontSize) <= 11));
        assert.deepEqual(labels, [true, true], 'timeout labels fitted at ' + vp.width);
        await shot(phone, `newcomer-scorer-${vp.width}x${vp.height}`);
        await phone.close();
      }
    });

    await t.test('a program bound to loopback offers no phone link and says how to let phones in', async () => {
      const info = await getJSON(base, '/api/info');
      assert.deepEqual([info.scorerLinks, info.remoteLinks], [[], []]);
      await show('phone');
      await page.getByText('-bind').first().waitFor();
      assert.equal(await page.locator('#tab-phone canvas').count(), 0, 'no QR code');
      await shot(page, 'newcomer-phone-loopback-1366x768');
    });

    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await program.stop();
  }
});
