// Drives the bare controls of tests/web/fixtures/controls.html with the real
// mouse and keyboard of the browser.
import assert from 'node:assert/strict';
import { openBrowser } from './browser.mjs';

// A knob's defaults leave exponent and precision unset (a NaN mapping), so
// every knob here starts from exponent 1 and precision 0 unless a case sets them.
const rotaryBase = [
  ['exponent', 1],
  ['precision', 0],
];

export async function openControls() {
  const session = await openBrowser();
  await session.goto('fixtures/controls.html');
  await session.page.waitForFunction(() => window.fixtureReady === true);
  const page = session.page;

  const place = (tag, props) => page.evaluate(([t, p]) => window.place(t, p), [tag, props]);

  return {
    session,
    page,
    place,
    placeRotary: (props) => place('qv-rotary', [...rotaryBase, ...props]),
    control: (expression) =>
      page.evaluate(`(() => { const el = document.getElementById('control'); return ${expression}; })()`),
    events: () => page.evaluate(() => window.events),
    clearEvents: () => page.evaluate(() => (window.events = [])),
    async centreOf(selector) {
      const box = await page.locator(selector).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    },
    // Presses on the knob's centre, moves by `moves` (pixels, negative up;
    // each entry is one pointer move), holding `keys` during the moves, and
    // releases. Each move is awaited, so the browser delivers it as one
    // pointermove event of its own; the helper checks that it did.
    async drag(moves, { keys = [], pressKeys = [] } = {}) {
      const { x, y } = await this.centreOf('#svg');
      await page.mouse.move(x, y);
      for (const key of pressKeys) await page.keyboard.down(key);
      await page.mouse.down();
      for (const key of pressKeys) await page.keyboard.up(key);
      await page.evaluate(() => (window.moves = []));
      for (const key of keys) await page.keyboard.down(key);
      let at = y;
      for (const dy of moves) {
        at += dy;
        await page.mouse.move(x, at);
      }
      for (const key of keys) await page.keyboard.up(key);
      await page.mouse.up();
      assert.deepEqual(await page.evaluate(() => window.moves), moves, 'the moves arrived as sent');
    },
    bubbleText: () => page.locator('value .text').textContent(),
    close: () => session.close(),
  };
}

// `count` one-pixel moves in direction `sign` (-1 up, 1 down).
export function pixels(count, sign = -1) {
  return Array.from({ length: count }, () => sign);
}
