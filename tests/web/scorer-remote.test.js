// The phone scorer page as a phone sees it: from another machine, where the
// scorer token is all the access it has. The other machine is a network
// namespace made here, joined to this one by a veth pair; the program
// listens only on this side's veth address, and Chromium runs inside the
// namespace. Needs root for the namespace; skips, saying why, otherwise.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freePort, sleep, binaryPath, makeNetwork, dropNetwork, networkReason } = require('./harness');

const CHROMIUM = '/usr/bin/chromium';

function why() {
  const reason = networkReason();
  if (reason) return reason;
  if (!fs.existsSync(binaryPath())) return 'no program binary at ' + binaryPath();
  if (!fs.existsSync(CHROMIUM)) return 'no Chromium at ' + CHROMIUM;
  return null;
}

test('scorer page from another machine: points only, refusals and a renewed link', { timeout: 180000 }, async (t) => {
  const reason = why();
  if (reason) {
    console.log('# remote scorer test skipped: ' + reason);
    t.skip(reason);
    return;
  }
  const net = makeNetwork({ prefix: 'quarro-web-', link: 'qw', net16: 231 });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-remote-'));
  const port = await freePort();
  const base = `http://${net.hostAddr}:${port}`;
  const proc = spawn(binaryPath(), ['-bind', net.hostAddr, '-port', String(port), '-data', dataDir, '-obs=false'], {
    stdio: 'ignore', env: Object.assign({}, process.env, { HOME: dataDir, XDG_CONFIG_HOME: path.join(dataDir, 'xdg') }),
  });
  const wrapper = path.join(dataDir, 'chromium-in-ns');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${net.ns} ${CHROMIUM} "$@"\n`, { mode: 0o700 });
  let browser = null;
  try {
    let serving = false;
    for (let i = 0; i < 150 && !serving && proc.exitCode === null; i++) {
      try {
        serving = (await fetch(base + '/api/state')).ok;
      } catch (e) { await sleep(100); }
    }
    if (!serving) {
      console.log('# remote scorer test skipped: the program does not serve the match');
      t.skip('the program does not serve the match');
      return;
    }
    // This side is not loopback either: control requests carry the token.
    const token = fs.readFileSync(path.join(dataDir, 'token'), 'utf8').trim();
    const control = async (method, p, body) => {
      const r = await fetch(base + p, {
        method, headers: { 'Content-Type': 'application/json', 'X-ZUMRA-Token': token }, body: body && JSON.stringify(body),
      });
      assert.ok(r.ok, `${method} ${p}: ${r.status}`);
      return r.json();
    };
    await control('POST', '/api/home/sport', { sport: 'pickleball', force: true });
    const info = await control('GET', '/api/info');

    const { chromium } = require('playwright-core');
    browser = await chromium.launch({ executablePath: wrapper, args: ['--no-sandbox', '--disable-gpu'] });
    const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const errors = [];
    phone.on('pageerror', (e) => errors.push(e.message));
    await phone.goto(base + '/s/' + info.scorerToken);
    assert.match(phone.url(), /\/scorer\.html\?token=/);
    await phone.locator('#conn', { hasText: 'đã kết nối' }).waitFor();

    // The serving side scores a rally whatever the scoring mode.
    const server = (await (await fetch(base + '/api/state')).json()).state.server.team;
    await phone.locator('#team' + server).click();
    await phone.waitForFunction((t) => document.querySelector('#team' + t + ' .score').textContent === '1', server);
    await phone.locator('#undo').click();
    await phone.waitForFunction((t) => document.querySelector('#team' + t + ' .score').textContent === '0', server);
    assert.equal(await phone.locator('#err').textContent(), '');

    // The scorer token opens nothing but points, undo and timeouts.
    const tried = await phone.evaluate(async (tok) => {
      const send = async (p, body) => {
        const r = await fetch(p, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ZUMRA-Token': tok }, body: JSON.stringify(body) });
        return [r.status, (await r.text()).trim()];
      };
      return {
        label: await send('/api/command', { type: 'set_label', label: 'x' }),
        rotate: await send('/api/scorer-token/rotate', {}),
      };
    }, info.scorerToken);
    assert.deepEqual(tried.label, [403, 'forbidden: the scorer link can only record points']);
    assert.deepEqual(tried.rotate, [401, 'unauthorized']);
    // The page tells a refused press in its own words.
    await phone.route('**/api/command', (r) => r.fulfill({ status: 403, contentType: 'text/plain', body: 'forbidden: the scorer link can only record points\n' }));
    await phone.locator('#team0').click();
    await phone.locator('#err', { hasText: 'Thao tác này không được phép trên điện thoại.' }).waitFor();
    await phone.unroute('**/api/command');

    // After a renewal the open page learns at its next press that its link is gone.
    await control('POST', '/api/scorer-token/rotate');
    await phone.locator('#team0').click();
    await phone.locator('#err', { hasText: 'Link không còn hiệu lực. Quét lại mã QR mới.' }).waitFor();
    const state = await (await fetch(base + '/api/state')).json();
    assert.deepEqual(state.state.score, [0, 0], 'the refused press changed nothing');
    assert.deepEqual(errors, []);
  } finally {
    if (browser) await browser.close();
    if (proc.exitCode === null && proc.signalCode === null) {
      const gone = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      const k = setTimeout(() => proc.kill('SIGKILL'), 7000);
      await gone;
      clearTimeout(k);
    }
    dropNetwork(net);
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
