// The spatial display of the product page: the vector background's shapes
// and colours, and the meter canvas drawn on a recording context and on the
// real one.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { openPluginBrowser } from './support/plugin.mjs';
import { openProduct, openProductAt, sendSineFrames, withPlugin } from './support/product.mjs';

const near = (actual, expected, what, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);

// A meter frame with the same levels on both channels.
const frame = ({ dry = 0, wet = 0 } = {}) => ({
  peak: { dry: [dry, dry], wet: [wet, wet] },
  rms: { dry: [dry, dry], wet: [wet, wet] },
});

let browser;
let ui;
before(async () => {
  browser = await openPluginBrowser();
  ui = await openProduct(browser);
  // A context that records the drawing: every call with the composition,
  // alpha and fill at that moment, and the gradients with their stops (a
  // colour stop a real canvas refuses throws as there).
  await ui.page.evaluate(() => {
    const check = document.createElement('canvas').getContext('2d').createLinearGradient(0, 0, 1, 1);
    window.recordDrawing = (plugin) => {
      const calls = [];
      const state = { globalAlpha: 1, globalCompositeOperation: 'source-over', fillStyle: null };
      const ctx = new Proxy(state, {
        get(target, prop) {
          if (prop in target) return target[prop];
          if (prop === 'createRadialGradient' || prop === 'createLinearGradient') {
            return (...args) => {
              const gradient = {
                kind: prop,
                args,
                stops: [],
                addColorStop: (o, c) => {
                  check.addColorStop(o, c);
                  gradient.stops.push([o, c]);
                },
              };
              return gradient;
            };
          }
          return (...args) =>
            calls.push({
              op: prop,
              args,
              alpha: target.globalAlpha,
              composite: target.globalCompositeOperation,
              fill: target.fillStyle,
            });
        },
        set(target, prop, value) {
          target[prop] = value;
          return true;
        },
      });
      plugin.canvasContext = () => ctx;
      return { calls, state };
    };
  });
});
after(() => browser?.close());

// Puts the parameters (plain values by id) on the page's bindings.
const setParams = (values) =>
  withPlugin(
    ui,
    (plugin, v) => {
      for (const [id, value] of Object.entries(v)) plugin.getParameter(id).value = value;
    },
    values
  );

describe('sphere ranges', () => {
  test('the range table times the width factor', async () => {
    const cases = [
      [0, 1, [11, 30]],
      [1, 1, [15, 65]],
      [2, 1, [25, 115]],
      [3, 1, [35, 135]],
      [4, 1, [0, 0]],
      [-1, 1, [0, 0]],
      [2, 0.5, [12.5, 57.5]],
      [3, 0, [0, 0]],
    ];
    const got = await withPlugin(ui, (plugin, list) => list.map(([s, w]) => plugin.computeAzimuthRange(s, w)), cases);
    assert.deepEqual(
      got,
      cases.map(([, , range]) => range)
    );
  });

  test('Lite spheres 0 and 1 draw as spheres 1 and 2', async () => {
    const got = await withPlugin(ui, (plugin) =>
      [0, 1].map((value) => {
        plugin.getParameter('sphere').value = value;
        return plugin.computeAzimuthRange(plugin.drawingSphere(), 1);
      })
    );
    assert.deepEqual(got, [
      [15, 65],
      [25, 115],
    ]);
  });

  test('interp spreads the values with zero at both ends', async () => {
    const got = await ui.page.evaluate(async () => {
      const { interp } = await import('/js/VRB.js');
      return [0, 1 / 3, 1 / 2, 1].map((p) => interp([3, 7], p));
    });
    assert.deepEqual(got, [0, 3, 5, 0]);
  });
});

