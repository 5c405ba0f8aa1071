// Bindings between the page's controls and the plug-in's parameters. A
// binding is declared by the product with the plug-in parameter's name,
// gets its index, range and value from the plug-in's state reply (init), and
// renders its control. update(val) is where every control event ends: it
// checks the value, sends it to the plug-in and tells the plug-in object.
import { html } from '../lit.min.js';
import { sendParameterValue } from '../QV.js';

// A missing or zero option takes the default.
function option(options, name, fallback) {
  const value = options?.[name];
  return value ? value : fallback;
}

export class JuceParam {
  constructor(name, options = {}) {
    this.name = name;
    this.label = options.label ?? name;
    this.shouldAdaptUnit = Boolean(options.adaptUnit);
    this.index = undefined;
    this.default = 0;
    this.value = 0;
    this.exponent = 1;
    this.min = 0;
    this.max = 1;
    this.unit = '';
    this.shouldSeparateUnitFromValue = false;
  }

  static kindClass = '';

  init(options) {
    this.index = option(options, 'index', 0);
    this.default = option(options, 'default', 0);
    this.value = option(options, 'value', 0);
    this.exponent = option(options, 'exponent', 1);
    this.min = option(options, 'min', 0);
    this.max = option(options, 'max', 1);
    this.unit = option(options, 'unit', '');
    this.shouldSeparateUnitFromValue = /^[A-Za-z]/.test(this.unit);
  }

  isValid(val) {
    const number = Number(val);
    return !Number.isNaN(number) && number >= this.min && number <= this.max;
  }

  // A page-side change: undefined is ignored, an invalid value is logged and
  // dropped, an equal value (loose comparison) sends nothing.
  update(val) {
    if (val === undefined) return;
    if (!this.isValid(val)) {
      console.log('Invalid value for Juce Parameter ' + this.name);
      return;
    }
    // eslint-disable-next-line eqeqeq
    if (val == this.value) return;
    this.value = val;
    sendParameterValue({ id: this.index, value: val }).catch((error) => console.log(error));
    this.plugin?.onParameterChange(this);
  }

  renderLabel() {
    if (this.label !== null && typeof this.label === 'object') return this.label.innerHTML;
    return html`<div>${this.label}<line></line></div>`;
  }

  controlClass(cls) {
    const osName = window.getJuceData ? String(window.getJuceData('osName')) : '';
    return ['param-container', cls, osName].filter(Boolean).join(' ');
  }

  renderControl() {
    return html``;
  }

  render(options = {}) {
    return html`<div id="${this.id}-param" class="qv-param ${this.constructor.kindClass} column">
      <label>${this.renderLabel()}</label>
      <wrapper>${this.renderControl(options)}</wrapper>
    </div>`;
  }
}

export class JuceContinuousParam extends JuceParam {}

export class JuceDiscreteParam extends JuceParam {
  isValid(val) {
    return super.isValid(val) && Number.isInteger(Number(val));
  }
}

export class JuceRotaryParam extends JuceContinuousParam {
  static kindClass = 'rotary-param';

  constructor(name, options = {}) {
    super(name, options);
    this.width = options.width ?? 0.8;
    this.precision = options.precision ?? 0;
    this.buttons = options.buttons ?? [];
    this.snapMode = options.snapMode ?? '';
    this.digital = Boolean(options.digital);
    this.center = options.center ?? (1 - this.width) / 2;
  }

  // Range and shape attributes come before value and default, so the knob
  // maps the value with its final range.
  renderControl({ class: cls = '', style = '', htmlChild = '' } = {}) {
    const onValue = (evt) => this.update(evt.detail.value);
    return html`<qv-rotary
      id=${this.id}
      class=${this.controlClass(cls)}
      style=${style}
      isdigital=${this.digital ? 1 : 0}
      centervalue=${this.center}
      min=${this.min}
      max=${this.max}
      width=${this.width}
      exponent=${this.exponent}
      value=${this.value}
      default=${this.default}
      precision=${this.precision}
      unit=${this.unit}
      shouldadaptunit=${this.shouldAdaptUnit ? 1 : 0}
      shouldseparateunitfromvalue=${this.shouldSeparateUnitFromValue ? 1 : 0}
      snap-mode=${this.snapMode}
      .buttons=${this.buttons}
      @input=${onValue}
      @change=${onValue}
      >${htmlChild}</qv-rotary
    >`;
  }
}

function integerStrings(min, max) {
  const values = [];
  for (let v = Math.ceil(min); v <= max; ++v) values.push(String(v));
  return values;
}

export class JuceRadioParam extends JuceDiscreteParam {
  static kindClass = 'radio-param';

  init(options) {
    super.init(options);
    this.values = integerStrings(this.min, this.max);
  }

  renderControl({ class: cls = '', style = '', symbols = [], htmlChild = '' } = {}) {
    return html`<qv-radio-group
      id=${this.id}
      class=${this.controlClass(cls)}
      style=${style}
      name=${this.id}
      .values=${this.values ?? []}
      .symbols=${symbols}
      .value=${String(this.value)}
      @change=${(evt) => this.update(parseInt(evt.detail.value, 10))}
      >${htmlChild}</qv-radio-group
    >`;
  }
}

export class JuceButtonParam extends JuceDiscreteParam {
  static kindClass = 'button-param';

  init(options) {
    super.init(options);
    this.values = integerStrings(this.min, this.max);
  }

  renderControl({ class: cls = '', style = '', symbols = [], htmlChild = '' } = {}) {
    return html`<qv-button
      id=${this.id}
      class=${this.controlClass(cls)}
      style=${style}
      .values=${this.values ?? []}
      .symbols=${symbols}
      .value=${this.value}
      @change=${(evt) => this.update(parseInt(evt.detail.value, 10))}
      >${htmlChild}</qv-button
    >`;
  }
}
