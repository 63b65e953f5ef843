// The scoreboard overlay's timeout screen.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, $, h, frames, anim } = O;
  const w = root;

  const tout = $('timeout');
  const toWord = tout.querySelector('.to-word');
  const toCover = tout.querySelector('.to-cover');
  const toBar = tout.querySelector('.to-bar');
  'TIMEOUT'.split('').forEach((c) => toWord.append(h('span', 'to-l', c)));

  function setTimeoutScreen(on) {
    if (on === S.timeoutOn) return;
    S.timeoutOn = on;
    const gen = ++S.timeoutGen;
    const letters = Array.from(toWord.children);
    const dim = rules.factors(S.look).dim;
    const E = rules.EASE;
    for (const el of [toCover, toBar, toWord, ...letters]) for (const a of el.getAnimations()) a.cancel();
    if (on) {
      tout.classList.add('on');
      frames(1, () => {
        if (gen !== S.timeoutGen) return;
        anim(toCover, [{ opacity: 0 }, { opacity: dim }], { duration: 700, easing: E, fill: 'forwards' });
        letters.forEach((l, i) => anim(l, [{ transform: 'translateY(70%) scale(.8)', filter: 'blur(16px)', opacity: 0 },
          { transform: 'none', filter: 'blur(0)', opacity: 1 }], { duration: 900, delay: 250 + 75 * i, easing: E, fill: 'both' }));
        anim(toWord, [{ letterSpacing: '.4em' }, { letterSpacing: '.05em' }], { duration: 1600, delay: 150, easing: E, fill: 'both' });
        anim(toBar, [{ transform: 'translateX(-50%) scaleX(0)', opacity: 0 }, { transform: 'translateX(-50%) scaleX(1)', opacity: 0.9 }],
          { duration: 1000, delay: 800, easing: E, fill: 'both' });
      });
    } else {
      anim(toCover, [{ opacity: dim }, { opacity: 0 }], { duration: 700, easing: E, fill: 'forwards' });
      const n = letters.length;
      letters.forEach((l, i) => anim(l, [{ transform: 'none', filter: 'blur(0)', opacity: 1 },
        { transform: 'translateY(-50%) scale(1.1)', filter: 'blur(12px)', opacity: 0 }], { duration: 550, delay: 45 * (n - 1 - i), easing: E, fill: 'both' }));
      anim(toWord, [{ letterSpacing: '.05em' }, { letterSpacing: '.05em' }], { duration: 1, fill: 'forwards' });
      anim(toBar, [{ transform: 'translateX(-50%) scaleX(1)', opacity: 0.9 }, { transform: 'translateX(-50%) scaleX(0)', opacity: 0 }], { duration: 500, easing: E, fill: 'forwards' });
      w.setTimeout(() => {
        if (gen !== S.timeoutGen) return;
        tout.classList.remove('on');
        for (const el of [toCover, toBar, toWord, ...letters]) for (const a of el.getAnimations()) a.cancel();
      }, 1300);
    }
  }

  Object.assign(O, { setTimeoutScreen });
})(window);