describe('vector background', () => {
  // The arcs after an update: --angle, dashed, and per path the radius and
  // the turn (degrees, clockwise from the top) of both ends.
  const background = (values) =>
    withPlugin(
      ui,
      (plugin, v) => {
        for (const [id, value] of Object.entries(v)) plugin.getParameter(id).value = value;
        plugin.updateVisualisationBackground();
        const arcs = document.getElementById('arcs');
        const path = (cls) => {
          const n = arcs
            .querySelector(`.${cls}`)
            .getAttribute('d')
            .match(/-?[\d.e-]+/g)
            .map(Number);
          const angle = (x, y) => (Math.atan2(x - 50, 50 - y) * 180) / Math.PI;
          return { radius: n[2], from: angle(n[0], n[1]), to: angle(n[7], n[8]) };
        };
        const alpha = (cls) =>
          Number(
            document
              .querySelector(`.${cls}`)
              .getAttribute('stop-color')
              .match(/[\d.]+\)$/)[0]
              .slice(0, -1)
          );
        return {
          angle: arcs.style.getPropertyValue('--angle'),
          dashed: arcs.classList.contains('dashed'),
          left: path('left'),
          right: path('right'),
          inner: alpha('arcs-gradient-inner'),
          outer: alpha('arcs-gradient-outer'),
          gridInner: [...document.querySelectorAll('.grid-gradient-inner')].map((s) => s.getAttribute('stop-opacity')),
          gridOuter: [...document.querySelectorAll('.grid-gradient-outer')].map((s) => s.getAttribute('stop-opacity')),
        };
      },
      values
    );
  const defaults = { sphere: 0, azimuth: 0, elevation: 0, width: 100 };

  test('Lite sphere 0 at full width: arcs from 15 to 65 degrees on both sides at radius 42.5', async () => {
    const got = await background(defaults);
    near(got.right.radius, 42.5, 'radius');
    near(got.right.from, 15, 'right from');
    near(got.right.to, 65, 'right to');
    near(got.left.from, -15, 'left from');
    near(got.left.to, -65, 'left to');
  });

  test('elevation ±90 shrinks the arcs to radius 0.5', async () => {
    for (const elevation of [90, -90]) {
      const got = await background({ ...defaults, elevation });
      near(got.left.radius, 0.5, `left at ${elevation}`);
      near(got.right.radius, 0.5, `right at ${elevation}`);
    }
    near((await background({ ...defaults, elevation: 45 })).right.radius, 21.25, 'radius at 45');
  });

  test('width 0 leaves arcs of half a degree', async () => {
    const got = await background({ ...defaults, width: 0 });
    near(got.right.to - got.right.from, 0.5, 'right span', 1e-6);
    near(got.left.from - got.left.to, 0.5, 'left span', 1e-6);
  });

  test('the arcs turn by the azimuth in whole degrees', async () => {
    for (const [azimuth, angle] of [
      [180, '180'],
      [-90, '-90'],
      [44.6, '45'],
    ])
      assert.equal((await background({ ...defaults, azimuth })).angle, angle, String(azimuth));
  });

  test('negative elevation draws the arcs dashed', async () => {
    for (const [elevation, dashed] of [
      [-1, true],
      [0, false],
      [1, false],
    ])
      assert.equal((await background({ ...defaults, elevation })).dashed, dashed, String(elevation));
  });

  test('arc and grid stop opacities', async () => {
    const cases = [
      { sphere: 0, inner: 0.774, outer: 0.215 },
      { sphere: 1, inner: 0.473, outer: 0.774 },
    ];
    for (const { sphere, inner, outer } of cases) {
      const got = await background({ ...defaults, sphere });
      near(got.inner, inner, `inner of ${sphere}`, 1e-6);
      near(got.outer, outer, `outer of ${sphere}`, 1e-6);
      assert.deepEqual(got.gridInner, ['0.2', '0.2', '0.2', '0.2']);
      assert.deepEqual(got.gridOuter, ['0.3', '0.3', '0.3', '0.3']);
    }
    const stops = await ui.page.evaluate(() =>
      ['vertical', 'horizontal'].map(
        (axis) =>
          [...document.querySelectorAll(`#grid-gradient-${axis} stop`)].filter((s) => s instanceof SVGStopElement)
            .length
      )
    );
    assert.deepEqual(stops, [6, 6]);
  });

  test('each arc runs clockwise on the right and counter-clockwise on the left, through the middle of its span', async () => {
    // The point half-way along each path: its turn in degrees (clockwise
    // from the top) and its distance from the centre.
    const midpoints = (values) =>
      withPlugin(
        ui,
        (plugin, v) => {
          for (const [id, value] of Object.entries(v)) plugin.getParameter(id).value = value;
          plugin.updateVisualisationBackground();
          return ['left', 'right'].map((cls) => {
            const path = document.querySelector(`#arcs .${cls}`);
            const { x, y } = path.getPointAtLength(path.getTotalLength() / 2);
            return { angle: (Math.atan2(x - 50, 50 - y) * 180) / Math.PI, radius: Math.hypot(x - 50, y - 50) };
          });
        },
        values
      );
    const cases = [
      // Lite sphere 0 is the drawing's sphere 1: 15 to 65 degrees.
      { values: { ...defaults }, middle: 40, radius: 42.5 },
      // Sphere 2: 25 to 115 degrees, at (90 - 45) / 90 of the radius.
      { values: { ...defaults, sphere: 1, elevation: 45 }, middle: 70, radius: 21.25 },
    ];
    for (const { values, middle, radius } of cases) {
      const [left, right] = await midpoints(values);
      near(right.angle, middle, `right middle of ${JSON.stringify(values)}`, 1e-3);
      near(left.angle, -middle, `left middle of ${JSON.stringify(values)}`, 1e-3);
      near(right.radius, radius, 'right radius', 1e-3);
      near(left.radius, radius, 'left radius', 1e-3);
    }
  });

  test('a plug-in change of sphere, azimuth, elevation or width redraws the arcs in the next frame', async () => {
    await background(defaults);
    // The arcs as drawn now, without asking for an update.
    const arcs = () =>
      ui.page.evaluate(() => {
        const group = document.getElementById('arcs');
        const ends = (cls) => {
          const n = group
            .querySelector(`.${cls}`)
            .getAttribute('d')
            .match(/-?[\d.e-]+/g)
            .map(Number);
          const angle = (x, y) => Math.round(((Math.atan2(x - 50, 50 - y) * 180) / Math.PI) * 1000) / 1000;
          return { radius: Math.round(n[2] * 1000) / 1000, from: angle(n[0], n[1]), to: angle(n[7], n[8]) };
        };
        return {
          angle: group.style.getPropertyValue('--angle'),
          dashed: group.classList.contains('dashed'),
          right: ends('right'),
        };
      });
    const before = { angle: '0', dashed: false, right: { radius: 42.5, from: 15, to: 65 } };
    assert.deepEqual(await arcs(), before);
    // Host indices of the fake plug-in: Sphere 0, Azimuth 3, Elevation 4, Width 5.
    const cases = [
      { index: 0, value: 1, back: 0, drawn: { ...before, right: { radius: 42.5, from: 25, to: 115 } } },
      { index: 3, value: 90, back: 0, drawn: { ...before, angle: '90' } },
      { index: 4, value: -45, back: 0, drawn: { ...before, dashed: true, right: { radius: 21.25, from: 15, to: 65 } } },
      { index: 5, value: 50, back: 100, drawn: { ...before, right: { radius: 42.5, from: 7.5, to: 32.5 } } },
    ];
    for (const { index, value, back, drawn } of cases) {
      await ui.push('juce::param', { index, value });
      await ui.tick(20);
      assert.deepEqual(await arcs(), drawn, `index ${index} = ${value}`);
      await ui.push('juce::param', { index, value: back });
      await ui.tick(20);
      assert.deepEqual(await arcs(), before, `index ${index} back to ${back}`);
    }
  });

  test('a plug-in change of the azimuth turns the arcs in the next frame', async () => {
    await background(defaults);
    await ui.push('juce::param', { index: 3, value: 90 });
    await ui.tick(20);
    assert.equal(await ui.page.evaluate(() => document.getElementById('arcs').style.getPropertyValue('--angle')), '90');
    await ui.push('juce::param', { index: 3, value: 0 });
    await ui.tick(20);
  });
});

