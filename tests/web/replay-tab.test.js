// Pure rules of the replay tab: the whole settings record, the big button
// and its message, badges, facts and the dialog's values.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const rp = require(path.join(__dirname, '..', '..', 'web', 'tab-replay.js'));

const settings = { dir: '/v', seconds: 10, speed: 0.3, mute: false, keep: 30, repeat: 2, look: 'flash' };

test('every save sends the whole record with the change over it; a look set elsewhere goes back unchanged', () => {
  assert.deepEqual(rp.settingsBody({ settings }, { seconds: 5 }),
    { dir: '/v', seconds: 5, speed: 0.3, mute: false, keep: 30, repeat: 2, look: 'flash' });
  assert.deepEqual(rp.settingsBody({ settings: Object.assign({}, settings, { look: '' }) }, { mute: true }).look, 'classic');
  assert.equal(rp.knownLook('flash'), false);
  assert.deepEqual(rp.LOOKS.map((l) => l[0]), ['vleague', 'worldcup', 'navy', 'circle', 'fire', 'neon', 'glass', 'logo3d', 'classic']);
  assert.equal(rp.SPEEDS.indexOf(0.3), -1, 'a speed set elsewhere marks no button');
});

test('the big button and the line under it', () => {
  const ok = { ffmpeg: { available: true }, player: { mode: 'off' } };
  const cases = [
    ['no flow', ok, undefined, { text: '▶  REPLAY', hot: false, disabled: true }, rp.NO_FLOW],
    ['idle', ok, { phase: 'idle', buffer: 'running' }, { text: '▶  REPLAY', hot: false, disabled: false }, 'Replay Buffer của OBS đang chạy.'],
    ['saving', ok, { phase: 'saving', message: 'Đang lưu' }, { text: 'Đang chuẩn bị… bấm để huỷ', hot: true, disabled: false }, 'Đang lưu'],
    ['cue', { ffmpeg: { available: true }, player: { mode: 'cue' } }, { phase: 'idle', bufferMessage: 'Bật Replay Buffer' },
      { text: '■  DỪNG REPLAY', hot: true, disabled: false }, 'Bật Replay Buffer'],
    ['playing', ok, { phase: 'playing', message: 'Đang phát' }, { text: '■  DỪNG REPLAY', hot: true, disabled: false }, 'Đang phát'],
    ['failed', ok, { phase: 'failed', message: 'OBS không lưu' }, { text: '▶  REPLAY', hot: false, disabled: false }, 'OBS không lưu'],
    ['no ffmpeg', { ffmpeg: { available: false }, player: { mode: 'off' } }, { phase: 'idle' }, { text: '▶  REPLAY', hot: false, disabled: true }, ''],
  ];
  for (const [name, snap, flow, button, line] of cases) {
    assert.deepEqual(rp.bigButton(snap, flow), button, name);
    assert.equal(rp.messageLine(flow).text, line, name);
  }
  assert.equal(rp.ffmpegBanner({ ffmpeg: { available: false } }), '⚠ Không dựng được replay: ffmpeg không khả dụng');
  assert.equal(rp.ffmpegBanner({ ffmpeg: { available: false, error: 'no encoder' } }), '⚠ Không dựng được replay: no encoder');
  assert.equal(rp.ffmpegBanner({ ffmpeg: { available: true } }), '');
  assert.equal(rp.ffmpegBanner({ ffmpeg: { available: false, checking: true, path: '/usr/bin/ffmpeg' } }), '');
});

test('badges, facts, sizes and the settings dialog values', () => {
  assert.deepEqual(rp.statusBadge('rendering'), ['Đang dựng', 'warn']);
  assert.deepEqual(rp.statusBadge('weird'), ['weird', '']);
  const at = new Date(2026, 11, 31, 9, 5).getTime();
  assert.equal(rp.clipFacts({ seconds: 10, speed: 0.5, mute: true, durationMs: 20999, createdAt: at }),
    '10s ×0.5 · không tiếng · dài 00:20 · 31/12 09:05');
  assert.equal(rp.clipFacts({ seconds: 8, speed: 1, mute: false, durationMs: 0, createdAt: 0 }), '8s ×1');
  assert.equal(rp.megabytes(1572864), '1.5 MB');
  assert.equal(rp.speedLabel(0.75), '75%');
  assert.deepEqual(rp.dialogSettings('  /tmp/r  ', ''), { dir: '/tmp/r', keep: 30 });
  assert.deepEqual(rp.dialogSettings('', '0'), { dir: '', keep: 30 });
  assert.deepEqual(rp.dialogSettings('', '12'), { dir: '', keep: 12 });
  assert.equal(rp.clipOnAir({ player: { mode: 'clip' }, current: 'c1' }, { id: 'c1' }), true);
  assert.equal(rp.clipOnAir({ player: { mode: 'cue' }, current: 'c1' }, { id: 'c1' }), false);
});
