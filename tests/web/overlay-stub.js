// A small loopback server for the overlay pages' browser tests: the page
// files from web/, the overlay stream fed by the test, the version and
// report routes, and pictures from a folder the test fills. It stands in
// for the program's look, logo and picture routes, so the pages can be
// drawn from exact records.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '..', '..', 'web');
// The program's sport list; a sport test keeps it equal to what the program sends.
const { SPORTS } = require('./overlay-fixtures');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml' };

function typeOf(p) { return TYPES[path.extname(p).toLowerCase()] || 'application/octet-stream'; }

// assets: folder -> {name -> Buffer}, for "/assets/<folder>/<name>".
async function startStub() {
  const clients = new Set();
  const last = {};
  const reports = [];
  const assets = { logo: {}, avatar: {}, theme: {} };
  // id -> {t, rows}; a missing one answers 404, `rows: null` a failing standings.
  const tournaments = {};
  const asked = [];
  let streams = 0;

  let skew = 0;
  // A snapshot carries the server's time of sending, as the program's do.
  function send(res, k, d) {
    const out = d && typeof d === 'object' && 'serverNow' in d ? Object.assign({}, d, { serverNow: Date.now() + skew }) : d;
    res.write('data: ' + JSON.stringify({ k, d: out }) + '\n\n');
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const p = decodeURIComponent(url.pathname);
    if (p === '/api/overlay/events') {
      streams++;
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store', Connection: 'keep-alive' });
      send(res, 'hello', { build: '0123456789abcdef', sports: SPORTS });
      for (const k of Object.keys(last)) send(res, k, last[k]);
      clients.add(res);
      req.on('close', () => clients.delete(res));
      return;
    }
    const tm = /^\/api\/tournaments\/([^/]+)(\/standings)?$/.exec(url.pathname);
    if (tm) {
      const id = decodeURIComponent(tm[1]);
      asked.push(url.pathname);
      const rec = tournaments[id];
      const json = (code, v) => {
        res.writeHead(code, { 'Content-Type': code === 200 ? 'application/json' : 'text/plain' });
        res.end(code === 200 ? JSON.stringify(v) + '\n' : '404 page not found\n');
      };
      if (!rec) return json(404);
      if (!tm[2]) return json(200, rec.t);
      if (rec.rows === null) {
        res.writeHead(500, { 'Content-Type': 'text/plain' });
        return res.end('failed\n');
      }
      return json(200, rec.rows || []);
    }
    if (p === '/api/version') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end('{"version":"test"}\n');
    }
    if (p === '/api/client-log' && req.method === 'POST') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        try { reports.push(JSON.parse(body).msg); } catch (e) { reports.push(body); }
        res.writeHead(200);
        res.end();
      });
      return;
    }
    const m = /^\/assets\/(logo|avatar|theme)\/(.+)$/.exec(p);
    if (m) {
      const data = assets[m[1]][m[2]];
      if (!data) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        return res.end('404 page not found\n');
      }
      res.writeHead(200, { 'Content-Type': typeOf(m[2]), 'Cache-Control': 'no-cache' });
      return res.end(data);
    }
    const file = path.join(WEB, path.normalize(p === '/' ? '/index.html' : p));
    if (!file.startsWith(WEB + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('404 page not found\n');
    }
    res.writeHead(200, { 'Content-Type': typeOf(file), 'Cache-Control': 'no-cache' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = 'http://127.0.0.1:' + server.address().port;
  return {
    base, reports, assets, tournaments, asked,
    get streams() { return streams; },
    // The server's clock: real time plus this many ms.
    setSkew(ms) { skew = ms; },
    now() { return Date.now() + skew; },
    // Publishes one topic's payload to every open stream and to later ones.
    push(k, d) {
      last[k] = d;
      for (const res of clients) send(res, k, d);
    },
    forget(k) { delete last[k]; },
    async close() {
      for (const res of clients) res.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

module.exports = { startStub, SPORTS };
