// The product page's layout against the fake plug-in: the elements the
// style sheets and the drawing address, the controls' labels and bindings,
// the dimmed look, and the scaling with the window width.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openPluginBrowser } from './support/plugin.mjs';
import { openProduct, sendSineFrames, windowHeight } from './support/product.mjs';

let browser;
let ui;
before(async () => {
  browser = await openPluginBrowser();
  ui = await openProduct(browser);
});
after(() => browser?.close());

// For an element id: the id of its nearest ancestor with an id, and its classes.
const placement = (ids) =>
  ui.page.evaluate(
    (list) =>
      list.map((id) => {
        const el = document.getElementById(id);
        if (!el) return [id, null];
        return [id, el.parentElement.closest('[id]').id, el.tagName.toLowerCase(), [...el.classList].sort().join(' ')];
      }),
    ids
  );

describe('layout', () => {
  test('ids, tags and classes in their places', async () => {
    const expected = [
      ['logo-column', 'qv_container', 'div', 'column'],
      ['logo-plugin', 'logo-column', 'div', 'column'],
      ['plugin-collection', 'logo-plugin', 'div', ''],
      ['plugin-name', 'logo-plugin', 'div', ''],
      ['plugin-version', 'logo-plugin', 'div', ''],
      ['logo-quorrel', 'logo-column', 'div', ''],
      ['params-column', 'qv_container', 'div', 'row'],
      ['preset-column', 'params-column', 'div', 'column params'],
      ['sphere-param', 'preset-column', 'div', 'column qv-param radio-param'],
      ['decay-param', 'preset-column', 'div', 'column qv-param rotary-param'],
      ['visualization-column', 'params-column', 'div', 'row'],
      ['screen-contour', 'visualization-column', 'div', ''],
      ['screen', 'screen-contour', 'div', ''],
      ['display', 'screen', 'div', ''],
      ['screen-background', 'display', 'svg', ''],
      ['viz', 'display', 'canvas', ''],
      ['azimuth-param', 'screen', 'div', 'column qv-param rotary-param'],
      ['elevation-param', 'screen', 'div', 'column qv-param rotary-param'],
      ['width-param', 'screen', 'div', 'column qv-param rotary-param'],
      ['mix-column', 'params-column', 'div', 'column params'],
      ['volume-param', 'mix-column', 'div', 'column qv-param rotary-param'],
      ['amount-param', 'mix-column', 'div', 'column qv-param rotary-param'],
    ];
    assert.deepEqual(await placement(expected.map(([id]) => id)), expected);
    const order = await ui.page.evaluate(() => ({
      columns: [...document.getElementById('params-column').children].map((el) => el.id),
      preset: [...document.querySelectorAll('#preset-column qv-radio-group, #preset-column qv-rotary')].map(
        (el) => el.id
      ),
      gauges: [...document.querySelectorAll('.geometry-controls.column qv-rotary')].map((el) => el.id),
      mix: [...document.querySelectorAll('#mix-column qv-rotary')].map((el) => el.id),
      lettering: [...document.getElementById('logo-plugin').children].map((el) => el.textContent),
      quorrel: document.querySelector('#logo-quorrel img').getAttribute('src'),
    }));
    assert.deepEqual(order, {
      columns: ['preset-column', 'visualization-column', 'mix-column'],
      preset: ['sphere', 'decay'],
      gauges: ['azimuth', 'elevation', 'width'],
      mix: ['volume', 'amount'],
      lettering: ['Vellumor', 'REVERB', 'LITE'],
      quorrel: '/lib/img/quorrel.svg',
    });
  });

  test('labels show upper-cased', async () => {
    const labels = await ui.page.evaluate(() =>
      ['sphere', 'decay', 'azimuth', 'elevation', 'width', 'volume', 'amount'].map((id) =>
        document.querySelector(`#${id}-param label`).innerText.trim()
      )
    );
    assert.deepEqual(labels, ['SPHERE', 'DECAY', 'AZIM', 'ELEV', 'WIDTH', 'VOLUME', 'AMOUNT']);
  });

  test('the sphere control offers "II" and "III" for "0" and "1"', async () => {
    const sphere = await ui.page.evaluate(() => {
      const group = document.getElementById('sphere');
      return { values: group.values, symbols: group.symbols, classes: [...group.classList].sort() };
    });
    assert.deepEqual(sphere.values, ['0', '1']);
    assert.deepEqual(sphere.symbols, ['II', 'III']);
    // The fake plug-in's "osName" is "Win"; controls carry it as given.
    assert.deepEqual(sphere.classes, ['Win', 'obq', 'param-container', 'radio-button']);
  });

  test('knob attributes follow the binding table', async () => {
    const attributes = await ui.page.evaluate(() =>
      Object.fromEntries(
        ['azimuth', 'elevation', 'width', 'decay', 'amount', 'volume'].map((id) => {
          const el = document.getElementById(id);
          return [
            id,
            {
              width: Number(el.getAttribute('width')),
              digital: el.getAttribute('isdigital'),
              center: Number(el.getAttribute('centervalue')),
              precision: el.getAttribute('precision'),
              obq: el.classList.contains('obq'),
            },
          ];
        })
      )
    );
    const expected = {
      azimuth: { width: 1, digital: '1', center: 0.5, precision: '0', obq: true },
      elevation: { width: 0.8, digital: '1', center: 0.5, precision: '0', obq: true },
      width: { width: 0.8, digital: '1', center: 0.1, precision: '0', obq: true },
      decay: { width: 0.8, digital: '0', center: 0.1, precision: '0', obq: true },
      amount: { width: 0.8, digital: '0', center: 0.1, precision: '0', obq: true },
      volume: { width: 0.8, digital: '0', center: 0.1, precision: '1', obq: true },
    };
    for (const [id, want] of Object.entries(expected)) {
      const got = attributes[id];
      assert.ok(Math.abs(got.center - want.center) < 1e-9, `${id} centre ${got.center}`);
      assert.deepEqual({ ...got, center: want.center }, want, id);
    }
  });

  test('the display gauges carry the orange stroke and the far label', async () => {
    const styles = await ui.page.evaluate(() =>
      ['azimuth', 'elevation', 'width'].map((id) => {
        const style = document.getElementById(id).style;
        return [style.getPropertyValue('--stroke-color').trim(), style.getPropertyValue('--distance-label').trim()];
      })
    );
    assert.deepEqual(styles, Array(3).fill(['rgba(235, 118, 11, 1)', '110%']));
  });

  // A software renderer blurs a box shadow again whenever anything inside
  // its box is drawn: the display's bezel carries none, its shading is drawn
  // once per size into the canvases under and over the screen.
  test("the bezel's shadows are drawn into its canvases once, not as box shadows", async () => {
    const bezel = () =>
      ui.page.evaluate(() => {
        const contour = document.getElementById('screen-contour');
        const shadows = [
          [contour, null],
          [contour, '::before'],
          [contour, '::after'],
          [document.getElementById('screen'), null],
        ].map(([el, pseudo]) => getComputedStyle(el, pseudo).boxShadow);
        const layers = ['bezel-under', 'bezel-over'].map((name) => {
          const canvas = contour.querySelector(`canvas.${name}`);
          if (!canvas) return null;
          const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
          return { shaded: data.some((v, i) => i % 4 === 3 && v > 0), picture: canvas.toDataURL() };
        });
        return { shadows, layers };
      });
    const before = await bezel();
    assert.deepEqual(before.shadows, Array(4).fill('none'));
    assert.deepEqual(
      before.layers.map((layer) => layer?.shaded),
      [true, true]
    );
    await sendSineFrames(ui, { count: 4 });
    assert.deepEqual(await bezel(), before);
  });

  test('"isBypassed" dims the page and its end restores it', async () => {
    const frozen = () => ui.page.evaluate(() => document.body.classList.contains('frozen'));
    assert.equal(await frozen(), false);
    await ui.push('juce::bypass', { isBypassed: true });
    assert.equal(await frozen(), true);
    await ui.push('juce::bypass', { isBypassed: false });
    assert.equal(await frozen(), false);
  });

  test('a parameter change marks the program modified; its echo does not send again', async () => {
    await ui.clearCalls();
    await ui.push('juce::param', { index: 1, value: 70 });
    await ui.tick(100);
    assert.equal(
      await ui.page.evaluate(() => document.querySelector('qv-header').classList.contains('modified')),
      true
    );
    assert.deepEqual(await ui.calls(), []);
  });
});

