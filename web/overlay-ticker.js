// The scoreboard overlay's scrolling text.
(function (root) {
  'use strict';

  const O = root.Overlay;
  const { rules, S, $, h, setEffect, maskWith } = O;
  const w = root;

  const ticker = $('ticker');
  const track = ticker.querySelector('.track');
  const TK = S.ticker;

  function applyTicker(look) {
    const t = look.ticker || {};
    const items = rules.tickerItems(look);
    ticker.classList.toggle('top', t.position === 'top');
    ticker.classList.toggle('transparent', !!t.transparent);
    ticker.classList.toggle('on', items.length > 0);
    const key = rules.tickerKey(look);
    if (key === TK.key) return;
    TK.key = key;
    TK.items = items;
    TK.running = false;
    TK.gen++;
    if (items.length) tickerMeasure();
    else track.replaceChildren();
  }

  function tickerPass() {
    const L = S.look || {};
    const t = L.ticker || {};
    const frag = [];
    const loads = [];
    for (const it of TK.items) {
      const item = h('div', 'tk-item');
      if (it.logo || it.data) {
        const box = h('div', 'tk-logo');
        const im = h('img');
        im.alt = '';
        const sheen = h('div', 'sheen');
        sheen.append(h('div', 'glint'));
        box.append(im, sheen);
        item.append(box);
        loads.push(new Promise((res) => {
          w.loadImg(im, it.data || '/assets/theme/' + it.logo, (src) => { maskWith(sheen, src); res(); });
          im.addEventListener('error', () => res());
        }));
        setEffect(box, sheen, t.logoEffect, t.logoEvery);
      }
      item.append(h('span', 'tk-text', it.text));
      item.append(h('span', 'tk-dot'));
      frag.push(item);
    }
    return { frag, loads };
  }

  function tickerMeasure() {
    if (!TK.items.length) return;
    const gen = ++TK.gen;
    TK.running = false;
    const one = tickerPass();
    track.replaceChildren(...one.frag);
    const wait = Promise.race([Promise.all(one.loads), new Promise((r) => w.setTimeout(r, 1500))]);
    wait.then(() => {
      if (gen !== TK.gen) return;
      TK.W = track.scrollWidth;
      const copies = rules.tickerCopies(w.innerWidth, TK.W);
      for (let i = 1; i < copies; i++) track.append(...tickerPass().frag);
      TK.x = w.innerWidth;
      TK.last = 0;
      track.style.transform = 'translateX(' + TK.x + 'px)';
      TK.running = true;
      w.requestAnimationFrame((ts) => tickerFrame(ts, gen));
    });
  }

  function tickerFrame(ts, gen) {
    if (gen !== TK.gen || !TK.running) return;
    const dt = TK.last ? ts - TK.last : 0;
    TK.last = ts;
    const speed = S.look && S.look.ticker ? S.look.ticker.speed : 120;
    TK.x = rules.tickerStep(TK.x, TK.W, speed, w.innerWidth, dt);
    track.style.transform = 'translateX(' + Math.round(TK.x * 10) / 10 + 'px)';
    w.requestAnimationFrame((t2) => tickerFrame(t2, gen));
  }

  Object.assign(O, { applyTicker, tickerMeasure });
})(window);
