// A full data folder through the real program in headless Chromium: scoring
// goes on, the console shows a red line while match.json cannot be written,
// and the line goes once space returns and the next command is written.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Program, launchBrowser, getJSON, postJSON, freePort } = require('./harness');

const SHOTS = process.env.QUARRO_SCREENSHOT_DIR ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'), 'screenshots');
const BIN = process.env.QUARRO_LIVE_BIN ||
  path.join(process.env.QUARRO_BINARY_DIR || path.join(__dirname, '..', '..', 'build', 'release'),
    'src', 'cmd', 'quarro-live', 'quarro-live');

// A data folder on a small tmpfs of its own; null with the reason when this
// machine will not mount one.
function smallDisk() {
  if (process.platform !== 'linux' || process.getuid() !== 0) return { reason: 'needs root to mount a tmpfs' };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarro-disk-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m,mode=0700', 'tmpfs', dir], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    return { reason: 'mount refused: ' + String(e.stderr || e.message).trim() };
  }
  return {
    dir,
    drop() {
      try { execFileSync('umount', ['-l', dir], { stdio: 'ignore' }); } catch (e) { /* already gone */ }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Fills the folder with one file until the disk refuses more.
function fill(dir) {
  const fd = fs.openSync(path.join(dir, 'filler'), 'w');
  const block = Buffer.alloc(64 * 1024, 'x');
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    fs.closeSync(fd);
  }
}

test('full data folder', { timeout: 120000 }, async (t) => {
  if (!fs.existsSync(BIN)) return t.skip('no program binary at ' + BIN);
  if (!fs.existsSync('/usr/bin/chromium')) return t.skip('no Chromium');
  const disk = smallDisk();
  if (!disk.dir) return t.skip(disk.reason);
  t.after(() => disk.drop());
  const program = new Program(BIN, await freePort(), disk.dir);
  t.after(() => program.stop());
  const reason = await program.start();
  if (reason) assert.fail(reason);
  const base = program.base;
  const matchFile = path.join(disk.dir, 'match.json');
  const labelInFile = () => JSON.parse(fs.readFileSync(matchFile, 'utf8')).state.label;

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(base + '/#live');
  await page.waitForFunction(() => window.App && App.S.live && App.S.disk);
  await postJSON(base, '/api/command', { type: 'set_label', label: 'trước' });
  assert.equal(labelInFile(), 'trước');
  assert.equal(await page.locator('#side-disk').count(), 0);
  const before = await getJSON(base, '/api/state');

  fill(disk.dir);
  // The command is still answered and applied; only the file is behind.
  await postJSON(base, '/api/command', { type: 'set_label', label: 'khi đầy' });
  const line = page.locator('#side-disk');
  await line.waitFor();
  const text = await line.textContent();
  assert.equal(text, 'Không ghi được dữ liệu trận vào ổ đĩa (No space left on device). Điểm vẫn chạy nhưng sẽ mất nếu app tắt; hãy giải phóng ổ đĩa.');
  assert.match(await line.getAttribute('title'), /match\.json\.tmp: No space left on device$/);
  const [color, red] = await line.evaluate((el) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--red)';
    document.body.appendChild(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return [getComputedStyle(el).color, c];
  });
  assert.equal(color, red, 'the line is red');
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, 'disk-full-1100x700.png') });
  assert.equal(await page.evaluate(() => App.S.live.state.label), 'khi đầy');
  assert.equal(labelInFile(), 'trước', 'the file keeps its last committed state');
  // The match snapshot carries nothing of the disk.
  const during = await getJSON(base, '/api/state');
  assert.deepEqual(Object.keys(during).sort(), Object.keys(before).sort());
  const self = await getJSON(base, '/api/diagnose');
  const row = self.checks.find((c) => c.id === 'app');
  assert.equal(row.status, 'fail');
  assert.match(row.detail, /^không ghi được dữ liệu trận vào ổ đĩa \(/);

  fs.unlinkSync(path.join(disk.dir, 'filler'));
  // Nothing is written until the next command, so the line stays until then.
  await page.waitForTimeout(300);
  assert.equal(await line.count(), 1);
  await postJSON(base, '/api/command', { type: 'set_label', label: 'sau' });
  await line.waitFor({ state: 'detached' });
  assert.equal(labelInFile(), 'sau');
  assert.deepEqual(errors, []);
});
