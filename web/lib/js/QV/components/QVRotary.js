// "qv-rotary": a knob (or, with isDigital, an arc gauge) holding one plain
// value in the range min..max, stored only as its angle in turns (0 points up,
// the range spans `width` turns centred on 0, always rounded to 5 decimals).
// Dragging up turns it (1/360 turn a pixel, 1/1800 with Shift), Alt-press
// resets to the default first, a double-click resets, a right-click opens the
// value editor. User changes fire `input` while they go on and `change` when
// they end; setting a property from outside fires nothing.
//
// `unit` is inserted as HTML (it may hold a character reference such as
// "&deg;"), so it must come from the plug-in's own parameter table, never
// from user input.
import { QVSkinnedElement } from './QVElement.js';
import { css, html, unsafeHTML } from '../../lit.min.js';
import { rotaryStyleDefault } from './style/QVRotaryStyleDefault.js';
import { rotaryStyleOBQ } from './style/QVRotaryStyleOBQ.js';
import { rotaryStyleEQ } from './style/QVRotaryStyleEQ.js';
import { rotaryStyleCompass } from './style/QVRotaryStyleCompass.js';

// Fewer decimals would leave some frequencies up to 20 kHz unreachable.
const ANGLE_SCALE = 1e5;
// A soft-snapping graduation catches the knob within this many turns.
const SNAP_WIDTH = 0.02;
const TURNS_PER_PIXEL = 1 / 360;
const TURNS_PER_PIXEL_FINE = 1 / 1800;
// Half the gauge's stroke width, in SVG units.
const STROKE_HALF_WIDTH = 4;
const GAUGE_RADIUS = 50 - (STROKE_HALF_WIDTH + 2);
const UNIT_PREFIXES = new Map([
  [-1, 'm'],
  [1, 'k'],
  [2, 'M'],
]);

// Rounds an angle to 5 decimals. The double epsilon (2^-52) tips values that
// sit a hair below a half-step, as sums of drag steps do, up to it.
export function round5(x) {
  return Math.round((x + Number.EPSILON) * ANGLE_SCALE) / ANGLE_SCALE;
}

// Path of a gauge arc from s to e turns, counted clockwise from the bottom of
// the circle (0.25 is left, 0.5 top); a missing e counts as 0.
export function arcPath(s, e = 0) {
  const point = (a) => [50 + GAUGE_RADIUS * Math.sin(-2 * Math.PI * a), 50 + GAUGE_RADIUS * Math.cos(2 * Math.PI * a)];
  const [x0, y0] = point(s);
  const [x1, y1] = point(e);
  const large = Math.abs(e - s) > 0.5 ? 1 : 0;
  const sweep = e < s ? 0 : 1;
  return `M ${x0} ${y0} A ${GAUGE_RADIUS} ${GAUGE_RADIUS} 0 ${large} ${sweep} ${x1} ${y1}`;
}

// The shown number and unit of a plain value: `precision` decimals, halves
// rounded up, a "-" for any negative result (also -0.4 shown as "-0");
// with `adapt` an engineering prefix (m, k, M) and then one decimal.
export function displayParts(value, precision, unit, adapt, separate) {
  let v = value;
  let p = precision;
  let k = 0;
  if (adapt) {
    k = Math.floor(Math.log10(v) / 3);
    // Zero and negative values have no decade: they keep their unit.
    if (!Number.isFinite(k)) k = 0;
    if (k !== 0) {
      v = v / 10 ** (3 * k);
      p = 1;
    }
  }
  const r = Math.round(v * 10 ** p) / 10 ** p;
  let text = (r < 0 ? '-' : '') + String(Math.abs(Math.trunc(r)));
  if (p > 0) {
    text += '.';
    for (let i = 1; i <= p; i++) text += String(Math.floor(Math.abs(r) * 10 ** i) % 10);
  }
  const prefix = k !== 0 ? (UNIT_PREFIXES.get(k) ?? '') : '';
  return { text, unit: (separate ? ' ' : '') + prefix + (unit ?? '') };
}

function graduationValue(entry) {
  return typeof entry === 'number' ? entry : Number(entry.value);
}

function graduationLabel(entry) {
  return typeof entry === 'number' ? entry : entry.label;
}

