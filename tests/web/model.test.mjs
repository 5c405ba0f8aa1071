// The page's plug-in model against the fake plug-in: start-up, parameters
// both ways, the modified marker, programs and the update notice.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openFixture, openPluginBrowser } from './support/plugin.mjs';

const names = ['Sphere', 'Azimuth', 'Elevation', 'Width', 'Decay', 'Amount', 'Volume'];
const events = ['juce::state', 'juce::track', 'juce::param', 'juce::draw', 'juce::bypass', 'juce::versioncheck'];

let browser;
before(async () => {
  browser = await openPluginBrowser();
});
after(() => browser?.close());

const hidden = (ui) => ui.page.evaluate(() => document.getElementById('qv_container').classList.contains('hidden'));
const modified = (ui) => ui.page.evaluate(() => document.querySelector('qv-header').classList.contains('modified'));
const inPage = (ui, fn, arg) => ui.page.evaluate(fn, arg);

describe('start', () => {
  test('state request, subscriptions, update check; the container waits for the late reply', async () => {
    const ui = await openFixture(browser, { run: false, setup: (fake) => (fake.delays.getPluginState = 500) });
    await ui.tick(0);
    assert.deepEqual(await ui.calls(), [
      { name: 'getPluginState', params: names },
      { name: 'checkForUpdate', params: [] },
    ]);
    assert.deepEqual(await ui.fake('fake.subscriptions'), events);
    await ui.tick(499);
    assert.equal(await hidden(ui), true);
    await ui.tick(1);
    assert.equal(await hidden(ui), false);
    await ui.tick(100);
    assert.deepEqual(
      (await ui.calls()).slice(2).map((c) => c.name),
      ['setState']
    );
    assert.deepEqual(ui.errors, []);
  });

  test('every event is subscribed to before the update check is asked for', async () => {
    // A reply to the check could otherwise come before its listener.
    const ui = await openFixture(browser, { run: false });
    await ui.tick(0);
    const atCall = (await ui.fake('fake.subscribedAtCall')).slice(0, 2);
    assert.deepEqual(
      atCall.map((c) => c.name),
      ['getPluginState', 'checkForUpdate']
    );
    assert.deepEqual(atCall[1].subscriptions, events);
  });

  test('events before the state reply find no binding', async () => {
    const ui = await openFixture(browser, { run: false, setup: (fake) => (fake.delays.getPluginState = 100) });
    await ui.push('juce::param', { index: 1, value: 20 });
    await ui.tick(100);
    assert.equal(await inPage(ui, () => window.plugin.getParameter('decay').value), 50);
    assert.deepEqual(await inPage(ui, () => window.plugin.changes), []);
  });

  test('an unknown parameter name is logged, the rest initialise', async () => {
    const ui = await openFixture(browser, {
      setup: (fake) => fake.extraParams.push({ name: 'Bogus', index: 9, value: 1, unit: '', min: 0, max: 1 }),
    });
    assert.ok(ui.logs.includes('Parameter not found: Bogus'), ui.logs.join('\n'));
    assert.equal(await inPage(ui, () => window.plugin.getParameter('volume').min), -18);
  });

  test('a reply whose handling throws leaves the container hidden', async () => {
    const ui = await openFixture(browser, {
      run: false,
      setup: (fake) => (fake.replies.getPluginState = { params: 5 }),
    });
    await ui.tick(100);
    assert.equal(await hidden(ui), true);
    assert.deepEqual(ui.errors, []);
  });
});

