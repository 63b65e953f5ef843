// The scoreboard overlay's team bar: when it is on air, and in football the
// skin's colours.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, st, info, $, frames, page, panelOver, footVar } = O;
  const w = root;
  const FX = S.fx;

  const bar = TeamBar.create();
  page.insertBefore(bar, $('mark'));

  // Whether a strip on air lies over the team bar's place (the bar's own
  // motions aside: both are measured by their layout boxes).
  function stripOverBar() {
    const els = Object.values(FX.strips);
    if (!els.length) return false;
    const u = w.innerWidth / 100;
    const bottom = parseFloat(bar.style.bottom) * u || 2.4 * u;
    const b = { x: w.innerWidth / 2 - bar.offsetWidth / 2, y: w.innerHeight - bottom - bar.offsetHeight, w: bar.offsetWidth, h: bar.offsetHeight };
    return els.some((e) => {
      const centred = e.classList.contains('pos-bc') || e.classList.contains('pos-tc');
      const x = e.offsetLeft - (centred ? e.offsetWidth / 2 : 0);
      return x < b.x + b.w && x + e.offsetWidth > b.x && e.offsetTop < b.y + b.h && e.offsetTop + e.offsetHeight > b.y;
    });
  }

  function renderBar() {
    const wanted = rules.barWanted(S.snap, S.look, S.g, S.summary, info()) && !FX.corner.el && !stripOverBar() && !panelOver();
    if (wanted) {
      const s = st();
      // Over the football board the bar takes that board's colours.
      if (S.board === 'football') {
        const v = footVar;
        bar.style.setProperty('--k-bg', v('--f-list') || '#071a40');
        bar.style.setProperty('--k-tab', v('--f-list') || '#04102a');
        bar.style.setProperty('--k-line', v('--f-acc') || '#d9a93a');
        bar.style.setProperty('--k-text', v('--f-text') || '#fff');
        bar.style.setProperty('--k-a', (s.teams[0] && s.teams[0].color) || v('--f-sa') || '#3ef0a0');
        bar.style.setProperty('--k-b', (s.teams[1] && s.teams[1].color) || v('--f-sb') || '#0e5db8');
      } else {
        for (const n of ['--k-bg', '--k-tab', '--k-line', '--k-text', '--k-a', '--k-b']) bar.style.removeProperty(n);
      }
      TeamBar.fill(bar, s, S.look, info());
      TeamBar.place(bar, S.look);
      if (!S.barOn) {
        S.barOn = true;
        const gen = ++S.barGen;
        frames(2, () => {
          if (gen !== S.barGen) return;
          bar.classList.add('on', 'was');
          TeamBar.refit(bar);
        });
      }
    } else if (S.barOn) {
      S.barOn = false;
      const gen = ++S.barGen;
      bar.classList.remove('on');
      w.setTimeout(() => { if (gen === S.barGen) bar.classList.remove('was'); }, 1300);
    }
  }

  Object.assign(O, { bar, renderBar });
})(window);