const rotaryStyles = css`
  :host {
    display: flex;
    align-items: center;
    justify-content: center;
    width: 150px;
    height: 150px;
  }
  .rotary {
    position: relative;
  }
  #background,
  #svg {
    position: absolute;
    inset: 0;
    border-radius: 50%;
  }
  #svg {
    cursor: ns-resize;
    z-index: 1;
  }
  #svg svg {
    width: 100%;
    height: 100%;
    overflow: visible;
  }
  skin {
    z-index: 0;
    pointer-events: none;
  }
  value {
    position: absolute;
    left: 50%;
    top: var(--distance-label, 110%);
    transform: translateX(-50%);
    z-index: 2;
    display: flex;
    white-space: nowrap;
    opacity: 0;
  }
  :host(.label-right) value {
    left: 100%;
    top: 50%;
    transform: translateY(-50%);
  }
  #svg:hover ~ value,
  .editable value {
    opacity: 1;
  }
  value input {
    display: inline-block;
    width: 0;
    opacity: 0;
    font: inherit;
    color: inherit;
    background: transparent;
    border: none;
    outline: none;
    padding: 0;
    pointer-events: auto;
  }
  .editable value .text {
    display: none;
  }
  .editable value input {
    width: auto;
    opacity: 1;
  }
  graduation {
    position: absolute;
    inset: 0;
    z-index: 2;
    pointer-events: none;
    visibility: var(--display-button, visible);
    transform: rotate(calc(var(--angle) * 1turn)) translateY(-45%);
  }
  graduation button {
    position: absolute;
    left: 50%;
    top: 0;
    transform: translate(-50%, -50%) rotate(calc(var(--angle) * -1turn));
    pointer-events: auto;
    background: none;
    border: none;
    color: inherit;
    cursor: pointer;
  }
  graduation indicator {
    position: absolute;
    left: 50%;
    top: 12%;
    transform: translateX(-50%);
    font-weight: bold;
    font-size: 5.5vh;
    color: rgba(255, 255, 255, 0.2);
  }
`;

export class QVRotary extends QVSkinnedElement {
  static properties = {
    value: { type: Number, noAccessor: true },
    min: { type: Number, noAccessor: true },
    max: { type: Number, noAccessor: true },
    width: { type: Number, noAccessor: true },
    default: { type: Number, noAccessor: true },
    exponent: { type: Number },
    precision: { type: Number },
    unit: { type: String },
    shouldAdaptUnit: { type: Number },
    shouldSeparateUnitFromValue: { type: Number },
    buttons: { attribute: false },
    snapMode: { type: String, attribute: 'snap-mode' },
    isDigital: { type: Number },
    centerValue: { type: Number },
    _normValue: { state: true },
    _editing: { state: true },
  };

  static styles = [
    ...QVSkinnedElement.styles,
    rotaryStyles,
    rotaryStyleDefault,
    rotaryStyleOBQ,
    rotaryStyleEQ,
    rotaryStyleCompass,
  ];

  constructor() {
    super();
    this._min = -0.5;
    this._max = 0.5;
    this._width = 0.5;
    this._normValue = 0;
    this._defaultAngle = 0;
    this._workAngle = 0;
    this._editing = false;
    this.exponent = undefined;
    this.precision = undefined;
    this.unit = '';
    this.shouldAdaptUnit = undefined;
    this.shouldSeparateUnitFromValue = undefined;
    this.buttons = [];
    this.snapMode = null;
    this.isDigital = undefined;
    this.centerValue = undefined;
  }

  // Plain value to angle: the range's fraction, skewed by 1/exponent, spread
  // over `width` turns centred on 0.
  normalise(v) {
    let x = Math.min(Math.max((v - this._min) / (this._max - this._min), 0), 1);
    x = x ** (1 / this.exponent);
    return this._width * x - this._width / 2;
  }

  scale(angle) {
    const x = ((angle + this._width / 2) / this._width) ** this.exponent;
    return (this._max - this._min) * x + this._min;
  }

  get value() {
    return this.scale(this._normValue);
  }

  set value(v) {
    const old = this.value;
    this._normValue = round5(this.normalise(Number(v)));
    this.requestUpdate('value', old);
  }

  get default() {
    return this.scale(this._defaultAngle);
  }

  set default(v) {
    const old = this.default;
    this._defaultAngle = round5(this.normalise(Number(v)));
    this.requestUpdate('default', old);
  }

  // A new bound keeps the plain value and default: both are set again under
  // the new mapping.
  _setBound(key, v) {
    const value = this.value;
    const def = this.default;
    const old = this[key];
    this[`_${key}`] = Number(v);
    this.value = value;
    this.default = def;
    this.requestUpdate(key, old);
  }

  get min() {
    return this._min;
  }

  set min(v) {
    this._setBound('min', v);
  }

  get max() {
    return this._max;
  }

  set max(v) {
    this._setBound('max', v);
  }

  get width() {
    return this._width;
  }

  set width(v) {
    this._setBound('width', v);
  }

  resetValue() {
    this._normValue = this._defaultAngle;
    this._inputEvent();
    this._changeEvent();
  }

  onDblClick() {
    this.resetValue();
  }

  onContextMenu(evt) {
    this.editValue(evt);
  }

  _pointerDown(evt) {
    evt.preventDefault();
    if (evt.button !== 0) return;
    if (evt.altKey) this.resetValue();
    this._workAngle = this._normValue;
    this.capturePointer(evt);
  }

  // The working angle follows the pointer unclamped, so after a drag past an
  // end the knob moves again only once the excess has been dragged back.
  _pointerMove(evt) {
    this._workAngle += (evt.shiftKey ? TURNS_PER_PIXEL_FINE : TURNS_PER_PIXEL) * -evt.movementY;
    let c = this._workAngle;
    if (this._width === 1.0) {
      c = ((((c + 0.5) % 1) + 1) % 1) - 0.5;
    } else {
      c = Math.min(Math.max(c, -this._width / 2), this._width / 2);
    }
    c = this._snap(c);
    if (c !== this._normValue) {
      this._normValue = round5(c);
      this._inputEvent();
    }
  }

