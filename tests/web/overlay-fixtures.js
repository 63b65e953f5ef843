// Match snapshots, looks and graphics states for the overlay pages' tests,
// shaped as the program writes them.
'use strict';

function team(name, extra) {
  return Object.assign({ name, short: '', players: [], color: '', color2: '', logo: '', avatars: [], squad: [] }, extra || {});
}

function state(sport, extra) {
  const base = {
    config: { sport, format: 'doubles', bestOf: 3, gameTo: 11, decidingTo: 15, timeouts: 2 },
    teams: [team('Sài Gòn'), team('Hà Nội')],
    score: [0, 0], server: { team: 0, number: 1 }, gameNo: 1, games: [], wins: [0, 0], winner: -1, period: 0,
    timeouts: [0, 0], cards: [{ yellow: 0, red: 0 }, { yellow: 0, red: 0 }], events: [], clocks: [], label: '',
    callout: '', notice: '', pointFor: [false, false], added: 0, streak: { team: -1, points: 0 },
  };
  return Object.assign(base, extra || {});
}

function snap(sport, extra, serverNow) {
  const names = { pickleball: 'Pickleball', badminton: 'Cầu lông', volleyball: 'Bóng chuyền', billiards: 'Bi-da', football: 'Bóng đá' };
  return { serverNow: serverNow === undefined ? Date.now() : serverNow, sportName: names[sport] || sport, state: state(sport, extra) };
}

function look(extra) {
  return Object.assign({
    anchor: 'top-left', scale: 100, marginX: 3, marginY: 4, colors: {}, boardW: 100, boardH: 100, winStyle: 'dots',
    skin: 'navy-gold', teamBar: false, title: '', subtitle: '', ticker: { enabled: false, items: [], size: 100, offset: 0 },
    mark: { on: false },
  }, extra || {});
}

function graphics(extra) {
  return Object.assign({ scoreboard: true, timeout: false, visible: false, kind: '', generation: 0 }, extra || {});
}

// A football match clock at `valueMs` of match time, running when asked.
function matchClock(valueMs, limitMs, running, now) {
  return { id: 'match', mode: 'up', baseMs: running ? 0 : valueMs, running: !!running,
    startedAt: running ? now - valueMs : 0, limitMs };
}

// The program's sport list and one sport's Info from it.
const SPORTS = require('./sports.json');
function info(sport) { return SPORTS.find((i) => i.id === sport) || null; }

module.exports = { team, state, snap, look, graphics, matchClock, SPORTS, info };
