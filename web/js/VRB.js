// The product's page model, `VRBPlugin`: the Lite edition's seven parameter
// bindings, programs on, and the spatial display (vector background and the
// meter canvas). One object per page, made by the edition's main module; it
// runs on the page's script thread.
//
// The display puts the listener at the centre with azimuth running clockwise
// from the top (0 = front, +90 = right). The canvas draws in [-1, 1] x [-1, 1]
// with y downwards (onResize sets that up after every resize).
import * as QV from '../lib/js/QV.js';
import { JuceRadioParam, JuceRotaryParam } from '/lib/js/QV/JuceParam.js';
import '/lib/js/QV/components/QVButton.js';
import '/lib/js/QV/components/QVRadioGroup.js';
import '/lib/js/QV/components/QVRotary.js';
import { stackBlurCanvas } from '/lib/js/stackBlur.js';

const ORANGE = [235, 118, 11];

// [lo, hi] azimuth spread in degrees of the drawing's spheres 0 to 3.
const SPHERE_RANGES = [
  [11, 30],
  [15, 65],
  [25, 115],
  [35, 135],
];
// (inner, outer) opacity factors of the arc gradient by sphere.
const ARC_OPACITIES = [
  [1, 0.1],
  [0.9, 0.25],
  [0.55, 0.9],
  [0.25, 1],
];
// (inner, outer) opacities of the grid gradient stops by contour.
const GRID_OPACITIES = [
  [0.15, 0.15],
  [0.2, 0.3],
  [0.3, 0.4],
  [0.33, 0.65],
];
const ARC_BASE_OPACITY = 0.86;
// The blobs' radial gradients, pass 1 and 2 (from the centre to the blob's
// size): the colour factor and the alpha of each stop for an alpha term a of
// 1. Every stop of a pass has the one colour and an alpha proportional to
// a, so a blob is one gradient made once (blobGradient, the alphas over the
// centre's), moved and scaled to the blob and filled with a global alpha of
// a times the centre's alpha. Made anew for each of the 132 blobs of a
// frame, with their colours as text, and filled as paths, the blobs took
// most of the frame's time.
const BLOB_GRADIENTS = [
  {
    factor: 0.6,
    stops: [
      [0, 0.33],
      [0.2, 0.2],
      [0.33, 0.1],
      [1, 0],
    ],
  },
  {
    factor: 0.5,
    stops: [
      [0, 0.5],
      [0.2, 0.1],
      [0.66, 0],
    ],
  },
];
// The blur runs on a smaller bitmap than the display's, at most this many
// pixels across (blurGeometry, onDraw).
const BLUR_WIDTH = 80;
const BACKGROUND_PARAMETERS = new Set(['sphere', 'azimuth', 'elevation', 'width']);

// The n values spread evenly over [0, 1] with zero at both ends, read at p.
export function interp(values, p) {
  const n = values.length;
  const m = n + 1;
  const j = Math.floor(p * m);
  const f = p * m - j;
  let result = 0;
  if (j >= 1 && j <= n) result += values[j - 1] * (1 - f);
  if (j >= 0 && j < n) result += values[j] * f;
  return result;
}

// The blur of a display bitmap `width` pixels across: the width of the
// bitmap it runs on and its StackBlur radius there. On the display's own
// bitmap the radius would be 6 % of its width (whole pixels; below 1 no
// blur), reaching radius + 1 pixels. A display wider than BLUR_WIDTH is
// blurred on a smaller bitmap, as much smaller as makes that reach a whole
// number of its pixels (4 or 5) with the bitmap at most BLUR_WIDTH across,
// so that the blur reaches as far across the picture at every size.
export function blurGeometry(width) {
  const radius = Math.floor(0.06 * width);
  if (radius < 1) return { width, radius: 0 };
  if (width <= BLUR_WIDTH) return { width, radius };
  const reach = Math.floor(((radius + 1) * BLUR_WIDTH) / width);
  return { width: Math.round((width * reach) / (radius + 1)), radius: reach - 1 };
}

function rgba([r, g, b], factor, alpha) {
  return `rgba(${r * factor}, ${g * factor}, ${b * factor}, ${alpha})`;
}

