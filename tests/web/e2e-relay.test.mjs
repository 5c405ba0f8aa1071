// The relay between Chromium and the real editor and processor
// (vrb_page_host): the editor's first size, natives and their answers,
// parameter changes reaching the engine, the resource table's files and its
// failures, and the meter frames while a sine plays. Natives are called here
// as the page's bridge calls them, so these hold whatever page is served.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { webRoot } from './support/browser.mjs';
import { pageHostSkipReason, startPageHost } from './support/pagehost.mjs';

const skip = pageHostSkipReason() ?? false;
const sevenNames = ['Sphere', 'Azimuth', 'Elevation', 'Width', 'Decay', 'Amount', 'Volume'];

// Calls a native from the page through its bridge and gives the answer.
function callNative(host, name, params) {
  return host.page.evaluate(
    ([nativeName, nativeParams]) =>
      new Promise((resolve) => {
        const resultId = 900000 + Math.floor(Math.random() * 90000);
        const token = window.__JUCE__.backend.addEventListener('__juce__complete', (payload) => {
          if (payload.promiseId !== resultId) return;
          window.__JUCE__.backend.removeEventListener(token);
          resolve(payload.result);
        });
        window.__JUCE__.backend.emitEvent('__juce__invoke', { name: nativeName, params: nativeParams, resultId });
      }),
    [name, params]
  );
}

// Waits (without a clock of its own) until `count` events of `eventId` came
// from the `from`th message on.
async function eventsOf(host, eventId, from, count) {
  const have = () => host.events(from).filter((e) => e.eventId === eventId);
  while (have().length < count) await host.waitForLine((line) => line.type === 'page', eventId);
  return have();
}