describe('parameters', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });

  const cases = [
    { what: 'undefined is ignored', id: 'decay', value: undefined, sent: [], log: null },
    {
      what: '150 on 0 ... 100 is refused',
      id: 'decay',
      value: 150,
      sent: [],
      log: 'Invalid value for Juce Parameter Decay',
    },
    {
      what: '0.5 on a discrete parameter is refused',
      id: 'sphere',
      value: 0.5,
      sent: [],
      log: 'Invalid value for Juce Parameter Sphere',
    },
    { what: '"50" on 50 sends nothing', id: 'decay', value: '50', sent: [], log: null },
    { what: 'a new value is sent with the host index', id: 'decay', value: 70, sent: [[1, 70]], log: null },
  ];
  for (const { what, id, value, sent, log } of cases) {
    test(`update: ${what}`, async () => {
      await ui.tick(100);
      await ui.clearCalls();
      const logCount = ui.logs.length;
      // Records how many natives were called when onParameterChange ran.
      const seen = await inPage(
        ui,
        ([paramId, val]) => {
          const plugin = window.plugin;
          const seenAt = [];
          const original = plugin.onParameterChange;
          plugin.onParameterChange = function (param) {
            seenAt.push(window.fakePlugin.calls.length);
            return original.call(this, param);
          };
          plugin.getParameter(paramId).update(val === null ? undefined : val);
          plugin.onParameterChange = original;
          return seenAt;
        },
        [id, value === undefined ? null : value]
      );
      const calls = (await ui.calls()).filter((c) => c.name === 'setParamValue').map((c) => c.params);
      assert.deepEqual(calls, sent);
      assert.deepEqual(seen, sent.length ? [1] : []);
      assert.deepEqual(ui.logs.slice(logCount), log ? [log] : []);
    });
  }

  test('the echo re-renders the control and sends nothing back', async () => {
    await inPage(ui, () => window.plugin.getParameter('volume').update(-3));
    await ui.clearCalls();
    await ui.tick(15);
    await ui.page.waitForFunction(() => Number(document.getElementById('volume').getAttribute('value')) === -3);
    await ui.tick(100);
    assert.deepEqual(await ui.calls(), []);
  });

  test('a plug-in change reaches the binding, the control and onParameterChange', async () => {
    await ui.push('juce::param', { index: 3, value: 90 });
    await ui.page.waitForFunction(() => Number(document.getElementById('azimuth').getAttribute('value')) === 90);
    assert.deepEqual((await inPage(ui, () => window.plugin.changes)).at(-1), ['azimuth', 90]);
  });
});

describe('events', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });

  test('a throwing handler is logged and the page goes on', async () => {
    const logCount = ui.logs.length;
    await ui.push('juce::bypass', null);
    assert.equal(ui.logs.length, logCount + 1);
    assert.match(ui.logs.at(-1), /TypeError/);
    await ui.push('juce::param', { index: 2, value: 40 });
    assert.equal(await inPage(ui, () => window.plugin.getParameter('amount').value), 40);
    assert.deepEqual(ui.errors, []);
  });

  test('a restored state is not sent back', async () => {
    await ui.clearCalls();
    await inPage(ui, () => {
      window.plugin.onStateChange = function () {
        this.sendState();
      };
    });
    await ui.push('juce::state', { state: { a: 1 }, uiState: null });
    await ui.tick(10);
    assert.deepEqual(await ui.calls(), []);
    await inPage(ui, () => window.plugin.sendState());
    assert.deepEqual(
      (await ui.calls()).map((c) => c.name),
      ['setState']
    );
  });
});

describe('modified marker', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });

  test('values compare at one decimal; the marker shows 50 ms later', async () => {
    await ui.push('juce::param', { index: 1, value: 50.04 });
    await ui.tick(100);
    assert.equal(await modified(ui), false);
    await ui.push('juce::param', { index: 1, value: 50.06 });
    await ui.tick(49);
    assert.equal(await modified(ui), false);
    await ui.tick(1);
    assert.equal(await modified(ui), true);
  });

  test('a load clears it', async () => {
    await inPage(ui, () => void window.plugin.reloadCurrentProgram());
    await ui.tick(1);
    await ui.page.waitForFunction(() => !document.querySelector('qv-header').classList.contains('modified'));
    await ui.tick(100);
    assert.equal(await modified(ui), false);
  });

  test('undone within 50 ms it never shows', async () => {
    await ui.tick(100);
    await ui.push('juce::param', { index: 6, value: 2 });
    await ui.tick(30);
    await ui.push('juce::param', { index: 6, value: 0 });
    for (let i = 0; i < 5; ++i) {
      await ui.tick(10);
      assert.equal(await modified(ui), false);
    }
  });
});

