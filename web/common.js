// Helpers the console and every on-air page share, so that a clock, a team
// colour or "the match is over" reads the same on each of them. No DOM.
//
// Defines the global Common. Under node it is a module.
(function (root) {
  'use strict';

  // The sides' colours when a team has none of its own, A then B.
  const TEAM_COLORS = ['#d7263d', '#1b8dff'];
  const HEX = /^#[0-9a-fA-F]{6}$/;

  // "mm:ss"; minutes do not wrap at the hour, and anything below zero or not
  // a number reads as zero.
  function mmss(ms) {
    const s = Math.floor(Math.max(0, Number(ms) || 0) / 1000);
    return String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
  }

  // Only "#" and six hex digits reach a style; anything else becomes
  // `fallback` (empty when none is given).
  function safeColor(c, fallback) {
    return typeof c === 'string' && HEX.test(c) ? c : fallback === undefined ? '' : fallback;
  }

  // A side has won: a football draw (2) is decided but has no winner.
  function isWon(st) { return !!st && (st.winner === 0 || st.winner === 1); }
  function isDecided(st) { return !!st && Number(st.winner) >= 0; }

  // Ink against what it is drawn on. Colours as the pages meet them: "#rgb",
  // "#rrggbb" and the rgb()/rgba() of computed styles; [r, g, b, alpha].
  const READABLE = 4.5;

  function rgbOf(c) {
    const s = String(c || '').trim();
    let m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(s);
    if (m) {
      const x = m[1].length === 3 ? m[1].replace(/./g, '$&$&') : m[1];
      const n = parseInt(x, 16);
      return [n >> 16, (n >> 8) & 255, n & 255, 1];
    }
    m = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:\s*[,/]\s*([\d.]+))?\s*\)$/i.exec(s);
    if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
    m = /^color\(srgb\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)(?:\s*\/\s*([\d.]+))?\s*\)$/i.exec(s);
    if (m) return [Number(m[1]) * 255, Number(m[2]) * 255, Number(m[3]) * 255, m[4] === undefined ? 1 : Number(m[4])];
    return null;
  }

  function luminance(rgb) {
    const lin = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
  }

  // From 1 (the same) to 21 (black on white); 0 when either is no colour.
  function contrast(a, b) {
    const x = rgbOf(a), y = rgbOf(b);
    if (!x || !y) return 0;
    const [l1, l2] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (l1 + 0.05) / (l2 + 0.05);
  }

  const INKS = ['#fff', '#111', '#000'];

  // The ink for text that may lie on any of `colors`: `ink` itself while it
  // stands out enough from the worst of them, else white, #111 or black,
  // the first that does (or the one that comes nearest).
  function readableOver(ink, colors) {
    const bgs = (colors || []).filter((c) => { const x = rgbOf(c); return x && x[3] > 0.05; });
    if (bgs.length === 0) return ink;
    const worst = (c) => Math.min(...bgs.map((b) => contrast(c, b)));
    if (rgbOf(ink) && worst(ink) >= READABLE) return ink;
    return INKS.find((c) => worst(c) >= READABLE) || INKS.reduce((best, c) => (worst(c) > worst(best) ? c : best));
  }

  // Text on a team colour written #rrggbb: dark on a light colour by its
  // brightness, as the boards have always drawn it, unless that does not
  // stand out enough (orange, mid greys), then the other one, then black.
  // Anything else gets `fallback`.
  function inkOn(color, fallback) {
    if (!/^#[0-9a-f]{6}$/i.test(String(color || ''))) return fallback;
    const [r, g, b] = rgbOf(color);
    const first = 0.299 * r + 0.587 * g + 0.114 * b > 150 ? '#111' : '#fff';
    if (contrast(first, color) >= READABLE) return first;
    return readableOver(first === '#111' ? '#fff' : '#111', [color]);
  }

  // Pictures per side: one in singles, two in doubles and beach volleyball,
  // none for a team; a billiards side plays alone at the table whatever its
  // format says.
  const ONE_AT_A_TIME = { billiards: true };

  function pictureSlots(config) {
    const f = config && config.format;
    if (f === 'singles') return 1;
    if (f === 'doubles' || f === 'beach') return 2;
    return config && ONE_AT_A_TIME[config.sport] ? 1 : 0;
  }

  // The board design a page draws: the look's skin, or the look's default
  // (the first of the look's skins, which the pages' bodies start with)
  // while there is none or a custom one has no picture.
  const DEFAULT_SKIN = 'navy-gold';

  function skinOf(look) {
    const s = look && look.skin;
    if (!s || (s === 'custom' && !look.skinImage)) return DEFAULT_SKIN;
    return s;
  }

  // ---- The sports' words ----
  // Each sport's Info as the program sends it (GET /api/sports, and the
  // overlay stream's hello): pages print its words and ask it what the sport
  // has, and keep only their own drawing.

  // The Info of `sport` in the list, or null (no list yet, or another sport).
  function sportInfo(sports, sport) {
    return (Array.isArray(sports) && sports.find((i) => i && i.id === sport)) || null;
  }

  // Whether the sport has a feature of its Info ("serve", "turn", ...).
  function hasFeature(info, feature) {
    return !!info && Array.isArray(info.features) && info.features.indexOf(feature) >= 0;
  }

  // Period p's name, 1 the first; none outside the list.
  function periodName(info, p) {
    return ((info && info.periodNames) || [])[p - 1] || '';
  }

  // The name of the format with that id; none for one the sport lacks.
  function formatName(info, id) {
    const f = ((info && info.formats) || []).find((c) => c && c.id === id);
    return f ? String(f.name || '') : '';
  }

  // The statistic kept under `field`, or null.
  function statKind(info, field) {
    return ((info && info.stats) || []).find((k) => k && k.field === field) || null;
  }

  // On air the sports' words stand in capitals.
  function onAir(text) {
    return String(text || '').toUpperCase();
  }

  // A format's word on air: what a side is made of (singles, doubles,
  // indoor, beach), as a sport played in games names it. Sports played in
  // periods name their formats after the team size, which no board prints.
  function formatWord(sports, id) {
    for (const i of Array.isArray(sports) ? sports : []) {
      if (!i || ((i.periodNames || []).length > 0)) continue;
      const name = formatName(i, id);
      if (name) return onAir(name);
    }
    return '';
  }

  const Common = {
    TEAM_COLORS, mmss, safeColor, isWon, isDecided, READABLE, rgbOf, contrast, readableOver, inkOn, pictureSlots, skinOf,
    sportInfo, hasFeature, periodName, formatName, statKind, onAir, formatWord,
  };
  if (typeof module === 'object' && module.exports) {
    module.exports = Common;
  } else {
    root.Common = Common;
  }
})(typeof window !== 'undefined' ? window : this);
