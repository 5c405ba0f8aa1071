// Compares a screenshot with its reference image. A pixel differs when one
// of its four channels is off by more than `channel`; the images match when
// they have the same size and at most `share` of their pixels differ. The
// diff image shows the reference faded to grey with the differing pixels in
// red.
export function compareImages(actual, reference, { channel, share }) {
  if (actual.width !== reference.width || actual.height !== reference.height) {
    return { matches: false, differing: null, allowed: 0, diff: null };
  }
  const total = actual.width * actual.height;
  const diff = new Uint8Array(total * 4);
  let differing = 0;
  for (let p = 0; p < total; ++p) {
    const i = p * 4;
    let off = false;
    for (let k = 0; k < 4; ++k) if (Math.abs(actual.data[i + k] - reference.data[i + k]) > channel) off = true;
    if (off) {
      ++differing;
      diff.set([255, 0, 0, 255], i);
    } else {
      const grey = Math.round(
        (0.299 * reference.data[i] + 0.587 * reference.data[i + 1] + 0.114 * reference.data[i + 2]) / 3 + 170
      );
      diff.set([grey, grey, grey, 255], i);
    }
  }
  const allowed = Math.floor(share * total);
  return {
    matches: differing <= allowed,
    differing,
    allowed,
    diff: { width: actual.width, height: actual.height, data: diff },
  };
}
