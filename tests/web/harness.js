// Starts the real program on a free loopback port with a temporary data
// folder, and headless Chromium against it. Shared by the console's browser
// tests and its latency benchmark.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const CHROMIUM = '/usr/bin/chromium';

// The program closes a kept connection after 5 s without a request. A request
// sent on it in the moment it closes fails before the program read any of it
// (undici: "other side closed"); on a busy machine, where this process's
// timers run late, that moment comes. Such a request is sent once more, on a
// new connection. Every test file loads this one, so their fetch calls too.
const fetchOnce = globalThis.fetch;
globalThis.fetch = async (...args) => {
  try {
    return await fetchOnce(...args);
  } catch (e) {
    if (!e || !e.cause || e.cause.code !== 'UND_ERR_SOCKET') throw e;
    return fetchOnce(...args);
  }
};

function binaryPath() {
  if (process.env.QUARRO_LIVE_BIN) return process.env.QUARRO_LIVE_BIN;
  const dir = process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release');
  return path.join(dir, 'src', 'cmd', 'quarro-live', 'quarro-live');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function getJSON(base, p) {
  const r = await fetch(base + p);
  if (!r.ok) throw new Error(`GET ${p}: ${r.status} ${(await r.text()).trim()}`);
  return r.json();
}

async function postJSON(base, p, body) {
  const r = await fetch(base + p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const text = await r.text();
  if (!r.ok) throw new Error(`POST ${p}: ${r.status} ${text.trim()}`);
  return text ? JSON.parse(text) : null;
}

// One running program. `start` resolves to null when it serves the match
// state, else to the reason why it does not (yet).
class Program {
  constructor(bin, port, dataDir) {
    this.bin = bin;
    this.port = port;
    this.dataDir = dataDir;
    this.base = `http://127.0.0.1:${port}`;
    this.proc = null;
    this.output = '';
  }

  async start(waitMs = 15000) {
    const proc = spawn(this.bin, ['-bind', '127.0.0.1', '-port', String(this.port), '-data', this.dataDir, '-obs=false'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: Object.assign({}, process.env, { HOME: this.dataDir, XDG_CONFIG_HOME: this.configHome }),
    });
    this.proc = proc;
    let exited = null;
    proc.on('exit', (code, sig) => { exited = sig || code; });
    const keep = (d) => { this.output = (this.output + d).slice(-8000); };
    proc.stdout.on('data', keep);
    proc.stderr.on('data', keep);
    const until = Date.now() + waitMs;
    while (Date.now() < until) {
      if (exited !== null) return `the program ended (${exited}) without serving: ${this.output.trim().slice(-300)}`;
      try {
        const r = await fetch(this.base + '/api/state');
        if (r.ok) {
          const s = await r.json();
          if (s && s.state && this.answersItself()) return null;
        }
        if (r.status === 404) return 'the program does not serve /api/state yet';
      } catch (e) { /* not listening yet */ }
      await sleep(100);
    }
    return 'the program did not answer /api/state within ' + waitMs + ' ms';
  }

  // The program's settings folder base: OBS's own settings are looked for,
  // and the dock installed, under it.
  get configHome() {
    return path.join(this.dataDir, 'xdg');
  }

  // The port was free when it was chosen; a program of another run may have
  // taken it since and answer in this one's place. This program names
  // itself in its connection file once it listens.
  answersItself() {
    try {
      const c = JSON.parse(fs.readFileSync(path.join(this.dataDir, 'connection.json'), 'utf8'));
      return c.pid === this.proc.pid && String(c.port) === String(this.port);
    } catch (e) {
      return false;
    }
  }

  async stop() {
    const proc = this.proc;
    this.proc = null;
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    const t = setTimeout(() => proc.kill('SIGKILL'), 7000);
    await gone;
    clearTimeout(t);
  }
}

// Resolves to {program, reason}: a started program, or why none could run.
async function launchProgram() {
  if (process.env.QUARRO_TEST_BASE) {
    const p = new Program(null, 0, null);
    p.base = process.env.QUARRO_TEST_BASE;
    p.start = async () => null;
    return { program: p, reason: null };
  }
  const bin = binaryPath();
  if (!fs.existsSync(bin)) return { program: null, reason: 'no program binary at ' + bin };
  if (!fs.existsSync(CHROMIUM)) return { program: null, reason: 'no Chromium at ' + CHROMIUM };
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-web-'));
  // The folder outlives stop(), which a test may follow with start(); it goes
  // when the test file's process ends.
  process.on('exit', () => fs.rmSync(dataDir, { recursive: true, force: true }));
  // A port taken between its choice and the start is no reason to skip the
  // tests: the program is started again on another.
  let reason = null;
  for (let attempt = 0; attempt < 3; attempt++) {
    const program = new Program(bin, await freePort(), dataDir);
    reason = await program.start();
    if (!reason) return { program, reason: null };
    await program.stop();
    // It leaves at once, and quietly, when another program answers there.
    if (!reason.startsWith('the program ended')) break;
  }
  return { program: null, reason };
}

// The opening of a console test: the program and Chromium, or null with
// `t` skipped, saying why, when the program cannot run here.
async function startConsole(t) {
  const { program, reason } = await launchProgram();
  if (!program) {
    console.log('# browser tests skipped: ' + reason);
    t.skip(reason);
    return null;
  }
  try {
    return { program, base: program.base, browser: await launchBrowser() };
  } catch (e) {
    await program.stop();
    throw e;
  }
}

// Where the browser tests write their screenshots: the build tree's
// "screenshots" folder unless the run names another.
const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');

function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

async function launchBrowser() {
  const { chromium } = require('playwright-core');
  // Two consoles side by side must both keep drawing: no tab counts as
  // being in the background.
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
  });
}


