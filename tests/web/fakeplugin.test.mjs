// The fake plug-in behind the page bridge: natives answer through the real
// bridge module, on the page clock, and are recorded; events reach the page.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { openPluginBrowser } from './support/plugin.mjs';

let browser;
let ui;
before(async () => {
  browser = await openPluginBrowser();
  ui = await browser.open('fixtures/bridge.html', { user: ['User/Mine'] });
  await ui.page.waitForFunction(() => window.fixtureReady === true);
});
after(() => browser?.close());
beforeEach(() =>
  ui.page.evaluate(() => {
    window.fakePlugin.calls = [];
    window.fakePlugin.delays = {};
    window.fakePlugin.fail = {};
    window.received = [];
  })
);

const call = (name, ...args) =>
  ui.page.evaluate(
    ([n, a]) => {
      window.reply = undefined;
      window.callNative(n, ...a).then((r) => (window.reply = { r }));
    },
    [name, args]
  );
const reply = () => ui.page.evaluate(() => window.reply);

test('the state names the seven parameters with their host indices and the 38 factory programs', async () => {
  await call('getPluginState', 'Sphere', 'Decay', 'Amount', 'Azimuth', 'Elevation', 'Width', 'Volume', 'Nope');
  await ui.tick(0);
  const { r } = await reply();
  assert.deepEqual(
    r.params.map((p) => [p.name, p.index, p.min, p.max, p.default]),
    [
      ['Sphere', 0, 0, 1, 0],
      ['Decay', 1, 0, 100, 50],
      ['Amount', 2, 0, 100, 100],
      ['Azimuth', 3, -180, 180, 0],
      ['Elevation', 4, -90, 90, 0],
      ['Width', 5, 0, 100, 100],
      ['Volume', 6, -18, 18, 0],
    ]
  );
  const factory = r.programs.categories[0].items;
  assert.equal(factory.length, 38);
  assert.equal(factory[0], 'Factory/Default');
  const banks = {};
  for (const name of factory.slice(1)) banks[name.split('/')[1]] = (banks[name.split('/')[1]] ?? 0) + 1;
  assert.deepEqual(Object.entries(banks), [
    ['Room', 11],
    ['Hall', 8],
    ['Special', 5],
    ['Instrument', 13],
  ]);
  assert.deepEqual(r.programs.categories[1].items, ['User/Mine']);
});

test('a reply comes after its delay, calls are recorded, a failure answers false', async () => {
  await ui.page.evaluate(() => (window.fakePlugin.delays.loadPluginProgram = 500));
  await call('loadPluginProgram', 0, 1, 'Factory/Room/Small Room Front');
  await ui.tick(499);
  assert.equal(await reply(), undefined);
  await ui.tick(1);
  assert.equal((await reply()).r.Decay, 50);
  await ui.page.evaluate(() => (window.fakePlugin.fail.loadPluginProgram = true));
  await call('loadPluginProgram', 0, 2, 'Factory/Room/Small Room Rear');
  await ui.tick(500);
  assert.deepEqual(await reply(), { r: false });
  assert.deepEqual(await ui.calls(), [
    { name: 'loadPluginProgram', params: [0, 1, 'Factory/Room/Small Room Front'] },
    { name: 'loadPluginProgram', params: [0, 2, 'Factory/Room/Small Room Rear'] },
  ]);
});

test('setParamValue is echoed as juce::param 15 ms later; pushed events arrive', async () => {
  await ui.page.evaluate(() => window.listen('juce::param'));
  await call('setParamValue', 1, 70);
  await ui.tick(14);
  assert.deepEqual(await ui.page.evaluate(() => window.received), []);
  await ui.tick(1);
  assert.deepEqual(await ui.page.evaluate(() => window.received), [['juce::param', { index: 1, value: 70 }]]);
  await ui.push('juce::param', { index: 6, value: -3 });
  assert.deepEqual((await ui.page.evaluate(() => window.received))[1], ['juce::param', { index: 6, value: -3 }]);
});