// Adds [offset, colour] stops; a colour the canvas refuses (an undefined
// level) leaves the gradient without stops.
function addStops(gradient, stops) {
  try {
    for (const [offset, colour] of stops) gradient.addColorStop(offset, colour);
  } catch {
    // The gradient stays transparent.
  }
  return gradient;
}

// SVG path of an arc from turn a to turn b (turns from the bottom,
// clockwise) at radius factor r of the 100 x 100 view box.
function arcPath(a, b, r) {
  const radius = 50 * Math.max(0.85 * r, 0.01);
  const point = (t) => [50 + radius * Math.sin(-2 * Math.PI * t), 50 + radius * Math.cos(2 * Math.PI * t)];
  const [x0, y0] = point(a);
  const [x1, y1] = point(b);
  const large = Math.abs(b - a) > 0.5 ? 1 : 0;
  const sweep = b < a ? 0 : 1;
  return `M ${x0} ${y0} A ${radius} ${radius} 0 ${large} ${sweep} ${x1} ${y1}`;
}

function pushHistory(values, value, size) {
  values.push(value);
  while (values.length > size) values.shift();
}

// The bezel's shading. The box shadows of the display's bezel, its two rims
// and the screen are drawn once per size into two canvases of the bezel
// (class "fixed", so the resize pass leaves them alone): "bezel-under"
// beneath the screen, "bezel-over" above it. As box shadows, a software
// renderer (WebKitGTK's without a GPU) blurred every one of them again for
// each frame of the display canvas they enclose. Each element keeps its
// shadows in CSS, in the custom property --shading, with the syntax and the
// meaning of box-shadow; its box, corner radii and transform are its own.
const SHADING_MARGIN = 64; // CSS px around the bezel for its outer shadows

// "inset 1px 1px 1.5px rgba(0, 0, 0, 0.5), 5px 5px 10px rgba(...)" as
// [{inset, x, y, blur, color}], in CSS pixels.
function parseShading(text) {
  const shadows = [];
  for (const part of text.split(/,(?![^(]*\))/)) {
    const color = part.match(/rgba?\([^)]*\)/)?.[0];
    const lengths =
      part
        .replace(color ?? '', '')
        .match(/-?[\d.]+px/g)
        ?.map(parseFloat) ?? [];
    if (color === undefined || lengths.length < 2) continue;
    shadows.push({ inset: /\binset\b/.test(part), x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0, color });
  }
  return shadows;
}

// A layout rectangle with its edges on whole device pixels, as a browser
// paints a box's decoration.
function snapped(rect, ratio) {
  const [left, top] = [Math.round(rect.left * ratio) / ratio, Math.round(rect.top * ratio) / ratio];
  const [right, bottom] = [Math.round(rect.right * ratio) / ratio, Math.round(rect.bottom * ratio) / ratio];
  return { left, top, width: right - left, height: bottom - top };
}

// The box of an element, or of one of its pseudo-elements (which fill the
// bezel), as the bezel's shading draws it: position in the page, size,
// corner radii (x and y) and the scale of its transform, in CSS pixels.
function shadingBox(element, pseudo, ratio) {
  const style = getComputedStyle(element, pseudo);
  const radius = parseFloat(style.borderTopLeftRadius) || 0;
  const { left, top, width, height } = snapped(element.getBoundingClientRect(), ratio);
  const matrix = style.transform
    .match(/^matrix\(([^)]*)\)$/)?.[1]
    .split(',')
    .map(parseFloat);
  const [sx, sy] = matrix ? [matrix[0], matrix[3]] : [1, 1];
  return {
    x: left + (width * (1 - sx)) / 2,
    y: top + (height * (1 - sy)) / 2,
    w: width * sx,
    h: height * sy,
    rx: radius * sx,
    ry: radius * sy,
    sx,
    sy,
    shadows: parseShading(style.getPropertyValue('--shading')),
  };
}

function roundedBox(ctx, box, dx = 0, dy = 0) {
  ctx.roundRect(box.x + dx, box.y + dy, box.w, box.h, [{ x: box.rx, y: box.ry }]);
}

