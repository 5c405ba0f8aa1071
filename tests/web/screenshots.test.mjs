// Screenshots of the product page at the smallest, default and largest
// window widths, with the display lit by a few meter frames, written to
// build/web-screenshots/ (kept by CI as artefacts for a look by eye).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { repoRoot } from './support/browser.mjs';
import { openPluginBrowser } from './support/plugin.mjs';
import { openProduct } from './support/product.mjs';

const outDir = path.join(repoRoot, 'build/web-screenshots');

let browser;
before(async () => {
  browser = await openPluginBrowser();
  mkdirSync(outDir, { recursive: true });
});
after(() => browser?.close());

for (const width of [545, 817, 1308]) {
  test(`the page at ${width} px`, async () => {
    // The window height the plug-in gives this width.
    const height = Math.round(width / 2.81593108 + 32);
    const ui = await openProduct(browser);
    await ui.page.setViewportSize({ width, height });
    await ui.tick(100);
    await ui.page.waitForFunction(() => document.querySelector('qv-layout').plugin.img.noise.complete);
    for (let i = 0; i < 12; ++i) {
      const swell = 1 + 0.2 * Math.sin(i / 4);
      await ui.push('juce::draw', {
        peak: { dry: [0.5, 0.5], wet: [0.04 * swell, 0.03 * swell] },
        rms: { dry: [0.354, 0.3], wet: [0.028 * swell, 0.02 * swell] },
      });
      await ui.tick(47);
    }
    await ui.page.evaluate(() => document.fonts.ready);
    const shot = await ui.page.screenshot();
    writeFileSync(path.join(outDir, `VRB-${width}.png`), shot);
    // PNG header: width and height, big-endian, at bytes 16 and 20.
    assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [width, height]);
    assert.deepEqual(ui.errors, []);
  });
}
