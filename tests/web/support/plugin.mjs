// Pages in Chromium behind the fake plug-in of fakeplugin.js: the bridge's
// backend script (juce_backend.js) and the fake run before the page's own
// scripts. Each open() starts a fresh page in one browser, with the page
// clock paused: time moves only by tick(ms).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { bridgeRoot, openBrowser, repoRoot } from './browser.mjs';

const backendScript = readFileSync(path.join(bridgeRoot, 'juce_backend.js'), 'utf8');
const fakeScript = readFileSync(path.join(repoRoot, 'tests/web/support/fakeplugin.js'), 'utf8');

// `options` go to openBrowser.
export async function openPluginBrowser(options = {}) {
  const session = await openBrowser(options);
  const context = session.page.context();
  let page = session.page;
  let fresh = true;
  return {
    close: () => session.close(),
    standIns: session.standIns,
    // `user`: the user program names; `setup`: a function run in the page
    // right after the fake is installed (with window.fakePlugin), before any
    // of the page's scripts.
    async open(pagePath, { user = [], setup = null } = {}) {
      if (!fresh) {
        await page.close();
        page = await context.newPage();
        await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
      }
      fresh = false;
      const setupCall = setup ? `(${setup})(window.fakePlugin);` : '';
      await page.addInitScript({
        content: `${backendScript}\n${fakeScript}\nvrbInstallFakePlugin(${JSON.stringify({ user })});\n${setupCall}`,
      });
      // Far enough ahead of the install time that a loaded machine never
      // passes it before the pause.
      await page.clock.pauseAt(new Date('2026-01-01T00:10:00Z'));
      const logs = [];
      const errors = [];
      page.on('console', (msg) => logs.push(msg.text()));
      page.on('pageerror', (error) => errors.push(String(error)));
      await page.goto(`http://vrb.test/${pagePath}`);
      const current = page;
      return {
        page: current,
        logs,
        errors,
        requested: session.requested,
        missing: session.missing,
        tick: (ms) => current.clock.runFor(ms),
        // Moves the clock 1 ms at a time until fn (run in the page) is true,
        // so chained native replies arrive; fails after 200 ms.
        async until(fn, arg) {
          for (let ms = 0; ms < 200; ++ms) {
            if (await current.evaluate(fn, arg)) return;
            await current.clock.runFor(1);
          }
          throw new Error(`never true: ${fn}`);
        },
        fake: (expression) => current.evaluate(`(() => { const fake = window.fakePlugin; return ${expression}; })()`),
        calls: () => current.evaluate(() => window.fakePlugin.calls),
        clearCalls: () => current.evaluate(() => (window.fakePlugin.calls = [])),
        push: (eventId, payload) => current.evaluate(([e, p]) => window.fakePlugin.push(e, p), [eventId, payload]),
      };
    },
  };
}

// The fixture product (tests/web/fixtures/plugin.html) started: the state
// reply has arrived and been handled, unless `run` is false.
export async function openFixture(browser, { run = true, ...options } = {}) {
  const ui = await browser.open('fixtures/plugin.html', options);
  await ui.page.waitForFunction(() => window.plugin !== undefined && document.querySelector('qv-layout') !== null);
  if (run) {
    await ui.tick(20);
    await ui.page.waitForFunction(() => !document.getElementById('qv_container').classList.contains('hidden'));
  }
  return ui;
}
