// The page's images: pixel sizes, view boxes and formats as the page's
// layout expects them, the looks the Lite page uses find all their pictures,
// and the pictures of unused looks stay out of the page.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { openBrowser, webRoot } from './support/browser.mjs';

const rasters = [
  { file: 'img/noise.jpg', size: [700, 450], type: 'jpeg' },
  { file: 'img/stainless_steel.jpg', size: [512, 320], type: 'jpeg' },
  { file: 'lib/img/win-rotary.png', size: [184, 184], type: 'png' },
];

const vectors = [
  { file: 'lib/img/quorrel.svg', viewBox: '0 0 235.7 42.58' },
  { file: 'lib/img/logo.svg', viewBox: '0 0 44.11 11.95' },
  { file: 'lib/img/previous.svg', viewBox: '0 0 16 16' },
  { file: 'lib/img/next.svg', viewBox: '0 0 16 16' },
  { file: 'lib/img/save.svg', viewBox: '0 0 18 18' },
  { file: 'lib/img/reload.svg', viewBox: '0 0 22.98 19' },
  { file: 'lib/img/folder.svg', viewBox: '0 0 18 18' },
  { file: 'lib/img/copy.svg', viewBox: '0 0 18 18' },
  { file: 'lib/img/trash.svg', viewBox: '0 0 18 18' },
  { file: 'lib/img/resizer-nw-se.svg', viewBox: '0 0 42 42' },
];

const read = (file) => readFileSync(path.join(webRoot, file));

test('the JPEG and PNG files are what their names say', () => {
  for (const { file, type } of rasters) {
    const bytes = read(file);
    if (type === 'jpeg') {
      assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], file);
    } else {
      assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
      // IHDR: bit depth 8, colour type 6 (RGBA).
      assert.deepEqual([bytes[24], bytes[25]], [8, 6], `${file} is 8-bit RGBA`);
    }
  }
});

test('the SVG files have their view boxes, and the lettering is paths', () => {
  for (const { file, viewBox } of vectors) {
    const text = read(file).toString('utf8');
    assert.equal(text.match(/<svg[^>]*\bviewBox="([^"]*)"/)?.[1], viewBox, file);
  }
  assert.doesNotMatch(read('lib/img/quorrel.svg').toString('utf8'), /<text|font-family/);
});

test('pictures of looks the page does not use stay absent', () => {
  for (const file of [
    'img/compass.svg',
    'lib/img/win-rotary-small.png',
    'img/OBZButton.png',
    'img/OBZButtonLit.png',
    'lib/img/led.png',
  ]) {
    assert.equal(existsSync(path.join(webRoot, file)), false, file);
  }
});

let session;
before(async () => {
  session = await openBrowser();
  await session.goto('fixtures/controls.html');
  await session.page.waitForFunction(() => window.fixtureReady === true);
});
after(() => session?.close());

test('the browser decodes every image at its size', async () => {
  const sizes = await session.page.evaluate(
    async (files) => {
      const result = {};
      for (const file of files) {
        const img = new Image();
        img.src = `/${file}`;
        await img.decode();
        result[file] = [img.naturalWidth, img.naturalHeight];
      }
      return result;
    },
    [...rasters, ...vectors].map((r) => r.file)
  );
  for (const { file, size } of rasters) assert.deepEqual(sizes[file], size, file);
  for (const { file, viewBox } of vectors) {
    const [, , w, h] = viewBox.split(' ').map(Number);
    // An SVG without width and height decodes at a default size with its
    // view box's aspect ratio.
    const [nw, nh] = sizes[file];
    assert.ok(nw > 0 && Math.abs(nh / nw - h / w) < 0.01, `${file}: ${nw} x ${nh}`);
  }
});

test('the "obq" knob on Windows and the "obq" radio row find all their pictures', async () => {
  const loaded = await session.page.evaluate(async () => {
    const stage = document.getElementById('stage');
    const knob = document.createElement('qv-rotary');
    knob.className = 'obq win';
    Object.assign(knob, { exponent: 1, precision: 0, min: 0, max: 100, width: 0.8, value: 50 });
    const radio = document.createElement('qv-radio-group');
    radio.className = 'obq';
    Object.assign(radio, { name: 'r', values: ['0', '1'], symbols: ['A', 'B'], value: '0' });
    stage.replaceChildren(knob, radio);
    await knob.updateComplete;
    await radio.updateComplete;
    const face = getComputedStyle(knob.shadowRoot.querySelector('skin')).backgroundImage;
    const back = getComputedStyle(knob.shadowRoot.querySelector('#background')).backgroundImage;
    const key = getComputedStyle(radio.shadowRoot.querySelector('label skin')).backgroundImage;
    // Let the style's pictures load before the check.
    await Promise.all(
      [face, back, key]
        .flatMap((value) => [...value.matchAll(/url\("([^"]+)"\)/g)].map((m) => m[1]))
        .map((url) => fetch(url).then((r) => r.ok))
    );
    return { face, back, key };
  });
  assert.match(loaded.face, /win-rotary\.png/);
  assert.match(loaded.back, /noise\.jpg/);
  assert.match(loaded.key, /noise\.jpg/);
  assert.deepEqual(session.missing, []);
  assert.deepEqual(session.blocked, []);
});