describe('canvas frame on a recording context', () => {
  beforeEach(async () => {
    await setParams({ sphere: 0, azimuth: 0, elevation: 0, width: 100 });
    await withPlugin(ui, (plugin) => {
      plugin.levels.dry = [[], []];
      plugin.levels.wet = [[], []];
      plugin.rms.values = [];
      plugin.rms.mean = 0;
    });
  });

  // Draws the frames; gives the calls of the last one and the state after.
  const draw = (frames, canvasWidth = 100) =>
    withPlugin(
      ui,
      (plugin, { frames: list, canvasWidth: width }) => {
        document.getElementById('viz').width = width;
        let recording;
        for (const f of list) {
          recording = window.recordDrawing(plugin);
          plugin.lastData = f;
          plugin.onDraw();
        }
        const bands = recording.calls
          .filter((c) => c.op === 'fillRect' && c.composite === 'lighter')
          .map((c) => ({ rect: c.args, kind: c.fill.kind, from: c.fill.args, stops: c.fill.stops }));
        return {
          ops: recording.calls.map((c) => c.op),
          first: recording.calls[0] && { ...recording.calls[0], fill: String(recording.calls[0].fill) },
          ellipses: recording.calls.filter((c) => c.op === 'ellipse').map((c) => c.composite),
          images: recording.calls
            .filter((c) => c.op === 'drawImage')
            .map((c) => ({ args: c.args.slice(1), alpha: c.alpha, composite: c.composite })),
          bands,
          state: { ...recording.state, fillStyle: undefined },
          mean: plugin.rms.mean,
          values: plugin.rms.values.length,
          F: plugin.loudnessNormaliser(),
        };
      },
      { frames, canvasWidth }
    );

  test('the loudness normaliser is max(0.1, 100 mean)^0.5', async () => {
    const got = await withPlugin(ui, (plugin) =>
      [0, 0.0005, 0.01, 0.04].map((mean) => {
        plugin.rms.mean = mean;
        return plugin.loudnessNormaliser();
      })
    );
    [0.316228, 0.316228, 1, 2].forEach((F, i) => near(got[i], F, `F ${i}`, 1e-6));
  });

  test('three frames of loudness L give mean 3L/20; silent frames leave it', async () => {
    const L = 1 / 15;
    const got = await draw([frame({ dry: L }), frame({ dry: L }), frame(), frame({ dry: L }), frame()]);
    near(got.mean, (3 * L) / 20, 'mean');
    assert.equal(got.values, 3);
    near(got.F, 1, 'F');
  });

  test('edge bands divide the wet level by the normaliser', async () => {
    // wet peak 1/1.4 is held as 1; with silent input F = 0.1^0.5.
    const silent = await draw([{ peak: { dry: [0, 0], wet: [1 / 1.4, 1 / 1.4] }, rms: { dry: [0, 0], wet: [0, 0] } }]);
    const q = 0.045 + 0.03 * 0.25;
    const alpha = (stop) => Number(stop[1].match(/([\d.]+)\)$/)[1]);
    assert.equal(silent.bands.length, 4);
    near(alpha(silent.bands[0].stops[0]), 0.8 * (5 / 0.1 ** 0.5) ** 0.5, 'alpha at F 0.316', 1e-6);
    near(alpha(silent.bands[0].stops[1]), 0.3 * 0.8 * (5 / 0.1 ** 0.5) ** 0.5, 'half-way alpha', 1e-6);
    assert.equal(silent.bands[0].stops[0][1].startsWith(`rgba(${235 * q}, ${118 * q}, ${11 * q},`), true);
    assert.deepEqual(silent.bands[0].stops[2], [1, 'rgba(0, 0, 0, 0)']);
    // T = 0.8: top, bottom, left, right.
    assert.deepEqual(
      silent.bands.map((b) => b.rect.map((v) => Math.round(v * 1000) / 1000)),
      [
        [-1, -1, 2, 0.8],
        [-1, 0.2, 2, 0.8],
        [-1, -1, 0.8, 2],
        [0.2, -1, 0.8, 2],
      ]
    );
    const L = 1 / 15;
    const loud = await draw(
      [1, 2, 3].map(() => ({ peak: { dry: [0, 0], wet: [1 / 1.4, 1 / 1.4] }, rms: { dry: [L, L], wet: [0, 0] } }))
    );
    near(alpha(loud.bands[0].stops[0]), 0.8 * 5 ** 0.5, 'alpha at F 1', 1e-6);
  });

  test('an undefined level leaves the band gradient without stops', async () => {
    const got = await draw([{ peak: { dry: [0, 0], wet: [undefined, undefined] }, rms: { dry: [0, 0], wet: [0, 0] } }]);
    assert.equal(got.bands.length, 4);
    assert.deepEqual(got.bands[0].stops, []);
  });

  test('floor(steps) + 1 blobs per side and pass, steps = max(3, A/2)', async () => {
    const cases = [
      { params: { sphere: 0, width: 100, elevation: 0 }, perSide: 33 },
      { params: { sphere: 1, width: 100, elevation: 0 }, perSide: 53 },
      { params: { sphere: 1, width: 50, elevation: 0 }, perSide: 27 },
      { params: { sphere: 0, width: 0, elevation: 0 }, perSide: 4 },
      { params: { sphere: 0, width: 100, elevation: 45 }, perSide: 17 },
      { params: { sphere: 0, width: 100, elevation: -30 }, perSide: 22 },
    ];
    for (const { params, perSide } of cases) {
      await setParams(params);
      const got = await draw([frame({ dry: 0.1, wet: 0.1 })]);
      assert.deepEqual(
        got.ellipses,
        [...Array(2 * perSide).fill('source-over'), ...Array(2 * perSide).fill('screen')],
        JSON.stringify(params)
      );
    }
  });

  test('blobs: offset 0.4 A w along the arc, level 1.66, second-pass size 4.5 W', async () => {
    // Lite sphere 0 at full width, azimuth and elevation 0: the arcs run
    // from lo' = 15 - 7 = 8 to hi' = 65 + 7 = 72 degrees, so A = 64, 32
    // steps (33 blobs a side) at R = 0.85. Two frames of input RMS 0.1 and
    // wet peak 0.001 / 1.4 hold dry [0.1, 0.1] and wet [0.001, 0.001] per
    // channel; the loudness mean is 2 x 0.1 / 20, so F = 1.
    const still = { peak: { dry: [0, 0], wet: [0.001 / 1.4, 0.001 / 1.4] }, rms: { dry: [0.1, 0.1], wet: [0, 0] } };
    const blobs = await withPlugin(
      ui,
      (plugin, f) => {
        let recording;
        for (let i = 0; i < 2; ++i) {
          recording = window.recordDrawing(plugin);
          plugin.lastData = f;
          plugin.onDraw();
        }
        return recording.calls
          .filter((c) => c.op === 'ellipse')
          .map((c) => ({
            x: c.args[0],
            y: c.args[1],
            size: c.args[2],
            alpha: Number(c.fill.stops[0][1].match(/([\d.e-]+)\)$/)[1]),
          }));
      },
      still
    );
    assert.equal(blobs.length, 4 * 33);
    // Blob i of side k (0 left, 1 right) in pass p (1, 2).
    const blob = (p, k, i) => blobs[(p - 1) * 66 + k * 33 + i];
    const at = (degrees) => [0.85 * Math.sin((degrees * Math.PI) / 180), -0.85 * Math.cos((degrees * Math.PI) / 180)];
    // Pass 1 shifts the blobs by o = 0.4 A w = 25.6 degrees: z = (64 + o)(1 - t) + 8 - o / 2 on the right,
    // so 84.8 at t = 0 and -4.8 at t = 1; pass 2 runs from 72 to 8.
    const ends = [
      [1, 1, 0, 84.8],
      [1, 1, 32, -4.8],
      [1, 0, 0, -84.8],
      [1, 0, 32, 4.8],
      [2, 1, 0, 72],
      [2, 1, 32, 8],
    ];
    for (const [p, k, i, degrees] of ends) {
      const [x, y] = at(degrees);
      near(blob(p, k, i).x, x, `x of pass ${p} side ${k} blob ${i}`);
      near(blob(p, k, i).y, y, `y of pass ${p} side ${k} blob ${i}`);
    }
    // The middle blob (t = 0.5): balance 0.5 x 0.1 / 0.2 + 0.5 = 0.75 and
    // wet 0.001, so V = 1.66 x 0.75 x 1000 x 0.001 = 1.245; W = (1 - 64 / 180)^4.
    const V = 1.245;
    const W = (1 - 64 / 180) ** 4;
    const first = { S: 1.5 * V ** 0.33, a: 0.1 * V ** 0.33 };
    const second = { S: 1.5 * V ** 0.165 + 4.5 * W, a: (1 + W) * 0.1 * V ** 0.66 };
    for (const k of [0, 1]) {
      near(blob(1, k, 16).size, 0.03 * (1 + first.S) * 2, `pass 1 size, side ${k}`);
      near(blob(1, k, 16).alpha, 0.33 * first.a, `pass 1 alpha, side ${k}`);
      near(blob(2, k, 16).size, 0.03 * (1 + second.S), `pass 2 size, side ${k}`);
      near(blob(2, k, 16).alpha, 0.5 * second.a, `pass 2 alpha, side ${k}`);
    }
  });

  test('the frame starts with the fading trail and ends restored', async () => {
    const got = await draw([frame({ dry: 0.1, wet: 0.1 })]);
    assert.deepEqual(got.first.op, 'fillRect');
    assert.deepEqual(got.first.args, [-1, -1, 2, 2]);
    assert.equal(got.first.fill, 'rgba(0, 0, 0, 0.2)');
    assert.equal(got.first.composite, 'source-over');
    assert.equal(got.state.globalCompositeOperation, 'source-over');
    assert.equal(got.state.globalAlpha, 1);
  });

  test('grain: the noise image twice at alpha 0.55 in "color-dodge"', async () => {
    await ui.page.waitForFunction(() => document.querySelector('qv-layout').plugin.img.noise.complete);
    const got = await draw([frame({ dry: 0.1, wet: 0.1 })]);
    assert.equal(got.images.length, 2);
    for (const image of got.images) {
      assert.equal(image.alpha, 0.55);
      assert.equal(image.composite, 'color-dodge');
      const [x, y, w, h] = image.args;
      assert.ok(x >= -1.2 && x < -1.0 && y >= -1.2 && y < -1.0, `${x} ${y}`);
      assert.deepEqual([w, h], [2.2, 2.2]);
    }
    assert.deepEqual(got.images[0].args, got.images[1].args);
  });

  test('blur radius is 6 % of the bitmap width, none below 1', async () => {
    const cases = [
      [200, [12]],
      [100, [6]],
      [17, [1]],
      [16, []],
    ];
    for (const [width, radii] of cases) {
      const got = await withPlugin(
        ui,
        async (plugin, w) => {
          const { stackBlurCanvas } = await import('/lib/js/stackBlur.js');
          const blur = stackBlurCanvas.canvasRGB;
          const seen = [];
          stackBlurCanvas.canvasRGB = (canvas, x, y, cw, ch, radius) => seen.push([canvas.id, x, y, cw, ch, radius]);
          try {
            const viz = document.getElementById('viz');
            viz.width = w;
            viz.height = w;
            window.recordDrawing(plugin);
            plugin.lastData = { peak: { dry: [0.1, 0.1], wet: [0.1, 0.1] }, rms: { dry: [0.1, 0.1], wet: [0.1, 0.1] } };
            plugin.onDraw();
          } finally {
            stackBlurCanvas.canvasRGB = blur;
          }
          return seen;
        },
        width
      );
      assert.deepEqual(
        got,
        radii.map((r) => ['viz', 0, 0, width, width, r]),
        String(width)
      );
    }
  });

  test('a frame without level arrays draws nothing', async () => {
    for (const data of [null, { rms: { dry: 1 }, peak: { wet: [0, 0] } }, { rms: { dry: [0, 0] } }]) {
      const got = await draw([data]);
      assert.deepEqual(got.ops, [], JSON.stringify(data));
    }
  });
});