  // Soft: the first graduation in list order within SNAP_WIDTH (inclusive);
  // hard: the nearest graduation, the later one on a tie.
  _snap(c) {
    if (!this.buttons || this.buttons.length === 0) return c;
    const angles = this.buttons.map((entry) => this.normalise(graduationValue(entry)));
    if (this.snapMode === 'soft') {
      return angles.find((a) => Math.abs(a - c) <= SNAP_WIDTH) ?? c;
    }
    if (this.snapMode === 'hard') {
      let nearest = c;
      let distance = Infinity;
      for (const a of angles) {
        if (Math.abs(a - c) <= distance) {
          nearest = a;
          distance = Math.abs(a - c);
        }
      }
      return nearest;
    }
    return c;
  }

  _chooseGraduation(evt, entry) {
    evt.preventDefault();
    this.value = graduationValue(entry);
    this._inputEvent();
    this._changeEvent();
  }

  get _input() {
    return this.renderRoot.querySelector('value input');
  }

  // Opens the value editor; the triggering event's default (the page's
  // context menu) and propagation are cancelled.
  editValue(evt) {
    if (evt) {
      evt.preventDefault();
      evt.stopPropagation();
    }
    if (this._editing) return;
    this._editing = true;
    const input = this._input;
    input.value = String(Math.round(this.value * 10) / 10);
    input.size = Math.max(input.value.length, 1);
    input.focus();
    input.select();
  }

  _endEditing(apply) {
    if (!this._editing) return;
    const input = this._input;
    if (apply) {
      const parsed = parseFloat(input.value.replace(',', '.'));
      if (!Number.isNaN(parsed)) {
        this.value = parsed;
        this._changeEvent();
      }
    }
    this._editing = false;
    input.blur();
    input.value = '';
  }

  _editorKeyDown(evt) {
    const key = evt.key;
    if (key === 'Tab' || key === 'Enter') {
      evt.preventDefault();
      this._endEditing(true);
    } else if (key === 'Escape') {
      evt.preventDefault();
      this._endEditing(false);
    } else if (!(key === 'Backspace' || /^[0-9]$/.test(key) || ['-', '+', '.', ','].includes(key))) {
      evt.preventDefault();
    }
  }

  _editorKeyUp(evt) {
    evt.target.size = Math.max(evt.target.value.length, 1);
  }

  _editorFocus(evt) {
    if (!this.isDigital) this.editValue(evt);
  }

  _renderBubble() {
    const { text, unit } = displayParts(
      this.value,
      this.precision,
      this.unit,
      this.shouldAdaptUnit,
      this.shouldSeparateUnitFromValue
    );
    return html`<value>
      <div class="text">${text}${unsafeHTML(unit)}</div>
      <input
        type="text"
        size="1"
        @focus=${this._editorFocus}
        @blur=${() => this._endEditing(false)}
        @keydown=${this._editorKeyDown}
        @keyup=${this._editorKeyUp}
      />
    </value>`;
  }

  _renderGraduations() {
    return (this.buttons ?? []).map(
      (entry) => html`<graduation style="--angle: ${this.normalise(graduationValue(entry))}">
        <button @pointerdown=${(evt) => this._chooseGraduation(evt, entry)}>${graduationLabel(entry)}</button>
        <indicator>&#xFE32;</indicator>
      </graduation>`
    );
  }

  _renderAnalogue() {
    const turn = `transform: rotate(${this._normValue}turn)`;
    const inner = html`<div id="background" style=${turn}></div>
      <div id="svg" style=${turn} @pointerdown=${this._pointerDown}>
        <svg viewBox="0 0 100 100">
          <circle class="circle-display" cx="50" cy="50" r="45"></circle>
          <g class="mark">
            <line x1="50" y1="0" x2="50" y2="25"></line>
            <line class="capped" x1="50" y1="25" x2="50" y2="50"></line>
          </g>
        </svg>
      </div>
      ${this._renderBubble()} ${this._renderGraduations()}`;
    return this.renderParam(`rotary${this._editing ? ' editable' : ''}`, inner);
  }

  _renderGauge() {
    const w = this._width;
    const inner = html`<div id="svg" @pointerdown=${this._pointerDown}>
        <svg viewBox="-1 -1 101 101">
          <g class="track">
            <path class="capped" stroke-width="8" d=${arcPath((1 - w) / 2, 0.5)}></path>
            <path class="capped" stroke-width="8" d=${arcPath(0.5, (1 + w) / 2)}></path>
          </g>
          <path class="capped value-arc" stroke-width="8" d=${arcPath(this.centerValue, this._normValue + 0.5)}></path>
        </svg>
      </div>
      ${this._renderBubble()}`;
    return this.renderParam(`rotary digital${this._editing ? ' editable' : ''}`, inner);
  }

  render() {
    return this.isDigital ? this._renderGauge() : this._renderAnalogue();
  }
}

customElements.define('qv-rotary', QVRotary);
