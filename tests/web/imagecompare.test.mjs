// The screenshot tests' tools: the PNG reader and writer, and the
// comparison with its per-channel and pixel-count tolerance.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng, encodePng } from './support/png.mjs';
import { compareImages } from './support/screenshots.mjs';

// A 10 x 10 picture: a horizontal ramp, a vertical one, a constant blue.
function picture(alpha = 255) {
  const data = new Uint8Array(10 * 10 * 4);
  for (let y = 0; y < 10; ++y) for (let x = 0; x < 10; ++x) data.set([x * 25, y * 25, 200, alpha], (y * 10 + x) * 4);
  return { width: 10, height: 10, data };
}

test('a picture written and read again is the same, opaque or not', () => {
  for (const alpha of [255, 128]) {
    const original = picture(alpha);
    const bytes = encodePng(original);
    // Colour type 2 (RGB) when opaque, 6 (RGBA) otherwise.
    assert.equal(bytes[25], alpha === 255 ? 2 : 6);
    const read = decodePng(bytes);
    assert.deepEqual([read.width, read.height], [10, 10]);
    assert.deepEqual([...read.data], [...original.data]);
  }
});

test('a broken PNG is refused', () => {
  const bytes = encodePng(picture());
  bytes[bytes.length - 20] ^= 0xff;
  assert.throws(() => decodePng(bytes), /bad CRC/);
  assert.throws(() => decodePng(Buffer.from('not a png')), /not a PNG/);
});

test('pixels off by more than the channel tolerance count; the share bounds their number', () => {
  // 100 pixels with share 0.02: 2 may differ.
  const cases = [
    { changes: [[0, 16]], differing: 0, matches: true },
    { changes: [[0, 17]], differing: 1, matches: true },
    {
      changes: [
        [0, -17],
        [5, 40],
      ],
      differing: 2,
      matches: true,
    },
    {
      changes: [
        [0, 17],
        [5, 17],
        [9, 17],
      ],
      differing: 3,
      matches: false,
    },
  ];
  for (const { changes, differing, matches } of cases) {
    const reference = picture();
    const actual = picture();
    for (const [pixel, by] of changes) actual.data[pixel * 4 + 2] += by;
    const result = compareImages(actual, reference, { channel: 16, share: 0.02 });
    assert.deepEqual(
      [result.differing, result.allowed, result.matches],
      [differing, 2, matches],
      JSON.stringify(changes)
    );
    const red = [...result.diff.data].filter((v, i) => i % 4 === 0 && v === 255 && result.diff.data[i + 1] === 0);
    assert.equal(red.length, differing);
  }
  const smaller = { width: 9, height: 10, data: new Uint8Array(9 * 10 * 4) };
  assert.equal(compareImages(smaller, picture(), { channel: 16, share: 0.02 }).matches, false);
});
