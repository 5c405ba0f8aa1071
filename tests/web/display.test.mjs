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
  // Contexts that record the drawing, the display's and the blur's: every
  // call with the context it went to ("display" or "blur"), the
  // composition, alpha and fill at that moment, and the gradients with their
  // stops (a colour stop a real canvas refuses throws as there). The blur's
  // context has a real canvas of the blur's size (blank), which the blur
  // reads; transforms are kept as a real context keeps them.
  await ui.page.evaluate(() => {
    const check = document.createElement('canvas').getContext('2d').createLinearGradient(0, 0, 1, 1);
    window.recordDrawing = (plugin) => {
      const calls = [];
      const states = {};
      const recorder = (on, canvas) => {
        const state = (states[on] = {
          canvas,
          globalAlpha: 1,
          globalCompositeOperation: 'source-over',
          fillStyle: null,
          transform: new DOMMatrix(),
        });
        return new Proxy(state, {
          get(target, prop) {
            if (prop === 'getTransform') return () => DOMMatrix.fromMatrix(target.transform);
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
            return (...args) => {
              if (prop === 'setTransform')
                target.transform = args.length === 1 ? DOMMatrix.fromMatrix(args[0]) : new DOMMatrix(args);
              calls.push({
                on,
                op: prop,
                args,
                alpha: target.globalAlpha,
                composite: target.globalCompositeOperation,
                fill: target.fillStyle,
              });
            };
          },
          set(target, prop, value) {
            target[prop] = value;
            return true;
          },
        });
      };
      const display = recorder('display', document.getElementById('viz'));
      const blurCanvas = document.createElement('canvas');
      plugin.canvasContext = () => display;
      plugin.blurContext = (canvas) => {
        const { width } = window.displayFunctions.blurGeometry(canvas.width);
        blurCanvas.width = width;
        blurCanvas.height = Math.round((canvas.height * width) / canvas.width);
        return recorder('blur', blurCanvas);
      };
      return { calls, states, blurCanvas };
    };
  });
  await ui.page.evaluate(async () => {
    window.displayFunctions = await import('/js/VRB.js');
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
        const viz = document.getElementById('viz');
        viz.width = width;
        let recording;
        for (const f of list) {
          recording = window.recordDrawing(plugin);
          plugin.lastData = f;
          plugin.onDraw();
        }
        const { calls, states, blurCanvas } = recording;
        const sources = new Map([
          [viz, 'display'],
          [blurCanvas, 'blur'],
          [plugin.img.noise, 'noise'],
        ]);
        const source = (image) => sources.get(image) ?? 'other';
        const summary = (c) =>
          c && {
            on: c.on,
            op: c.op,
            args: c.args.map((a) => (typeof a === 'object' ? source(a) : a)),
            fill: String(c.fill),
            composite: c.composite,
            alpha: c.alpha,
          };
        const bands = calls
          .filter((c) => c.op === 'fillRect' && c.composite === 'lighter')
          .map((c) => ({ on: c.on, rect: c.args, kind: c.fill.kind, from: c.fill.args, stops: c.fill.stops }));
        const restored = (state) => state && { composite: state.globalCompositeOperation, alpha: state.globalAlpha };
        return {
          ops: calls.map((c) => c.op),
          calls: calls.map(summary),
          blobs: calls
            .filter((c) => c.op === 'fillRect' && c.fill?.kind === 'createRadialGradient')
            .map((c) => `${c.on} ${c.composite}`),
          images: calls
            .filter((c) => c.op === 'drawImage')
            .map((c) => ({
              on: c.on,
              source: source(c.args[0]),
              args: c.args.slice(1),
              alpha: c.alpha,
              composite: c.composite,
            })),
          bands,
          states: { display: restored(states.display), blur: restored(states.blur) },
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
    assert.deepEqual(
      silent.bands.map((b) => b.on),
      ['blur', 'blur', 'blur', 'blur']
    );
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
        got.blobs,
        [...Array(2 * perSide).fill('blur source-over'), ...Array(2 * perSide).fill('blur screen')],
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
        // A blob: the transform set for it (the context's own is the
        // identity here: scale by its size, moved to its centre) and the
        // square around the circle filled with its pass's gradient at a
        // global alpha.
        const blobs = [];
        let transform = null;
        for (const c of recording.calls) {
          if (c.op === 'setTransform') transform = c.args;
          if (c.op !== 'fillRect' || c.fill?.kind !== 'createRadialGradient') continue;
          const alpha = (stop) => Number(stop[1].match(/([\d.e-]+)\)$/)[1]);
          blobs.push({
            on: c.on,
            x: transform[4],
            y: transform[5],
            size: transform[0],
            turned: [transform[1], transform[2]],
            square: c.args,
            gradient: c.fill.args,
            colour: c.fill.stops[0][1].replace(/, [\d.e-]+\)$/, ')'),
            stops: c.fill.stops.map((stop) => [stop[0], alpha(stop) * c.alpha]),
            alpha: c.alpha,
          });
        }
        return blobs;
      },
      still
    );
    assert.equal(blobs.length, 4 * 33);
    for (const b of blobs) {
      assert.equal(b.on, 'blur');
      assert.deepEqual(b.turned, [0, 0]);
      assert.deepEqual(b.square, [-1, -1, 2, 2]);
      assert.deepEqual(b.gradient, [0, 0, 0, 0, 0, 1]);
    }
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
    // Each pass's gradient, at the global alpha, has the stops of Part
    // 8.111: (235, 118, 11) x 0.6 with 0.33a, 0.2a, 0.1a and 0 in pass 1;
    // x 0.5 with 0.5a, 0.1a and 0 in pass 2.
    const stops = [
      [1, 0.6, first.a, [0, 0.33], [0.2, 0.2], [0.33, 0.1], [1, 0]],
      [2, 0.5, second.a, [0, 0.5], [0.2, 0.1], [0.66, 0]],
    ];
    for (const [p, factor, a, ...expected] of stops) {
      const got = blob(p, 1, 16);
      assert.equal(got.colour, `rgba(${235 * factor}, ${118 * factor}, ${11 * factor})`, `colour of pass ${p}`);
      assert.equal(got.stops.length, expected.length, `stops of pass ${p}`);
      expected.forEach(([offset, alpha], i) => {
        assert.equal(got.stops[i][0], offset, `offset ${i} of pass ${p}`);
        near(got.stops[i][1], alpha * a, `alpha ${i} of pass ${p}`);
      });
    }
  });

  test("the frame fades the last picture on the blur's canvas, scales it back up and ends restored", async () => {
    const got = await draw([frame({ dry: 0.1, wet: 0.1 })], 221);
    // The last picture shrunk onto the blur's canvas, then the trail.
    assert.deepEqual(got.calls.slice(0, 2), [
      {
        on: 'blur',
        op: 'drawImage',
        args: ['display', -1, -1, 2, 2],
        fill: 'null',
        composite: 'copy',
        alpha: 1,
      },
      {
        on: 'blur',
        op: 'fillRect',
        args: [-1, -1, 2, 2],
        fill: 'rgba(0, 0, 0, 0.2)',
        composite: 'source-over',
        alpha: 1,
      },
    ]);
    // Blobs, bands and the blur on it; then it replaces the display's
    // picture, which takes the grain.
    const display = got.calls.filter((c) => c.on === 'display');
    assert.deepEqual(display[0], {
      on: 'display',
      op: 'drawImage',
      args: ['blur', -1, -1, 2, 2],
      fill: 'null',
      composite: 'copy',
      alpha: 1,
    });
    assert.ok(got.calls.indexOf(display[0]) > got.calls.findLastIndex((c) => c.on === 'blur'));
    assert.deepEqual(
      display.slice(1).map((c) => [c.op, c.args[0], c.composite]),
      [
        ['drawImage', 'noise', 'color-dodge'],
        ['drawImage', 'noise', 'color-dodge'],
      ]
    );
    assert.deepEqual(got.states, {
      display: { composite: 'source-over', alpha: 1 },
      blur: { composite: 'source-over', alpha: 1 },
    });
  });

  test('grain: the noise image twice at alpha 0.55 in "color-dodge"', async () => {
    await ui.page.waitForFunction(() => document.querySelector('qv-layout').plugin.img.noise.complete);
    const got = await draw([frame({ dry: 0.1, wet: 0.1 })]);
    const grain = got.images.filter((image) => image.source === 'noise');
    assert.equal(grain.length, 2);
    for (const image of grain) {
      assert.equal(image.on, 'display');
      assert.equal(image.alpha, 0.55);
      assert.equal(image.composite, 'color-dodge');
      const [x, y, w, h] = image.args;
      assert.ok(x >= -1.2 && x < -1.0 && y >= -1.2 && y < -1.0, `${x} ${y}`);
      assert.deepEqual([w, h], [2.2, 2.2]);
    }
    assert.deepEqual(grain[0].args, grain[1].args);
  });

  test("the blur reaches 6 % of the display bitmap's width, on a bitmap of at most 80 pixels; none below 1", async () => {
    // [display width, blur bitmap width, radius there]. On the display's
    // bitmap the radius R = floor(0.06 width) would reach R + 1 pixels; a
    // display wider than 80 pixels is blurred on a bitmap shrunk so that
    // the reach r + 1 = floor((R + 1) 80 / width) of the radius r there is
    // as far across the picture.
    const cases = [
      [16, 16, null],
      [17, 17, 1],
      [80, 80, 4],
      [100, 71, 4],
      [146, 65, 3],
      [200, 77, 4],
      [221, 79, 4],
      [354, 64, 3],
    ];
    for (const [width, blurWidth, radius] of cases) {
      const got = await withPlugin(
        ui,
        async (plugin, w) => {
          const { stackBlurCanvas } = await import('/lib/js/stackBlur.js');
          const blur = stackBlurCanvas.canvasRGB;
          const seen = [];
          let recording;
          stackBlurCanvas.canvasRGB = (canvas, x, y, cw, ch, r) =>
            seen.push([canvas === recording.blurCanvas, x, y, cw, ch, r]);
          try {
            const viz = document.getElementById('viz');
            viz.width = w;
            viz.height = w;
            recording = window.recordDrawing(plugin);
            plugin.lastData = { peak: { dry: [0.1, 0.1], wet: [0.1, 0.1] }, rms: { dry: [0.1, 0.1], wet: [0.1, 0.1] } };
            plugin.onDraw();
          } finally {
            stackBlurCanvas.canvasRGB = blur;
          }
          return { seen, blurWidth: recording.blurCanvas.width, blurHeight: recording.blurCanvas.height };
        },
        width
      );
      assert.deepEqual([got.blurWidth, got.blurHeight], [blurWidth, blurWidth], `blur bitmap at ${width}`);
      assert.deepEqual(
        got.seen,
        radius === null ? [] : [[true, 0, 0, blurWidth, blurWidth, radius]],
        `radius at ${width}`
      );
      if (radius !== null) {
        // The reach, in the display's pixels, within the rounding of the
        // blur bitmap's width.
        const reach = ((radius + 1) * width) / blurWidth;
        near(reach, Math.floor(0.06 * width) + 1, `reach at ${width}`, reach / blurWidth / 2);
      }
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

  test("the blur's context reads back often and draws in [-1, 1] on the display's bitmap shrunk", async () => {
    const got = await withPlugin(ui, (plugin) => {
      delete plugin.blurContext;
      const viz = document.getElementById('viz');
      return [221, 100, 354, 221].map((width) => {
        viz.width = width;
        viz.height = width;
        const ctx = plugin.blurContext(viz);
        const m = ctx.getTransform();
        return {
          attributes: ctx.getContextAttributes().willReadFrequently,
          size: [ctx.canvas.width, ctx.canvas.height],
          m: [m.a, m.d, m.e, m.f],
          same: ctx === plugin.blurContext(viz),
        };
      });
    });
    assert.deepEqual(
      got.map((g) => g.size),
      [
        [79, 79],
        [71, 71],
        [64, 64],
        [79, 79],
      ]
    );
    for (const { attributes, size, m, same } of got) {
      assert.equal(attributes, true);
      assert.deepEqual(m, [size[0] / 2, size[1] / 2, size[0] / 2, size[1] / 2]);
      assert.ok(same, 'one context while the size stays');
    }
  });
});

describe("the display at the blur's resolution", () => {
  // The display as onDraw draws it, against the frames drawn the plain way
  // at the display's full resolution: the trail, each blob a radial
  // gradient of its own filled as a circle, the bands and the blur of 6 % of
  // the width on the display's bitmap, and the grain at the same offsets.
  // Both follow 30 frames of a signal, faint or loud, from an empty canvas.
  const compare = (width, wet) =>
    withPlugin(
      ui,
      async (plugin, { width: w, wet: level }) => {
        const { stackBlurCanvas } = await import('/lib/js/stackBlur.js');
        delete plugin.canvasContext;
        delete plugin.blurContext;
        for (const [id, value] of Object.entries({ sphere: 0, azimuth: 30, elevation: 20, width: 80 }))
          plugin.getParameter(id).value = value;
        const fresh = (on) =>
          Object.assign(on, {
            levels: { numSamples: 2, dry: [[], []], wet: [[], []] },
            rms: { numSamples: 20, values: [], mean: 0 },
          });
        fresh(plugin);
        const viz = document.getElementById('viz');
        viz.width = w;
        viz.height = w;
        viz.getContext('2d', { willReadFrequently: true }).setTransform(w / 2, 0, 0, w / 2, w / 2, w / 2);
        const reference = document.createElement('canvas');
        reference.width = w;
        reference.height = w;
        const ctx = reference.getContext('2d', { willReadFrequently: true });
        ctx.setTransform(w / 2, 0, 0, w / 2, w / 2, w / 2);
        const part = fresh(Object.create(Object.getPrototypeOf(plugin)));
        Object.assign(part, { isLite: plugin.isLite, params: plugin.params, img: plugin.img });

        // The blobs of a frame as drawBlobs gives them: centre, size, alpha
        // term and pass.
        const blobsOf = (F) => {
          const blobs = [];
          const state = { globalAlpha: 1, globalCompositeOperation: 'source-over', transform: [] };
          const recorder = new Proxy(state, {
            get(target, prop) {
              if (prop === 'getTransform') return () => new DOMMatrix();
              if (prop === 'setTransform') return (...args) => (target.transform = args);
              if (prop === 'createRadialGradient') return () => ({ addColorStop() {} });
              if (prop === 'fillRect')
                return () => {
                  const pass = target.globalCompositeOperation === 'screen' ? 2 : 1;
                  const [, , , , x, y] = target.transform;
                  blobs.push({ x, y, size: target.transform[0], pass, a: target.globalAlpha / [0.33, 0.5][pass - 1] });
                };
              return target[prop] ?? (() => {});
            },
            set(target, prop, value) {
              target[prop] = value;
              return true;
            },
          });
          part.drawBlobs(recorder, F);
          return blobs;
        };
        const colour = (factor, alpha) => `rgba(${235 * factor}, ${118 * factor}, ${11 * factor}, ${alpha})`;
        const partFrame = (data) => {
          part.takeFrame(data);
          const F = part.loudnessNormaliser();
          ctx.fillStyle = 'rgba(0, 0, 0, 0.2)';
          ctx.fillRect(-1, -1, 2, 2);
          for (const { x, y, size, pass, a } of blobsOf(F)) {
            const gradient = ctx.createRadialGradient(x, y, 0, x, y, size);
            const stops =
              pass === 1
                ? [
                    [0, colour(0.6, 0.33 * a)],
                    [0.2, colour(0.6, 0.2 * a)],
                    [0.33, colour(0.6, 0.1 * a)],
                    [1, colour(0.6, 0)],
                  ]
                : [
                    [0, colour(0.5, 0.5 * a)],
                    [0.2, colour(0.5, 0.1 * a)],
                    [0.66, colour(0.5, 0)],
                  ];
            for (const [offset, c] of stops) gradient.addColorStop(offset, c);
            ctx.globalCompositeOperation = pass === 1 ? 'source-over' : 'screen';
            ctx.fillStyle = gradient;
            ctx.beginPath();
            ctx.ellipse(x, y, size, size, 0, 0, 2 * Math.PI);
            ctx.fill();
          }
          ctx.globalAlpha = 1;
          part.drawEdgeBands(ctx, F);
          stackBlurCanvas.canvasRGB(reference, 0, 0, w, w, Math.floor(0.06 * w));
          ctx.globalAlpha = 0.55;
          ctx.globalCompositeOperation = 'color-dodge';
          const ox = Math.random() * 0.2 - 0.1;
          const oy = Math.random() * 0.2 - 0.1;
          ctx.drawImage(part.img.noise, ox - 1.1, oy - 1.1, 2.2, 2.2);
          ctx.drawImage(part.img.noise, ox - 1.1, oy - 1.1, 2.2, 2.2);
          ctx.globalCompositeOperation = 'source-over';
          ctx.globalAlpha = 1;
        };

        const random = Math.random;
        try {
          for (let i = 0; i < 30; ++i) {
            const swell = level * (1 + 0.5 * Math.sin(i / 3));
            const data = {
              peak: { dry: [0.25, 0.25], wet: [swell, 0.8 * swell] },
              rms: { dry: [0.14, 0.12], wet: [swell / 2, swell / 2] },
            };
            const offsets = [((i * 0.37) % 1) + 0.0, ((i * 0.61) % 1) + 0.0];
            Math.random = (
              (n) => () =>
                offsets[n++ % 2]
            )(0);
            plugin.lastData = data;
            plugin.onDraw();
            Math.random = (
              (n) => () =>
                offsets[n++ % 2]
            )(0);
            partFrame(data);
          }
        } finally {
          Math.random = random;
        }
        const shown = viz.getContext('2d').getImageData(0, 0, w, w).data;
        const drawn = ctx.getImageData(0, 0, w, w).data;
        let largest = 0;
        let sum = 0;
        let lit = 0;
        for (let i = 0; i < shown.length; ++i) {
          const d = Math.abs(shown[i] - drawn[i]);
          largest = Math.max(largest, d);
          sum += d;
          if (i % 4 === 0 && drawn[i] > 40) ++lit;
        }
        return { largest, mean: sum / shown.length, lit, pixels: w * w };
      },
      { width, wet }
    );

  for (const width of [146, 221, 354]) {
    test(`at ${width} pixels it looks as the full-resolution drawing does, faint and loud`, async () => {
      await ui.page.waitForFunction(() => document.querySelector('qv-layout').plugin.img.noise.complete);
      for (const wet of [0.005, 0.05]) {
        const got = await compare(width, wet);
        assert.ok(got.lit > 0.05 * got.pixels, `wet ${wet}: the picture is lit (${got.lit} of ${got.pixels} pixels)`);
        // Closer than the screenshots are held to (at most 0.05 % of the
        // pixels more than 16 apart in a channel): every channel of every
        // pixel within 8, and within half a level on average.
        assert.ok(got.largest <= 8, `wet ${wet}: channels differ by up to ${got.largest}`);
        assert.ok(got.mean < 0.5, `wet ${wet}: channels differ by ${got.mean} on average`);
      }
    });
  }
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
