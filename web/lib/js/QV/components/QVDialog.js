// The dialog host "qv-dialog": About, confirmation and name input, one at a
// time. open(kind, data) returns a promise that close(obj) resolves with a
// truthy obj and rejects otherwise; opening a dialog rejects the pending
// one. `innerHTML` of the data is trusted markup written by the page; text
// that comes from outside (program names) must reach it escaped or be
// passed as a Lit template.
//
// The name input's data may also hold `maxBytes`: the field takes no more
// UTF-8 bytes than that (a character is taken whole or not at all);
// `accept(name)`: called on confirming, the dialog closing with the name only
// once its promise gives nothing, and otherwise staying, name and all, with
// the text it gave as a message; and `message`: a message shown from the
// start.
import { html, unsafeHTML } from '../../lit.min.js';
import { QVLayoutElement } from './QVElement.js';

function juceData(name) {
  return window.__JUCE__.initialisationData[name]?.[0];
}

// The UTF-8 length of a text (a lone surrogate counts as the three bytes of
// the replacement character it is encoded as).
function utf8Length(text) {
  let bytes = 0;
  for (const character of text) {
    const code = character.codePointAt(0);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// The longest start of `text` of whole characters within `maxBytes` UTF-8
// bytes.
function cutToUtf8Length(text, maxBytes) {
  let bytes = 0;
  let end = 0;
  for (const character of text) {
    bytes += utf8Length(character);
    if (bytes > maxBytes) break;
    end += character.length;
  }
  return text.slice(0, end);
}

const tooLongMessage = 'The name cannot be longer.';
const notSavedTooLongMessage = 'Not saved: the name is too long.';
const notSavedMessage = 'Not saved.';

export class QVDialog extends QVLayoutElement {
  static properties = { state: { attribute: false }, _message: { state: true } };

  constructor() {
    super();
    this.state = null;
    this.promise = null;
    this._settle = null;
    this._message = '';
    // The field's text as last taken: what an input that went past the limit
    // is measured against.
    this._taken = '';
    this._accepting = null;
  }

  open(state, data = {}) {
    this._settle?.reject(new Error('Dialog replaced'));
    this.state = { kind: state, data };
    this._message = data.message ?? '';
    this._taken = data.value ?? '';
    this._accepting = null;
    this.promise = new Promise((resolve, reject) => (this._settle = { resolve, reject }));
    // Nobody may wait on a replaced dialog; its rejection is expected.
    this.promise.catch(() => {});
    return this.promise;
  }

  close(obj) {
    this.state = null;
    this._message = '';
    this._accepting = null;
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
  renderButtons(button, message = '') {
    return html`<div class="buttons row">
      ${message ? html`<message role="alert">${message}</message>` : ''}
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
      this.confirmName(this.querySelector('#dialog_input').value);
    } else {
      this.close(true);
    }
  }

  // A name too long is refused here; one that `accept` refuses keeps the
  // dialog open with its message. Confirming again while `accept` runs does
  // nothing.
  async confirmName(name) {
    const state = this.state;
    const { maxBytes, accept } = state.data;
    if (name === '') {
      this.close(false);
      return;
    }
    if (this._accepting) return;
    if (maxBytes !== undefined && utf8Length(name) > maxBytes) {
      this._message = notSavedTooLongMessage;
      return;
    }
    if (!accept) {
      this.close(name);
      return;
    }
    this._accepting = state;
    const message = await Promise.resolve()
      .then(() => accept(name))
      .catch(() => notSavedMessage);
    // Dismissed or replaced meanwhile: the new dialog is not touched.
    if (this.state !== state || this._accepting !== state) return;
    this._accepting = null;
    if (message) this._message = message;
    else this.close(name);
  }

  // Keeps the field within `maxBytes`: of the text an input added (typed,
  // pasted, dropped), only the whole characters that fit are kept, the caret
  // after them. The text of an unfinished composition (a dead key, an input
  // method) is measured once it is committed.
  limitField(evt) {
    const input = evt.target;
    const maxBytes = this.state?.data?.maxBytes;
    if (maxBytes === undefined || evt.isComposing) return;
    const value = input.value;
    if (utf8Length(value) <= maxBytes) {
      this._taken = value;
      if (this._message === tooLongMessage) this._message = '';
      return;
    }
    // The added text lies between the start and the end the value shares
    // with the text taken before, neither ending inside a surrogate pair.
    const taken = this._taken;
    let start = 0;
    while (start < taken.length && start < value.length && taken[start] === value[start]) start++;
    if (start > 0 && /[\uD800-\uDBFF]/.test(value[start - 1])) start--;
    let end = 0;
    while (
      end < taken.length - start &&
      end < value.length - start &&
      taken[taken.length - 1 - end] === value[value.length - 1 - end]
    )
      end++;
    if (end > 0 && /[\uDC00-\uDFFF]/.test(value[value.length - end])) end--;
    const head = value.slice(0, start);
    const tail = value.slice(value.length - end);
    const typed = value.slice(start, value.length - end);
    const added = cutToUtf8Length(typed, maxBytes - utf8Length(head + tail));
    // A name given too long (one on disk) may still be shortened.
    if (added === typed) {
      this._taken = value;
      return;
    }
    input.value = head + added + tail;
    input.setSelectionRange(head.length + added.length, head.length + added.length);
    this._taken = input.value;
    this._message = tooLongMessage;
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
          @input=${(evt) => this.limitField(evt)}
          @compositionend=${(evt) => this.limitField(evt)}
          @contextmenu=${(evt) => this.openInputMenu(evt)}
        />
        ${this.renderButtons(data.button, this._message)}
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
