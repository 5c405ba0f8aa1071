// The layout shell around the product's content: header bar, the main
// container (hidden until the plug-in's state has arrived), the dialog host
// and the resize grip; it accepts dropped program files (".qvp", checked
// case-sensitively) when the product uses programs. Renders into the light
// DOM. Subclasses set `plugin` (setPlugin) and pass their content to
// render(content).
import { html } from '../../lit.min.js';
import { QVLayoutElement } from './QVElement.js';
import './QVDialog.js';
import './QVHeader.js';

export class QVLayout extends QVLayoutElement {
  static properties = { plugin: { attribute: false } };

  constructor() {
    super();
    this.plugin = null;
    this.header = null;
    this.dialog = null;
    this._dropping = false;
  }

  setPlugin(obj) {
    this.plugin = obj;
    if (obj?.usesPrograms() && !this._dropping) {
      this._dropping = true;
      for (const type of ['dragenter', 'dragover']) {
        this.addEventListener(type, (evt) => {
          evt.preventDefault();
          this.classList.add('dragover');
        });
      }
      for (const type of ['dragleave', 'dragend']) this.addEventListener(type, () => this.classList.remove('dragover'));
      this.addEventListener('drop', (evt) => this.onDrop(evt));
    }
  }

  getPlugin() {
    return this.plugin;
  }

  // Reads every dropped program file as text and, when the last read has
  // finished, imports them in the order the reads completed.
  onDrop(evt) {
    evt.preventDefault();
    this.classList.remove('dragover');
    const files = [...(evt.dataTransfer?.files ?? [])].filter((file) => file.name.endsWith('.qvp'));
    if (files.length === 0) return;
    const programs = [];
    for (const file of files) {
      const reader = new FileReader();
      reader.onload = () => {
        programs.push({ name: file.name, json: String(reader.result) });
        if (programs.length === files.length) this.plugin?.importPrograms(programs);
      };
      reader.readAsText(file);
    }
  }

  render(content) {
    return html`<qv-header class="row"></qv-header>
      <div id="qv_container" class="column hidden" @click=${(evt) => this.header?.hideProgramList(evt)}>${content}</div>
      <qv-dialog></qv-dialog>
      <div class="qv_resizer nw-se qv_pointer_capture"></div>`;
  }

  updated() {
    this.plugin?.init();
    if (!this.header) {
      this.header = document.querySelector('qv-header');
      this.header?.setParent(this);
    }
    if (!this.dialog) {
      this.dialog = document.querySelector('qv-dialog');
      this.dialog?.setParent(this);
    }
  }
}
