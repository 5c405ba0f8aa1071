// The page with the framework's style sheet: the resize grip, "Reset Window
// Size", the menus, the browser's row tools and the dimmed look.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openFixture, openPluginBrowser } from './support/plugin.mjs';

let browser;
before(async () => {
  browser = await openPluginBrowser();
});
after(() => browser?.close());

const inPage = (ui, fn, arg) => ui.page.evaluate(fn, arg);

describe('window', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
    await ui.page.setViewportSize({ width: 817, height: 322 });
  });

  const grip = async () => {
    const box = await ui.page.locator('.qv_resizer').boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const fits = async () => (await ui.calls()).filter((c) => c.name === 'fitWindowInRectangle').map((c) => c.params);

  test('dragging the grip asks for the window plus the travel, at most once per 30 ms', async () => {
    await ui.clearCalls();
    const { x, y } = await grip();
    await ui.page.mouse.move(x, y);
    await ui.page.mouse.down();
    await ui.page.mouse.move(x + 50, y + 20);
    await ui.page.mouse.move(x + 100, y + 40);
    await ui.tick(30);
    await ui.page.mouse.move(x + 200, y + 80);
    await ui.page.mouse.up();
    assert.deepEqual(await fits(), [
      [0, 0, 867, 342],
      [0, 0, 1017, 402],
    ]);
  });

  test('a move 29 ms after the one sent is dropped, a move 30 ms after it is sent', async () => {
    await ui.tick(100);
    await ui.clearCalls();
    const { x, y } = await grip();
    await ui.page.mouse.move(x, y);
    await ui.page.mouse.down();
    await ui.page.mouse.move(x + 10, y + 4);
    await ui.tick(29);
    await ui.page.mouse.move(x + 20, y + 8);
    await ui.tick(1);
    await ui.page.mouse.move(x + 30, y + 12);
    await ui.page.mouse.up();
    await ui.tick(30);
    assert.deepEqual(await fits(), [
      [0, 0, 827, 326],
      [0, 0, 847, 334],
    ]);
  });

  // Each drag: moves to (dx, dy) from the grip's centre and waits of page
  // time, then the release; what was asked before and after the 30 ms that
  // follow the release.
  for (const { what, moves, beforeEnd, afterEnd } of [
    {
      what: 'a release inside the 30 ms sends where the pointer was let go when they end',
      moves: [
        [50, 20],
        [100, 40],
      ],
      beforeEnd: [[0, 0, 867, 342]],
      afterEnd: [
        [0, 0, 867, 342],
        [0, 0, 917, 362],
      ],
    },
    {
      what: 'a release after the 30 ms following a dropped move sends where the pointer was let go at once',
      moves: [[50, 20], [100, 40], { wait: 30 }],
      beforeEnd: [
        [0, 0, 867, 342],
        [0, 0, 917, 362],
      ],
      afterEnd: [
        [0, 0, 867, 342],
        [0, 0, 917, 362],
      ],
    },
    {
      what: 'a press and release without moving asks nothing',
      moves: [],
      beforeEnd: [],
      afterEnd: [],
    },
  ]) {
    test(what, async () => {
      await ui.tick(100);
      await ui.clearCalls();
      const { x, y } = await grip();
      await ui.page.mouse.move(x, y);
      await ui.page.mouse.down();
      for (const step of moves) {
        if (step.wait) await ui.tick(step.wait);
        else await ui.page.mouse.move(x + step[0], y + step[1]);
      }
      await ui.page.mouse.up();
      assert.deepEqual(await fits(), beforeEnd);
      await ui.tick(30);
      assert.deepEqual(await fits(), afterEnd);
    });
  }

  for (const { what, button, keys } of [
    { what: 'the secondary button', button: 'right', keys: [] },
    { what: 'Ctrl', button: 'left', keys: ['Control'] },
    { what: 'Alt', button: 'left', keys: ['Alt'] },
  ]) {
    test(`a drag with ${what} asks nothing`, async () => {
      await ui.tick(100);
      await ui.clearCalls();
      const { x, y } = await grip();
      await ui.page.mouse.move(x, y);
      for (const key of keys) await ui.page.keyboard.down(key);
      await ui.page.mouse.down({ button });
      await ui.page.mouse.move(x + 50, y + 20);
      await ui.page.mouse.up({ button });
      for (const key of keys) await ui.page.keyboard.up(key);
      assert.deepEqual(await fits(), []);
    });
  }

  test('"Reset Window Size" sends ("ui_w", 0)', async () => {
    await ui.clearCalls();
    await inPage(ui, () => document.getElementById('qv_context_ui_reset').click());
    assert.deepEqual(await ui.calls(), [{ name: 'setSettingValue', params: ['ui_w', 0] }]);
  });

  test('the page menu opens at (pageX + 2, pageY - 6), pulled inside at the right edge', async () => {
    const menu = () =>
      inPage(ui, () => {
        const el = document.getElementById('contextmenu');
        return {
          visible: el.classList.contains('visible'),
          left: el.style.left,
          top: el.style.top,
          width: el.offsetWidth,
        };
      });
    await ui.page.mouse.click(100, 200, { button: 'right' });
    const opened = await menu();
    assert.deepEqual([opened.visible, opened.left, opened.top], [true, '102px', '194px']);
    await ui.page.mouse.click(400, 200);
    assert.equal((await menu()).visible, false);
    await ui.page.mouse.click(810, 200, { button: 'right' });
    const edge = await menu();
    assert.equal(edge.left, `${817 - edge.width}px`);
  });

  test('right-click on a knob opens its value editor, not the page menu', async () => {
    await ui.page.mouse.click(400, 100);
    await ui.page.locator('#decay').click({ button: 'right' });
    assert.equal(await inPage(ui, () => document.getElementById('contextmenu').classList.contains('visible')), false);
    assert.equal(
      await inPage(ui, () => document.getElementById('decay').shadowRoot.querySelector('.editable') !== null),
      true
    );
  });
});

