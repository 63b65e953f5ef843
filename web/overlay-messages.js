// The scoreboard overlay's messages: the stream's records drawn on the
// board of the match's sport, the look and the graphics switches applied,
// and the page's listeners, set once every part has loaded.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, report, frames, bgImage, body, page, inner, stacked, pickle, foot, place, syncBoard,
    applyColors, applyFactors, drawStacked, inkStacked, drawPickle, drawPickleTitles, tick, drawFootball,
    footballIn, stopSting, stopFrame, stopCorner, preview, bar, renderBar, applyMark, placeMark, applyTicker,
    tickerMeasure, setTimeoutScreen } = O;
  const w = root;

  // The sports with a board of their own; the others share the stacked one.
  const BOARDS = { pickleball: 'pickle', football: 'football' };

  function boardFor(sport) {
    return BOARDS[sport] || 'stacked';
  }

  function showBoard() {
    if (S.shown) return;
    S.shown = true;
    frames(2, () => {
      inner.classList.remove('hidden');
      if (S.board === 'football' && S.boardOn) footballIn();
    });
  }

  function drawBoard(snap) {
    const s = snap.state;
    const sport = String((s.config && s.config.sport) || '');
    body.dataset.sport = sport;
    const b = boardFor(sport);
    if (b !== S.board) {
      const was = S.board;
      S.board = b;
      stacked.hidden = b !== 'stacked';
      pickle.hidden = b !== 'pickle';
      foot.hidden = b !== 'football';
      if (b === 'football' && S.shown && S.boardOn) footballIn();
      if (was === 'football' && b !== 'football') {
        stopSting();
        stopFrame();
        stopCorner();
        foot.classList.remove('fin', 'fout');
      }
    }
    if (b === 'pickle') drawPickle(snap);
    else if (b === 'football') drawFootball(snap);
    else drawStacked(snap);
  }

  function render(snap, meta) {
    if (!snap || typeof snap !== 'object' || !snap.state) return;
    S.snap = snap;
    const at = meta && typeof meta.receivedAt === 'number' ? meta.receivedAt : Date.now();
    S.offset = (Number(snap.serverNow) || at) - at;
    try {
      drawBoard(snap);
      tick();
      place(!!(S.look && S.shown));
      renderBar();
    } catch (e) {
      const where = String((e && e.stack) || '').split('\n')[1] || '';
      report('render failed: ' + (e && e.message) + ' ' + where.trim());
    }
    showBoard();
  }

  // The sports' words come before any match, and again whenever another
  // page joins; they change only with a build, which reloads the page. A
  // page that drew before they first came draws again.
  function applySports(list) {
    if (!Array.isArray(list)) return;
    const had = S.sports;
    S.sports = list;
    if (had || !S.snap) return;
    try {
      drawBoard(S.snap);
      renderBar();
    } catch (e) {
      const where = String((e && e.stack) || '').split('\n')[1] || '';
      report('render failed: ' + (e && e.message) + ' ' + where.trim());
    }
  }

  function applyTheme(look) {
    if (!look || typeof look !== 'object') return;
    const first = !S.look;
    S.look = look;
    S.footVars = null;
    applyColors(look);
    S.factors = applyFactors(look);
    const skin = rules.skinOf(look);
    body.dataset.skin = skin;
    bgImage(pickle, skin === 'custom' && look.skinImage ? '/assets/theme/' + look.skinImage : '');
    try {
      applyMark(look);
      body.classList.toggle('hideserve', !!look.hideServe);
      if (S.snap) drawPickleTitles();
      place(!first && S.shown);
      placeMark(!first);
      applyTicker(look);
      renderBar();
      if (S.snap && S.board === 'football') drawFootball(S.snap);
      if (S.snap && S.board === 'stacked') inkStacked();
    } catch (e) {
      const where = String((e && e.stack) || '').split('\n')[1] || '';
      report('render failed: ' + (e && e.message) + ' ' + where.trim());
    }
  }

  function applyGraphics(g) {
    if (!g || typeof g !== 'object') return;
    S.g = g;
    page.style.opacity = g.visible && g.kind === 'lineup' ? '0' : '';
    S.scoreboard = g.scoreboard !== false;
    syncBoard();
    setTimeoutScreen(!!g.timeout);
  }

  // Every part is in place before the page listens to anything.
  if (w.ResizeObserver) {
    new w.ResizeObserver(() => { if (S.look) place(!!S.shown); }).observe(inner);
  }
  w.addEventListener('resize', () => {
    place(false);
    placeMark(false);
    tickerMeasure();
    if (S.barOn) TeamBar.refit(bar);
  });
  w.addEventListener('message', preview);

  w.quarroOverlay = { state: S, fx: S.fx, place, tick, render, applyTheme };
  w.overlayBus.on('sports', applySports);
  w.overlayBus.on('live', render);
  w.overlayBus.on('theme', applyTheme);
  w.overlayBus.on('graphics', (g) => { if (g && typeof g === 'object') S.g = g; renderBar(); });
  w.overlayBus.on('graphics', applyGraphics);
  w.setInterval(tick, 200);
})(window);
