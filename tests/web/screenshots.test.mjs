// Screenshots of the product page at the smallest, default and largest
// window widths, with the display lit by a few meter frames, written to
// build/web-screenshots/ (kept by CI as artefacts for a look by eye).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { repoRoot } from './support/browser.mjs';
import { openPluginBrowser } from './support/plugin.mjs';
import { openProductAt, sendSineFrames, windowHeight } from './support/product.mjs';

const outDir = path.join(repoRoot, 'build/web-screenshots');

let browser;
before(async () => {
  browser = await openPluginBrowser();
  mkdirSync(outDir, { recursive: true });
});
after(() => browser?.close());

for (const width of [545, 817, 1308]) {
  test(`the page at ${width} px`, async () => {
    const ui = await openProductAt(browser, width);
    await sendSineFrames(ui, { wet: 0.04 });
    await ui.page.evaluate(() => document.fonts.ready);
    const shot = await ui.page.screenshot();
    writeFileSync(path.join(outDir, `VRB-${width}.png`), shot);
    // PNG header: width and height, big-endian, at bytes 16 and 20.
    assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [width, windowHeight(width)]);
    assert.deepEqual(ui.errors, []);
  });
}
