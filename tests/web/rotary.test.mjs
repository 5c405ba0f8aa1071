// "qv-rotary" in Chromium: value mapping, dragging, snapping, the shown value,
// the value editor, resets and the arc gauge's paths.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openControls, pixels } from './support/controls.mjs';

let ui;
before(async () => {
  ui = await openControls();
});
after(() => ui?.close());

// Plain values come back from the stored angle, so they carry rounding noise.
const assertValue = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what ?? 'value'}: ${actual} is not ${expected}`);

const range = (min, max, width) => [
  ['min', min],
  ['max', max],
  ['width', width],
];

describe('mapping between plain value and angle', () => {
  const cases = [
    { name: '90 on -180..180, width 1', props: [...range(-180, 180, 1.0), ['value', 90]], angle: 0.25 },
    { name: '-180 on -180..180, width 1', props: [...range(-180, 180, 1.0), ['value', -180]], angle: -0.5 },
    { name: '50 on 0..100, width 0.8', props: [...range(0, 100, 0.8), ['value', 50]], angle: 0 },
    { name: '100 on 0..100, width 0.8', props: [...range(0, 100, 0.8), ['value', 100]], angle: 0.4 },
    { name: '150 clamps to the end', props: [...range(0, 100, 0.8), ['value', 150]], angle: 0.4 },
    {
      name: '0.25 with exponent 2 on 0..1, width 1',
      props: [['exponent', 2], ...range(0, 1, 1.0), ['value', 0.25]],
      angle: 0,
    },
    // -0.372955 lies a hair below its half-step as a double; the epsilon
    // added before rounding takes it up, as the decimal number would go.
    { name: 'round5 takes a half-step up', props: [...range(0, 1, 1.0), ['value', 0.127045]], angle: -0.37295 },
  ];
  for (const { name, props, angle } of cases) {
    test(name, async () => {
      await ui.placeRotary(props);
      assert.equal(await ui.control('el._normValue'), angle);
    });
  }

  test('a new width keeps the plain value and the default', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 62.5], ['default', 50]]);
    assert.equal(await ui.control('el._normValue'), 0.1);
    await ui.control('(el.width = 1.0, 0)');
    assert.deepEqual(await ui.control('[el.value, el.default, el._normValue]'), [62.5, 50, 0.125]);
  });

  test('setting properties from outside fires nothing', async () => {
    await ui.placeRotary(range(0, 100, 0.8));
    await ui.control('(el.value = 30, el.default = 20, el.min = -10, el.max = 90, el.width = 1, 0)');
    assert.deepEqual(await ui.events(), []);
  });
});

describe('dragging', () => {
  test('36 px up from 50 gives 62.5: one input per step, one change at release', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 50]]);
    await ui.drag(pixels(36));
    const events = await ui.events();
    assert.equal(await ui.control('el.value'), 62.5);
    assert.equal(events.filter((e) => e.type === 'input').length, 36);
    assert.deepEqual(events.at(-2), { type: 'input', value: 62.5, target: 'control' });
    assert.deepEqual(events.at(-1), { type: 'change', value: 62.5, target: 'control' });
    assert.equal(events.filter((e) => e.type === 'change').length, 1);
  });

  test('with Shift 180 px make the same tenth of a turn', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 50]]);
    await ui.drag([-90, -90], { keys: ['Shift'] });
    assert.equal(await ui.control('el.value'), 62.5);
  });

  const endCases = [
    { name: 'past the end the knob stays at 100', moves: [-36, 18], value: 100, inputs: 0 },
    { name: 'the excess must be dragged back before it moves', moves: [-36, 18, 36], value: 93.75, inputs: 1 },
  ];
  for (const { name, moves, value, inputs } of endCases) {
    test(name, async () => {
      await ui.placeRotary([...range(0, 100, 0.8), ['value', 100]]);
      await ui.drag(moves);
      assert.equal(await ui.control('el.value'), value);
      assert.equal((await ui.events()).filter((e) => e.type === 'input').length, inputs);
    });
  }

  const wrapCases = [
    { pixels: 179, shown: '179' },
    { pixels: 181, shown: '-179' },
  ];
  for (const { pixels: up, shown } of wrapCases) {
    test(`width 1.0 wraps: ${up} px up from 0 on -180..180 shows ${shown}`, async () => {
      await ui.placeRotary([...range(-180, 180, 1.0), ['value', 0]]);
      await ui.drag([-up]);
      assert.equal(await ui.bubbleText(), shown);
    });
  }

  test('width 0.999 does not wrap', async () => {
    await ui.placeRotary([...range(-180, 180, 0.999), ['value', 0]]);
    await ui.drag([-181]);
    assert.equal(await ui.control('el._normValue'), 0.4995);
  });
});

describe('snapping to graduations [0, 50, 100] (angles -0.4, 0, 0.4)', () => {
  const cases = [
    { name: 'soft: exactly 0.02 turn away snaps', mode: 'soft', moves: [-36], keys: ['Shift'], value: 50 },
    { name: 'soft: 37 Shift-px do not snap', mode: 'soft', moves: [-37], keys: ['Shift'], value: 52.57 },
    { name: 'soft: 38 Shift-px do not snap', mode: 'soft', moves: [-38], keys: ['Shift'], value: 52.63875 },
    { name: 'no mode: nothing snaps', mode: 'none', moves: [-36], keys: ['Shift'], value: 52.5 },
    { name: 'hard: one 72-px move to 0.2 ties and takes the later', mode: 'hard', moves: [-72], value: 100 },
    { name: 'hard: 72 one-pixel moves stay under 0.2', mode: 'hard', moves: pixels(72), value: 50 },
    { name: 'hard: 120 px go to the nearest', mode: 'hard', moves: [-120], value: 100 },
    { name: 'hard: 150 px down go to the nearest', mode: 'hard', moves: [150], value: 0 },
  ];
  for (const { name, mode, moves, keys = [], value } of cases) {
    test(name, async () => {
      await ui.placeRotary([...range(0, 100, 0.8), ['value', 50], ['snapMode', mode], ['buttons', [0, 50, 100]]]);
      await ui.drag(moves, { keys });
      assertValue(await ui.control('el.value'), value);
    });
  }

  test('soft takes the first graduation in list order, not the nearest', async () => {
    for (const [buttons, value] of [
      [[50, 51], 50],
      [[51, 50], 51],
    ]) {
      await ui.placeRotary([...range(0, 100, 0.8), ['value', 50], ['snapMode', 'soft'], ['buttons', buttons]]);
      await ui.drag([-18], { keys: ['Shift'] });
      assert.equal(await ui.control('el.value'), value, `graduations ${buttons}`);
    }
  });

  test('a graduation sets its value on pointer down', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 50], ['buttons', [0, { value: 100, label: 'max' }]]]);
    assert.equal(await ui.page.locator('graduation button').nth(1).textContent(), 'max');
    const { x, y } = await ui.centreOf('graduation:nth-of-type(2) button');
    await ui.page.mouse.move(x, y);
    await ui.page.mouse.down();
    await ui.page.mouse.up();
    assert.equal(await ui.control('el.value'), 100);
    assert.deepEqual(
      (await ui.events()).slice(0, 2).map((e) => [e.type, e.value]),
      [
        ['input', 100],
        ['change', 100],
      ]
    );
  });
});

describe('shown value', () => {
  const volume = [...range(-24, 12, 0.8), ['precision', 1], ['unit', 'dB'], ['shouldSeparateUnitFromValue', 1]];
  const cases = [
    { props: [...volume, ['value', -0.5]], shown: '-0.5 dB' },
    { props: [...volume, ['value', -2.34]], shown: '-2.3 dB' },
    { props: [...volume, ['value', 0]], shown: '0.0 dB' },
    { props: [...range(0, 10, 1.0), ['value', 2.5]], shown: '3' },
    { props: [...range(-10, 10, 1.0), ['value', -2.5]], shown: '-2' },
    { props: [...range(-180, 180, 1.0), ['unit', '&deg;'], ['value', 45]], shown: '45°' },
    { props: [...range(0, 100, 0.8), ['unit', '%'], ['value', 50]], shown: '50%' },
    {
      props: [...range(20, 20000, 0.8), ['unit', 'Hz'], ['shouldAdaptUnit', 1], ['shouldSeparateUnitFromValue', 1]],
      value: 1500,
      shown: '1.5 kHz',
    },
    {
      props: [...range(20, 20000, 0.8), ['unit', 'Hz'], ['shouldAdaptUnit', 1], ['shouldSeparateUnitFromValue', 1]],
      value: 440,
      shown: '440 Hz',
    },
    {
      props: [...range(0, 0.01, 0.8), ['unit', 's'], ['shouldAdaptUnit', 1], ['shouldSeparateUnitFromValue', 1]],
      value: 0.002,
      shown: '2.0 ms',
    },
    {
      props: [...range(0, 4e6, 0.8), ['unit', 'Hz'], ['shouldAdaptUnit', 1]],
      value: 2e6,
      shown: '2.0MHz',
    },
  ];
  for (const { props, value, shown } of cases) {
    test(`shows ${shown}`, async () => {
      await ui.placeRotary(value === undefined ? props : [...props, ['value', value]]);
      assert.equal(await ui.bubbleText(), shown);
    });
  }
});

describe('value editor', () => {
  async function openEditor() {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 50]]);
    const { x, y } = await ui.centreOf('#svg');
    await ui.page.mouse.click(x, y, { button: 'right' });
  }
  const editorText = () => ui.page.locator('value input').inputValue();
  const isEditing = () => ui.page.locator('.param').evaluate((el) => el.classList.contains('editable'));

  test('right-click opens the editor with the value, and no page menu', async () => {
    await ui.page.evaluate(() => (window.contextMenus = []));
    await openEditor();
    assert.equal(await isEditing(), true);
    assert.equal(await editorText(), '50');
    assert.equal(await ui.page.evaluate(() => document.activeElement?.id), 'control');
    assert.deepEqual(await ui.page.evaluate(() => window.contextMenus), [{ prevented: true }]);
  });

  const cases = [
    { name: '"12,5" and Enter set 12.5', keys: ['1', '2', ',', '5', 'Enter'], value: 12.5, changes: [12.5] },
    { name: 'Tab applies too', keys: ['7', '5', 'Tab'], value: 75, changes: [75] },
    { name: 'a value beyond the range sets the maximum', keys: ['1', '5', '0', 'Enter'], value: 100, changes: [100] },
    { name: 'Escape keeps the value', keys: ['3', '0', 'Escape'], value: 50, changes: [] },
    { name: 'a letter is suppressed', keys: ['2', 'a', '5', 'Enter'], value: 25, changes: [25] },
    { name: 'text that is no number changes nothing', keys: ['-', 'Enter'], value: 50, changes: [] },
  ];
  for (const { name, keys, value, changes } of cases) {
    test(name, async () => {
      await openEditor();
      await ui.clearEvents();
      for (const key of keys) await ui.page.keyboard.press(key);
      assertValue(await ui.control('el.value'), value);
      const events = await ui.events();
      assert.deepEqual(
        events.map((e) => e.type),
        changes.map(() => 'change')
      );
      events.forEach((e, i) => assertValue(e.value, changes[i], 'change'));
      assert.equal(await isEditing(), false);
    });
  }

  test('typing shows only the accepted keys', async () => {
    await openEditor();
    for (const key of ['1', 'x', '2', ' ', '.', '5']) await ui.page.keyboard.press(key);
    assert.equal(await editorText(), '12.5');
  });

  test('losing focus keeps the value', async () => {
    await openEditor();
    for (const key of ['3', '0']) await ui.page.keyboard.press(key);
    await ui.page.click('#elsewhere');
    assert.equal(await ui.control('el.value'), 50);
    assert.equal(await isEditing(), false);
    assert.deepEqual(await ui.events(), []);
  });
});

describe('resets', () => {
  test('Alt-press resets to the default and drags on from there', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 80], ['default', 50]]);
    await ui.drag([-36], { pressKeys: ['Alt'] });
    assert.equal(await ui.control('el.value'), 62.5);
    assert.deepEqual(
      (await ui.events()).map((e) => [e.type, e.value]),
      [
        ['input', 50],
        ['change', 50],
        ['input', 62.5],
        ['change', 62.5],
      ]
    );
  });

  test('a double-click resets: input, then change', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 80], ['default', 50]]);
    const { x, y } = await ui.centreOf('#svg');
    await ui.page.mouse.dblclick(x, y);
    assert.equal(await ui.control('el.value'), 50);
    // Each press of the double-click ends as a (value-less) drag first.
    assert.deepEqual(
      (await ui.events()).map((e) => [e.type, e.value]),
      [
        ['change', 80],
        ['change', 80],
        ['input', 50],
        ['change', 50],
      ]
    );
  });

  test('other buttons do not drag', async () => {
    await ui.placeRotary([...range(0, 100, 0.8), ['value', 50]]);
    const { x, y } = await ui.centreOf('#svg');
    await ui.page.mouse.move(x, y);
    await ui.page.mouse.down({ button: 'middle' });
    await ui.page.mouse.move(x, y - 36);
    await ui.page.mouse.up({ button: 'middle' });
    assert.equal(await ui.control('el.value'), 50);
    assert.deepEqual(await ui.events(), []);
  });
});

describe('arc gauge', () => {
  // Arc scale: turns from the bottom, clockwise; radius 50 - (4 + 2).
  const R = 44;
  const p = (a) => [50 + R * Math.sin(-2 * Math.PI * a), 50 + R * Math.cos(2 * Math.PI * a)];
  const arc = (s, e, large, sweep) => [...p(s), R, R, 0, large, sweep, ...p(e)];
  const numbers = (d) => d.match(/-?[\d.]+(e-?\d+)?/g).map(Number);
  const assertArc = (d, expected, what) => {
    assert.match(d, /^M\s*\S+\s+\S+\s+A\s/, what);
    const got = numbers(d);
    assert.equal(got.length, expected.length, what);
    got.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 1e-9, `${what}: ${d} differs at ${i}`));
  };
  const paths = () =>
    ui.page.evaluate(() => {
      const root = document.getElementById('control').shadowRoot;
      return {
        track: [...root.querySelectorAll('.track path')].map((el) => el.getAttribute('d')),
        value: root.querySelector('.value-arc').getAttribute('d'),
      };
    });

  const cases = [
    // -0.4 + 0.5 falls a hair below 0.1, so this empty arc sweeps backwards.
    { center: 0.1, value: 0, arc: arc(0.1, -0.4 + 0.5, 0, 0) },
    { center: 0.1, value: 50, arc: arc(0.1, 0.5, 0, 1) },
    { center: 0.1, value: 100, arc: arc(0.1, 0.9, 1, 1) },
    { center: 0.5, value: 0, arc: arc(0.5, 0.1, 0, 0) },
  ];
  for (const { center, value, arc: expected } of cases) {
    test(`width 0.8, centre ${center}, value ${value}`, async () => {
      await ui.placeRotary([['isDigital', 1], ['centerValue', center], ...range(0, 100, 0.8), ['value', value]]);
      const { track, value: valueArc } = await paths();
      assert.equal(track.length, 2);
      assertArc(track[0], arc(0.1, 0.5, 0, 1), 'left track');
      assertArc(track[1], arc(0.5, 0.9, 0, 1), 'right track');
      assertArc(valueArc, expected, 'value arc');
    });
  }

  test('the gauge drags like the knob and has no graduations', async () => {
    await ui.placeRotary([
      ['isDigital', 1],
      ['centerValue', 0.1],
      ...range(0, 100, 0.8),
      ['value', 50],
      ['buttons', [0, 100]],
    ]);
    await ui.drag([-36]);
    assert.equal(await ui.control('el.value'), 62.5);
    assert.equal(await ui.page.locator('graduation').count(), 0);
  });
});
