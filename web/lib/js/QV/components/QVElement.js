// Base classes of the page's controls and layout elements.
//
// QVLayoutElement renders into the light DOM and knows its parent object.
// QVElement is the wrapper every control renders first: a div with the part
// "param-" + id that forwards click, double-click and context menu to the
// element's onClick, onDblClick and onContextMenu methods (an absent method
// adds no listener), pointer capture for drags, and the `input` and `change`
// events. Both events bubble, cross shadow boundaries and carry
// detail.value = the element's current value; they are fired only for the
// user's actions, never when a value is set from outside.
// QVSkinnedElement adds a `skin` element after the control's own content.
import { LitElement, css, html } from '../../lit.min.js';

export class QVLayoutElement extends LitElement {
  createRenderRoot() {
    return this;
  }

  setParent(obj) {
    this.parent = obj;
  }

  // The plug-in object of the parent (an object with getPlugin() or a plug-in
  // itself), or null without a parent.
  getPlugin() {
    const parent = this.parent;
    if (!parent) return null;
    return typeof parent.getPlugin === 'function' ? parent.getPlugin() : parent;
  }

  preventDefault(evt) {
    evt.preventDefault();
    evt.stopPropagation();
    return false;
  }
}

export class QVElement extends LitElement {
  constructor() {
    super();
    this._capture = null;
    this._boundPointerMove = (evt) => this._pointerMove(evt);
    this._boundPointerUp = (evt) => this._pointerUp(evt);
  }

  // The wrapper around a control's inner template.
  renderParam(className, inner) {
    return html`<div
      part="param-${this.id}"
      class="param ${className}"
      @click=${this.onClick}
      @dblclick=${this.onDblClick}
      @contextmenu=${this.onContextMenu}
    >
      ${inner}
    </div>`;
  }

  _dispatch(type) {
    this.dispatchEvent(new CustomEvent(type, { bubbles: true, composed: true, detail: { value: this.value } }));
  }

  _inputEvent() {
    this._dispatch('input');
  }

  _changeEvent() {
    this._dispatch('change');
  }

  // Captures the pointer of a pointer-down event on the event's current
  // target and listens to its moves (when the element has _pointerMove) and
  // its release on this element.
  capturePointer(evt) {
    evt.preventDefault();
    const target = evt.currentTarget;
    target.setPointerCapture(evt.pointerId);
    this._capture = { target, pointerId: evt.pointerId };
    if (typeof this._pointerMove === 'function') this.addEventListener('pointermove', this._boundPointerMove);
    this.addEventListener('pointerup', this._boundPointerUp);
  }

  _releasePointer() {
    if (this._capture) {
      const { target, pointerId } = this._capture;
      if (target.hasPointerCapture(pointerId)) target.releasePointerCapture(pointerId);
      this._capture = null;
    }
    this.removeEventListener('pointermove', this._boundPointerMove);
    this.removeEventListener('pointerup', this._boundPointerUp);
  }

  _pointerUp() {
    this._releasePointer();
    this._changeEvent();
  }
}

const skinStyles = css`
  :host {
    display: block;
    position: relative;
  }
  .row {
    display: flex;
    flex-direction: row;
  }
  .column {
    display: flex;
    flex-direction: column;
  }
  .param {
    position: relative;
    width: 100%;
    height: 100%;
  }
  skin {
    display: block;
    position: absolute;
    left: 0;
    top: 0;
    width: 100px;
    height: 100px;
    transform: translate(-50%, -50%) scale(calc(var(--width) / 100)) translate(50%, 50%);
    pointer-events: none;
  }
  .digital skin {
    display: none;
  }
  .capped {
    stroke-linecap: round;
  }
  skin shadow {
    display: block;
    position: absolute;
    inset: 0;
    border-radius: inherit;
  }
  value {
    pointer-events: none;
  }
`;

export class QVSkinnedElement extends QVElement {
  static styles = [skinStyles];

  constructor() {
    super();
    // Class names given to the skin element.
    this.skinOptions = [];
  }

  renderSkin(inner = '') {
    return html`<skin class=${this.skinOptions.join(' ')}>${inner}<shadow></shadow></skin>`;
  }

  renderParam(className, inner, skinInner = '') {
    return super.renderParam(className, html`${inner}${this.renderSkin(skinInner)}`);
  }
}
