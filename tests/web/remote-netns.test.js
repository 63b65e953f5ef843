// The phone remote from another machine (a network namespace made here, the
// program listening only on this side's veth address): a link with a wrong
// token gets 401 and a link while remote control is off gets 403, and each
// stops both of the page's polls for good. Needs root; skips otherwise.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { freePort, sleep, binaryPath, makeNetwork, dropNetwork, networkReason } = require('./harness');

const CHROMIUM = '/usr/bin/chromium';

test('phone remote from another machine: 401 and 403 stop both polls', { timeout: 180000 }, async (t) => {
  const reason = networkReason() || (!fs.existsSync(binaryPath()) && 'no program binary') ||
    (!fs.existsSync(CHROMIUM) && 'no Chromium at ' + CHROMIUM);
  if (reason) {
    t.skip(reason);
    return;
  }
  const net = makeNetwork({ prefix: 'quarro-remote-', link: 'qr', net16: 232 });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-remote-ns-'));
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
      try { serving = (await fetch(base + '/api/sports')).ok; } catch (e) { await sleep(100); }
    }
    assert.ok(serving, 'the program did not serve');
    const token = fs.readFileSync(path.join(dataDir, 'token'), 'utf8').trim();
    const { chromium } = require('playwright-core');
    browser = await chromium.launch({ executablePath: wrapper, args: ['--no-sandbox', '--disable-gpu'] });
    const open = async (target) => {
      const page = await browser.newPage({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
      const polls = [];
      page.on('request', (r) => { if (r.url().includes('/api/dock/')) polls.push(r.url()); });
      await page.goto(base + target);
      await page.waitForFunction(() => window.quarroRemote && window.quarroRemote.stopped.score &&
        window.quarroRemote.stopped.broadcast, null, { timeout: 20000 });
      assert.equal(await page.locator('#conn').textContent(), 'link không còn quyền');
      const seen = polls.length;
      await page.waitForTimeout(2000);
      assert.equal(polls.length, seen, 'no poll after the refusal');
      return page;
    };

    // The right token: it draws (control access from the other machine).
    const good = await browser.newPage({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    await good.goto(base + '/remote.html?token=' + token);
    await good.locator('#dock button[data-id="point0"]').waitFor();

    await t.test('a wrong token: 401', async () => { await open('/remote.html?token=' + 'f'.repeat(32)); });

    await t.test('remote control off: 403, also for the page already open', async () => {
      const r = await fetch(base + '/api/settings', {
        method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-ZUMRA-Token': token },
        body: JSON.stringify({ phoneControl: false }),
      });
      assert.equal(r.status, 200, await r.text());
      // The open page's waiting polls come back at their 20 s timer; the next
      // pass of each meets the 403.
      await good.waitForFunction(() => window.quarroRemote.stopped.score && window.quarroRemote.stopped.broadcast,
        null, { timeout: 45000 });
      assert.equal(await good.locator('#conn').textContent(), 'link không còn quyền');
    });
  } finally {
    if (browser) await browser.close();
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    dropNetwork(net);
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