// One box shadow of `box` as CSS draws it: an outer one outside the box
// only, an inset one inside only; blurred with a standard deviation of half
// its blur radius (canvas shadows and box shadows alike). The shape that
// casts it lies far to the left, so that only its shadow lands.
function drawBoxShadow(ctx, box, shadow, ratio) {
  const far = 4 * (box.w + SHADING_MARGIN);
  const around = 4 * SHADING_MARGIN;
  const [x, y] = [shadow.x * box.sx, shadow.y * box.sy];
  ctx.save();
  ctx.beginPath();
  if (shadow.inset) {
    roundedBox(ctx, box);
    ctx.clip();
  } else {
    ctx.rect(box.x - around, box.y - around, box.w + 2 * around, box.h + 2 * around);
    roundedBox(ctx, box);
    ctx.clip('evenodd');
  }
  ctx.shadowColor = shadow.color;
  ctx.shadowBlur = shadow.blur * ratio * (box.sx + box.sy) * 0.5;
  ctx.shadowOffsetX = far * ratio;
  ctx.shadowOffsetY = 0;
  ctx.fillStyle = 'black';
  ctx.beginPath();
  if (shadow.inset) ctx.rect(box.x - around - far, box.y - around, box.w + 2 * around, box.h + 2 * around);
  roundedBox(ctx, box, x - far, y);
  ctx.fill('evenodd');
  ctx.restore();
}

export default class VRBPlugin extends QV.Plugin {
  constructor(edition) {
    super();
    this.isLite = edition === 'lite';
    this.addParameter('sphere', new JuceRadioParam('Sphere'));
    this.addParameter(
      'azimuth',
      new JuceRotaryParam('Azimuth', { width: 1.0, digital: true, center: 0.5, label: 'Azim' })
    );
    this.addParameter('elevation', new JuceRotaryParam('Elevation', { digital: true, center: 0.5, label: 'Elev' }));
    this.addParameter('width', new JuceRotaryParam('Width', { digital: true }));
    this.addParameter('decay', new JuceRotaryParam('Decay'));
    this.addParameter('amount', new JuceRotaryParam('Amount'));
    this.addParameter('volume', new JuceRotaryParam('Volume', { precision: 1 }));

    // Meter history: dry = input RMS, wet = 1.4 x output peak, oldest first.
    this.levels = { numSamples: 2, dry: [[], []], wet: [[], []] };
    // The last non-zero input loudness values and their running mean.
    this.rms = { numSamples: 20, values: [], mean: 0 };
    this.img = { noise: new Image() };
    this.img.noise.src = '/img/noise.jpg';
  }

  usesPrograms() {
    return true;
  }

  onLoad() {}

  // After every page-side change and every plug-in side change.
  onParameterChange(param) {
    if (BACKGROUND_PARAMETERS.has(param.id)) window.requestAnimationFrame(() => this.updateVisualisationBackground());
    this.checkCurrentProgramState();
  }

  // The Lite edition's two spheres are the drawing's spheres 1 and 2.
  drawingSphere() {
    return Number(this.getParameter('sphere').value) + (this.isLite ? 1 : 0);
  }

  drawingContour() {
    return 1;
  }

  computeAzimuthRange(sphere, width) {
    const [lo, hi] = SPHERE_RANGES[sphere] ?? [0, 0];
    return [lo * width, hi * width];
  }

  // F: the wet levels are divided by it, so loud input does not flood the
  // picture.
  loudnessNormaliser() {
    return Math.max(0.1, 100 * this.rms.mean) ** 0.5;
  }

  // The context of the display canvas, made able to be read back often
  // (every frame shrinks its picture onto the blur's canvas); null before
  // the layout exists.
  canvasContext() {
    return document.getElementById('viz')?.getContext('2d', { willReadFrequently: true }) ?? null;
  }