describe('the page host relays page and editor', { skip }, () => {
  let host;
  before(async () => {
    host = await startPageHost();
  });
  after(() => host?.close());
  // Each test's start goes to stderr: a run that its time limit ends shows
  // which test it was in.
  beforeEach((t) => process.stderr.write(`test begins: ${t.name}\n`));

  test('the editor opens at 817 × 322 with the page hidden (0 × 0) at the resource root', async () => {
    assert.deepEqual(host.state.bounds[0], { width: 0, height: 0 });
    assert.equal(host.state.lines.find((l) => l.type === 'navigate').url, 'juce://juce.backend/');
    assert.deepEqual(await host.editorSize(), { width: 817, height: 322 });
    assert.equal(
      host.state.lines.find((l) => l.type === 'start').initialisationData.productName[0],
      'Vellumor Reverb Lite'
    );
  });

  test('"getPluginState" answers the seven parameters and gives the page the whole editor', async () => {
    const state = await callNative(host, 'getPluginState', sevenNames);
    assert.deepEqual(
      state.params.map((p) => p.name),
      sevenNames
    );
    assert.equal(state.params.find((p) => p.name === 'Decay').value, 50);
    await host.settled();
    assert.deepEqual(host.state.bounds.at(-1), { width: 817, height: 322 });
    assert.deepEqual(host.page.viewportSize(), { width: 817, height: 322 });
    assert.equal(host.state.shown, true);
  });

  test('"setParamValue" sets the engine and its change comes back as "juce::param"', async () => {
    const from = host.state.toPage.length;
    const decay = (state) => state.params.find((p) => p.name === 'Decay');
    const before = decay(await callNative(host, 'getPluginState', ['Decay']));
    assert.equal(await callNative(host, 'setParamValue', [before.index, 62.5]), 'true');
    assert.equal(await host.parameter('Decay'), 62.5);
    const [echo] = await eventsOf(host, 'juce::param', from, 1);
    assert.deepEqual(echo.payload, { index: before.index, value: 62.5 });
  });

  test('a call whose message the plug-in refuses fails in the page instead of waiting', async () => {
    const outcome = await host.page.evaluate(async () => {
      const { getNativeFunction } = await import('/lib/js/juce/index.js');
      try {
        await getNativeFunction('setState')({ name: '\ud800' });
        return 'answered';
      } catch (error) {
        return error.message;
      }
    });
    assert.match(outcome, /^refused: /);
  });

  test('the window fits a rectangle or takes its default width, and the viewport follows', async () => {
    for (const [name, params, size] of [
      ['fitWindowInRectangle', [0, 0, 1017, 402], { width: 1017, height: 393 }],
      ['fitWindowInRectangle', [0, 0, 10, 10], { width: 545, height: 225 }],
      ['setSettingValue', ['ui_w', 0], { width: 817, height: 322 }],
    ]) {
      await callNative(host, name, params);
      assert.deepEqual(await host.editorSize(), size);
      await host.settled();
      assert.deepEqual(host.page.viewportSize(), size);
    }
  });

  test('files come from the resource table; a missing one fails with 404 and a log line', async () => {
    const served = await host.page.evaluate(async () => {
      const response = await fetch('/lib/js/QV.js');
      return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
    });
    assert.equal(served.status, 200);
    assert.match(served.type, /javascript/);
    assert.equal(served.text, readFileSync(path.join(webRoot, 'lib/js/QV.js'), 'utf8'));

    // The compass look's picture is named by the framework but not delivered.
    const status = await host.page.evaluate(async () => (await fetch('/img/compass.svg')).status);
    assert.equal(status, 404);
    assert.ok(host.state.missing.includes('/img/compass.svg'));
    assert.match(await host.log(), /Failed to load resource img\/compass\.svg/);
    assert.deepEqual(host.state.blocked, []);
  });

  test("every file carries the editor's content security policy, which keeps the page off other origins", async () => {
    const policy = host.state.lines.find((l) => l.type === 'start').contentSecurityPolicy;
    assert.match(policy, /^default-src 'none'; /);
    const header = await host.page.evaluate(async () =>
      (await fetch('/VRB.html')).headers.get('content-security-policy')
    );
    assert.equal(header, policy);

    const from = host.state.violations.length;
    await host.page.evaluate(async () => {
      const settled = (promise) =>
        promise.then(
          () => {},
          () => {}
        );
      const script = document.createElement('script');
      const scriptFailed = new Promise((resolve) => (script.onerror = resolve));
      script.src = 'http://elsewhere.test/script.js';
      document.head.append(script);
      const image = new Image();
      image.src = 'http://elsewhere.test/image.png';
      navigator.sendBeacon('http://elsewhere.test/beacon', 'x');
      try {
        new WebSocket('ws://elsewhere.test/socket');
      } catch {
        // A refused socket may throw here; the policy reports it either way.
      }
      await Promise.all([scriptFailed, settled(image.decode()), settled(fetch('http://elsewhere.test/fetch'))]);
    });
    const refused = [
      'script-src-elem http://elsewhere.test/script.js',
      'img-src http://elsewhere.test/image.png',
      'connect-src http://elsewhere.test/beacon',
      'connect-src ws://elsewhere.test/socket',
      'connect-src http://elsewhere.test/fetch',
    ];
    // Violations reach the harness through a binding, a little later (a
    // minute only a report that never comes runs out).
    for (let waited = 0; waited < 60000 && host.state.violations.length - from < refused.length; waited += 20)
      await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual([...host.state.violations.slice(from)].sort(), [...refused].sort());
    // Refused in the page: no request reached the network (here the route).
    assert.deepEqual(host.state.blocked, []);
  });

  test('a sine brings a meter frame about every 47 ms, with sound dry and wet', async () => {
    const soundFrom = performance.now();
    await host.playSine(true);
    const from = host.state.toPage.length;
    const frames = await eventsOf(host, 'juce::draw', from, 12);
    await host.playSine(false);
    // Frames never come faster than the editor's 47 ms timer: the twelfth
    // arrives at least ten loose intervals after the sound started. Timed
    // from then, not between arrivals, which a loaded machine bunches (a
    // reader starved for a while reads many frames at once).
    const span = frames[11].at - soundFrom;
    assert.ok(span >= 10 * 30, `12 frames came within ${span} ms of the sound`);
    // Levels are per channel; silence reads about 1e-9.
    const loud = frames
      .slice(2)
      .filter((f) => Math.min(...f.payload.peak.dry) > 0.1 && Math.min(...f.payload.rms.wet) > 0);
    assert.ok(loud.length > 0, JSON.stringify(frames.map((f) => f.payload)));
  });
});
