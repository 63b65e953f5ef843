// Chromium timings of two console screens against a one-frame budget
// (16.7 ms): the squad parser on a 60-line paste, and the tournaments tab
// drawing a 64-entrant knockout. The pages are served from the web folder
// with only the two tournament reads answered, so no program is needed.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser } = require('../../tests/web/harness');

const WEB = path.join(__dirname, '..', '..', 'web');
const FRAME_MS = 16.7;

// A drawn knockout of 64: rounds of 32, 16, 8, 4 and 2 matches, the final
// and the third-place match, the first round finished.
function knockout64() {
  const entrants = Array.from({ length: 64 }, (_, i) => ({
    id: 'e' + (i + 1), name: 'Câu lạc bộ Pickleball Số ' + (i + 1), players: ['Nguyễn Văn ' + i, 'Trần Thị ' + i], seed: i + 1,
  }));
  const labels = ['Vòng 1/32', 'Vòng 1/16', 'Vòng 1/8', 'Tứ kết', 'Bán kết', 'Chung kết'];
  const matches = [];
  let id = 1;
  for (let r = 1; r <= 6; r++) {
    const n = 64 >> r;
    for (let k = 0; k < n; k++) {
      const m = { id: 'm' + id++, round: r, number: k + 1, label: labels[r - 1], a: '', b: '', court: 'Sân ' + (k % 4 + 1), startAt: 0, status: 'pending', result: { score: [0, 0], games: [] }, winner: '', draw: false };
      if (r === 1) {
        Object.assign(m, { a: 'e' + (2 * k + 1), b: 'e' + (2 * k + 2), status: 'done', result: { score: [2, 1], games: [] }, winner: 'e' + (2 * k + 1) });
      }
      if (r === 2) Object.assign(m, { a: 'e' + (4 * k + 1), b: 'e' + (4 * k + 3), status: 'ready' });
      matches.push(m);
    }
  }
  matches.push({ id: 'm' + id, round: 6, number: 2, label: 'Tranh hạng ba', a: '', b: '', status: 'pending', result: { score: [0, 0] }, winner: '' });
  return { id: 'bench', name: 'Giải Pickleball ZUMRA Open', sport: 'pickleball', format: 'knockout', pointsWin: 0, pointsDraw: 0, entrants, matches };
}

function paste60() {
  const lines = ['Huấn luyện viên: Kim Sang-sik', 'Sơ đồ: 4-2-3-1', 'Đá chính'];
  for (let i = 1; i <= 57; i++) {
    if (i === 12) lines.push('Dự bị');
    lines.push(i % 3 === 0 ? `${i}\tNguyễn Văn Cầu Thủ ${i}\tTV\tX` : `${i}. Trần Quang Hải ${i} ${['TM', 'HV', 'TV', 'TĐ'][i % 4]}${i === 8 ? ' (C)' : ''}`);
  }
  return lines.join('\n');
}

function serve() {
  const tour = JSON.stringify(knockout64());
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
  const srv = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p === '/api/tournaments') return res.end('[]');
    if (p === '/api/tournaments/bench') return res.end(tour);
    const f = path.join(WEB, p === '/' ? 'index.html' : p);
    if (!f.startsWith(WEB) || !fs.existsSync(f) || fs.statSync(f).isDirectory()) {
      res.writeHead(404);
      return res.end('404 page not found\n');
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(f)] || 'application/octet-stream' });
    res.end(fs.readFileSync(f));
  });
  return new Promise((r) => srv.listen(0, '127.0.0.1', () => r(srv)));
}

function stats(times) {
  const s = times.slice().sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
}

function line(name, st) {
  const ok = st.p95 < FRAME_MS ? 'within' : 'OVER';
  console.log(`${name.padEnd(44)} median ${st.median.toFixed(3)} ms  p95 ${st.p95.toFixed(3)} ms  max ${st.max.toFixed(3)} ms  (${ok} one frame)`);
}

(async () => {
  const srv = await serve();
  const base = 'http://127.0.0.1:' + srv.address().port;
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    await page.goto(base + '/#home');
    await page.waitForFunction(() => window.App && App.tabs.tournaments && window.SquadParse);
    const parse = await page.evaluate((text) => {
      const out = [];
      for (let i = 0; i < 20; i++) SquadParse.parseSquadText(text, '11');
      for (let i = 0; i < 300; i++) {
        const t0 = performance.now();
        SquadParse.parseSquadText(text, '11');
        out.push(performance.now() - t0);
      }
      return out;
    }, paste60());
    line('squad parser, 60-line paste', stats(parse));
    await page.evaluate(() => App.show('tournaments'));
    await page.waitForTimeout(400);
    const t = knockout64();
    const draw = await page.evaluate(async (tour) => {
      const tab = App.tabs.tournaments;
      const out = [];
      for (let i = 0; i < 60; i++) {
        const t0 = performance.now();
        tour.updatedAt = i + 1;
        tab.drawTournament(tour, []);
        void document.body.offsetHeight;
        out.push(performance.now() - t0);
        await new Promise((r) => requestAnimationFrame(r));
      }
      return out.slice(10);
    }, t);
    line('tournaments tab, 64-entrant knockout drawn', stats(draw));
    // The redraw that a live match event brings while the tournament stands.
    const again = await page.evaluate((tour) => {
      const out = [];
      for (let i = 0; i < 200; i++) {
        const t0 = performance.now();
        App.tabs.tournaments.drawTournament(tour, []);
        void document.body.offsetHeight;
        out.push(performance.now() - t0);
      }
      return out;
    }, t);
    line('tournaments tab, unchanged redraw', stats(again));
    // Calibration: what this machine's Chromium takes to lay out 250 fresh
    // lines of text, the same order of work as the drawn bracket.
    const plain = await page.evaluate(() => {
      const box = document.createElement('div');
      document.body.appendChild(box);
      const out = [];
      for (let r = 0; r < 30; r++) {
        const f = document.createDocumentFragment();
        for (let i = 0; i < 250; i++) {
          const d = document.createElement('div');
          d.textContent = 'Câu lạc bộ Pickleball Số ' + i;
          f.appendChild(d);
        }
        const t0 = performance.now();
        box.replaceChildren(f);
        void box.offsetHeight;
        out.push(performance.now() - t0);
      }
      box.remove();
      return out.slice(5);
    });
    line('calibration: 250 fresh text lines laid out', stats(plain));
  } finally {
    await browser.close();
    srv.close();
  }
})().catch((e) => {
  console.error(e);
  // What it started (a page server, the program) may still hold the event
  // loop: a benchmark that cannot run leaves at once instead of hanging.
  process.exit(1);
});