describe('window heights', () => {
  test('545, 817 and 1308 px wide windows are 225, 322 and 496 px high', () => {
    assert.deepEqual([545, 817, 1308].map(windowHeight), [225, 322, 496]);
  });
});

describe('scaling', () => {
  // label: the knobs' label size, 1.421493vw but never below 9 px; bubble:
  // the value bubble's text, 1.376147vw (18 px at 1308) but never below 9 px.
  const cases = [
    { width: 545, knob: 38.7, label: 9, bubble: 9 },
    { width: 817, knob: 58.1, label: 11.6136, bubble: 11.2432 },
    { width: 1308, knob: 93.0, label: 18.5931, bubble: 18 },
  ];
  for (const { width, knob, label, bubble } of cases) {
    test(`at ${width} px a knob is ${knob} px wide and the header 32 px high`, async () => {
      await ui.page.setViewportSize({ width, height: windowHeight(width) });
      await ui.tick(100);
      const sizes = await ui.page.evaluate(() => ({
        knobs: ['decay', 'volume', 'amount'].map((id) => document.getElementById(id).getBoundingClientRect().width),
        header: document.querySelector('qv-header').getBoundingClientRect().height,
      }));
      for (const size of sizes.knobs) assert.ok(Math.abs(size - knob) <= 0.5, `${size} px`);
      assert.equal(sizes.header, 32);
    });

    test(`at ${width} px labels are ${label} px, and a knob's value bubble (${bubble} px) covers no label`, async () => {
      await ui.page.setViewportSize({ width, height: windowHeight(width) });
      await ui.tick(100);
      await ui.page.evaluate(() => document.fonts.ready);
      const sizes = await ui.page.evaluate(() =>
        ['sphere', 'decay', 'volume', 'amount'].map((id) =>
          parseFloat(getComputedStyle(document.querySelector(`#${id}-param > label`)).fontSize)
        )
      );
      for (const size of sizes) assert.ok(Math.abs(size - label) < 1e-3, `label ${size} px`);
      for (const id of ['decay', 'volume', 'amount']) {
        const box = await ui.page.locator(`#${id} #svg`).boundingBox();
        await ui.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        const shown = await ui.page.evaluate((knobId) => {
          const value = document.getElementById(knobId).shadowRoot.querySelector('value');
          for (const animation of value.getAnimations()) animation.finish();
          const rect = (el) => {
            const r = el.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          };
          const style = getComputedStyle(value);
          return {
            opacity: style.opacity,
            fontSize: parseFloat(style.fontSize),
            bubble: rect(value),
            window: innerHeight,
            labels: [...document.querySelectorAll('.qv-param > label')].map((el) => [el.parentElement.id, rect(el)]),
          };
        }, id);
        assert.equal(shown.opacity, '1', `${id} bubble shown`);
        assert.ok(Math.abs(shown.fontSize - bubble) < 1e-3, `${id} bubble ${shown.fontSize} px`);
        const b = shown.bubble;
        assert.ok(b.bottom <= shown.window, `${id} bubble inside the window`);
        for (const [param, l] of shown.labels) {
          const apart = b.right <= l.left || b.left >= l.right || b.bottom <= l.top || b.top >= l.bottom;
          assert.ok(apart, `${id} bubble ${JSON.stringify(b)} covers the label of ${param} ${JSON.stringify(l)}`);
        }
      }
      await ui.page.mouse.move(0, 0);
    });

    test(`at ${width} px each sphere key's face lies on its key, inside the group's frame`, async () => {
      await ui.page.setViewportSize({ width, height: windowHeight(width) });
      await ui.tick(100);
      const boxes = await ui.page.evaluate(() => {
        const box = (el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const group = document.getElementById('sphere');
        const style = getComputedStyle(group);
        const outer = box(group);
        const frame = {
          left: outer.left + parseFloat(style.borderLeftWidth),
          top: outer.top + parseFloat(style.borderTopWidth),
          right: outer.right - parseFloat(style.borderRightWidth),
          bottom: outer.bottom - parseFloat(style.borderBottomWidth),
        };
        const keys = [...group.shadowRoot.querySelectorAll('label')].map((label) => ({
          key: box(label),
          face: box(label.querySelector('skin')),
        }));
        return { frame, keys };
      });
      // Half a pixel of slack for the face's whole-pixel size and the keys'
      // tilt of up to 0.4 degrees, each.
      const inside = (inner, outer, what, slack) => {
        assert.ok(
          inner.left >= outer.left - slack &&
            inner.top >= outer.top - slack &&
            inner.right <= outer.right + slack &&
            inner.bottom <= outer.bottom + slack,
          `${what}: ${JSON.stringify(inner)} not inside ${JSON.stringify(outer)}`
        );
      };
      assert.equal(boxes.keys.length, 2);
      boxes.keys.forEach(({ key, face }, i) => {
        inside(face, key, `face ${i} on its key`, 0.5);
        inside(face, boxes.frame, `face ${i} in the frame`, 1);
        // The face fills its key to within a pixel.
        assert.ok(key.right - key.left - (face.right - face.left) < 1, `face ${i} width`);
        assert.ok(key.bottom - key.top - (face.bottom - face.top) < 1, `face ${i} height`);
      });
    });
  }
});
