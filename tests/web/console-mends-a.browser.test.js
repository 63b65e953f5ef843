// What a new operator met on the match and squads screens, in headless
// Chromium against the real program at 1366x768: the shoot-out's kicks,
// the console while the program is stopped, an Excel paste with its header
// row, the squads pager's count, the match header's word, a long team name
// and the look of a button that cannot be pressed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { startConsole, getJSON, postJSON } = harness;

// Both at the 24 letters the name field must show whole, one in capitals.
const NAME_A = 'HOÀNG ANH GIA LAI PLEIKU';
const NAME_B = 'Becamex Bình Dương Mới 2';

// After the screen has settled (a fit runs 60 ms after a redraw).
async function shot(page, name) {
  await page.waitForTimeout(250);
  await harness.shot(page, name);
}

const command = (base, body) => postJSON(base, '/api/command', body);

// The kicks of both sides; a side without one may come as null.
function kicksOf(st) {
  return JSON.stringify(((st.shootout && st.shootout.kicks) || []).map((k) => k || []));
}

function card(page, side) {
  return page.locator('#tab-live .team').nth(side);
}

// The state a press must leave behind, read from the program itself.
async function waitState(base, ok, what) {
  for (let i = 0; i < 50; i++) {
    const st = (await getJSON(base, '/api/state')).state;
    if (ok(st)) return st;
    await new Promise((r) => setTimeout(r, 60));
  }
  assert.fail('the program never reached: ' + what + '; it holds ' + JSON.stringify((await getJSON(base, '/api/state')).state.shootout));
}

// Every control of the tab on show that sends a request, and whether it is
// off (a text field: read-only): data-local marks the ones that only work
// inside the page.
function requestControls(page) {
  return page.evaluate(() => [...document.querySelectorAll('#stage .tab.on :is(button, select, input, textarea)')]
    .filter((el) => !el.closest('[data-local]'))
    .map((el) => ({
      text: el.textContent.trim() || el.getAttribute('aria-label') || el.tagName,
      off: el.matches(':disabled') || (el.matches('input:not([type=checkbox]), textarea') && el.matches(':read-only')),
    })));
}

