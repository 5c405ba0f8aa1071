// The vendored libraries and fonts load in the page under the names it uses.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support/browser.mjs';

let session;
before(async () => {
  session = await openBrowser();
  await session.goto('fixtures/fonts.html');
});
after(() => session?.close());

test('lit.min.js exports what the page imports', async () => {
  const types = await session.page.evaluate(async () => {
    const lit = await import('/lib/js/lit.min.js');
    return Object.fromEntries(['LitElement', 'html', 'css', 'unsafeHTML'].map((k) => [k, typeof lit[k]]));
  });
  assert.deepEqual(types, { LitElement: 'function', html: 'function', css: 'function', unsafeHTML: 'function' });
});

test('stackBlur.js blurs a canvas through its stackBlurCanvas export', async () => {
  const pixels = await session.page.evaluate(async () => {
    const { stackBlurCanvas } = await import('/lib/js/stackBlur.js');
    const canvas = document.createElement('canvas');
    canvas.width = 20;
    canvas.height = 20;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = 'black';
    ctx.fillRect(0, 0, 20, 20);
    ctx.fillStyle = 'white';
    ctx.fillRect(10, 0, 10, 20);
    stackBlurCanvas.canvasRGB(canvas, 0, 0, 20, 20, 3);
    const row = ctx.getImageData(0, 10, 20, 1).data;
    return [row[0], row[9 * 4], row[10 * 4], row[19 * 4]];
  });
  const [far, left, right, farRight] = pixels;
  assert.equal(far, 0);
  assert.ok(left > 0 && left < 255, `edge pixel ${left} is blurred`);
  assert.ok(right > 0 && right < 255, `edge pixel ${right} is blurred`);
  assert.equal(farRight, 255);
});

test('both fonts load under the families the page uses', async () => {
  const faces = await session.page.evaluate(async () => {
    const result = {};
    for (const family of ['Coolvetica', 'EXEPixelPerfect']) {
      const font = `500 16px "${family}"`;
      const loaded = await document.fonts.load(font);
      result[family] = {
        faces: loaded.map((face) => face.status),
        check: document.fonts.check(font),
      };
    }
    return result;
  });
  assert.deepEqual(faces, {
    Coolvetica: { faces: ['loaded'], check: true },
    EXEPixelPerfect: { faces: ['loaded'], check: true },
  });
  assert.deepEqual(session.missing, []);
  assert.deepEqual(session.blocked, []);
});

test('files are served by name alone, unknown names get 404 and are recorded', async () => {
  const answers = await session.page.evaluate(async () => {
    const status = async (url) => (await fetch(url)).status;
    return [
      await status('/lib/js/lit.min.js'),
      await status('/any/folder/lit.min.js'),
      await status('/img/compass.svg'),
    ];
  });
  assert.deepEqual(answers, [200, 200, 404]);
  assert.deepEqual(session.missing.splice(0), ['img/compass.svg']);
});
