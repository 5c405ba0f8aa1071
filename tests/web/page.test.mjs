// The product page (VRB.html) starting against the fake plug-in: loader,
// modules, style sheets, the state request and the files it asks for.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openPluginBrowser } from './support/plugin.mjs';
import { openProduct, parameterNames } from './support/product.mjs';

describe('start', () => {
  let browser;
  let ui;
  before(async () => {
    browser = await openPluginBrowser();
    ui = await openProduct(browser);
    // The grip's icon is asked for once the shell has been laid out.
    await ui.page.waitForFunction(() => getComputedStyle(document.querySelector('.qv_resizer')).backgroundImage);
    await ui.tick(100);
  });
  after(() => browser?.close());

  test('title and About entry name the product', async () => {
    assert.equal(await ui.page.title(), 'Vellumor Reverb Lite');
    const about = await ui.page.evaluate(() => {
      const entry = document.querySelector('#contextmenu .qv_open_about').cloneNode(true);
      entry.querySelector('script')?.remove();
      return entry.textContent;
    });
    assert.equal(about, 'About Vellumor Reverb Lite');
    assert.equal(await ui.page.evaluate(() => document.documentElement.lang), 'en');
  });

  test('the loader adds the Lite main module, then the framework and product sheets', async () => {
    const added = await ui.page.evaluate(() =>
      [...document.head.querySelectorAll('script[type="module"], link[rel="stylesheet"]')].map((el) =>
        el.tagName === 'SCRIPT' ? ['script', el.getAttribute('src')] : ['link', el.getAttribute('href'), el.type]
      )
    );
    assert.deepEqual(added, [
      ['script', 'js/main-lite.js'],
      ['link', 'lib/css/QV.css', 'text/css'],
      ['link', 'css/VRB.css', 'text/css'],
    ]);
    const sheets = await ui.page.evaluate(() => [...document.styleSheets].map((sheet) => sheet.href));
    assert.deepEqual(
      sheets.filter(Boolean).map((href) => new URL(href).pathname),
      ['/lib/css/QV.css', '/css/VRB.css']
    );
  });

  test('body classes, custom elements and the state request', async () => {
    const body = await ui.page.evaluate(() => [...document.body.classList]);
    assert.ok(body.includes('win') && body.includes('lite'), body.join(' '));
    const defined = await ui.page.evaluate(() =>
      ['qv-button', 'qv-radio-group', 'qv-rotary', 'qv-dialog', 'qv-header', 'qv-layout'].filter(
        (name) => customElements.get(name) !== undefined
      )
    );
    assert.equal(defined.length, 6);
    const calls = await ui.calls();
    assert.deepEqual(calls[0], { name: 'getPluginState', params: parameterNames });
    assert.equal(calls.filter((c) => c.name === 'getPluginState').length, 1);
    assert.equal(await ui.page.evaluate(() => document.querySelectorAll('qv-layout').length), 1);
    assert.equal(await ui.page.evaluate(() => document.querySelector('qv-layout').plugin.isLite), true);
    assert.deepEqual(ui.errors, []);
  });

  test('no request fails: the grip has its icon, and no missing file is asked for', async () => {
    // Lets the display draw and the fonts load before the requests are read.
    await ui.push('juce::draw', {
      peak: { dry: [0.5, 0.5], wet: [0.5, 0.5] },
      rms: { dry: [0.3, 0.3], wet: [0.3, 0.3] },
    });
    await ui.tick(100);
    await ui.page.evaluate(() => document.fonts.ready);
    assert.deepEqual(ui.missing, []);
    const asked = ui.requested;
    assert.ok(asked.includes('lib/img/resizer-nw-se.svg'));
    // The icon shows at a third of its opacity while the pointer is over the grip.
    const box = await ui.page.locator('.qv_resizer').boundingBox();
    await ui.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const grip = await ui.page.evaluate(() => {
      for (const animation of document.getAnimations()) animation.finish();
      const style = getComputedStyle(document.querySelector('.qv_resizer'));
      return { image: style.backgroundImage, opacity: style.opacity };
    });
    assert.deepEqual(grip, { image: 'url("http://vrb.test/lib/img/resizer-nw-se.svg")', opacity: '0.33' });
    for (const never of [
      'font/EXEPixelPerfectEdited.woff',
      'img/compass.svg',
      'lib/img/win-rotary-small.png',
      'img/OBZButton.png',
      'img/OBZButtonLit.png',
      'lib/img/led.png',
    ])
      assert.ok(!asked.includes(never), never);
    assert.ok(asked.includes('js/main-lite.js'));
  });
});

