// The page against the real plug-in: starts vrb_page_host (the product's
// processor and editor, see tests/pagehost/) and a headless Chromium, and
// relays between them as the plug-in's web view does:
//   - every request under http://vrb.test/ goes through page.route to the
//     editor's resource provider (the real resource table); a request it
//     does not answer fails with 404 and is recorded in `missing`; any other
//     origin is aborted and recorded in `blocked`;
//   - every response carries the content security policy the editor gives
//     its web view as its Content-Security-Policy header; each violation
//     the page reports is recorded in `violations` and in `errors`;
//   - the bridge script the editor hands over (juce_backend.js) and its
//     initialisation data are installed before the page's own scripts, with
//     a transport through exposeBinding to the editor;
//   - the editor's messages reach the page through emitByBackend, in order;
//   - the editor's page bounds become the viewport (an empty area keeps the
//     last viewport: the page is then not shown, `shown` is false).
// The host is found through VRB_PAGE_HOST (set by CTest); without it the
// end-to-end tests skip, saying so.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { launchBrowser, origin } from './browser.mjs';

export const pageHostPath = process.env.VRB_PAGE_HOST;

// Why the end-to-end tests cannot run here, or null when they can. A path
// that is set but names no program is an error, never a skip.
export function pageHostSkipReason() {
  if (pageHostPath === undefined || pageHostPath === '') {
    if (process.env.VRB_PAGE_HOST_REQUIRED) throw new Error('VRB_PAGE_HOST_REQUIRED is set but VRB_PAGE_HOST is not');
    return 'vrb_page_host is not built here: these tests run under CTest (ctest -R web_end_to_end), which sets VRB_PAGE_HOST';
  }
  if (!existsSync(pageHostPath)) throw new Error(`VRB_PAGE_HOST names no program: ${pageHostPath}`);
  return null;
}

const resourceRoot = 'juce://juce.backend/';

// The page URL in Chromium for a URL the editor navigates to.
function browserURL(url) {
  return url.startsWith(resourceRoot) ? `${origin}/${url.slice(resourceRoot.length)}` : url;
}

// How long the host may take to start, to send a line awaited or to end:
// only a host that hangs runs it out (the browser's bounds are those of
// launchBrowser).
const hostTimeoutMs = 120000;