describe('input menu', () => {
  test('right-click in the name field opens "contextmenu_input", not the page menu', async () => {
    const ui = await openFixture(browser);
    await ui.page.locator('qv-header button.save').click({ position: { x: 5, y: 5 } });
    await inPage(ui, () => document.querySelector('qv-dialog').updateComplete);
    await ui.page.locator('#dialog_input').click({ button: 'right' });
    const menus = await inPage(ui, () =>
      ['contextmenu', 'contextmenu_input'].map((id) => document.getElementById(id).className)
    );
    assert.deepEqual(menus, ['contextmenu hidden', 'contextmenu visible']);
  });
});

describe('styles', () => {
  test('row tools show on the current factory row and on a hovered user row only', async () => {
    const ui = await openFixture(browser, { user: ['User/Mine'] });
    await ui.page.locator('qv-header programs current').click();
    const display = (name) =>
      inPage(
        ui,
        (n) => {
          const row = [...document.querySelectorAll('qv-header li.program')].find(
            (li) => li.querySelector('name').textContent === n
          );
          return getComputedStyle(row.querySelector('.tools')).display;
        },
        name
      );
    assert.equal(await display('Default'), 'flex');
    await ui.page.locator('qv-header li.folder', { hasText: 'User' }).click();
    await inPage(ui, () => document.querySelector('qv-header').updateComplete);
    assert.equal(await display('Mine'), 'none');
    await ui.page.locator('qv-header li.program', { hasText: 'Mine' }).hover();
    assert.equal(await display('Mine'), 'flex');
  });

  test('"juce::bypass" dims the page and brings it back', async () => {
    const ui = await openFixture(browser);
    // The filter animates over 0.2 s; its end state is what is checked.
    const filter = () =>
      inPage(ui, () => {
        for (const animation of document.getAnimations()) animation.finish();
        return [document.body.className, getComputedStyle(document.body).filter];
      });
    await ui.push('juce::bypass', { isBypassed: true });
    assert.deepEqual(await filter(), ['win lite frozen', 'saturate(0.25) contrast(0.9) brightness(0.8)']);
    await ui.push('juce::bypass', { isBypassed: false });
    assert.deepEqual(await filter(), ['win lite', 'none']);
  });
});