describe('the update check', () => {
  let browser;
  before(async () => {
    browser = await openPluginBrowser();
  });
  after(() => browser?.close());

  test('is asked for once on load, right after the state and before its reply; a newer version shows', async () => {
    const ui = await openProduct(browser, { run: false, setup: (fake) => (fake.delays.getPluginState = 500) });
    await ui.page.waitForFunction(() => window.fakePlugin.calls.length >= 2);
    assert.deepEqual(await ui.calls(), [
      { name: 'getPluginState', params: parameterNames },
      { name: 'checkForUpdate', params: [] },
    ]);
    await ui.tick(500);
    await ui.page.waitForFunction(() => !document.getElementById('qv_container').classList.contains('hidden'));
    await ui.tick(100);
    assert.deepEqual(
      (await ui.calls()).map((c) => c.name),
      ['getPluginState', 'checkForUpdate', 'setState']
    );
    await ui.push('juce::versioncheck', { status: 'success', data: { version: '1.0.5', timestamp: '1790336930' } });
    await ui.page.evaluate(() => document.querySelector('qv-header').updateComplete);
    assert.equal(
      await ui.page.evaluate(() => document.getElementById('qv_notification_update')?.textContent.trim()),
      'DOWNLOAD v1.0.5'
    );
  });
});

describe('programs on the product page', () => {
  let browser;
  let ui;
  before(async () => {
    browser = await openPluginBrowser();
    ui = await openProduct(browser, { user: ['User/Mine'] });
  });
  after(() => browser?.close());

  test('the header browses the programs: current name, arrows and the list levels', async () => {
    const header = () =>
      ui.page.evaluate(async () => {
        const el = document.querySelector('qv-header');
        await el.updateComplete;
        return {
          current: el.querySelector('programs current').textContent,
          previous: el.querySelector('button.previous').classList.contains('disabled'),
          next: el.querySelector('button.next').classList.contains('disabled'),
          open: el.querySelector('programs').classList.contains('active'),
          levels: [...el.querySelectorAll('level')].map((level) =>
            [...level.querySelectorAll('li')].map((li) => li.querySelector('name').textContent)
          ),
        };
      });
    await ui.page.locator('qv-header programs current').click();
    assert.deepEqual(await header(), {
      current: 'Default',
      previous: true,
      next: false,
      open: true,
      levels: [
        ['Factory', 'User'],
        ['Room', 'Hall', 'Special', 'Instrument', 'Default'],
      ],
    });
    assert.equal(await ui.page.locator('qv-header list').isVisible(), true);
  });

  test('a dropped program file is imported and loaded', async () => {
    await ui.clearCalls();
    await ui.page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['{}'], 'Warm Hall.qvp'));
      document
        .querySelector('qv-layout')
        .dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await ui.page.waitForFunction(() => window.fakePlugin.calls.length === 1);
    await ui.until(() => window.fakePlugin.calls.length === 2);
    assert.deepEqual(
      (await ui.calls()).map((c) => [c.name, c.params.at(-1)]),
      [
        ['importPluginPrograms', [{ name: 'Warm Hall.qvp', json: '{}' }]],
        ['loadPluginProgram', 'User/Warm Hall'],
      ]
    );
  });
});

describe('a missing initialisation value', () => {
  let browser;
  before(async () => {
    browser = await openPluginBrowser();
  });
  after(() => browser?.close());

  for (const key of ['productName', 'productVersionName', 'productCode']) {
    test(`without "${key}" the page stays empty`, async () => {
      const ui = await openProduct(browser, {
        run: false,
        setup: new Function(
          'fake',
          `const data = { ...window.__JUCE__.initialisationData };
           delete data[${JSON.stringify(key)}];
           window.__JUCE__ = { ...window.__JUCE__, initialisationData: data };`
        ),
      });
      await ui.tick(100);
      assert.equal(await ui.page.evaluate(() => document.querySelector('qv-layout')), null);
      assert.equal(
        await ui.page.evaluate(() => document.head.querySelectorAll('script[type="module"], link').length),
        0
      );
      assert.deepEqual(await ui.calls(), []);
      assert.ok(ui.errors.length > 0);
    });
  }
});
