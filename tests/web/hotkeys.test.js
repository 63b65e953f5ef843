// Pure rules of the hotkeys tab: key names from physical keys, the capture
// steps, the system-wide rule and the tags, loaded without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const hk = require(path.join(__dirname, '..', '..', 'web', 'tab-hotkeys.js'));

const press = (code, mods = {}, key = '') => Object.assign({ code, key, ctrlKey: false, altKey: false, shiftKey: false }, mods);

test('key names come from the physical key with the modifiers in a fixed order', () => {
  const cases = [
    [press('KeyR', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+R'],
    [press('KeyR', { shiftKey: true, altKey: true, ctrlKey: true }), 'Ctrl+Alt+Shift+R'],
    [press('KeyQ', {}, 'a'), 'Q'],  // a French keyboard's A key is still KeyQ
    [press('Numpad5'), '5'],
    [press('Digit0', { altKey: true }), 'Alt+0'],
    [press('F12', { shiftKey: true }), 'Shift+F12'],
    [press('Space'), 'Space'],
    [press('F13'), ''],
    [press('ArrowUp'), ''],
    [press('NumpadAdd'), ''],
    [press('Minus'), ''],
    [press('ControlLeft', { ctrlKey: true }, 'Control'), null],
    [press('ShiftRight', { shiftKey: true }, 'Shift'), null],
    [press('AltLeft', {}, 'Alt'), null],
    [press('MetaLeft', {}, 'Meta'), null],
  ];
  for (const [ev, want] of cases) assert.equal(hk.keyName(ev), want, ev.code);
});

test('capture: modifiers wait, Escape stops, Backspace and Delete clear, unusable keys keep waiting', () => {
  assert.deepEqual(hk.captureStep(press('ControlLeft', {}, 'Control')), { kind: 'ignore' });
  assert.deepEqual(hk.captureStep(press('Escape', {}, 'Escape')), { kind: 'stop' });
  assert.deepEqual(hk.captureStep(press('Backspace', {}, 'Backspace')), { kind: 'clear' });
  assert.deepEqual(hk.captureStep(press('Delete', {}, 'Delete')), { kind: 'clear' });
  assert.deepEqual(hk.captureStep(press('F13')), { kind: 'unusable' });
  assert.deepEqual(hk.captureStep(press('KeyR', { ctrlKey: true, altKey: true })), { kind: 'save', key: 'Ctrl+Alt+R' });
});

test('system-wide keys: Ctrl or Alt, or F1 to F12, and only with both switches on', () => {
  const yes = ['Ctrl+Shift+R', 'Alt+1', 'F5', 'Shift+F5', 'Ctrl+Space', 'F12'];
  const no = ['R', 'Shift+R', 'Space', '', 'F13', 'F0', 'Ctrl+', 'Win+R', 'ctrl+R', 'Ctrl+r'];
  for (const k of yes) assert.equal(hk.eligible(k), true, k);
  for (const k of no) assert.equal(hk.eligible(k), false, k);

  const on = { hotkeysOn: true, hotkeysGlobal: true };
  assert.equal(hk.rowTag({ key: 'Ctrl+Alt+R' }, on, []), 'bg');
  assert.equal(hk.rowTag({ key: 'Ctrl+Alt+R' }, on, ['Ctrl+Alt+R']), 'failed');
  assert.equal(hk.rowTag({ key: 'R' }, on, ['R']), '');
  assert.equal(hk.rowTag({ key: '' }, on, []), '');
  assert.equal(hk.rowTag({ key: 'F5' }, { hotkeysOn: false, hotkeysGlobal: true }, []), '');
  assert.equal(hk.rowTag({ key: 'F5' }, { hotkeysOn: true, hotkeysGlobal: false }, ['F5']), '');
  assert.equal(hk.rowTag({ key: 'Ctrl+Alt+F2' }, on, ['Ctrl+Alt+F2'], ['Ctrl+Alt+F2']), 'reserved');
  assert.equal(hk.rowTag({ key: 'Ctrl+Alt+R' }, on, ['Ctrl+Alt+R', 'Ctrl+Alt+F2'], ['Ctrl+Alt+F2']), 'failed');
});

test('a key the desktop keeps is told apart from one another program holds', () => {
  const cases = [
    ['none failed', [], [], []],
    ['held only', ['Ctrl+Alt+B'], [], ['Phần mềm khác đang dùng: Ctrl+Alt+B. Các phím này chỉ chạy khi OBS được chọn; hãy gán phím khác để dùng ở nền.']],
    ['kept only', ['Ctrl+Alt+F1', 'Ctrl+Alt+F12'], ['Ctrl+Alt+F1', 'Ctrl+Alt+F12'],
      ['Máy giữ riêng Ctrl+Alt+F1–F12 để chuyển sang màn hình chữ, nên app không nhận được: Ctrl+Alt+F1, Ctrl+Alt+F12. Hãy gán phím khác.']],
    ['both, each in its own note', ['Ctrl+Alt+B', 'Ctrl+Alt+F3'], ['Ctrl+Alt+F3'], [
      'Phần mềm khác đang dùng: Ctrl+Alt+B. Các phím này chỉ chạy khi OBS được chọn; hãy gán phím khác để dùng ở nền.',
      'Máy giữ riêng Ctrl+Alt+F1–F12 để chuyển sang màn hình chữ, nên app không nhận được: Ctrl+Alt+F3. Hãy gán phím khác.']],
    ['a reply without the kept list', ['Ctrl+Alt+B'], undefined, ['Phần mềm khác đang dùng: Ctrl+Alt+B. Các phím này chỉ chạy khi OBS được chọn; hãy gán phím khác để dùng ở nền.']],
  ];
  for (const [name, failed, reserved, notes] of cases) assert.deepEqual(hk.failedNotes(failed, reserved), notes, name);
});

test('the three key changes and their notices', () => {
  assert.deepEqual(hk.keyChange('undo', 'Ctrl+Z'), { body: { hotkeys: { undo: 'Ctrl+Z' } }, msg: 'Đã gán phím Ctrl+Z.' });
  assert.deepEqual(hk.keyChange('undo', ''), { body: { hotkeys: { undo: '' } }, msg: 'Đã bỏ phím.' });
  assert.deepEqual(hk.keyChange('undo', null), { body: { hotkeys: { undo: null } }, msg: 'Đã về mặc định.' });
  assert.equal(hk.defaultTitle('Z'), 'Về phím mặc định (Z)');
  assert.equal(hk.defaultTitle(''), 'Mặc định là không gán phím');
});
