// Starts Debian's Chromium headless through playwright-core and serves the
// page's files under http://vrb.test/ the way the plug-in's resource provider
// does: by the request's last path segment, "." turned into "_" and "-"
// dropped, looked up among the files of web/, of the bridge's page half
// (editor/webview/page/) and of the test fixtures. A name
// that is not there is answered 404 and recorded in `missing`; every path
// asked for is recorded in `requested`. No socket
// opens: every request goes through page.route, and requests for any other
// origin are aborted and recorded in `blocked`.
import { chromium } from 'playwright-core';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const webRoot = path.join(repoRoot, 'web');
export const fixtureRoot = path.join(repoRoot, 'tests/web/fixtures');
// The page's half of the plug-in bridge (lib/js/juce/ in the page's naming).
export const bridgeRoot = path.join(repoRoot, 'editor/webview/page');
export const origin = 'http://vrb.test';

export const executablePath = process.env.VRB_CHROMIUM ?? '/usr/lib/chromium/chromium';

// Bounds only a hang reaches, for Chromium's launch, a navigation and any
// other page action (playwright's own are 30 s). With a busy loop on each of
// two cores beside the other tests, Chromium has taken 34 s to launch and
// the product page 176 s to load (2.6 s on idle cores), while whatever
// served it answered within seconds in all: the browser starved, not stuck.
const browserTimeouts = { launchMs: 300000, navigationMs: 600000, actionMs: 300000 };

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const mimeTypes = {
  htm: 'text/html',
  html: 'text/html',
  txt: 'text/plain',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  svg: 'image/svg+xml',
  ico: 'image/vnd.microsoft.icon',
  json: 'application/json',
  png: 'image/png',
  css: 'text/css',
  map: 'application/json',
  js: 'text/javascript',
  woff2: 'font/woff2',
};

export function resourceName(fileName) {
  return fileName.replaceAll('.', '_').replaceAll('-', '');
}

function listFiles(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

// Like the resource table, two files with one name cannot both be served.
function buildTable() {
  const table = new Map();
  for (const file of [...listFiles(webRoot), ...listFiles(bridgeRoot), ...listFiles(fixtureRoot)]) {
    const name = resourceName(path.basename(file));
    if (table.has(name)) throw new Error(`two files serve the name ${name}: ${table.get(name)} and ${file}`);
    table.set(name, file);
  }
  return table;
}

function relativePath(pathname) {
  const rel = pathname.includes('/') ? pathname.slice(pathname.indexOf('/') + 1) : '';
  return rel === '' ? 'VRB.html' : rel;
}

function mimeFor(rel) {
  const ext = rel.includes('.') ? rel.slice(rel.lastIndexOf('.') + 1) : rel;
  return mimeTypes[ext.toLowerCase()] ?? '';
}

// Launches Chromium headless (`args`: further switches) with one context of
// 800 × 600 at scale 1, under the bounds of browserTimeouts. launch() gives
// every browser a fresh, temporary user-data folder.
export async function launchBrowser(args = []) {
  const browser = await chromium.launch({
    executablePath,
    args: [...chromiumArgs, ...args],
    chromiumSandbox: false,
    timeout: browserTimeouts.launchMs,
  });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 }, deviceScaleFactor: 1 });
  context.setDefaultTimeout(browserTimeouts.actionMs);
  context.setDefaultNavigationTimeout(browserTimeouts.navigationMs);
  return { browser, context };
}

// Opens one browser with one page. `close()` ends both. `args` are further
// Chromium switches. `standIns` maps a served name (as resourceName gives
// it) to { body, type } served in place of the file, for as long as the
// entry is there.
export async function openBrowser({ args = [] } = {}) {
  const table = buildTable();
  const requested = [];
  const missing = [];
  const blocked = [];
  const standIns = new Map();
  const { browser, context } = await launchBrowser(args);
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== origin) {
      blocked.push(url.href);
      return route.abort();
    }
    const rel = relativePath(decodeURIComponent(url.pathname));
    requested.push(rel);
    const name = resourceName(rel.slice(rel.lastIndexOf('/') + 1));
    const standIn = standIns.get(name);
    if (standIn) return route.fulfill({ status: 200, headers: { 'content-type': standIn.type }, body: standIn.body });
    const file = table.get(name);
    if (!file) {
      missing.push(rel);
      return route.fulfill({ status: 404, body: '' });
    }
    const headers = {};
    const mime = mimeFor(rel);
    if (mime) headers['content-type'] = mime;
    return route.fulfill({ status: 200, headers, body: readFileSync(file) });
  });
  const page = await context.newPage();
  // The page's timers run on a controlled clock from a fixed start.
  await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  return {
    browser,
    page,
    requested,
    missing,
    blocked,
    standIns,
    errors,
    async goto(pagePath) {
      await page.goto(`${origin}/${pagePath}`);
    },
    close: () => browser.close(),
  };
}
