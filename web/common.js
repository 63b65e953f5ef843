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

  const Common = { TEAM_COLORS, mmss, safeColor, isWon, isDecided };
  if (typeof module === 'object' && module.exports) {
    module.exports = Common;
  } else {
    root.Common = Common;
  }
})(typeof window !== 'undefined' ? window : this);
