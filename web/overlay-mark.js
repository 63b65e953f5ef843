// The scoreboard overlay's floating logo, and the recurring effect a
// picture plays (the scrolling text's logos play it too).
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, report, $, frames, anim } = O;
  const TB = rules.TB;
  const w = root;

  const mark = $('mark');
  const markImg = mark.querySelector('img');
  const markSheen = mark.querySelector('.sheen');

  // A picture's recurring effect: one scripted animation repeating itself.
  function setEffect(target, sheen, effect, every) {
    const cur = S.pictureEffects.get(target) || {};
    const e = effect || 'none';
    const ev = rules.num0(every, 8);
    if (cur.effect === e && cur.every === ev) return;
    if (cur.anim) cur.anim.cancel();
    const next = { effect: e, every: ev, anim: null };
    S.pictureEffects.set(target, next);
    const tm = rules.effectTiming(e, ev);
    if (!tm) return;
    const p = tm.pass / tm.cycle;
    let kf;
    let el = target;
    let easing = 'ease-in-out';
    if (e === 'pulse') kf = [{ transform: 'scale(1)' }, { transform: 'scale(1.14)', offset: p / 2 }, { transform: 'scale(1)', offset: p }, { transform: 'scale(1)' }];
    else if (e === 'float') kf = [{ transform: 'translateY(0)' }, { transform: 'translateY(-9%)', offset: p / 2 }, { transform: 'translateY(0)', offset: p }, { transform: 'translateY(0)' }];
    else if (e === 'spin3d') {
      kf = [{ transform: 'rotateY(0)' }, { transform: 'rotateY(360deg)', offset: p }, { transform: 'rotateY(360deg)' }];
      easing = 'linear';
      kf[0].easing = 'cubic-bezier(.45,0,.2,1)';
    } else {
      el = sheen && (sheen.querySelector('.glint') || sheen);
      easing = 'linear';
      kf = [{ transform: 'translateX(-100%) skewX(-12deg)', opacity: 1 }, { transform: 'translateX(260%) skewX(-12deg)', opacity: 1, offset: p }, { transform: 'translateX(260%) skewX(-12deg)', opacity: 0 }];
    }
    if (!el) return;
    next.anim = anim(el, kf, { duration: tm.cycle, delay: tm.delay, iterations: Infinity, easing: e === 'spin3d' ? 'linear' : easing });
    if (next.anim) next.anim.id = 'effect-' + e;
  }

  function maskWith(sheen, src) {
    const u = TB.cssURL(src);
    sheen.style.setProperty('-webkit-mask-image', u);
    sheen.style.setProperty('mask-image', u);
  }

  function applyMark(look) {
    const src = look.logo ? (look.logoData || '/assets/theme/' + look.logo) : '';
    if (src !== S.markAsked) {
      S.markAsked = src;
      if (src) {
        markImg.classList.remove('ok');
        w.loadImg(markImg, src, (loaded) => {
          markImg.classList.add('ok');
          maskWith(markSheen, loaded);
          placeMark(false);
        });
      } else {
        markImg.removeAttribute('src');
        markImg.classList.remove('ok');
      }
    }
    const m = look.mark || {};
    setEffect(mark.querySelector('.mk-in'), markSheen, m.effect, m.every);
  }

  function placeMark(glide) {
    const L = S.look;
    const m = L && L.mark;
    if (!m || !L.logo || !m.on) {
      mark.classList.remove('on');
      return;
    }
    const W = w.innerWidth;
    const width = Math.round(W * (Number(m.size) || 10) / 100 * 10) / 10;
    mark.style.width = width + 'px';
    const hgt = mark.offsetHeight;
    const p = rules.placeBoard({ anchor: m.anchor || 'top-right', scale: 100, marginX: m.marginX, marginY: m.marginY }, W, w.innerHeight, width, hgt);
    if (!glide) {
      mark.style.transition = 'none';
      const n = ++S.markRestore;
      frames(2, () => { if (n === S.markRestore) mark.style.transition = ''; });
    }
    mark.style.transform = 'translate(' + p.x + 'px, ' + p.y + 'px)';
    mark.classList.add('on');
    if (!S.markReported && markImg.classList.contains('ok')) {
      S.markReported = true;
      report('logo box ' + Math.round(width) + 'x' + Math.round(hgt) + ' at ' + Math.round(p.x) + ',' + Math.round(p.y) +
        ' in ' + W + 'x' + w.innerHeight);
    }
  }

  Object.assign(O, { setEffect, maskWith, applyMark, placeMark });
})(window);