// Another machine for the page tests: a network namespace joined to this one
// by a veth pair, its end at .2 and this side's at .1. Needs root. Each test
// names its own namespace, link names and 10.N.0.0/16, so two of them running
// at once never meet on one subnet. Within it a run takes a /30 of its own:
// the namespace's name carries the subnet's third byte, and making it fails
// while another run (of this suite in another tree) holds that name.
function makeNetwork({ prefix, link, net16 }) {
  const { execFileSync } = require('node:child_process');
  const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let net = null;
  for (let i = 0; i < 250 && !net; i++) {
    const x = (process.pid + i) % 250;
    const candidate = { ns: prefix + x, here: link + 'h' + x, there: link + 'n' + x, sub: `10.${net16}.${x}` };
    try {
      ip('netns', 'add', candidate.ns);
      net = candidate;
    } catch (e) { /* held by another run */ }
  }
  if (!net) throw new Error('no free test network for ' + prefix);
  net.hostAddr = net.sub + '.1';
  // The name is this run's now: a link of it is what a killed run left.
  try { execFileSync('ip', ['link', 'del', net.here], { stdio: 'ignore' }); } catch (e) { /* none */ }
  try {
    ip('link', 'add', net.here, 'type', 'veth', 'peer', 'name', net.there);
    ip('link', 'set', net.there, 'netns', net.ns);
    ip('addr', 'add', net.hostAddr + '/30', 'dev', net.here);
    ip('link', 'set', net.here, 'up');
    ip('netns', 'exec', net.ns, 'ip', 'addr', 'add', net.sub + '.2/30', 'dev', net.there);
    ip('netns', 'exec', net.ns, 'ip', 'link', 'set', net.there, 'up');
    ip('netns', 'exec', net.ns, 'ip', 'link', 'set', 'lo', 'up');
  } catch (e) {
    dropNetwork(net);
    throw e;
  }
  return net;
}

function dropNetwork(net) {
  const { execFileSync } = require('node:child_process');
  // Removing the namespace removes its veth end, and with it the pair.
  try { execFileSync('ip', ['netns', 'del', net.ns], { stdio: 'ignore' }); } catch (e) { /* already gone */ }
  try { execFileSync('ip', ['link', 'del', net.here], { stdio: 'ignore' }); } catch (e) { /* went with the namespace */ }
}

// Why a namespace cannot be made here (null when it can).
function networkReason() {
  const { execFileSync } = require('node:child_process');
  if (process.platform !== 'linux' || process.getuid() !== 0) return 'needs root to make a network namespace';
  try { execFileSync('ip', ['-V'], { stdio: 'ignore' }); } catch (e) { return 'no ip command'; }
  return null;
}

module.exports = {
  Program, launchProgram, startConsole, launchBrowser, getJSON, postJSON, sleep, freePort, binaryPath, makeNetwork, dropNetwork,
  networkReason, shot,
};
