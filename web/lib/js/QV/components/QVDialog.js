// The dialog host "qv-dialog": About, confirmation and name input, one at a
// time. open(kind, data) returns a promise that close(obj) resolves with a
// truthy obj and rejects otherwise; opening a dialog rejects the pending
// one. `innerHTML` of the data is trusted markup written by the page; text
// that comes from outside (program names) must reach it escaped or be
// passed as a Lit template.
import { html, unsafeHTML } from '../../lit.min.js';
import { QVLayoutElement } from './QVElement.js';

function juceData(name) {
  return window.__JUCE__.initialisationData[name]?.[0];
}

export class QVDialog extends QVLayoutElement {
  static properties = { state: { attribute: false } };

  constructor() {
    super();
    this.state = null;
    this.promise = null;
    this._settle = null;
  }

  open(state, data = {}) {
    this._settle?.reject(new Error('Dialog replaced'));
    this.state = { kind: state, data };
    this.promise = new Promise((resolve, reject) => (this._settle = { resolve, reject }));
    // Nobody may wait on a replaced dialog; its rejection is expected.
    this.promise.catch(() => {});
    return this.promise;
  }

  close(obj) {
    this.state = null;
    const settle = this._settle;
    this._settle = null;
    if (!settle) return;
    if (obj) settle.resolve(obj);
    else settle.reject(new Error('Dialog dismissed'));
  }

  onMouseDown(evt) {
    const target = evt.target;
    if (target === evt.currentTarget || target.tagName === 'CLOSER') this.close(false);
  }

  renderText({ innerText = '', innerHTML = '' }) {
    const markup = typeof innerHTML === 'string' ? unsafeHTML(innerHTML) : innerHTML;
    return html`<text>${innerText}${markup}</text>`;
  }

  // Cancel is a plain button styled like the other, so that Enter in the
  // form submits with the labelled one.
  renderButtons(button) {
    return html`<div class="buttons row">
      <input type="button" class="cancel" value="Cancel" @click=${(evt) => this.dismiss(evt)} />
      <input type="submit" value=${button} @click=${(evt) => this.confirm(evt)} />
    </div>`;
  }

  dismiss(evt) {
    evt.preventDefault();
    this.close(false);
  }

  confirm(evt) {
    evt.preventDefault();
    if (this.state?.kind === 'input') {
      const input = this.querySelector('#dialog_input');
      this.close(input.value !== '' ? input.value : false);
    } else {
      this.close(true);
    }
  }

  openInputMenu(evt) {
    evt.preventDefault();
    evt.stopPropagation();
    const ui = this.getPlugin()?.UI;
    ui?.setPosition({ id: 'contextmenu_input', position: { x: evt.pageX + 2, y: evt.pageY - 6 } });
    ui?.setVisibility({ id: 'contextmenu_input', visible: true });
  }

  renderAbout() {
    const year = new Date().getFullYear();
    return html`<div class="left column">
        <div class="center">
          <span class="field_productName">${juceData('productName')}</span><br />v.<span class="field_productVersion"
            >${juceData('productVersion')}</span
          >
          (build <span class="field_productBuildNumber">${juceData('productBuildNumber')}</span>)
        </div>
        <div class="bottom">
          <span class="field_vendorName">${juceData('vendorName')}</span>
          <span class="field_year">${year > 2025 ? `2025-${year}` : '2025'}</span>
        </div>
      </div>`;
  }

  renderConfirm(data) {
    return html`<div class="right column">${this.renderText(data)}${this.renderButtons(data.button)}</div>`;
  }

  // Enter in the field submits the form: the same as the labelled button;
  // the form never navigates. Enter in an empty field submits nothing and the
  // dialog stays (the field is required): the browser's implicit submission
  // would click the labelled button, which dismisses an empty name.
  keepEmptyOnEnter(evt) {
    if (evt.key === 'Enter' && evt.target.value === '') evt.preventDefault();
  }

  renderInput(data) {
    return html`<div class="right column">
      ${this.renderText(data)}
      <form class="column" @submit=${(evt) => this.confirm(evt)}>
        <input
          type="text"
          id="dialog_input"
          required
          .value=${data.value ?? ''}
          @keydown=${(evt) => this.keepEmptyOnEnter(evt)}
          @contextmenu=${(evt) => this.openInputMenu(evt)}
        />
        ${this.renderButtons(data.button)}
      </form>
    </div>`;
  }

  renderBody() {
    const { kind, data } = this.state;
    if (kind === 'about') return this.renderAbout();
    if (kind === 'confirm') return this.renderConfirm(data);
    if (kind === 'input') return this.renderInput(data);
    return '';
  }

  render() {
    const open = this.state !== null;
    return html`<container class="column ${open ? 'visible' : 'hidden'}" @mousedown=${(evt) => this.onMouseDown(evt)}>
      <content><closer></closer>${open ? this.renderBody() : ''}</content>
    </container>`;
  }

  updated() {
    if (this.state?.kind === 'input') this.querySelector('#dialog_input')?.focus();
  }
}

customElements.define('qv-dialog', QVDialog);
