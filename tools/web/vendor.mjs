// Writes the page's third-party files from the locked npm packages into a web
// folder: Lit bundled into one ES module, StackBlur as one ES module, the two
// stand-in fonts under the names the page asks for, and the notice file with
// their licences. The output depends only on package-lock.json's versions, so
// running it again reproduces the committed files byte for byte.
//
// Usage: node tools/web/vendor.mjs <web folder>   (after `npm ci`)
import { build } from 'esbuild';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const modules = path.join(root, 'node_modules');

// Lit's modules import each other by bare names ("lit-html", "@lit/reactive-element"),
// which a page served by file name alone cannot resolve: one bundle holds them all.
const litEntry = `export * from 'lit';
export { unsafeHTML } from 'lit/directives/unsafe-html.js';
`;

// The page imports the blur as `stackBlurCanvas`; the package's own named
// exports stay as they are.
const stackBlurExport = `
// Added by tools/web/vendor.mjs: the page's name for the package's functions.
const stackBlurCanvas = {
  BlurStack,
  canvasRGB: processCanvasRGB,
  canvasRGBA: processCanvasRGBA,
  image: processImage,
  imageDataRGB: processImageDataRGB,
  imageDataRGBA: processImageDataRGBA
};
export { stackBlurCanvas };
`;

const fonts = [
  // [package, file in the package, path in the web folder]
  ['@fontsource/inter-tight', 'files/inter-tight-latin-500-normal.woff', 'lib/font/Coolvetica.woff'],
  ['@fontsource/silkscreen', 'files/silkscreen-latin-400-normal.woff2', 'font/EXEPixelPerfectEdited.woff2'],
];

const notices = [
  // [package, licence file, SPDX identifier, what the web folder holds of it]
  ['lit', 'LICENSE', 'BSD-3-Clause', 'lib/js/lit.min.js (with lit-html, lit-element, @lit/reactive-element)'],
  ['@lit/reactive-element', 'LICENSE', 'BSD-3-Clause', 'lib/js/lit.min.js'],
  ['lit-element', 'LICENSE', 'BSD-3-Clause', 'lib/js/lit.min.js'],
  ['lit-html', 'LICENSE', 'BSD-3-Clause', 'lib/js/lit.min.js'],
  ['stackblur-canvas', 'LICENSE-MIT.txt', 'MIT', 'lib/js/stackBlur.js'],
  ['@fontsource/inter-tight', 'LICENSE', 'OFL-1.1', 'lib/font/Coolvetica.woff (font family "Coolvetica")'],
  ['@fontsource/silkscreen', 'LICENSE', 'OFL-1.1', 'font/EXEPixelPerfectEdited.woff2 (font family "EXEPixelPerfect")'],
];

async function packageVersion(name) {
  const json = JSON.parse(await readFile(path.join(modules, name, 'package.json'), 'utf8'));
  return json.version;
}

async function writeOut(out, rel, data) {
  const file = path.join(out, rel);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, data);
}

async function vendorLit(out) {
  const result = await build({
    stdin: { contents: litEntry, resolveDir: root, loader: 'js', sourcefile: 'lit-entry.js' },
    bundle: true,
    format: 'esm',
    minify: true,
    legalComments: 'eof',
    target: 'es2021',
    platform: 'browser',
    write: false,
    logLevel: 'silent',
  });
  await writeOut(out, 'lib/js/lit.min.js', result.outputFiles[0].contents);
}

async function vendorStackBlur(out) {
  const source = await readFile(path.join(modules, 'stackblur-canvas/dist/stackblur.mjs'), 'utf8');
  await writeOut(out, 'lib/js/stackBlur.js', source + stackBlurExport);
}

async function vendorFonts(out) {
  for (const [pkg, file, dest] of fonts) {
    const target = path.join(out, dest);
    await mkdir(path.dirname(target), { recursive: true });
    await copyFile(path.join(modules, pkg, file), target);
  }
}

async function writeNotices(out) {
  let text = 'Third-party files of the web page\n';
  text += '==================================\n\n';
  text += 'Written by tools/web/vendor.mjs from the npm packages locked in package-lock.json.\n';
  text += 'The fonts are free stand-ins that the page shows under the family names it uses.\n\n';
  text += 'Licences: OFL-1.1 (fonts), BSD-3-Clause (Lit), MIT (StackBlur).\n';
  for (const [pkg, licenceFile, spdx, use] of notices) {
    const licence = (await readFile(path.join(modules, pkg, licenceFile), 'utf8')).trimEnd();
    text += `\n----------------------------------------------------------------------\n`;
    text += `${pkg} ${await packageVersion(pkg)} (${spdx})\nUsed as: ${use}\n\n${licence}\n`;
  }
  await writeOut(out, 'THIRD-PARTY-NOTICES.txt', text);
}

const out = process.argv[2];
if (!out) {
  console.error('usage: node tools/web/vendor.mjs <web folder>');
  process.exit(2);
}
await vendorLit(out);
await vendorStackBlur(out);
await vendorFonts(out);
await writeNotices(out);
