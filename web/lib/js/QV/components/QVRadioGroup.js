// "qv-radio-group": a row of radio buttons, one per entry of `values` (the
// choices, strings), labelled by `symbols`. `value` is compared with the
// entries by strict equality; a value that is not among them checks nothing.
// Choosing a button sets `value` to its entry and fires `change` with that
// string; setting `value` or `values` from outside fires nothing. A label is
// "pressed" while the pointer that went down on it is held.
import { QVSkinnedElement } from './QVElement.js';
import { css, html } from '../../lit.min.js';
import { radioStyleOBQ } from './style/QVRadioStyleOBQ.js';
import { radioStyleOBZ } from './style/QVRadioStyleOBZ.js';
import { radioStyleDefault } from './style/QVRadioStyleDefault.js';

const radioStyles = css`
  :host {
    display: grid;
    grid-auto-flow: column;
    grid-auto-columns: 1fr;
    gap: 1%;
  }
  .row {
    height: 16vh;
    width: calc(var(--numButtons) * 16vh + (var(--numButtons) - 1) * 0.8vh);
    gap: 0.8vh;
    font-size: 6vh;
  }
  input {
    display: none;
  }
  label {
    position: relative;
    display: flex;
    align-items: center;
    justify-content: center;
    height: 100%;
    aspect-ratio: 1;
    box-sizing: border-box;
    cursor: pointer;
    user-select: none;
  }
  symbol {
    position: relative;
    z-index: 1;
    pointer-events: none;
  }
  label skin {
    width: 93px;
    height: 93px;
    transform: translate(-50%, -50%) scale(calc(var(--height, 93) / 93)) translate(50%, 50%);
  }
`;

export class QVRadioGroup extends QVSkinnedElement {
  static properties = {
    name: { type: String, reflect: true },
    values: { attribute: false, noAccessor: true },
    symbols: { attribute: false },
    value: { reflect: true, noAccessor: true },
    _pos: { state: true },
  };

  static styles = [...QVSkinnedElement.styles, radioStyles, radioStyleOBQ, radioStyleOBZ, radioStyleDefault];

  constructor() {
    super();
    this.name = '';
    this._values = [];
    this._value = undefined;
    this._pos = -1;
    this.symbols = [];
    this._pressed = null;
  }

  get values() {
    return this._values;
  }

  set values(v) {
    const old = this._values;
    this._values = Array.isArray(v) ? v : [];
    this.value = this._value;
    this.requestUpdate('values', old);
  }

  get value() {
    return this._value;
  }

  set value(v) {
    const old = this._value;
    this._value = v;
    this._pos = this._values.indexOf(v);
    this.requestUpdate('value', old);
  }

  _choose(evt) {
    this.value = evt.target.value;
    this._changeEvent();
  }

  _pressLabel(evt) {
    this._pressed = evt.currentTarget;
    this._pressed.classList.add('pressed');
    this.capturePointer(evt);
  }

  // Releasing a label ends its press; the choice itself comes from the radio
  // input, so no event fires here.
  _pointerUp() {
    this._releasePointer();
    this._pressed?.classList.remove('pressed');
    this._pressed = null;
  }

  render() {
    return html`<div part="param-${this.id}" class="row" style="--numButtons: ${this._values.length}">
      ${this._values.map(
        (choice, i) => html`<input
            type="radio"
            name=${this.name}
            id="${this.name}-${i}"
            .value=${choice}
            .checked=${i === this._pos}
            @change=${this._choose}
          /><label part="param-${this.id}-${i}" for="${this.name}-${i}" @pointerdown=${this._pressLabel}
            ><symbol>${this.symbols[i] ?? ''}</symbol>${this.renderSkin()}</label
          >`
      )}
    </div>`;
  }
}

customElements.define('qv-radio-group', QVRadioGroup);
