// "qv-radio-group" and "qv-button" in Chromium, and how control events travel.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openControls } from './support/controls.mjs';

let ui;
before(async () => {
  ui = await openControls();
});
after(() => ui?.close());

describe('radio group', () => {
  const radio = (value) =>
    ui.place('qv-radio-group', [
      ['name', 'sphere'],
      ['values', ['0', '1', '2']],
      ['symbols', ['A', 'B', 'C']],
      ['value', value],
    ]);
  const checked = () =>
    ui.page.evaluate(() =>
      [...document.getElementById('control').shadowRoot.querySelectorAll('input')].map((input) => input.checked)
    );

  const cases = [
    { value: '1', checked: [false, true, false] },
    { value: '5', checked: [false, false, false] },
    // Strict equality: the number 1 is not the string "1".
    { value: 1, checked: [false, false, false] },
  ];
  for (const { value, checked: expected } of cases) {
    test(`value ${JSON.stringify(value)} checks ${JSON.stringify(expected)}`, async () => {
      await radio(value);
      assert.deepEqual(await checked(), expected);
      assert.deepEqual(await ui.events(), []);
    });
  }

  test('new values re-apply the current value', async () => {
    await radio('3');
    await ui.control("(el.values = ['1', '3'], 0)");
    await ui.control('el.updateComplete');
    assert.deepEqual(await checked(), [false, true]);
  });

  test('labels show the symbols', async () => {
    await radio('0');
    assert.deepEqual(await ui.page.locator('label symbol').allTextContents(), ['A', 'B', 'C']);
  });

  test('a choice fires change with the string of the value', async () => {
    await radio('0');
    await ui.page.locator('label').nth(2).click();
    assert.equal(await ui.control('el.value'), '2');
    assert.deepEqual(await ui.events(), [{ type: 'change', value: '2', target: 'control' }]);
    assert.deepEqual(await checked(), [false, false, true]);
  });

  test('a label is "pressed" only while the pointer is held', async () => {
    await radio('0');
    const label = ui.page.locator('label').nth(1);
    const pressed = () => label.evaluate((el) => el.classList.contains('pressed'));
    await label.hover();
    await ui.page.mouse.down();
    assert.equal(await pressed(), true);
    assert.deepEqual(await ui.events(), []);
    await ui.page.mouse.up();
    assert.equal(await pressed(), false);
    assert.deepEqual(await ui.events(), [{ type: 'change', value: '1', target: 'control' }]);
  });
});

describe('switch button', () => {
  test('a click gives (v + 1) mod 2 with change, and the body class follows', async () => {
    await ui.place('qv-button', [['value', '0']]);
    const state = () =>
      ui.page.evaluate(() => [
        document.getElementById('control').value,
        document.body.classList.contains('control_on'),
        document.getElementById('control').shadowRoot.querySelector('.param').classList.contains('active'),
      ]);
    assert.deepEqual(await state(), [0, false, false]);
    for (const [value, on] of [
      [1, true],
      [0, false],
    ]) {
      await ui.page.locator('qv-button').click();
      await ui.control('el.updateComplete');
      assert.deepEqual(await state(), [value, on, on]);
    }
    assert.deepEqual(
      (await ui.events()).map((e) => [e.type, e.value]),
      [
        ['change', 1],
        ['change', 0],
      ]
    );
  });

  test('setting the value from outside fires nothing but moves the body class', async () => {
    await ui.place('qv-button', [['value', '0']]);
    await ui.control("(el.value = '1', 0)");
    await ui.control('el.updateComplete');
    assert.equal(await ui.page.evaluate(() => document.body.classList.contains('control_on')), true);
    assert.deepEqual(await ui.events(), []);
  });
});

test('control events bubble out of an enclosing shadow root', async () => {
  const seen = await ui.page.evaluate(async () => {
    const host = document.createElement('div');
    document.getElementById('stage').replaceChildren(host);
    const button = document.createElement('qv-button');
    button.id = 'inner';
    host.attachShadow({ mode: 'open' }).append(button);
    await button.updateComplete;
    window.events = [];
    button.shadowRoot.querySelector('.param').click();
    return window.events;
  });
  // Retargeted to the enclosing host, which has no id.
  assert.deepEqual(seen, [{ type: 'change', value: 1, target: '' }]);
});

describe('base classes', () => {
  test('a layout element renders into itself and reaches the plug-in through its parent', async () => {
    const seen = await ui.page.evaluate(async () => {
      const { QVLayoutElement } = await import('/lib/js/QV/components/QVElement.js');
      const { html } = await import('/lib/js/lit.min.js');
      class Probe extends QVLayoutElement {
        render() {
          return html`<p id="inside">light</p>`;
        }
      }
      customElements.define('qv-probe', Probe);
      const probe = document.createElement('qv-probe');
      document.getElementById('stage').replaceChildren(probe);
      await probe.updateComplete;
      const withoutParent = probe.getPlugin();
      const plugin = { name: 'plugin' };
      probe.setParent({ getPlugin: () => plugin });
      const evt = new Event('contextmenu', { bubbles: true, cancelable: true });
      let reachedDocument = false;
      document.addEventListener('contextmenu', () => (reachedDocument = true), { once: true });
      probe.addEventListener('contextmenu', (e) => probe.preventDefault(e), { once: true });
      probe.dispatchEvent(evt);
      return {
        light: probe.shadowRoot === null && document.getElementById('inside')?.textContent === 'light',
        withoutParent,
        withParent: probe.getPlugin()?.name,
        prevented: evt.defaultPrevented,
        reachedDocument,
      };
    });
    assert.deepEqual(seen, {
      light: true,
      withoutParent: null,
      withParent: 'plugin',
      prevented: true,
      reachedDocument: false,
    });
  });
});
