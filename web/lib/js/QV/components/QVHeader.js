// The header bar "qv-header": previous and next, the program browser (its
// levels open at the current program's folder), the save menu, reload while
// the current program is modified (class "modified" on this element), the
// update notice and the About button. Renders into the light DOM; does
// nothing while the layout has no plug-in object. Program names are user
// file names and reach the dialogs only as text.
import { html, svg } from '../../lit.min.js';
import { QVLayoutElement } from './QVElement.js';

const star = svg`<svg class="star" viewBox="0 0 100 100"><path d="M50 5 L61 39 L97 39 L68 60 L79 95 L50 73 L21 95 L32 60 L3 39 L39 39 Z"></path></svg>`;

function lastSegment(name) {
  return name ? name.slice(name.lastIndexOf('/') + 1) : '';
}

// The longest name the plug-in can save, in UTF-8 bytes: its file, and the
// temporary file it is written through, must fit the file system's 255
// bytes for a name.
const maxProgramNameBytes = 243;
const notSavedMessage = 'Not saved: this name cannot be written.';

function stop(evt) {
  evt.stopPropagation();
}

export class QVHeader extends QVLayoutElement {
  static properties = {
    programPath: { attribute: false },
    updateData: { attribute: false },
    _listOpen: { state: true },
  };

  constructor() {
    super();
    this.programPath = ['Factory'];
    this.updateData = null;
    this._listOpen = false;
  }

  setUpdateData(data) {
    this.updateData = data;
  }

  setCurrentProgramPath(name) {
    this.programPath = name.split('/').slice(0, -1);
  }

  hideProgramList(evt) {
    this._listOpen = false;
  }

  toggleProgramList(evt) {
    evt?.stopPropagation();
    this._listOpen = !this._listOpen;
  }

  // The name dialog: `save(name)` is called on Save and gives whether the
  // plug-in saved; the dialog closes only then, and otherwise stays with the
  // name and a message. `message` is shown from the start.
  async askName(innerHTML, value, save, message) {
    const plugin = this.getPlugin();
    try {
      await plugin.UI.openInputDialog({
        innerHTML,
        button: 'Save',
        value,
        message,
        maxBytes: maxProgramNameBytes,
        accept: async (name) => ((await save(name)) ? null : notSavedMessage),
      });
    } catch {
      // Dismissed.
    }
  }

  // A user program the plug-in could not write (its name too long for the
  // file system, the folder not writable) is offered to save as another.
  async save() {
    const plugin = this.getPlugin();
    if (!plugin) return;
    const current = plugin.getCurrentProgram();
    if (!(current.type === 1 && current.name)) this.saveAs();
    else if (!(await plugin.saveCurrentProgram())) this.saveAs(notSavedMessage);
  }

  async saveAs(message) {
    const plugin = this.getPlugin();
    if (!plugin) return;
    const value = lastSegment(plugin.getCurrentProgram().name);
    await this.askName('Save user preset as:', value, (name) => plugin.exportCurrentProgram(name), message);
  }

  toolProgram(evt) {
    evt.stopPropagation();
    const tools = evt.currentTarget.closest('.tools');
    const type = Number(tools.dataset.type);
    const index = Number(tools.dataset.index);
    const name = lastSegment(this.getPlugin().getProgram({ type, index }));
    return { type, index, name };
  }

  reveal(evt) {
    const { type, index } = this.toolProgram(evt);
    this.getPlugin()?.revealProgram({ type, index });
  }

  async duplicate(evt) {
    const program = this.toolProgram(evt);
    await this.askName(html`Save a copy of <b>${program.name}</b> as:`, program.name, async (name) =>
      Boolean(await this.getPlugin()?.duplicateProgram(program, name))
    );
  }

  async delete(evt) {
    const plugin = this.getPlugin();
    const { type, index, name } = this.toolProgram(evt);
    try {
      await plugin.UI.openConfirmationDialog({
        innerHTML: html`Do you want to delete <b>${name}</b>?`,
        button: 'Delete',
      });
    } catch {
      return;
    }
    plugin.deleteProgram({ type, index });
  }