describe('canvas on the page', () => {
  test('the context reads back often and draws in [-1, 1] after a resize', async () => {
    await ui.page.setViewportSize({ width: 817, height: 322 });
    await ui.tick(100);
    const got = await withPlugin(ui, (plugin) => {
      delete plugin.canvasContext;
      plugin.UI._resize();
      const viz = document.getElementById('viz');
      const ctx = viz.getContext('2d');
      const m = ctx.getTransform();
      return { attributes: ctx.getContextAttributes(), size: [viz.width, viz.height], m: [m.a, m.d, m.e, m.f] };
    });
    assert.equal(got.attributes.willReadFrequently, true);
    const [w, h] = got.size;
    assert.ok(w > 100 && w === h, `${w} x ${h}`);
    assert.deepEqual(got.m, [w / 2, h / 2, w / 2, h / 2]);
  });
});

describe('canvas after meter frames', () => {
  // Twelve frames of a sine on a fresh page; gives the page and the
  // display's picture (the canvas bitmap as PNG).
  const sineFrames = async () => {
    const page = await openProductAt(browser, 817);
    await sendSineFrames(page);
    return { page, shot: await page.page.evaluate(() => document.getElementById('viz').toDataURL()) };
  };

  test('sine frames light the display; the seeded picture repeats', async () => {
    const first = await sineFrames();
    const lit = await first.page.page.evaluate(() => {
      const viz = document.getElementById('viz');
      const pixels = viz.getContext('2d').getImageData(0, 0, viz.width, viz.height).data;
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 20) ++count;
      return count / (pixels.length / 4);
    });
    assert.ok(lit > 0.05, `lit share ${lit}`);
    assert.deepEqual(first.page.errors, []);
    const second = await sineFrames();
    assert.ok(first.shot === second.shot, 'the two pictures differ');
  });
});
