// The phone links' QR codes: one short address in byte mode, always
// version 3 (29 x 29), error correction level L and mask 0. One fixed size
// keeps the encoder small; a LAN short link is at most 43 bytes.
(function (root) {
  'use strict';

  const SIZE = 29;
  const DATA_CODEWORDS = 55;
  const EC_CODEWORDS = 15;
  const MAX_BYTES = 53;
  const ALIGN = 22;
  // Level L (01) with mask 000, BCH(15,5) with 0x537, XOR 0x5412.
  const FORMAT_DATA = 0x08;

  function utf8(text) {
    return new TextEncoder().encode(String(text));
  }

  // GF(256) with the polynomial 0x11D.
  function gfMul(x, y) {
    let z = 0;
    for (let i = 7; i >= 0; i--) {
      z = (z << 1) ^ ((z >>> 7) * 0x11d);
      z ^= ((y >>> i) & 1) * x;
    }
    return z & 0xff;
  }

  // The generator polynomial of degree n with roots 2^0 .. 2^(n-1),
  // leading coefficient left out.
  function rsDivisor(n) {
    const out = new Array(n).fill(0);
    out[n - 1] = 1;
    let r = 1;
    for (let i = 0; i < n; i++) {
      for (let j = 0; j < n; j++) {
        out[j] = gfMul(out[j], r);
        if (j + 1 < n) out[j] ^= out[j + 1];
      }
      r = gfMul(r, 2);
    }
    return out;
  }

  function rsRemainder(data, divisor) {
    const out = new Array(divisor.length).fill(0);
    for (const b of data) {
      const f = b ^ out.shift();
      out.push(0);
      for (let i = 0; i < out.length; i++) out[i] ^= gfMul(divisor[i], f);
    }
    return out;
  }

  function dataCodewords(bytes) {
    const bits = [];
    const put = function (v, n) {
      for (let i = n - 1; i >= 0; i--) bits.push((v >>> i) & 1);
    };
    put(0x4, 4);
    put(bytes.length, 8);
    for (const b of bytes) put(b, 8);
    const cap = DATA_CODEWORDS * 8;
    put(0, Math.min(4, cap - bits.length));
    while (bits.length % 8 !== 0) bits.push(0);
    const out = [];
    for (let i = 0; i < bits.length; i += 8) {
      let v = 0;
      for (let j = 0; j < 8; j++) v = (v << 1) | bits[i + j];
      out.push(v);
    }
    for (let pad = 0xec; out.length < DATA_CODEWORDS; pad ^= 0xec ^ 0x11) out.push(pad);
    return out;
  }

  function formatBits() {
    let rem = FORMAT_DATA;
    for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    return ((FORMAT_DATA << 10) | rem) ^ 0x5412;
  }

  function makeMatrix(text) {
    const bytes = utf8(text);
    if (bytes.length > MAX_BYTES) throw new Error('QR address is too long');
    const m = [];
    const fn = [];
    for (let y = 0; y < SIZE; y++) {
      m.push(new Array(SIZE).fill(false));
      fn.push(new Array(SIZE).fill(false));
    }
    const set = function (x, y, dark) {
      m[y][x] = dark;
      fn[y][x] = true;
    };
    // Timing patterns first; the finders and alignment overwrite their ends.
    for (let i = 0; i < SIZE; i++) {
      set(6, i, i % 2 === 0);
      set(i, 6, i % 2 === 0);
    }
    const finder = function (cx, cy) {
      for (let dy = -4; dy <= 4; dy++) {
        for (let dx = -4; dx <= 4; dx++) {
          const x = cx + dx;
          const y = cy + dy;
          if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) continue;
          const d = Math.max(Math.abs(dx), Math.abs(dy));
          set(x, y, d !== 2 && d !== 4);
        }
      }
    };
    finder(3, 3);
    finder(SIZE - 4, 3);
    finder(3, SIZE - 4);
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) set(ALIGN + dx, ALIGN + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
    }
    const fmt = formatBits();
    const bit = function (i) { return ((fmt >>> i) & 1) === 1; };
    for (let i = 0; i <= 5; i++) set(8, i, bit(i));
    set(8, 7, bit(6));
    set(8, 8, bit(7));
    set(7, 8, bit(8));
    for (let i = 9; i < 15; i++) set(14 - i, 8, bit(i));
    for (let i = 0; i < 8; i++) set(SIZE - 1 - i, 8, bit(i));
    for (let i = 8; i < 15; i++) set(8, SIZE - 15 + i, bit(i));
    set(8, SIZE - 8, true);

    const data = dataCodewords(bytes);
    const all = data.concat(rsRemainder(data, rsDivisor(EC_CODEWORDS)));
    let k = 0;
    for (let right = SIZE - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      const upward = ((right + 1) & 2) === 0;
      for (let v = 0; v < SIZE; v++) {
        const y = upward ? SIZE - 1 - v : v;
        for (let j = 0; j < 2; j++) {
          const x = right - j;
          if (fn[y][x]) continue;
          if (k < all.length * 8) m[y][x] = ((all[k >>> 3] >>> (7 - (k & 7))) & 1) === 1;
          k++;
        }
      }
    }
    for (let y = 0; y < SIZE; y++) {
      for (let x = 0; x < SIZE; x++) {
        if (!fn[y][x] && (x + y) % 2 === 0) m[y][x] = !m[y][x];
      }
    }
    return m;
  }

  const SCALE = 6;
  const QUIET = 4;

  function draw(canvas, text) {
    const m = makeMatrix(text);
    const px = (SIZE + 2 * QUIET) * SCALE;
    canvas.width = px;
    canvas.height = px;
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, px, px);
    ctx.fillStyle = '#071017';
    for (let y = 0; y < SIZE; y++) {
      for (let x = 0; x < SIZE; x++) {
        if (m[y][x]) ctx.fillRect((x + QUIET) * SCALE, (y + QUIET) * SCALE, SCALE, SCALE);
      }
    }
    return m;
  }

  const PickleQr = {
    makeMatrix: makeMatrix, draw: draw, SIZE: SIZE, MAX_BYTES: MAX_BYTES,
    internal: { dataCodewords: dataCodewords, formatBits: formatBits, rsDivisor: rsDivisor, rsRemainder: rsRemainder },
  };

  if (typeof module !== 'undefined' && module.exports) module.exports = PickleQr;
  else root.PickleQr = PickleQr;
})(typeof window !== 'undefined' ? window : globalThis);