  selectFolder(depth, name) {
    if (this.programPath[depth] === name) return;
    this.programPath = [...this.programPath.slice(0, depth), name];
  }

  buildProgramList(level, depth, currentFolders, current) {
    const entries = Object.entries(level);
    const folders = entries.filter(([, entry]) => typeof entry.index !== 'number');
    const programs = entries.filter(([, entry]) => typeof entry.index === 'number');
    const open = folders.find(([name]) => name === this.programPath[depth]);
    const folderRow = ([name]) => {
      const classes = ['folder'];
      if (name === this.programPath[depth]) classes.push('selected');
      if (name === currentFolders[depth]) classes.push('active');
      return html`<li class=${classes.join(' ')} @click=${() => this.selectFolder(depth, name)}>
        <name class="ellipsis">${name}</name>
      </li>`;
    };
    const programRow = ([name, { type, index }]) => {
      const classes = ['program'];
      if (type === current.type && index === current.index) classes.push('active');
      if (type !== 0) classes.push('user');
      const user = type !== 0;
      return html`<li
        class=${classes.join(' ')}
        @click=${() => this.getPlugin()?.loadProgram({ type, index, force: true })}
      >
        ${star}<name class="ellipsis">${name}</name>
        <div class="tools" data-type=${type} data-index=${index}>
          ${user ? html`<button class="square reveal" title="Reveal file" @click=${(e) => this.reveal(e)}></button>` : ''}
          <button class="square duplicate" title="Duplicate" @click=${(e) => this.duplicate(e)}></button>
          ${user ? html`<button class="square delete" title="Delete" @click=${(e) => this.delete(e)}></button>` : ''}
        </div>
      </li>`;
    };
    return html`<level class="column">
        ${folders.length ? html`<ul class="folders">${folders.map(folderRow)}</ul>` : ''}
        ${programs.length ? html`<ul class="programs">${programs.map(programRow)}</ul>` : ''}
      </level>
      ${open ? this.buildProgramList(open[1], depth + 1, currentFolders, current) : ''}`;
  }

  render() {
    const plugin = this.getPlugin();
    const current = plugin ? plugin.getCurrentProgram() : {};
    const hasPrevious = plugin?.hasPrograms() && plugin.hasPreviousProgram();
    const hasNext = plugin?.hasPrograms() && plugin.hasNextProgram();
    const currentFolders = current.name ? current.name.split('/').slice(0, -1) : [];
    const factoryCurrent = !(current.type === 1 && current.name);
    return html`<button
        class="square icon previous ${hasPrevious ? '' : 'disabled'}"
        @click=${() => plugin?.loadPreviousProgram()}
      ></button>
      <button class="square icon next ${hasNext ? '' : 'disabled'}" @click=${() => plugin?.loadNextProgram()}></button>
      <programs
        class=${this._listOpen ? 'active' : ''}
        @click=${(evt) => plugin && this.toggleProgramList(evt)}
        @dblclick=${(evt) => this.hideProgramList(evt)}
      >
        <current class="ellipsis">${lastSegment(current.name)}</current>
        <list @click=${stop}
          >${plugin?.hasPrograms() ? this.buildProgramList(plugin.getProgramsTree(), 0, currentFolders, current) : ''}</list
        >
      </programs>
      <button class="square icon save" @click=${() => this.save()}>
        <ul class="column" @click=${stop}>
          <li class=${factoryCurrent ? 'disabled' : ''} @click=${() => !factoryCurrent && this.save()}>SAVE</li>
          <li @click=${() => this.saveAs()}>SAVE AS ...</li>
        </ul>
      </button>
      <button
        class="square icon reload is_modified"
        title="Reload"
        @click=${() => plugin?.reloadCurrentProgram()}
      ></button>
      <spacer @click=${(evt) => this.hideProgramList(evt)}></spacer>
      ${
        this.updateData
          ? html`<button id="qv_notification_update" @click=${() => plugin?.openProductPage()}
            >DOWNLOAD v${this.updateData.version}</button
          >`
          : ''
      }
      <button class="square icon logo qv_open_about"></button>`;
  }
}

customElements.define('qv-header', QVHeader);
