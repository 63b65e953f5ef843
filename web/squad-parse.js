// The squad parser: reads a football squad from pasted text (a chat message,
// a spreadsheet, a CSV file) and writes a squad back as text that reads the
// same. Pure; loaded by the squads tab and by node --test.
(function (root) {
  'use strict';

  const SIZE = { '11': 11, '7': 7, futsal: 5 };

  function sizeOf(format) {
    return SIZE[format] || 11;
  }

  const POS_WORDS = {
    GK: 'GK', TM: 'GK', 'THỦ MÔN': 'GK',
    DF: 'DF', HV: 'DF', 'HẬU VỆ': 'DF',
    MF: 'MF', TV: 'MF', 'TIỀN VỆ': 'MF',
    FW: 'FW', ST: 'FW', 'TĐ': 'FW', TD: 'FW', 'TIỀN ĐẠO': 'FW',
  };
  const POS_SHORT = { GK: 'TM', DF: 'HV', MF: 'TV', FW: 'TĐ' };

  const STARTER_SECTIONS = ['đá chính', 'da chinh', 'chính thức', 'chinh thuc', 'đội hình chính',
    'starting', 'starting xi', 'starting lineup', 'starter', 'starters'];
  const BENCH_SECTIONS = ['dự bị', 'du bi', 'ghế dự bị', 'bench', 'sub', 'subs', 'substitute', 'substitutes'];

  const CAPTAIN_MARKS = ['C', '©', 'ĐỘI TRƯỞNG', 'DOI TRUONG', 'CAPTAIN'];
  const STARTER_MARKS = ['X', '1', 'CHÍNH', 'CHINH', 'ĐÁ CHÍNH', 'STARTER', 'Y', 'CÓ', 'CO'];
  const BENCH_MARKS = ['0', 'DỰ BỊ', 'DU BI', 'BENCH', 'SUB', 'N', 'KHÔNG', 'KHONG'];

  const COACH_RE = /^(?:huấn luyện viên|hlv|coach|trainer)\s*[:\-–]\s*(.+)$/iu;
  const FORMATION_RE = /^(?:sơ đồ|so do|formation)\s*[:\-–]?\s*(\d(?:\s*-\s*\d){1,4})$/iu;
  // A number, an optional mark after it, a blank, then the rest: "10. An".
  const NUMBERED_RE = /^(\d{1,2})\s*[.\-–):]?\s+(.+)$/u;
  const CAPTAIN_TAIL_RE = /\s*(?:\(\s*c\s*\)|©|\(\s*đội trưởng\s*\))$/iu;
  const POS_TAIL_RE = /\s+(GK|DF|MF|FW|ST|TM|HV|TV|TĐ|TD)$/iu;

  // Quoted names are kept whole: a quote that opens a word runs to the
  // quote that closes one, with "" standing for a quote inside. While the
  // line is split they stand in as placeholders, so no separator or trailing
  // word inside them is read.
  const MARK = '\u0000';

  function protectQuotes(line) {
    const saved = [];
    let out = '';
    let i = 0;
    while (i < line.length) {
      const c = line[i];
      const opens = c === '"' && (i === 0 || /[\s\t;|,]/u.test(line[i - 1]));
      if (!opens) {
        out += c;
        i++;
        continue;
      }
      let j = i + 1;
      let text = '';
      let closed = -1;
      while (j < line.length) {
        if (line[j] === '"') {
          if (line[j + 1] === '"') {
            text += '"';
            j += 2;
            continue;
          }
          if (j + 1 === line.length || /[\s\t;|,]/u.test(line[j + 1])) closed = j;
          break;
        }
        text += line[j];
        j++;
      }
      if (closed < 0) {
        out += c;
        i++;
        continue;
      }
      saved.push({ raw: line.slice(i, closed + 1), text: text });
      out += MARK + (saved.length - 1) + MARK;
      i = closed + 1;
    }
    return { line: out, saved: saved };
  }

  function restore(s, saved) {
    return s.replace(/\u0000(\d+)\u0000/g, function (_, n) { return saved[Number(n)].raw; });
  }

  // A name that is one quoted piece is the piece's text; quotes inside a
  // longer name stay as they were typed.
  function restoreName(s, saved) {
    const m = /^\u0000(\d+)\u0000$/.exec(s);
    if (m) return saved[Number(m[1])].text;
    return restore(s, saved);
  }

  function sectionOf(line) {
    const t = line.toLowerCase().replace(/\s*:$/u, '');
    if (STARTER_SECTIONS.indexOf(t) >= 0) return 'starters';
    if (BENCH_SECTIONS.indexOf(t) >= 0) return 'bench';
    return null;
  }

  function cellsOf(line) {
    const trimAll = function (list) {
      return list.map(function (c) { return c.trim(); }).filter(function (c) { return c !== ''; });
    };
    let cells = trimAll(line.split(/[\t;|]/u));
    if (cells.length < 2) cells = trimAll(line.split(','));
    if (cells.length >= 2) return { cells: cells };
    const m = NUMBERED_RE.exec(line);
    if (!m) return { why: 'Không thấy số áo ở đầu dòng' };
    return { cells: [m[1], m[2].trim()] };
  }

  // Column titles a spreadsheet's header row carries, without their marks:
  // a paste from Excel often begins with that row.
  const TITLES = ['so', 'so ao', 'ten', 'ho ten', 'vi tri', 'no', 'number', 'name', 'pos', 'position'];

  function plainWords(s) {
    return s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[đĐ]/g, 'd').toLowerCase()
      .split(/\s+/u).filter(function (w) { return w !== ''; });
  }

  function isTitle(cell) {
    return TITLES.indexOf(plainWords(cell).join(' ')) >= 0;
  }

  // Whether words (a line typed or pasted with blanks instead of cells)
  // are titles end to end, each one or two words long.
  function titlesRun(words, from) {
    if (from === words.length) return true;
    for (let k = 1; k <= 2 && from + k <= words.length; k++) {
      if (TITLES.indexOf(words.slice(from, from + k).join(' ')) >= 0 && titlesRun(words, from + k)) return true;
    }
    return false;
  }

  // A header row: at least two cells, every one a column title, so its
  // number column holds no number.
  function isHeaderRow(line) {
    const split = function (re) {
      return line.split(re).map(function (c) { return c.trim(); }).filter(function (c) { return c !== ''; });
    };
    let cells = split(/[\t;|]/u);
    if (cells.length < 2) cells = split(/,/u);
    if (cells.length >= 2) return cells.every(isTitle);
    const words = plainWords(line);
    return words.length >= 2 && titlesRun(words, 0);
  }

  function markOf(cell) {
    const t = cell.toUpperCase().replace(/[()]/g, '').trim();
    if (Object.prototype.hasOwnProperty.call(POS_WORDS, t)) return { pos: POS_WORDS[t] };
    if (CAPTAIN_MARKS.indexOf(t) >= 0) return { captain: true };
    if (STARTER_MARKS.indexOf(t) >= 0) return { starter: true };
    if (BENCH_MARKS.indexOf(t) >= 0) return { starter: false };
    return null;
  }

  // One player line, or {why} when it cannot be read.
  function readPlayer(raw) {
    const q = protectQuotes(raw);
    const col = cellsOf(q.line);
    if (col.why) return { why: col.why };
    let cells = col.cells;
    if (!/^\d{1,2}$/.test(cells[0])) {
      const m = NUMBERED_RE.exec(cells[0]);
      if (!m) return { why: 'Số áo phải là số từ 1 đến 99' };
      cells = [m[1], m[2].trim()].concat(cells.slice(1));
    }
    const p = { number: Number(cells[0]), name: cells[1] || '', pos: '', starter: null, captain: false };
    for (const cell of cells.slice(2)) {
      const mark = markOf(restore(cell, q.saved));
      if (!mark) continue;
      if (mark.pos) p.pos = mark.pos;
      if (mark.captain) p.captain = true;
      if (mark.starter !== undefined) p.starter = mark.starter;
    }
    let name = p.name;
    for (let i = 0; i < 3; i++) {
      if (CAPTAIN_TAIL_RE.test(name)) {
        name = name.replace(CAPTAIN_TAIL_RE, '');
        p.captain = true;
        continue;
      }
      const pm = p.pos === '' ? POS_TAIL_RE.exec(name) : null;
      if (pm) {
        p.pos = POS_WORDS[pm[1].toUpperCase()];
        name = name.slice(0, pm.index);
        continue;
      }
      break;
    }
    p.name = restoreName(name.trim(), q.saved).trim();
    return { player: p };
  }

  function parseSquadText(text, format) {
    const size = sizeOf(format);
    const out = { coach: '', formation: '', players: [], errors: [], skipped: [] };
    const lines = String(text == null ? '' : text).split('\n');
    let section = null;
    let first = true;
    const used = {};
    lines.forEach(function (rawLine, idx) {
      const raw = rawLine.replace(/\r$/, '');
      const line = raw.normalize('NFC').trim();
      if (line === '') return;
      const atTop = first;
      first = false;
      // Only the first line can be the header row; a title-like line further
      // down is a line that lost its number, and is refused as such.
      if (atTop && isHeaderRow(line)) {
        out.skipped.push({ line: idx + 1, text: raw });
        return;
      }
      const fail = function (why) { out.errors.push({ line: idx + 1, text: raw, why: why }); };
      let m = COACH_RE.exec(line);
      if (m) {
        out.coach = m[1].trim();
        return;
      }
      m = FORMATION_RE.exec(line);
      if (m) {
        out.formation = m[1].replace(/\s+/g, '');
        return;
      }
      const sec = sectionOf(line);
      if (sec) {
        section = sec;
        return;
      }
      const r = readPlayer(line);
      if (r.why) return fail(r.why);
      const p = r.player;
      if (p.name === '') return fail('Thiếu tên cầu thủ');
      if (p.number < 1 || p.number > 99) return fail('Số áo phải từ 1 đến 99');
      if (used[p.number]) return fail('Số áo ' + p.number + ' đã dùng');
      used[p.number] = true;
      if (p.starter === null && section) p.starter = section === 'starters';
      out.players.push(p);
    });
    // Undecided players fill the starter places that the marked starters
    // leave free, in list order; the rest sit on the bench.
    let free = size - out.players.filter(function (p) { return p.starter === true; }).length;
    for (const p of out.players) {
      if (p.starter !== null) continue;
      p.starter = free > 0;
      if (free > 0) free--;
    }
    let captain = false;
    for (const p of out.players) {
      if (p.captain && captain) p.captain = false;
      if (p.captain) captain = true;
    }
    return out;
  }

  // A name that the parser would not read back as it is goes in quotes,
  // with a quote inside written twice.
  function needsQuotes(name) {
    if (/[\t;|,"]/.test(name)) return true;
    if (name !== name.trim() || /^[.\-–):]/u.test(name)) return true;
    if (CAPTAIN_TAIL_RE.test(name) || POS_TAIL_RE.test(name)) return true;
    return false;
  }

  function nameText(name) {
    const n = String(name == null ? '' : name);
    return needsQuotes(n) ? '"' + n.replace(/"/g, '""') + '"' : n;
  }

  function playerLine(p) {
    const parts = [String(p.number), nameText(p.name)];
    if (POS_SHORT[p.pos]) parts.push(POS_SHORT[p.pos]);
    if (p.captain) parts.push('(C)');
    return parts.join(' ');
  }

  function squadToText(squad) {
    squad = squad || {};
    const players = squad.players || [];
    const lines = [];
    if (squad.coach) lines.push('Huấn luyện viên: ' + squad.coach);
    if (squad.formation) lines.push('Sơ đồ: ' + squad.formation);
    const starters = players.filter(function (p) { return p.starter; });
    const bench = players.filter(function (p) { return !p.starter; });
    if (starters.length > 0) lines.push('Đá chính');
    for (const p of starters) lines.push(playerLine(p));
    if (bench.length > 0) lines.push('Dự bị');
    for (const p of bench) lines.push(playerLine(p));
    return lines.join('\n');
  }

  const SquadParse = {
    SIZE: SIZE, sizeOf: sizeOf, parseSquadText: parseSquadText, squadToText: squadToText, POS_SHORT: POS_SHORT,
  };

  if (typeof module !== 'undefined' && module.exports) module.exports = SquadParse;
  else root.SquadParse = SquadParse;
})(typeof window !== 'undefined' ? window : globalThis);
