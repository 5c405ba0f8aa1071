// "qv-button": a two-state switch. `value` is kept as an integer, 0 off and
// 1 on. A click toggles it ((value + 1) mod 2) and fires `change` with the new
// integer; setting `value` from outside fires nothing. While on, the document
// body carries the class id + "_on", so page styles can follow the switch.
import { QVSkinnedElement } from './QVElement.js';
import { css } from '../../lit.min.js';

const buttonStyles = css`
  :host {
    display: block;
    width: 40px;
    height: 40px;
  }
  .param {
    cursor: pointer;
    border-radius: 50%;
  }
  skin {
    border-radius: 50%;
    background: url('/lib/img/led.png') center / cover no-repeat;
  }
  skin shadow {
    background: radial-gradient(circle, rgba(255, 150, 40, 0.9), rgba(235, 118, 11, 0.4) 45%, transparent 70%);
    opacity: 0;
    transition: opacity 0.1s;
  }
  .active skin shadow {
    opacity: 1;
  }
`;

export class QVButton extends QVSkinnedElement {
  static properties = {
    name: { type: String },
    values: { attribute: false },
    symbols: { attribute: false },
    value: { noAccessor: true },
  };

  static styles = [...QVSkinnedElement.styles, buttonStyles];

  constructor() {
    super();
    this.name = '';
    this.values = [];
    this.symbols = [];
    this._value = 0;
  }

  get value() {
    return this._value;
  }

  set value(v) {
    const old = this._value;
    this._value = parseInt(v, 10);
    this.requestUpdate('value', old);
  }

  onClick() {
    this.value = (this._value + 1) % 2;
    this._changeEvent();
  }

  render() {
    document.body.classList.toggle(`${this.id}_on`, this._value === 1);
    return this.renderParam(this._value === 1 ? 'active' : '', '');
  }
}

customElements.define('qv-button', QVButton);
