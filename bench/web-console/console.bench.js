// Latency of the console: from a click on a point button in one console to
// the new score drawn (the next frame) in a second console, beside the
// command-to-event latency of the stream alone, measured in that second
// page with an event source of its own. What the page adds is counted from
// the message on the console's own stream: up to the moment the new score
// is in the document, and up to the next frame (which includes waiting for
// that frame). Run it by hand:
//   node bench/web-console/console.bench.js [clicks]
// (QUARRO_BINARY_DIR picks the build; the default is build/release).
'use strict';
const { launchProgram, launchBrowser, postJSON } = require('../../tests/web/harness');

function pct(list, p) {
  const s = list.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
}

function line(name, list) {
  return `${name.padEnd(40)} p50 ${pct(list, 50).toFixed(2).padStart(7)} ms   p99 ${pct(list, 99).toFixed(2).padStart(7)} ms`;
}

async function main() {
  const clicks = Number(process.argv[2]) || 200;
  const { program, reason } = await launchProgram();
  if (!program) {
    console.log('console bench: skipped: ' + reason);
    return;
  }
  const browser = await launchBrowser();
  try {
    const base = program.base;
    await postJSON(base, '/api/command', { type: 'set_config', config: { sport: 'badminton', gameTo: 21, winBy: 2, bestOf: 3, cap: 30 } });
    const ctx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
    const a = await ctx.newPage();
    const b = await ctx.newPage();
    for (const p of [a, b]) {
      await p.goto(base + '/#live');
      await p.locator('#tab-live .team').first().waitFor();
    }
    // The second console notes, per match version, when its own stream and
    // a bare event source delivered it and when the redrawn tab was painted.
    await b.evaluate(() => {
      const now = () => performance.timeOrigin + performance.now();
      window.__raw = {};
      window.__drawn = {};
      window.__dom = {};
      window.__arr = {};
      // The console's own stream: the message is stored, then the tab redraws.
      App.on('live', (d) => { if (!(d.version in window.__arr)) window.__arr[d.version] = now(); });
      const es = new EventSource('/api/app/events');
      es.onmessage = (ev) => {
        const t = now();
        const m = JSON.parse(ev.data);
        if (m.k === 'live' && !(m.d.version in window.__raw)) window.__raw[m.d.version] = t;
      };
      new MutationObserver(() => {
        const v = App.S.live && App.S.live.version;
        if (v == null || v in window.__drawn) return;
        window.__dom[v] = now();
        window.__drawn[v] = -1;
        requestAnimationFrame(() => { window.__drawn[v] = now(); });
      }).observe(document.getElementById('tab-live'), { childList: true, subtree: true });
      return new Promise((r) => { es.onopen = r; });
    });
    const toDraw = [];
    const toEvent = [];
    const added = [];
    const inDom = [];
    for (let i = 0; i < clicks; i++) {
      const v0 = await b.evaluate(() => App.S.live.version);
      const label = i % 2 === 0 ? null : '↶ Hoàn tác';
      const t0 = await a.evaluate((undo) => {
        const btn = undo
          ? [...document.querySelectorAll('#tab-live .headbtns button')].find((x) => x.textContent === undo)
          : document.querySelector('#tab-live .team button.pointbtn');
        const t = performance.timeOrigin + performance.now();
        btn.click();
        return t;
      }, label);
      const want = v0 + 1;
      await b.waitForFunction((v) => window.__drawn[v] > 0 && window.__raw[v] > 0, want, { timeout: 5000, polling: 5 });
      const [drawn, raw, dom, arr] = await b.evaluate((v) => [window.__drawn[v], window.__raw[v], window.__dom[v], window.__arr[v]], want);
      toDraw.push(drawn - t0);
      toEvent.push(raw - t0);
      added.push(drawn - arr);
      inDom.push(dom - arr);
      await a.waitForFunction((v) => App.S.live && App.S.live.version >= v, want);
    }
    console.log(`console latency over ${clicks} clicks (point and undo in turn)`);
    console.log(line('click -> drawn on second console', toDraw));
    console.log(line('command -> event (stream alone)', toEvent));
    console.log(line('added by the page: score in the DOM', inDom));
    console.log(line('added by the page: next frame drawn', added));
  } finally {
    await browser.close();
    await program.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
