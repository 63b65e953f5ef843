// What the look and graphics tabs add to the routes they call, measured in
// one console page in the same run:
// - an edit on the look tab to its answered save (the reply read), less
//   the 250 ms the tab waits for further edits,
//   against a PUT /api/theme of the same body sent from the page;
// - a press on a graphics tile to the next frame after the tile is lit,
//   against the toggle route's round trip from the page plus one frame.
// Each should stay within 1.5 times its route. Run it by hand:
//   node bench/web-look/look.bench.js [presses]
// (QUARRO_BINARY_DIR picks the build; the default is build/release).
'use strict';
const { launchProgram, launchBrowser, postJSON } = require('../../tests/web/harness');

const WAIT_MS = 250;
const LIMIT = 1.5;

function pct(list, p) {
  const s = list.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}

function line(name, list) {
  return `${name.padEnd(44)} p50 ${pct(list, 50).toFixed(2).padStart(7)} ms   p90 ${pct(list, 90).toFixed(2).padStart(7)} ms`;
}

async function lookSaves(page, n) {
  return page.evaluate(async ({ n, wait }) => {
    const now = () => performance.now();
    // Answered: the reply's body has been read, as the tab's request does.
    let setAt = 0;
    const arrow = (a) => document.querySelector(`#tab-theme .tarrows button[data-value="${a}"]`);
    const tab = [];
    const direct = [];
    let body = null;
    const origFetch = window.fetch;
    window.fetch = function (url, init) {
      const p = origFetch.apply(this, arguments);
      if (init && init.method === 'PUT' && String(url).endsWith('/api/theme')) {
        body = init.body;
        p.then((r) => r.clone().text()).then(() => { if (!setAt) setAt = now(); });
      }
      return p;
    };
    for (let i = 0; i < n; i++) {
      setAt = 0;
      const t0 = now();
      arrow(i % 2 ? 'top-left' : 'top-right').click();
      while (!setAt) await new Promise((r) => setTimeout(r, 1));
      tab.push(setAt - t0 - wait);
      await new Promise((r) => setTimeout(r, 60));
      const d0 = now();
      const r = await origFetch('/api/theme', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: body });
      await r.text();
      direct.push(now() - d0);
      await new Promise((r) => setTimeout(r, 60));
    }
    window.fetch = origFetch;
    return { tab, direct };
  }, { n, wait: WAIT_MS });
}

async function tilePresses(page, n) {
  return page.evaluate(async (n) => {
    const now = () => performance.now();
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const tile = () => [...document.querySelectorAll('#tab-theme .gtile')].find((b) => b.textContent.trim() === 'Giới thiệu');
    const until = (want) => new Promise((resolve) => {
      const check = () => {
        const t = tile();
        if (t && t.classList.contains('on') === want) {
          obs.disconnect();
          resolve();
          return true;
        }
        return false;
      };
      const obs = new MutationObserver(check);
      obs.observe(document.querySelector('#tab-theme'), { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
      check();
    });
    const toggle = async () => {
      const r = await fetch('/api/graphics/toggle', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind: 'intro' }) });
      await r.text();
    };
    const tab = [];
    const direct = [];
    for (let i = 0; i < n; i++) {
      const t0 = now();
      const lit = until(true);
      tile().click();
      await lit;
      await frame();
      tab.push(now() - t0);
      const off = until(false);
      tile().click();
      await off;
      await new Promise((r) => setTimeout(r, 40));
      const d0 = now();
      await toggle();
      await frame();
      direct.push(now() - d0);
      await toggle();
      await until(false);
      await new Promise((r) => setTimeout(r, 40));
    }
    return { tab, direct };
  }, n);
}

async function main() {
  const n = Number(process.argv[2]) || 40;
  const { program, reason } = await launchProgram();
  if (!program) {
    console.log('look bench: skipped: ' + reason);
    return;
  }
  const browser = await launchBrowser();
  let failed = false;
  try {
    const base = program.base;
    await postJSON(base, '/api/home/sport', { sport: 'football', force: true });
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    await page.goto(base + '/#theme');
    await page.waitForFunction(() => window.App && App.S.live && App.S.theme && document.querySelector('#tab-theme .tarrows'));
    await page.locator('.tseg button[data-page="board"]').click();
    const saves = await lookSaves(page, n);
    await page.locator('.tseg button[data-page="onair"]').click();
    await page.locator('#tab-theme .gtile', { hasText: 'Giới thiệu' }).first().waitFor();
    const presses = await tilePresses(page, n);
    for (const [name, r] of [['look save (less the 250 ms wait)', saves], ['graphics tile press to the lit tile', presses]]) {
      console.log(line(name + ': tab', r.tab));
      console.log(line(name + ': route', r.direct));
      const ratio = pct(r.tab, 50) / pct(r.direct, 50);
      const ok = ratio <= LIMIT;
      if (!ok) failed = true;
      console.log(`${name}: ${ratio.toFixed(2)}x the route (goal at most ${LIMIT}x) ${ok ? 'ok' : 'OVER'}`);
    }
  } finally {
    await browser.close();
    await program.stop();
  }
  if (failed) process.exitCode = 1;
}

main().catch((e) => {
  console.error(e);
  // What it started (a page server, the program) may still hold the event
  // loop: a benchmark that cannot run leaves at once instead of hanging.
  process.exit(1);
});
