// Both overlay pages against the real program: a logo uploaded through its
// route reaches the football board, the look set through its route moves
// the board and brings the team bar, a goal recorded through the command
// route plays once, the match clock past its limit shows its excess, a
// panel put on air through the graphics route shows and hides, and the
// pages of one browser share the one overlay stream.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchProgram, launchBrowser, getJSON, postJSON, sleep } = require('./harness');
const { hasFFmpeg, picture, until } = require('./overlay-page');

let program = null, browser = null, skipReason = null;

test.before(async () => {
  if (!hasFFmpeg()) { skipReason = 'ffmpeg is not installed'; return; }
  const launched = await launchProgram();
  if (!launched.program) { skipReason = launched.reason; return; }
  program = launched.program;
  browser = await launchBrowser();
});

test.after(async () => {
  if (browser) await browser.close();
  if (program) {
    await program.stop();
  }
});

test('the football board from the real program: logo, goal, clock past its limit, one stream', async (t) => {
  if (skipReason) { t.skip(skipReason); return; }
  const base = program.base;
  await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
  await postJSON(base, '/api/command', { type: 'set_names', teams: [{ name: 'Sài Gòn FC', players: [] }, { name: 'Hà Nội FC', players: [] }] });
  const up = await fetch(base + '/api/logo?team=0', { method: 'POST', body: picture('0xd01020', '128x128', 'png'), headers: { 'Content-Type': 'image/png' } });
  const upText = await up.text();
  if (up.status === 404) { t.skip('the program keeps no team logos: ' + upText.trim()); return; }
  assert.equal(up.status, 200, upText);
  const st = (await getJSON(base, '/api/state')).state;
  assert.ok(st.teams[0].logo, 'the team took the logo');
  // The first half's clock past its 45 minutes, running.
  await postJSON(base, '/api/command', { type: 'clock_set', clock: 'match', value: 47 * 60000 + 10000 });
  await postJSON(base, '/api/command', { type: 'clock_start', clock: 'match' });

  let streams = 0;
  const ctx = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  try {
    ctx.on('request', (r) => { if (r.url().endsWith('/api/overlay/events')) streams++; });
    const board = await ctx.newPage();
    await board.goto(base + '/overlay.html');
    await until(board, () => window.quarroOverlay && window.quarroOverlay.state.snap);
    await until(board, () => document.querySelector('.fb-a .fb-logo.ok'));
    const clock = await board.evaluate(() => [document.querySelector('.fc-main').textContent, document.querySelector('.fc-ex').textContent]);
    assert.equal(clock[0], '45:00');
    assert.match(clock[1], /^\+02:1\d$/);
    const kit = await board.evaluate(() => getComputedStyle(document.querySelector('.fb-a .fb-kit')).backgroundColor);
    assert.notEqual(kit, 'rgb(62, 240, 160)', 'the kit stripe takes the colour read from the logo, not the skin\'s: ' + kit);
    const graphics = await ctx.newPage();
    await graphics.goto(base + '/graphics-overlay.html');
    await until(graphics, () => window.quarroGraphics && window.quarroGraphics.state.g);
    assert.equal(await graphics.evaluate(() => document.getElementById('stage').classList.contains('on')), false, 'no panel on air');

    const hasLook = await board.evaluate(() => !!window.quarroOverlay.state.look);
    const lookResp = await fetch(base + '/api/theme');
    if (lookResp.ok) {
      const look = await lookResp.json();
      const put = await fetch(base + '/api/theme', { method: 'PUT', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(Object.assign({}, look, { anchor: 'bottom-right', marginX: 2, marginY: 2, teamBar: true, goalStyle: 'epl' })) });
      assert.equal(put.status, 200, await put.text());
      await until(board, () => document.querySelector('.tbar.on'));
      // Where the board is sent (it glides there): its lower right corner at the margins.
      const p = await board.evaluate(() => {
        const b = document.getElementById('board');
        const inner = document.getElementById('inner');
        return { right: Number(b.dataset.x) + inner.offsetWidth * Number(b.dataset.k), bottom: Number(b.dataset.y) + inner.offsetHeight * Number(b.dataset.k) };
      });
      assert.ok(Math.abs(p.right - (1920 - 38.4)) < 0.2 && Math.abs(p.bottom - (1080 - 38.4)) < 0.2, 'the board at the bottom-right margins: ' + JSON.stringify(p));
    }
    const shown = await fetch(base + '/api/graphics/show', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ kind: 'lowerthird', title: 'Bình luận viên', subtitle: 'Nguyễn Văn A' }) });
    if (shown.status !== 404) {
      assert.equal(shown.status, 200, await shown.text());
      await until(graphics, () => document.querySelector('#stage.on .lt-title'));
      assert.deepEqual(await graphics.evaluate(() => document.querySelector('.lt-title').textContent), 'Bình luận viên');
      const hid = await fetch(base + '/api/graphics/hide', { method: 'POST' });
      assert.equal(hid.status, 200, await hid.text());
      await until(graphics, () => !document.getElementById('stage').classList.contains('on'));
    }
    await postJSON(base, '/api/command', { type: 'goal', team: 0, player: 'Nguyễn An', minute: 47 });
    await until(board, () => document.querySelector('.fb-sa').textContent === '1');
    if (hasLook || lookResp.ok) {
      await until(board, () => document.querySelector('.sting, .tk'));
      // A page opened 3 s after the goal, while the effect still plays on
      // the first, starts none of its own.
      await sleep(3000);
      const late = await ctx.newPage();
      await late.goto(base + '/overlay.html');
      await until(late, () => window.quarroOverlay && window.quarroOverlay.state.snap && window.quarroOverlay.state.look);
      await sleep(1000);
      assert.equal(await late.evaluate(() => document.querySelectorAll('.sting, .tk').length), 0, 'no goal effect on a page opened 3 s later');
    }
    assert.equal(streams, 1, 'the pages of one browser share one overlay stream');
  } finally {
    await ctx.close();
  }
});