// Starts the host and the browser; the editor opens at once and its page
// loads. `pageScript` runs in the page after the bridge is installed and
// before the page's own scripts. `waitForLine` lets a test wait for what
// the host sent.
export async function startPageHost({ timeoutMs = hostTimeoutMs, pageScript = '' } = {}) {
  // Each phase of the start goes to stderr as it ends: on a loaded machine
  // the start has taken minutes, and a run its time limit ends must show
  // where it was.
  const began = performance.now();
  const phase = (what) =>
    process.stderr.write(`page host start: ${what} after ${Math.round(performance.now() - began)} ms\n`);
  const host = spawn(pageHostPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const stderr = [];
  host.stderr.on('data', (chunk) => stderr.push(chunk.toString()));
  const exited = new Promise((resolve) => host.on('exit', (code, signal) => resolve({ code, signal })));

  const send = (message) => host.stdin.write(`${JSON.stringify(message)}\n`);
  let nextId = 1;
  const pending = new Map();
  const ask = (message) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      send({ ...message, id });
    });

  const state = {
    lines: [], // every line from the host, parsed, in order
    bounds: [], // every {width, height} the editor gave the page
    fromPage: [], // every message the page sent, parsed
    toPage: [], // every message sent to the page: {text, at} (at: performance.now() of its arrival)
    missing: [],
    blocked: [],
    violations: [], // "directive blocked-URI" of every violation of the policy
    console: [],
    errors: [],
    shown: false,
  };
  const waiters = [];
  let page = null;
  let startLine = null;
  let navigation = Promise.resolve();
  let delivery = Promise.resolve();

  const started = new Promise((resolve) => {
    waiters.push({ test: (line) => line.type === 'start', resolve });
  });
  const navigated = new Promise((resolve) => {
    waiters.push({ test: (line) => line.type === 'navigate', resolve });
  });

  const onLine = (line) => {
    state.lines.push(line);
    if (line.type === 'start') startLine = line;
    if (line.type === 'resource' || line.type === 'reply') {
      pending.get(line.id)?.(line);
      pending.delete(line.id);
    }
    if (line.type === 'bounds') {
      state.bounds.push({ width: line.width, height: line.height });
      const visible = line.width > 0 && line.height > 0;
      delivery = delivery.then(async () => {
        if (visible && page) await page.setViewportSize({ width: line.width, height: line.height });
        state.shown = visible;
      });
    }
    if (line.type === 'page') {
      state.toPage.push({ text: line.text, at: performance.now() });
      delivery = delivery.then(() =>
        page
          ?.evaluate((text) => window.__JUCE__.backend.emitByBackend(text), line.text)
          .catch((error) => state.errors.push(`emitByBackend: ${error}`))
      );
    }
    if (line.type === 'navigate' && page) {
      navigation = navigation
        .then(() => page.goto(browserURL(line.url)))
        .catch((error) => state.errors.push(`navigation: ${error}`));
    }
    for (const waiter of [...waiters]) {
      if (waiter.test(line)) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve(line);
      }
    }
  };
  createInterface({ input: host.stdout }).on('line', (text) => onLine(JSON.parse(text)));

  const within = (promise, what) =>
    Promise.race([
      promise,
      new Promise((_, reject) =>
        setTimeout(
          () => reject(new Error(`${what} within ${timeoutMs} ms; host said: ${stderr.join('')}`)),
          timeoutMs
        ).unref()
      ),
    ]);
  let browser = null;
  try {
    await within(started, 'no start line');
    const firstNavigation = await within(navigated, 'no navigation');
    phase('the host started');
    if (!startLine.backend.includes('vrbCreateJuceBackend')) throw new Error('the host gave no bridge script');

    const launched = await launchBrowser();
    browser = launched.browser;
    const context = launched.context;
    phase('Chromium launched');
    await context.exposeBinding('vrbPostToEditor', (_source, text) => {
      state.fromPage.push(JSON.parse(text));
      send({ type: 'message', text });
    });
    await context.exposeBinding('vrbReportViolation', (_source, text) => {
      state.violations.push(text);
      state.errors.push(`content security policy: ${text}`);
    });
    await context.addInitScript({
      content:
        `document.addEventListener('securitypolicyviolation', (event) => ` +
        `window.vrbReportViolation(\`\${event.effectiveDirective} \${event.blockedURI}\`));\n` +
        `${startLine.backend}\n` +
        `window.__JUCE__ = vrbCreateJuceBackend((text) => window.vrbPostToEditor(text), ` +
        `${JSON.stringify(startLine.initialisationData)});\n${pageScript}`,
    });
    await context.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== origin) {
        state.blocked.push(url.href);
        return route.abort();
      }
      const reply = await ask({ type: 'request', path: decodeURIComponent(url.pathname) });
      const policy = startLine.contentSecurityPolicy
        ? { 'content-security-policy': startLine.contentSecurityPolicy }
        : {};
      if (!reply.found) {
        state.missing.push(url.pathname);
        // A body, so that Chromium shows the failed document instead of an
        // error page of its own.
        return route.fulfill({ status: 404, headers: policy, body: 'not found' });
      }
      const headers = reply.mime ? { ...policy, 'content-type': reply.mime } : policy;
      return route.fulfill({ status: 200, headers, body: Buffer.from(reply.body, 'base64') });
    });
    page = await context.newPage();
    page.on('console', (message) => state.console.push(message.text()));
    page.on('pageerror', (error) => state.errors.push(String(error)));
    page.on('load', () => send({ type: 'loaded', url: page.url() }));
    navigation = navigation.then(() => page.goto(browserURL(firstNavigation.url)));
    await navigation;
    phase('the page loaded');
    navigation = navigation.catch((error) => state.errors.push(`navigation: ${error}`));
  } catch (error) {
    await browser?.close();
    host.kill();
    throw error;
  }

  const control = async (command, extra = {}) => {
    const reply = await ask({ type: 'control', command, ...extra });
    if (reply.error) throw new Error(reply.error);
    return reply;
  };

  return {
    page,
    state,
    control,
    // The engine's plain value of a parameter by its display name.
    parameter: async (name) => (await control('parameter', { name })).value,
    editorSize: async () => {
      const { width, height } = await control('editorSize');
      return { width, height };
    },
    log: async () => (await control('log')).text,
    programsFolder: async () => (await control('programsFolder')).path,
    playSine: (sine) => control('signal', { kind: sine ? 'sine' : 'silence' }),
    // The events (other than native answers) sent to the page so far.
    // The events (other than native answers) sent to the page from the
    // `from`th message on: {eventId, payload, at}.
    events: (from = 0) =>
      state.toPage
        .slice(from)
        .map(({ text, at }) => ({ ...JSON.parse(text), at }))
        .filter((message) => message.eventId !== '__juce__complete'),
    // The natives the page called from its `from`th message on: {name, params}.
    calls: (from = 0) =>
      state.fromPage
        .slice(from)
        .filter((message) => message.eventId === '__juce__invoke')
        .map(({ payload }) => ({ name: payload.name, params: payload.params })),
    // Every message sent to the page has been handed to it.
    settled: () => delivery,
    // Resolves with the first later host line for which test(line) holds.
    waitForLine: (test, what = 'line') =>
      within(new Promise((resolve) => waiters.push({ test, resolve })), `no ${what}`),
    async close() {
      await browser.close();
      host.stdin.end();
      const exit = await within(exited, 'host did not end');
      if (exit.code !== 0) throw new Error(`vrb_page_host ended with ${exit.code ?? exit.signal}: ${stderr.join('')}`);
    },
  };
}
