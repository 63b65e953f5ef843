// The football overlay's longest frame interval while the real program
// takes a burst of 50 match commands, against the same page left idle for
// as long in the same run, with the match clock running, the scrolling
// text moving and the floating logo's effect repeating. The burst must not
// stretch the longest frame to more than twice the idle one; nor may the
// goal effect (the sting with its sparks, from one goal command to its end)
// against the page idle for as long again.
'use strict';
const fs = require('node:fs');
const { launchProgram, launchBrowser, postJSON, sleep } = require('../../tests/web/harness');
const { picture } = require('../../tests/web/overlay-page');

const COMMANDS = 50;
const LIMIT = 2;
const ROUNDS = 3;
// The sting's way out ends 5.22 s after the goal at the default hold.
const GOAL_MS = 5600;

function pngData() {
  return 'data:image/png;base64,' + picture('0xd9a93a', '160x80', 'png').toString('base64');
}

// The look the page runs under, for a program without look routes: handed
// to the page the way a "theme" message would be.
function look(logo) {
  return {
    version: 1, anchor: 'top-left', scale: 100, marginX: 3, marginY: 4, skin: 'navy-gold', teamBar: true, goalStyle: 'epl',
    logo: 'bench.png', logoData: logo, mark: { on: true, anchor: 'top-right', size: 8, marginX: 2, marginY: 2, effect: 'glint', every: 2 },
    ticker: { enabled: true, speed: 120, size: 100, offset: 0, position: 'bottom', logoEffect: 'pulse', logoEvery: 2,
      items: [{ text: 'ZUMRA Live — giải bóng đá phong trào', data: logo }, 'Cảm ơn nhà tài trợ', 'Trực tiếp từ sân vận động'] },
  };
}

// Frame intervals recorded by the page itself between two marks.
async function measure(page, run) {
  await page.evaluate(() => {
    window.__frames = [];
    // A loop of an earlier measure may still have a frame queued: each one
    // counts only while it is the latest.
    const id = window.__on = (window.__on || 0) + 1;
    const step = (t) => { if (window.__on !== id) return; window.__frames.push(t); requestAnimationFrame(step); };
    requestAnimationFrame(step);
  });
  const t0 = Date.now();
  await run();
  const ms = Date.now() - t0;
  const f = await page.evaluate(() => { window.__on++; return window.__frames; });
  let longest = 0;
  for (let i = 1; i < f.length; i++) longest = Math.max(longest, f[i] - f[i - 1]);
  return { ms, frames: f.length, longest };
}

(async () => {
  const { program, reason } = await launchProgram();
  if (!program) {
    console.log('bench_web_overlay: skipped: ' + reason);
    return;
  }
  const browser = await launchBrowser();
  try {
    const base = program.base;
    await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
    await postJSON(base, '/api/command', { type: 'set_names', teams: [{ name: 'Sài Gòn FC', players: [] }, { name: 'Hà Nội FC', players: [] }] });
    await postJSON(base, '/api/command', { type: 'clock_start', clock: 'match' });
    const ctx = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
    const page = await ctx.newPage();
    await page.goto(base + '/overlay.html');
    await page.waitForFunction(() => window.quarroOverlay && window.quarroOverlay.state.snap);
    const logo = pngData();
    const cur = await fetch(base + '/api/theme');
    if (cur.ok) {
      // Through the program: the floating logo and a ticker picture uploaded, the look saved.
      const bytes = Buffer.from(logo.split(',')[1], 'base64');
      const send = (p, body, method) => fetch(base + p, { method: method || 'POST', body, headers: { 'Content-Type': typeof body === 'string' ? 'application/json' : 'image/png' } });
      await send('/api/theme/logo', bytes);
      const asset = await (await send('/api/theme/asset', bytes)).json();
      const l = Object.assign(await (await fetch(base + '/api/theme')).json(), look(''));
      delete l.logoData;
      delete l.logo;
      l.ticker.items = [{ text: 'ZUMRA Live — giải bóng đá phong trào', logo: asset.file }, 'Cảm ơn nhà tài trợ', 'Trực tiếp từ sân vận động'];
      const put = await send('/api/theme', JSON.stringify(l), 'PUT');
      if (!put.ok) throw new Error('PUT /api/theme: ' + put.status + ' ' + (await put.text()));
      await page.waitForFunction(() => { const L = window.quarroOverlay.state.look; return L && L.ticker && L.ticker.enabled && L.logo; });
    } else {
      await page.evaluate((l) => window.quarroOverlay.applyTheme(l), look(logo));
    }
    await sleep(3000);
    // Three rounds, each a burst and then as long idle; the machine's other
    // load can cost a frame now and then, so the middle round decides.
    const ratios = [];
    const goalRatios = [];
    for (let round = 0; round < ROUNDS; round++) {
      const burst = await measure(page, async () => {
        for (let i = 0; i < COMMANDS; i++) {
          const team = i % 2;
          const cmd = i % 10 === 9 ? { type: 'goal', team, player: 'Cầu thủ ' + i, minute: 10 + i }
            : { type: 'stat', team, kind: ['shots', 'corners', 'fouls', 'on'][i % 4] };
          await postJSON(base, '/api/command', cmd);
        }
        await sleep(200);
      });
      // The last goal's effect and strip are over before the idle part.
      await sleep(12000);
      const idle = await measure(page, () => sleep(burst.ms));
      const ratio = burst.longest / Math.max(idle.longest, 1);
      ratios.push(ratio);
      console.log(`bench_web_overlay: round ${round + 1}: ${COMMANDS} commands in ${burst.ms} ms; longest frame ${burst.longest.toFixed(1)} ms ` +
        `(${burst.frames} frames) against ${idle.longest.toFixed(1)} ms idle (${idle.frames} frames): ${ratio.toFixed(2)}x`);
      // One goal without a scorer: the sting alone, no strip after it.
      const goal = await measure(page, async () => {
        await postJSON(base, '/api/command', { type: 'goal', team: round % 2, minute: 80 + round });
        await page.waitForFunction(() => document.querySelector('.sting'), null, { timeout: 3000 });
        await sleep(GOAL_MS);
      });
      await sleep(3000);
      const still = await measure(page, () => sleep(goal.ms));
      const goalRatio = goal.longest / Math.max(still.longest, 1);
      goalRatios.push(goalRatio);
      console.log(`bench_web_overlay: round ${round + 1}: goal effect over ${goal.ms} ms; longest frame ${goal.longest.toFixed(1)} ms ` +
        `(${goal.frames} frames) against ${still.longest.toFixed(1)} ms idle (${still.frames} frames): ${goalRatio.toFixed(2)}x`);
    }
    const middle = (v) => v.slice().sort((a, b) => a - b)[Math.floor(ROUNDS / 2)];
    const mid = middle(ratios);
    const goalMid = middle(goalRatios);
    console.log(`bench_web_overlay: burst: middle round ${mid.toFixed(2)}x, limit ${LIMIT}x: ${mid <= LIMIT ? 'ok' : 'FAILED'}`);
    console.log(`bench_web_overlay: goal effect: middle round ${goalMid.toFixed(2)}x, limit ${LIMIT}x: ${goalMid <= LIMIT ? 'ok' : 'FAILED'}`);
    if (mid > LIMIT || goalMid > LIMIT) process.exitCode = 1;
  } finally {
    await browser.close();
    await program.stop();
    if (program.dataDir) fs.rmSync(program.dataDir, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  // What it started (a page server, the program) may still hold the event
  // loop: a benchmark that cannot run leaves at once instead of hanging.
  process.exit(1);
});
