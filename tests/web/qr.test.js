// The phone links' QR encoder against the code's own structure, and read
// back by a real decoder from a rendered picture.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const jsQR = require('jsqr');

const Q = require(path.join(__dirname, '..', '..', 'web', 'qr.js'));

// The matrix as an RGBA picture: `scale` pixels per module and a quiet zone
// of four modules, dark #071017 on white as the phone tab draws it.
function picture(m, scale) {
  const n = m.length + 8;
  const px = n * scale;
  const data = new Uint8ClampedArray(px * px * 4).fill(255);
  for (let y = 0; y < m.length; y++) {
    for (let x = 0; x < m.length; x++) {
      if (!m[y][x]) continue;
      for (let dy = 0; dy < scale; dy++) {
        for (let dx = 0; dx < scale; dx++) {
          const i = (((y + 4) * scale + dy) * px + (x + 4) * scale + dx) * 4;
          data[i] = 0x07; data[i + 1] = 0x10; data[i + 2] = 0x17;
        }
      }
    }
  }
  return { data, px };
}

function decode(m, scale = 4) {
  const { data, px } = picture(m, scale);
  const r = jsQR(data, px, px);
  return r ? { text: r.data, version: r.version } : null;
}

test('function patterns sit where version 3 puts them', () => {
  const m = Q.makeMatrix('http://192.168.1.20:8787/s/abc');
  assert.equal(m.length, 29);
  for (const r of m) assert.equal(r.length, 29);
  const ring = (cx, cy) => {
    for (let dy = -3; dy <= 3; dy++) {
      for (let dx = -3; dx <= 3; dx++) {
        const d = Math.max(Math.abs(dx), Math.abs(dy));
        assert.equal(m[cy + dy][cx + dx], d !== 2, `finder at ${cx},${cy} module ${dx},${dy}`);
      }
    }
  };
  ring(3, 3); ring(25, 3); ring(3, 25);
  // Separators: the light border around each finder inside the symbol.
  for (let i = 0; i < 8; i++) {
    assert.equal(m[7][i], false); assert.equal(m[i][7], false);
    assert.equal(m[7][28 - i], false); assert.equal(m[i][21], false);
    assert.equal(m[21][i], false); assert.equal(m[28 - i][7], false);
  }
  for (let i = 8; i <= 20; i++) {
    assert.equal(m[6][i], i % 2 === 0, 'timing row ' + i);
    assert.equal(m[i][6], i % 2 === 0, 'timing column ' + i);
  }
  for (let dy = -2; dy <= 2; dy++) {
    for (let dx = -2; dx <= 2; dx++) {
      assert.equal(m[22 + dy][22 + dx], Math.max(Math.abs(dx), Math.abs(dy)) !== 1, `alignment ${dx},${dy}`);
    }
  }
  assert.equal(m[21][8], true, 'dark module');
});

test('format information is level L with mask 0, in both places', () => {
  // The standard's table gives 111011111000100 for L and mask 0.
  assert.equal(Q.internal.formatBits(), 0b111011111000100);
  const m = Q.makeMatrix('x');
  const want = '111011111000100';
  // Bit 14 first: around the top-left finder, then its copy split between
  // the bottom-left and top-right finders.
  const first = [];
  for (let x = 0; x <= 5; x++) first.push(m[8][x]);
  first.push(m[8][7], m[8][8], m[7][8]);
  for (let y = 5; y >= 0; y--) first.push(m[y][8]);
  assert.equal(first.map(Number).join(''), want);
  const second = [];
  for (let y = 28; y >= 22; y--) second.push(m[y][8]);
  for (let x = 21; x <= 28; x++) second.push(m[8][x]);
  assert.equal(second.map(Number).join(''), want);
});

test('data codewords: byte mode header, terminator and pad bytes', () => {
  const cw = Q.internal.dataCodewords(new TextEncoder().encode('AB'));
  assert.equal(cw.length, 55);
  // 0100 | 00000010 | 01000001 | 01000010 | 0000 then pads.
  assert.deepEqual(cw.slice(0, 5), [0x40, 0x24, 0x14, 0x20, 0xec]);
  assert.deepEqual(cw.slice(5, 8), [0x11, 0xec, 0x11]);
  // 53 bytes fill the 440 bits exactly with the full terminator.
  const full = Q.internal.dataCodewords(new Uint8Array(53).fill(0x61));
  assert.equal(full.length, 55);
  assert.equal(full[54] & 0x0f, 0);
  // A codeword block followed by its remainder divides by the generator.
  const ec = Q.internal.rsRemainder(cw, Q.internal.rsDivisor(15));
  assert.equal(ec.length, 15);
  assert.deepEqual(Q.internal.rsRemainder(cw.concat(ec), Q.internal.rsDivisor(15)), new Array(15).fill(0));
});

test('codes decode back to their exact text', () => {
  const texts = [
    'http://192.168.1.20:8787/s/0123456789ab',
    'http://10.0.0.5:8787/r/a1b2c3d4e5f6',
    'http://255.255.255.255:65535/s/ffffffffffff',
    'x',
    '',
    'Tiếng Việt: Đội A – Đội B',
    'a'.repeat(53),
  ];
  for (const t of texts) {
    const r = decode(Q.makeMatrix(t));
    assert.ok(r, 'decoded: ' + JSON.stringify(t));
    assert.equal(r.text, t);
    assert.equal(r.version, 3);
  }
});

test('an address over 53 bytes is refused', () => {
  assert.doesNotThrow(() => Q.makeMatrix('a'.repeat(53)));
  assert.throws(() => Q.makeMatrix('a'.repeat(54)), { message: 'QR address is too long' });
  // 27 two-byte letters are 54 bytes although only 27 characters.
  assert.throws(() => Q.makeMatrix('đ'.repeat(27)), { message: 'QR address is too long' });
});