  // The vector layer: arcs for sphere, azimuth, elevation and width, and the
  // grid's shading for the contour. Asks for a canvas redraw.
  updateVisualisationBackground() {
    const svg = document.getElementById('screen-background');
    if (!svg) return;
    const sphere = this.drawingSphere();
    const width = this.getParameter('width').value / 100;
    const azimuth = Number(this.getParameter('azimuth').value);
    const elevation = Number(this.getParameter('elevation').value);
    const [lo, hi] = this.computeAzimuthRange(sphere, width);

    const arcs = svg.querySelector('#arcs');
    arcs.style.setProperty('--angle', String(Math.round(azimuth)));
    const r = (90 - Math.abs(elevation)) / 90;
    const end = Math.max(hi, 0.5);
    arcs.querySelector('.right').setAttribute('d', arcPath(0.5 + lo / 360, 0.5 + end / 360, r));
    arcs.querySelector('.left').setAttribute('d', arcPath(0.5 - lo / 360, 0.5 - end / 360, r));
    arcs.classList.toggle('dashed', elevation < 0);

    const [inner, outer] = ARC_OPACITIES[sphere] ?? [1, 1];
    svg.querySelector('.arcs-gradient-inner').setAttribute('stop-color', rgba(ORANGE, 1, ARC_BASE_OPACITY * inner));
    svg.querySelector('.arcs-gradient-outer').setAttribute('stop-color', rgba(ORANGE, 1, ARC_BASE_OPACITY * outer));

    const [gridInner, gridOuter] = GRID_OPACITIES[this.drawingContour()] ?? [inner, outer];
    for (const stop of svg.querySelectorAll('.grid-gradient-inner'))
      stop.setAttribute('stop-opacity', String(gridInner));
    for (const stop of svg.querySelectorAll('.grid-gradient-outer'))
      stop.setAttribute('stop-opacity', String(gridOuter));

    this.UI.redraw();
  }

  // After the resize pass has set the canvas bitmap (which resets the
  // context): drawing coordinates [-1, 1] on both axes.
  onResize() {
    const canvas = document.getElementById('viz');
    const ctx = this.canvasContext();
    if (ctx) {
      ctx.scale(canvas.width / 2, canvas.height / 2);
      ctx.translate(1, 1);
    }
    this.drawBezelShading();
    this.updateVisualisationBackground();
  }

