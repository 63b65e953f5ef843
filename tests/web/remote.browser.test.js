// The phone remote through the real program in headless Chromium, as a
// phone of 390x844 with touch, entered through its short link: a tap
// scores, a confirm sheet, a pick sheet, texts drawn as text, and a 401
// that stops both polls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { launchProgram, launchBrowser, getJSON, postJSON } = require('./harness');

const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');

function remoteCode(token) {
  return crypto.createHash('sha256').update('remote:' + token).digest('hex').slice(0, 12);
}

test('phone remote', { timeout: 240000 }, async (t) => {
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
    const token = fs.readFileSync(path.join(program.dataDir, 'token'), 'utf8').trim();
    const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const page = await ctx.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(base + '/r/' + remoteCode(token));
    assert.match(page.url(), /\/remote\.html\?token=/);
    assert.equal(await page.title(), 'ZUMRA Live · Điều khiển');
    const button = (id) => page.locator(`#dock button[data-id="${id}"]`);
    await button('point0').waitFor();
    await page.waitForFunction(() => document.getElementById('conn').textContent === 'đã kết nối');
    fs.mkdirSync(SHOTS, { recursive: true });

    await t.test('a tap scores and the header follows', async () => {
      await button('point0').tap();
      await page.waitForFunction(() => document.getElementById('score').textContent === '1 – 0');
      assert.equal((await getJSON(base, '/api/state')).state.score[0], 1);
      await page.screenshot({ path: path.join(SHOTS, 'remote-score.png') });
    });

    await t.test('names are drawn as text and a colour that is not #rrggbb is left out', async () => {
      await postJSON(base, '/api/match/team', { team: 1, name: '<img src=x onerror=alert(1)>' });
      await page.locator('#name1', { hasText: '<img src=x' }).waitFor();
      assert.equal(await page.locator('#dock img, #head img:not(.logo)').count(), 0);
      const bg = await page.evaluate(() => document.getElementById('head').style.background);
      assert.ok(!/url|expression/.test(bg), bg);
    });

    await t.test('a confirm sheet: Huỷ sends nothing, Đồng ý ends the match', async () => {
      await button('end-match').tap();
      await page.locator('#sheet-title', { hasText: 'Xác nhận' }).waitFor();
      await page.locator('#sheet button', { hasText: 'Huỷ' }).tap();
      assert.equal(await page.locator('#sheet').isHidden(), true);
      assert.ok((await getJSON(base, '/api/state')).state.winner < 0);
      await button('end-match').tap();
      await page.locator('#sheet button', { hasText: 'Đồng ý' }).tap();
      await page.waitForFunction(() => /Kết thúc/.test(document.getElementById('period').textContent));
      await postJSON(base, '/api/command', { type: 'undo' });
      assert.ok((await getJSON(base, '/api/state')).state.winner < 0);
    });

    await t.test('a pick sheet: the goal is counted first, then its scorer', async () => {
      await postJSON(base, '/api/command', {
        type: 'set_squad', team: 0,
        payload: { players: [{ number: 9, name: 'Văn Toàn', starter: true }, { number: 10, name: 'Quang Hải', starter: true }] },
      });
      const before = (await getJSON(base, '/api/state')).state.score[0];
      await page.waitForFunction(() => !document.querySelector('#dock button[data-id="point0"]').disabled);
      await button('point0').tap();
      await page.locator('#sheet .grid button', { hasText: 'Quang Hải' }).waitFor();
      await page.screenshot({ path: path.join(SHOTS, 'remote-pick.png') });
      assert.equal((await getJSON(base, '/api/state')).state.score[0], before + 1);
      await page.locator('#sheet .grid button', { hasText: 'Quang Hải' }).tap();
      await page.waitForFunction(async () => {
        const r = await fetch('/api/state');
        const s = await r.json();
        return (s.state.events || []).some((e) => e.number === 10);
      });
    });

    await t.test('the broadcast dock', async () => {
      await page.locator('#tab-broadcast').tap();
      await page.waitForFunction(() => document.querySelectorAll('#dock button').length > 0);
      await page.screenshot({ path: path.join(SHOTS, 'remote-broadcast.png') });
      await page.locator('#tab-score').tap();
      await button('point0').waitFor();
    });

    await t.test('a 401 stops both loops', async () => {
      let polls = 0;
      await page.route('**/api/dock/**', (route) => { polls += 1; route.fulfill({ status: 401, body: 'unauthorized\n' }); });
      // Wake the waiting polls: their next pass meets the 401.
      await postJSON(base, '/api/dock/swap', { swap: true });
      await postJSON(base, '/api/graphics/show', { kind: 'lowerthird', title: 'Nguyễn Văn A', subtitle: 'Đội trưởng' }).catch(() => null);
      await page.waitForFunction(() => {
        const s = window.quarroRemote.stopped;
        return s.score && s.broadcast;
      }, null, { timeout: 30000 });
      assert.equal(await page.locator('#conn').textContent(), 'link không còn quyền');
      const seen = polls;
      await page.waitForTimeout(2000);
      assert.equal(polls, seen, 'no retry after a 401');
    });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await program.stop();
  }
});
