// The vendored libraries and fonts are reproducible from the locked packages
// and carry their licences.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import { promisify } from 'node:util';
import path from 'node:path';
import { test } from 'node:test';
import { repoRoot, webRoot } from './support/browser.mjs';

const vendoredFiles = [
  'lib/js/lit.min.js',
  'lib/js/stackBlur.js',
  'lib/font/Coolvetica.woff',
  'font/EXEPixelPerfectEdited.woff2',
  'THIRD-PARTY-NOTICES.txt',
];

test('the vendoring script reproduces the committed files byte for byte', async () => {
  const out = mkdtempSync(path.join(os.tmpdir(), 'vrb-vendor-'));
  try {
    const env = { ...process.env };
    delete env.NODE_TEST_CONTEXT; // the script is no test file
    await promisify(execFile)(process.execPath, [path.join(repoRoot, 'tools/web/vendor.mjs'), out], { env });
    for (const file of vendoredFiles) {
      const made = readFileSync(path.join(out, file));
      const committed = readFileSync(path.join(webRoot, file));
      assert.ok(made.equals(committed), `${file} differs from the script's output`);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('the notice file names the three licences', () => {
  const text = readFileSync(path.join(webRoot, 'THIRD-PARTY-NOTICES.txt'), 'utf8');
  for (const licence of ['OFL-1.1', 'BSD-3-Clause', 'MIT']) assert.match(text, new RegExp(`\\(${licence}\\)`));
  assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/i);
});

test('lit.min.js keeps its licence comments', () => {
  const text = readFileSync(path.join(webRoot, 'lib/js/lit.min.js'), 'utf8');
  assert.match(text, /SPDX-License-Identifier: BSD-3-Clause/);
});