  // The shadows of the bezel, its rims and the screen, at the bezel's size
  // now: those beneath the screen on "bezel-under" (which reaches
  // SHADING_MARGIN beyond the bezel), the upper rim's on "bezel-over".
  drawBezelShading() {
    const bezel = document.getElementById('screen-contour');
    const screen = document.getElementById('screen');
    if (!bezel || !screen) return;
    const ratio = window.devicePixelRatio || 1;
    const under = [
      shadingBox(bezel, null, ratio),
      shadingBox(bezel, '::before', ratio),
      shadingBox(screen, null, ratio),
    ];
    const layers = [
      ['bezel-under', SHADING_MARGIN, under],
      ['bezel-over', 0, [shadingBox(bezel, '::after', ratio)]],
    ];
    // Each canvas lies on whole device pixels, so that its bitmap is shown
    // as drawn, and reaches `margin` beyond the bezel.
    const layout = bezel.getBoundingClientRect();
    const frame = snapped(layout, ratio);
    for (const [name, margin, boxes] of layers) {
      const canvas = bezel.querySelector(`canvas.${name}`);
      if (!canvas) continue;
      const [left, top] = [frame.left - margin, frame.top - margin];
      const [width, height] = [frame.width + 2 * margin, frame.height + 2 * margin];
      Object.assign(canvas.style, {
        left: `${left - layout.left}px`,
        top: `${top - layout.top}px`,
        width: `${width}px`,
        height: `${height}px`,
      });
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      const ctx = canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, -left * ratio, -top * ratio);
      for (const box of boxes) for (const shadow of box.shadows) drawBoxShadow(ctx, box, shadow, ratio);
    }
  }

  // The context of the blur's canvas: the display canvas's bitmap shrunk as
  // blurGeometry says, drawing in [-1, 1] like the display's; sized again
  // (and so cleared) when the display's size changes. Read back every frame.
  blurContext(canvas) {
    const { width } = blurGeometry(canvas.width);
    const height = Math.max(1, Math.round((canvas.height * width) / canvas.width));
    this.blurCanvas ??= document.createElement('canvas');
    const small = this.blurCanvas;
    const ctx = small.getContext('2d', { willReadFrequently: true });
    if (small.width !== width || small.height !== height) {
      small.width = width;
      small.height = height;
      ctx.scale(width / 2, height / 2);
      ctx.translate(1, 1);
    }
    return ctx;
  }

  // One frame of the meter canvas from the last meter frame: history,
  // fading trail, blobs along both arcs, edge bands, blur and grain.
  //
  // The trail, the blobs, the bands and the blur are drawn on the blur's
  // smaller canvas (blurContext): the last picture, grain and all, shrunk
  // onto it, faded, drawn on and blurred there, then scaled up onto the
  // display, which takes the grain at its own resolution. After a blur of
  // 6 % of the width the picture holds no detail the smaller bitmap loses,
  // and the frame costs the page's main thread a fraction of the work: the
  // blur and the blobs at the display's full size held it for most of each
  // frame, which made typed keys lag and a quick click lose them (WebKit
  // hands the page a key only after it took the one before, while a click
  // goes its own way).
  onDraw() {
    if (document.visibilityState !== 'visible') return;
    const data = this.lastData;
    if (!Array.isArray(data?.rms?.dry) || !Array.isArray(data?.peak?.wet)) return;
    const canvas = document.getElementById('viz');
    const ctx = this.canvasContext();
    if (!ctx) return;

    this.takeFrame(data);
    if (canvas.width === 0 || canvas.height === 0) return;
    const F = this.loudnessNormaliser();
    const blur = this.blurContext(canvas);
    const small = blur.canvas;
    blur.globalCompositeOperation = 'copy';
    blur.drawImage(canvas, -1, -1, 2, 2);
    blur.globalCompositeOperation = 'source-over';
    blur.fillStyle = 'rgba(0, 0, 0, 0.2)';
    blur.fillRect(-1, -1, 2, 2);
    this.drawBlobs(blur, F);
    this.drawEdgeBands(blur, F);

    const { radius } = blurGeometry(canvas.width);
    if (radius >= 1) stackBlurCanvas.canvasRGB(small, 0, 0, small.width, small.height, radius);
    blur.globalCompositeOperation = 'source-over';
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(small, -1, -1, 2, 2);

    const noise = this.img.noise;
    if (noise.complete && noise.naturalWidth > 0) {
      ctx.globalAlpha = 0.55;
      ctx.globalCompositeOperation = 'color-dodge';
      const ox = Math.random() * 0.2 - 0.1;
      const oy = Math.random() * 0.2 - 0.1;
      ctx.drawImage(noise, ox - 1.1, oy - 1.1, 2.2, 2.2);
      ctx.drawImage(noise, ox - 1.1, oy - 1.1, 2.2, 2.2);
    }
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
  }

  // Silent frames leave the loudness mean alone.
  takeFrame(data) {
    const { levels, rms } = this;
    let loudness = 0;
    for (const c of [0, 1]) {
      loudness += data.rms.dry[c] / 2;
      pushHistory(levels.dry[c], data.rms.dry[c], levels.numSamples);
      pushHistory(levels.wet[c], 1.4 * data.peak.wet[c], levels.numSamples);
    }
    if (loudness > 0) {
      rms.values.push(loudness);
      rms.mean += loudness / rms.numSamples;
      if (rms.values.length > rms.numSamples) rms.mean -= rms.values.shift() / rms.numSamples;
    }
  }

  // The blobs along both arcs, pass 1 then pass 2. Each is its pass's
  // gradient (blobGradient) with the canvas's transform moved to the blob's
  // centre and scaled by its size: a square filled around the circle, whose
  // gradient is transparent outside it.
  drawBlobs(ctx, F) {
    const { dry, wet } = this.levels;
    const width = this.getParameter('width').value / 100;
    const azimuth = Number(this.getParameter('azimuth').value);
    const elevation = Number(this.getParameter('elevation').value);
    const [lo, hi] = this.computeAzimuthRange(this.drawingSphere(), width);
    const near = lo - 7 * width;
    const far = hi + 7 * width;
    const e = 1 - Math.abs(elevation) / 90;
    const R = 0.85 * e;
    const m = ctx.getTransform();
    for (const pass of [1, 2]) {
      const centreAlpha = BLOB_GRADIENTS[pass - 1].stops[0][1];
      ctx.globalCompositeOperation = pass === 1 ? 'source-over' : 'screen';
      ctx.fillStyle = this.blobGradient(ctx, pass);
      for (const k of [0, 1]) {
        const sign = k === 0 ? -1 : 1;
        const begin = azimuth + sign * near;
        const end = azimuth + sign * far;
        const A = Math.abs(end - begin) * e;
        const steps = Math.max(3, A / 2);
        for (let i = 0; i <= steps; ++i) {
          const t = i / steps;
          const o = pass === 1 ? A * width * 0.4 * sign : 0;
          const z = (end - begin + o) * (1 - t) + begin - o / 2;
          const d0 = interp(dry[0], t);
          const d1 = interp(dry[1], t);
          const b = (1 + Math.sin((t - 0.5) * Math.PI)) / 2;
          const balance = b * (d0 + d1 > 0 ? (k === 0 ? d0 : d1) / (d0 + d1) : 1) + (1 - b);
          const V = (1.66 * balance * 1000 * interp(wet[k], t)) / F;
          const W = (pass - 1) * (1 - A / 180) ** 4;
          const S = Math.min(10, 1.5 * V ** (0.33 / pass)) + (pass === 2 ? 4.5 * W : 0);
          const a = Math.min(pass === 1 ? 1.0 : 1.1, (1 + W) * 0.1 * V ** (pass === 1 ? 0.33 : 0.66));
          const angle = (z * Math.PI) / 180;
          const x = R * Math.sin(angle);
          const y = -R * Math.cos(angle);
          const size = 0.03 * (1 + S) * (pass === 1 ? 2 : 1);
          // A level that is not a number leaves the canvas as it is (the
          // canvas would ignore such an alpha or transform and draw the blob
          // with the last one).
          if (!(a >= 0 && size > 0)) continue;
          ctx.setTransform(
            m.a * size,
            m.b * size,
            m.c * size,
            m.d * size,
            m.a * x + m.c * y + m.e,
            m.b * x + m.d * y + m.f
          );
          ctx.globalAlpha = a * centreAlpha;
          ctx.fillRect(-1, -1, 2, 2);
        }
      }
    }
    ctx.setTransform(m);
    ctx.globalAlpha = 1;
  }

  // The radial gradient of a blob of `pass` (1, 2) centred at the origin
  // with radius 1, its alpha relative to the centre's; made once for each
  // context.
  blobGradient(ctx, pass) {
    this.blobGradients ??= new WeakMap();
    let made = this.blobGradients.get(ctx);
    if (!made) this.blobGradients.set(ctx, (made = []));
    if (!made[pass - 1]) {
      const { factor, stops } = BLOB_GRADIENTS[pass - 1];
      made[pass - 1] = addStops(
        ctx.createRadialGradient(0, 0, 0, 0, 0, 1),
        stops.map(([offset, alpha]) => [offset, rgba(ORANGE, factor, alpha / stops[0][1])])
      );
    }
    return made[pass - 1];
  }

  drawEdgeBands(ctx, F) {
    const wet = this.levels.wet;
    const c = this.drawingContour() / 4;
    const T = 0.5 + 1.2 * c;
    const q = 0.045 + 0.03 * c;
    const newest = (values) => values[values.length - 1];
    const mean = (x, y) => (x + y) / 2;
    const band = (v, x0, y0, x1, y1) => {
      const value = (5 * v) / F;
      const a = 0.8 * value ** 0.5;
      return addStops(ctx.createLinearGradient(x0, y0, x1, y1), [
        [0, rgba(ORANGE, q, a)],
        [0.5, rgba(ORANGE, q, 0.3 * a)],
        [1, 'rgba(0, 0, 0, 0)'],
      ]);
    };
    ctx.globalCompositeOperation = 'lighter';
    const top = mean(newest(wet[0]), newest(wet[1])) ** 0.8;
    const bottom = mean(wet[0][0], wet[1][0]) ** 0.8;
    const left = mean(wet[0][0], newest(wet[0])) ** 0.8;
    const right = mean(wet[1][0], newest(wet[1])) ** 0.8;
    ctx.fillStyle = band(top, -1, -1, -1, -1 + T);
    ctx.fillRect(-1, -1, 2, T);
    ctx.fillStyle = band(bottom, -1, 1, -1, 1 - T);
    ctx.fillRect(-1, 1 - T, 2, T);
    ctx.fillStyle = band(left, -1, -1, -1 + T, -1);
    ctx.fillRect(-1, -1, T, 2);
    ctx.fillStyle = band(right, 1, -1, 1 - T, -1);
    ctx.fillRect(1 - T, -1, T, 2);
  }
}