test('match and squads screens as a new operator meets them', { timeout: 240000 }, async (t) => {
  const run = await startConsole(t);
  if (!run) return;
  const { program, base, browser } = run;
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const show = async (id) => {
    await page.evaluate((x) => App.show(x), id);
    await page.waitForTimeout(150);
  };
  const step = (name, fn) => t.test(name, async () => {
    try {
      await fn();
    } finally {
      for (let i = 0; i < 4 && await page.locator('[role=dialog]').count() > 0; i++) await page.keyboard.press('Escape');
      await page.evaluate(() => document.getElementById('toasts').replaceChildren());
      await page.setViewportSize({ width: 1366, height: 768 });
    }
  });

  try {
    await page.goto(base + '/#live');
    await page.waitForFunction(() => App.S.live && App.S.sports.length > 0);

    await step('volleyball\'s match header counts sets, as its board does', async () => {
      await command(base, { type: 'set_config', config: { sport: 'volleyball', format: 'indoor', bestOf: 5, gameTo: 25, winBy: 2 } });
      await page.locator('#tab-live .tabhead .badge', { hasText: 'Set 1/5' }).waitFor();
      assert.equal(await page.locator('#tab-live .tabhead .badge', { hasText: 'Game' }).count(), 0);
    });

    await step('a shoot-out takes kicks on the kicker\'s card and never adds a match goal', async () => {
      await command(base, { type: 'set_config', config: { sport: 'football', format: '11', periodMin: 45, periods: 2, extraMin: 15 } });
      await command(base, { type: 'set_names', teams: [{ name: NAME_A, players: [] }, { name: NAME_B, players: [] }] });
      for (const team of [0, 0, 1, 1]) await command(base, { type: 'goal', team });
      await command(base, { type: 'so_start', team: 1 });
      await card(page, 1).locator('button.kickbtn').first().waitFor();
      await shot(page, 'mends-shootout-1366x768');
      await page.setViewportSize({ width: 390, height: 844 });
      await shot(page, 'mends-shootout-390x844');
      await page.setViewportSize({ width: 1366, height: 768 });
      // The goal button is off and the kick buttons stand in its place at
      // its size.
      const goal = card(page, 0).locator('button.pointbtn');
      assert.equal(await goal.isDisabled(), true, 'no match goal during a shoot-out');
      const goalBox = await goal.boundingBox();
      for (const b of await card(page, 1).locator('button.kickbtn').all()) {
        const box = await b.boundingBox();
        assert.equal(Math.round(box.height), Math.round(goalBox.height), 'a kick button is as tall as the goal button');
        assert.equal(Math.round(box.y), Math.round(goalBox.y), 'and stands where it does');
      }
      // Each kick is the kicker's, and the buttons follow the turn.
      const kicks = [
        { side: 1, press: '● Vào', want: [[], [true]] },
        { side: 0, press: '○ Trượt', want: [[false], [true]] },
        { side: 1, press: '○ Trượt', want: [[false], [true, false]] },
      ];
      for (const k of kicks) {
        await card(page, k.side).getByRole('button', { name: k.press, exact: true }).click();
        const st = await waitState(base, (s) => kicksOf(s) === JSON.stringify(k.want), JSON.stringify(k.want));
        assert.deepEqual(st.score, [2, 2], 'a kick leaves the match score alone');
        await card(page, 1 - k.side).locator('button.kickbtn').first().waitFor();
        assert.equal(await card(page, k.side).locator('button.kickbtn').count(), 0);
      }
      // Undo takes the last kick back, and the buttons go back with it.
      await page.getByRole('button', { name: '↶ Hoàn tác' }).click();
      await waitState(base, (s) => kicksOf(s) === JSON.stringify([[false], [true]]), 'the kick undone');
      await card(page, 1).locator('button.kickbtn').first().waitFor();
      assert.equal(await card(page, 0).locator('button.pointbtn').isDisabled(), true);
    });

    await step('while the program is stopped the stage says so and no request can be sent', async () => {
      if (!program.proc) return; // an outside program cannot be restarted
      await show('live');
      const before = await requestControls(page);
      assert.ok(before.some((c) => !c.off), 'some controls work while the program runs');
      await program.stop();
      const banner = page.locator('#stage .lostbanner');
      await banner.waitFor({ timeout: 5000 });
      assert.match(await banner.innerText(), /^Mất kết nối tới ứng dụng\. Đang tự kết nối lại/);
      await shot(page, 'mends-lost-1366x768');
      await page.setViewportSize({ width: 390, height: 844 });
      await shot(page, 'mends-lost-390x844');
      await page.setViewportSize({ width: 1366, height: 768 });
      assert.deepEqual((await requestControls(page)).filter((c) => !c.off), [], 'every request control is off');
      assert.equal(await page.getByRole('button', { name: 'Diễn biến' }).isDisabled(), false, 'the match log still opens');
      // A screen drawn while the program is away is held off too, and what
      // it asks for while held comes back with the stream: an edited paste
      // box wants its save button on.
      await show('squads');
      assert.deepEqual((await requestControls(page)).filter((c) => !c.off), [], 'the squads screen drawn offline');
      // The team name sends a rename when it changes: it takes no typing.
      assert.equal(await page.locator('.sqcard').first().getByLabel('Tên đội').isEditable(), false);
      const pasteCard = page.locator('.sqcard').first();
      await pasteCard.getByRole('button', { name: 'Dán danh sách' }).click();
      await pasteCard.locator('textarea').fill('1 Đặng Văn Lâm TM\n2 Bùi Tiến Dũng HV');
      const save = page.locator('.sqcard').first().getByRole('button', { name: 'Lưu đội hình' });
      assert.equal(await save.isDisabled(), true, 'no save while the program is away');
      assert.equal(await program.start(), null);
      await banner.waitFor({ state: 'detached', timeout: 6000 });
      await page.waitForFunction(() => !document.querySelector('.sqcard button.primary').disabled);
      assert.equal(await save.isDisabled(), false, 'the save the edit asked for is on again');
      assert.equal(await page.locator('.sqcard').first().getByLabel('Tên đội').isEditable(), true);
      await page.locator('.sqcard').first().getByRole('button', { name: 'Bảng nhập' }).click();
      await show('live');
      await shot(page, 'mends-back-1366x768');
      // Back as the state says: undo on, the goal button still off for the
      // shoot-out, the kick buttons on.
      const st = (await getJSON(base, '/api/state'));
      assert.equal(await page.getByRole('button', { name: '↶ Hoàn tác' }).isDisabled(), !st.canUndo);
      assert.equal(await card(page, 0).locator('button.pointbtn').isDisabled(), true);
      assert.equal(await card(page, 1).getByRole('button', { name: '● Vào' }).isDisabled(), false);
    });

    await step('an Excel paste with its header row is read and saved', async () => {
      await show('squads');
      const c = page.locator('.sqcard').nth(1);
      await c.getByRole('button', { name: 'Dán danh sách' }).click();
      const excel = 'Số\tTên\tVị trí\n1\tĐặng Văn Lâm\tTM\n4\tBùi Tiến Dũng\tHV\n8\tNguyễn Quang Hải\tTV\n10\tNguyễn Văn Quyết\tTĐ';
      await page.locator('.sqcard').nth(1).locator('textarea').fill(excel);
      const check = page.locator('.sqcard').nth(1).locator('.sqcheck');
      assert.equal(await check.locator('.errline').count(), 0, await check.innerText());
      assert.match(await check.innerText(), /^4 cầu thủ · 4 đá chính · 0 dự bị\nDòng 1: dòng tiêu đề cột, đã bỏ qua \(Số\sTên\sVị trí\)$/);
      const save = page.locator('.sqcard').nth(1).getByRole('button', { name: 'Lưu đội hình' });
      assert.equal(await save.isDisabled(), false);
      await shot(page, 'mends-excel-header-1366x768');
      await save.click();
      await page.locator('.toast.ok', { hasText: 'Đã lưu đội hình: 4 cầu thủ.' }).waitFor();
      const team = (await getJSON(base, '/api/state')).state.teams[1];
      assert.deepEqual(team.squad.map((p) => [p.number, p.name, p.pos]),
        [[1, 'Đặng Văn Lâm', 'GK'], [4, 'Bùi Tiến Dũng', 'DF'], [8, 'Nguyễn Quang Hải', 'MF'], [10, 'Nguyễn Văn Quyết', 'FW']]);
    });

    await step('the squads pager counts the rows it lists; the head and a 24-letter name read whole', async () => {
      const players = Array.from({ length: 13 }, (_, i) => ({ number: i + 1, name: 'Cầu Thủ Số ' + (i + 1), pos: '', starter: i < 11, captain: false }));
      await command(base, { type: 'set_squad', team: 0, payload: { coach: '', formation: '4-4-2', players } });
      await show('squads');
      await page.locator('.sqcard').first().locator('.pinfo').waitFor();
      await shot(page, 'mends-squads-pager-1366x768');
      for (const side of [0, 1]) {
        const sc = page.locator('.sqcard').nth(side);
        // A table that fits on one page has no pager to count.
        if (side === 1 && await sc.locator('.pinfo').count() === 0) continue;
        const next = sc.getByRole('button', { name: 'Trang sau' });
        let rows = 0;
        let total = null;
        for (let i = 0; i < 6; i++) {
          const m = /^(\d+)–(\d+) \/ (\d+)$/.exec(await sc.locator('.pinfo').innerText());
          assert.ok(m, 'a pager text');
          const shown = await sc.locator('.sqrow').count();
          assert.equal(Number(m[1]), rows + 1, 'the page starts after the rows before it');
          assert.equal(Number(m[2]) - Number(m[1]) + 1, shown, 'the page counts the rows it shows');
          rows += shown;
          total = Number(m[3]);
          if (await next.isDisabled()) break;
          await next.click();
        }
        assert.equal(rows, total, 'the total is every row of the table');
        const prev = sc.getByRole('button', { name: 'Trang trước' });
        while (!await prev.isDisabled()) await prev.click();
      }
      // The head's note joins only what it holds; the dot beside the title
      // is the style sheet's.
      const note = await page.locator('#tab-squads .tabhead .headnote').innerText();
      assert.match(note, /^11 người · logo, màu/);
      // Each team's name field shows its 24 letters whole.
      const names = await page.locator('input.sqname').evaluateAll((els) => els.map((e) => [e.value, e.scrollWidth, e.clientWidth]));
      assert.deepEqual(names.map((n) => n[0]), [NAME_A, NAME_B]);
      for (const [value, scroll, client] of names) assert.ok(scroll <= client, `${value}: ${scroll} px in ${client} px`);
    });

    await step('a disabled button looks disabled beside an enabled one', async () => {
      await show('squads');
      // Team B's paste box edited (its save on), team A's table untouched
      // (its save off): two primary buttons side by side.
      const b = page.locator('.sqcard').nth(1);
      await b.getByRole('button', { name: 'Dán danh sách' }).click();
      await page.locator('.sqcard').nth(1).locator('textarea').fill('1 Đặng Văn Lâm TM');
      const on = page.locator('.sqcard').nth(1).getByRole('button', { name: 'Lưu đội hình' });
      const off = page.locator('.sqcard').first().getByRole('button', { name: 'Lưu đội hình' });
      assert.equal(await on.isDisabled(), false);
      assert.equal(await off.isDisabled(), true);
      await page.mouse.move(1, 1);
      await shot(page, 'mends-disabled-beside-enabled-1366x768');
      const look = (loc) => loc.evaluate((el) => {
        const s = getComputedStyle(el);
        return { bg: s.backgroundColor, border: s.borderColor, color: s.color, opacity: Number(s.opacity), cursor: s.cursor };
      });
      const a = await look(on);
      const d = await look(off);
      assert.equal(a.bg, 'rgb(245, 183, 0)', 'the enabled primary button is gold');
      assert.notEqual(d.bg, a.bg, 'the disabled one is not');
      assert.equal(d.cursor, 'not-allowed');
      assert.ok(d.opacity < 1);
      // Contrast of its text on its face, blended onto the card behind it.
      const rgb = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      const lum = (c) => {
        const [r, g, bl] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
      };
      const card = rgb(await page.locator('.sqcard').first().evaluate((el) => getComputedStyle(el).backgroundColor));
      const blend = (c, o) => c.map((v, i) => v * o + card[i] * (1 - o));
      const contrast = (x, y) => { const [l1, l2] = [lum(x), lum(y)].sort((p, q) => q - p); return (l1 + 0.05) / (l2 + 0.05); };
      const cOn = contrast(blend(rgb(a.color), a.opacity), blend(rgb(a.bg), a.opacity));
      const cOff = contrast(blend(rgb(d.color), d.opacity), blend(rgb(d.bg), d.opacity));
      assert.ok(cOff < cOn / 2, `disabled contrast ${cOff.toFixed(2)} against enabled ${cOn.toFixed(2)}`);
      // Hovering it changes nothing.
      await off.hover({ force: true });
      assert.deepEqual(await look(off), d);
      await page.locator('.sqcard').nth(1).getByRole('button', { name: 'Bảng nhập' }).click();
    });

    assert.deepEqual(errors, [], 'no script errors on the page');
  } finally {
    await browser.close();
    await program.stop();
  }
});