describe('programs', () => {
  test('ItemCollection previous and next', async () => {
    const ui = await browser.open('fixtures/bridge.html');
    const table = [
      // [user programs, current type, index] -> hasPrevious, hasNext, previous, next
      { user: 2, at: [1, 0], hasPrevious: true, hasNext: true, previous: [0, 2], next: [1, 1] },
      { user: 2, at: [1, 1], hasPrevious: true, hasNext: false, previous: [1, 0], next: [1, 1] },
      { user: 2, at: [0, 0], hasPrevious: false, hasNext: true, previous: [0, 0], next: [0, 1] },
      { user: 2, at: [0, 2], hasPrevious: true, hasNext: true, previous: [0, 1], next: [1, 0] },
      { user: 0, at: [0, 2], hasPrevious: true, hasNext: false, previous: [0, 1], next: [0, 2] },
      { user: 0, at: [0, 0], hasPrevious: false, hasNext: true, previous: [0, 0], next: [0, 1] },
    ];
    const results = await ui.page.evaluate(async (rows) => {
      const { ItemCollection } = await import('/lib/js/QV/ItemCollection.js');
      return rows.map(({ user, at }) => {
        const c = new ItemCollection();
        c.categories = [
          { name: 'factory', items: ['Factory/a', 'Factory/b', 'Factory/c'] },
          { name: 'user', items: ['User/x', 'User/y'].slice(0, user) },
        ];
        c.current = { type: at[0], index: at[1] };
        const pair = ({ type, index }) => [type, index];
        return {
          hasPrevious: c.hasPrevious(),
          hasNext: c.hasNext(),
          previous: pair(c.previous()),
          next: pair(c.next()),
        };
      });
    }, table);
    table.forEach((row, i) => {
      const { user, at, ...expected } = row;
      assert.deepEqual(results[i], expected, JSON.stringify({ user, at }));
    });
  });

  test('previous on the first user program loads the last factory one; next on the last user one calls nothing', async () => {
    const ui = await openFixture(browser, { user: ['User/A', 'User/B'] });
    await inPage(ui, () => void window.plugin.loadUserProgram('A'));
    await ui.tick(1);
    await ui.clearCalls();
    await inPage(ui, () => void window.plugin.loadPreviousProgram());
    await ui.tick(1);
    assert.deepEqual(await ui.calls(), [
      { name: 'loadPluginProgram', params: [0, 37, 'Factory/Instrument/Vocal Classic Top'] },
    ]);
    await inPage(ui, () => void window.plugin.loadUserProgram('B'));
    await ui.tick(1);
    await ui.clearCalls();
    await inPage(ui, () => void window.plugin.loadNextProgram());
    await ui.tick(1);
    assert.deepEqual(await ui.calls(), []);
  });

  test('an unforced load of the current program calls nothing; a falsy reply changes nothing', async () => {
    const ui = await openFixture(browser);
    await ui.clearCalls();
    await inPage(ui, () => void window.plugin.loadProgram({ type: 0, index: 0 }));
    await ui.tick(1);
    assert.deepEqual(await ui.calls(), []);
    await ui.fake('(fake.fail.loadPluginProgram = true)');
    await inPage(ui, () => void window.plugin.loadProgram({ type: 0, index: 5 }));
    await ui.tick(1);
    assert.equal((await ui.calls()).length, 1);
    assert.deepEqual(await inPage(ui, () => window.plugin.getCurrentProgram()), {
      category: 'factory',
      name: 'Factory/Default',
      type: 0,
      index: 0,
    });
  });

  test("the current index is the name's position, not the reply's index", async () => {
    const ui = await openFixture(browser, {
      user: ['User/A', 'User/B'],
      setup: (fake) => (fake.current = { type: 1, index: -1, name: 'User/B' }),
    });
    assert.deepEqual(await inPage(ui, () => window.plugin.programs.current), { type: 1, index: 1 });
  });

  test('duplicating "User/Sub/A" as "B" copies that file and makes "User/B" current', async () => {
    const ui = await openFixture(browser, { user: ['User/Sub/A'] });
    await ui.clearCalls();
    await inPage(ui, () => void window.plugin.duplicateProgram({ type: 1, index: 0 }, 'B'));
    await ui.tick(1);
    await ui.tick(1);
    const calls = await ui.calls();
    assert.deepEqual(calls[0], { name: 'duplicatePluginProgram', params: ['User/Sub/A', 'B'] });
    assert.equal(await inPage(ui, () => window.plugin.getCurrentProgram().name), 'User/B');
  });
});

describe('update notice', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });
  const cases = [
    { status: 'success', version: '1.0.5', timestamp: '1790336930', shown: 'DOWNLOAD v1.0.5' },
    { status: 'success', version: '1.0.4', timestamp: '1790336930', shown: null },
    { status: 'success', version: '1.0.5', timestamp: '1790336929', shown: null },
    { status: 'error', version: '1.0.5', timestamp: '1790336930', shown: null },
  ];
  for (const { status, version, timestamp, shown } of cases) {
    test(`${status} ${version} ${timestamp}: ${shown ?? 'nothing'}`, async () => {
      await inPage(ui, () => document.querySelector('qv-header').setUpdateData(null));
      await ui.push('juce::versioncheck', { status, data: { version, timestamp } });
      await inPage(ui, () => document.querySelector('qv-header').updateComplete);
      const text = await inPage(
        ui,
        () => document.getElementById('qv_notification_update')?.textContent.trim() ?? null
      );
      assert.equal(text, shown);
    });
  }
});
