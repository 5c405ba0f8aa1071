// The product page at the smallest, default and largest window widths,
// compared with the reference images in tests/web/screenshots/: the sizes
// of the page, given in vw, and the spatial display's geometry. The page
// shows azimuth 30, elevation 20 and width 80 with a few meter frames of a
// sine, and the value bubble of VOLUME under the pointer.
//
// What would differ from one machine to the next is held still: one device
// pixel per CSS pixel, the two fonts from the page's own files (a face the
// page loads by that name wins over any installed font), the page's clock
// paused and its random numbers seeded, CSS transitions at their end, and
// the grain texture served as a flat grey of the same mean (its noise would
// make every pixel fragile and the references large).
//
// A screenshot matches when at most 0.05 % of its pixels differ from the
// reference by more than 16 in a channel. On a mismatch the screenshot and
// a diff image (differing pixels red) are written to build/web-screenshots/.
// A reference holds each colour channel rounded to a multiple of 8 (within 4
// of the screenshot), which keeps the files small. The references are
// written only on request:
//
//     UPDATE_SCREENSHOTS=1 node --test tests/web/screenshots.test.mjs
//
// The page as the user sees it (with its grain) is also written there, for
// a look by eye.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { repoRoot } from './support/browser.mjs';
import { openPluginBrowser } from './support/plugin.mjs';
import { decodePng, encodePng } from './support/png.mjs';
import { openProductAt, sendSineFrames, windowHeight } from './support/product.mjs';
import { compareImages } from './support/screenshots.mjs';

const outDir = path.join(repoRoot, 'build/web-screenshots');
const referenceDir = path.join(repoRoot, 'tests/web/screenshots');
const update = process.env.UPDATE_SCREENSHOTS === '1';
const tolerance = { channel: 16, share: 0.0005 };

// The mean grey of img/noise.jpg, which tools/web/images.sh draws from
// rgb(28, 29, 31) with noise, turned grey.
const grainGrey = 29;

// Runs in the page before its scripts: the "osName" the editor gives
// ("win"; the fake plug-in's is "Win"), and the two fonts from their files.
function setup() {
  const data = { ...window.__JUCE__.initialisationData, osName: ['win'] };
  window.__JUCE__ = { ...window.__JUCE__, initialisationData: data };
  window.pageFonts = [
    ['Coolvetica', '/lib/font/Coolvetica.woff'],
    ['EXEPixelPerfect', '/font/EXEPixelPerfectEdited.woff2'],
  ].map(([family, url]) => {
    const face = new FontFace(family, `url(${url})`, { weight: '500', style: 'normal' });
    document.fonts.add(face);
    return face;
  });
}

// Colour channels rounded to a multiple of 8; alpha as it is.
function coarse({ width, height, data }) {
  const rounded = data.map((v, i) => (i % 4 === 3 ? v : Math.min(255, Math.round(v / 8) * 8)));
  return { width, height, data: rounded };
}

let browser;
before(async () => {
  browser = await openPluginBrowser({ args: ['--force-color-profile=srgb', '--font-render-hinting=none'] });
  mkdirSync(outDir, { recursive: true });
});
after(() => browser?.close());

// The page at `width` in the state the references show; its screenshot.
async function shoot(width) {
  const ui = await openProductAt(browser, width, { setup });
  // Host indices of the fake plug-in: Azimuth 3, Elevation 4, Width 5.
  for (const [index, value] of [
    [3, 30],
    [4, 20],
    [5, 80],
  ])
    await ui.push('juce::param', { index, value });
  await ui.tick(20);
  await sendSineFrames(ui, { wet: 0.01 });
  await ui.page.evaluate(() => document.fonts.ready);
  const knob = await ui.page.locator('#volume #svg').boundingBox();
  await ui.page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
  await ui.tick(20);
  const page = await ui.page.evaluate(() => ({
    ratio: window.devicePixelRatio,
    fonts: window.pageFonts.map((face) => face.status),
  }));
  assert.deepEqual(page, { ratio: 1, fonts: ['loaded', 'loaded'] });
  const shot = await ui.page.screenshot({ animations: 'disabled' });
  assert.deepEqual(ui.errors, []);
  return shot;
}

for (const width of [545, 817, 1308]) {
  test(`the page at ${width} px matches its reference`, async () => {
    const name = `VRB-${width}.png`;

    // For the eye: the page with its grain.
    browser.standIns.delete('noise_jpg');
    writeFileSync(path.join(outDir, name), await shoot(width));

    const flat = new Uint8Array(700 * 450 * 4).fill(grainGrey).map((v, i) => (i % 4 === 3 ? 255 : v));
    browser.standIns.set('noise_jpg', { type: 'image/png', body: encodePng({ width: 700, height: 450, data: flat }) });
    const actual = decodePng(await shoot(width));
    browser.standIns.delete('noise_jpg');
    assert.deepEqual([actual.width, actual.height], [width, windowHeight(width)]);

    const referencePath = path.join(referenceDir, name);
    if (update) {
      mkdirSync(referenceDir, { recursive: true });
      writeFileSync(referencePath, encodePng(coarse(actual)));
      return;
    }
    assert.ok(existsSync(referencePath), `no reference ${referencePath}: make it with UPDATE_SCREENSHOTS=1`);
    const result = compareImages(actual, decodePng(readFileSync(referencePath)), tolerance);
    // Only a mismatch leaves the screenshot and its diff behind.
    const actualPath = path.join(outDir, `VRB-${width}-actual.png`);
    const diffPath = path.join(outDir, `VRB-${width}-diff.png`);
    rmSync(actualPath, { force: true });
    rmSync(diffPath, { force: true });
    if (!result.matches) {
      writeFileSync(actualPath, encodePng(actual));
      if (result.diff) writeFileSync(diffPath, encodePng(result.diff));
    }
    assert.ok(
      result.matches,
      result.differing === null
        ? `${name}: the screenshot's size differs from the reference's`
        : `${name}: ${result.differing} pixels differ, at most ${result.allowed} may (see build/web-screenshots/)`
    );
  });
}
