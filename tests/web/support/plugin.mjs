// Opens a page in Chromium behind the fake plug-in of fakeplugin.js: the
// bridge's backend script (juce_backend.js) and the fake run before the
// page's own scripts. The page clock is paused: time moves only by tick(ms).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { bridgeRoot, openBrowser, repoRoot } from './browser.mjs';

const backendScript = readFileSync(path.join(bridgeRoot, 'juce_backend.js'), 'utf8');
const fakeScript = readFileSync(path.join(repoRoot, 'tests/web/support/fakeplugin.js'), 'utf8');

// `setup` is a function run in the page right after the fake is installed
// (with window.fakePlugin), before any of the page's scripts.
export async function openPlugin(pagePath, { user = [], setup = null } = {}) {
  const session = await openBrowser();
  const { page } = session;
  const setupCall = setup ? `(${setup})(window.fakePlugin);` : '';
  await page.addInitScript({
    content: `${backendScript}\n${fakeScript}\nvrbInstallFakePlugin(${JSON.stringify({ user })});\n${setupCall}`,
  });
  await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
  const logs = [];
  page.on('console', (msg) => logs.push(msg.text()));
  await session.goto(pagePath);
  return {
    ...session,
    logs,
    tick: (ms) => page.clock.runFor(ms),
    fake: (expression) => page.evaluate(`(() => { const fake = window.fakePlugin; return ${expression}; })()`),
    calls: () => page.evaluate(() => window.fakePlugin.calls),
    clearCalls: () => page.evaluate(() => (window.fakePlugin.calls = [])),
    callNames: () => page.evaluate(() => window.fakePlugin.calls.map((c) => c.name)),
    push: (eventId, payload) => page.evaluate(([e, p]) => window.fakePlugin.push(e, p), [eventId, payload]),
  };
}
