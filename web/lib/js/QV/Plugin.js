// The page's model of the plug-in: one object per page (the product's
// subclass). It starts the conversation with the plug-in (init), holds the
// parameter bindings and keeps them in step with the plug-in's events, keeps
// the program list and the current program, runs the program operations
// through natives, and owns the page's UI object. Runs on the page's single
// script thread; every native call is asynchronous. Event handlers catch and
// log their exceptions, so the page stays live.
import { UI } from './UI.js';
import { ItemCollection } from './ItemCollection.js';
import { addJuceEventListener, callNativeFunction, delay, hasOwnProperty } from './utils.js';

export { UI };

function juceData(name) {
  return window.__JUCE__.initialisationData[name]?.[0];
}

function roundToTenth(value) {
  return Math.round(Number(value) * 10) / 10;
}

function logged(callback) {
  return (...args) => {
    try {
      return callback(...args);
    } catch (error) {
      console.log(error);
      return undefined;
    }
  };
}

function ignoreRejection(promise) {
  return Promise.resolve(promise).catch(() => {});
}

export class Plugin {
  constructor() {
    this.params = new Map();
    this.UI = new UI(this);
    this.programs = new ItemCollection();
    this.userProgramCategoryName = 'User';
    this.lastData = null;
    this.isInitialised = false;
    this._statesLocked = false;
    this._setHeaderModified = delay(() => this.UI.setHeaderModified(true), 50);

    document.body.classList.add(String(juceData('osName')).toLowerCase());
    const edition = juceData('productVersionName');
    if (edition) document.body.classList.add(String(edition).toLowerCase());
    window.addEventListener('load', () => {
      const layout = document.createElement('qv-layout');
      document.body.appendChild(layout);
      this.UI.setLayout(layout);
    });
  }

  // Hooks for the product.
  onLoad() {}
  onStateChange(state) {}
  onUIStateChange(uiState) {}
  onTrackChange(data) {}
  onParameterSetup(param) {}
  onParameterChange(param) {}
  onDraw() {}
  onResize(evt) {}
  getState() {}
  usesPrograms() {
    return false;
  }

  addParameter(id, param) {
    param.id = id;
    param.plugin = this;
    this.params.set(id, param);
    return param;
  }

  getParameter(id) {
    const param = this.params.get(id);
    if (param === undefined) throw new Error("No parameter '" + id + "' found in Plugin");
    return param;
  }

  findParameterByName(name) {
    for (const param of this.params.values()) if (param.name === name) return param;
    return undefined;
  }

  findParameterByIndex(index) {
    for (const param of this.params.values()) if (param.index === index) return param;
    return undefined;
  }

  // Called after every render of the layout; acts only the first time.
  init() {
    if (this.isInitialised) return;
    this.isInitialised = true;
    const names = [...this.params.values()].map((param) => param.name);
    const state = callNativeFunction('getPluginState', ...names);
    const handlers = [
      ['juce::state', (payload) => this.onPluginStateEvent(payload)],
      ['juce::track', (payload) => this.onTrackChange(payload)],
      ['juce::param', (payload) => this.onParamEvent(payload)],
      [
        'juce::draw',
        (payload) => {
          this.lastData = payload;
          this.UI.redraw();
        },
      ],
      ['juce::bypass', (payload) => this.UI.setFrozen(payload.isBypassed)],
      [
        'juce::versioncheck',
        (payload) => {
          if (payload?.status === 'success') this.onVersionCheck(payload.data);
        },
      ],
    ];
    for (const [name, handler] of handlers) addJuceEventListener(name, logged(handler));
    ignoreRejection(callNativeFunction('checkForUpdate'));
    state.then((reply) => this.onPluginState(reply)).catch(() => {});
  }

  // The state reply. An exception anywhere ends this step: the container
  // then stays hidden.
  onPluginState(reply) {
    try {
      this.setStatesLocked(true);
      this.onLoad();
      this.UI.registerCallbacks();
      this.UI.setFrozen(reply.isBypassed);
      this.onTrackChange(reply.track);
      this.onStateChange(reply.state);
      this.onUIStateChange(reply.uiState);
      this.setStatesLocked(false);
      this.sendState();
      for (const entry of reply.params) {
        const param = this.findParameterByName(entry.name);
        if (param === undefined) {
          console.log('Parameter not found: ' + entry.name);
          continue;
        }
        param.init(entry);
        this.onParameterSetup(param);
      }
      this.setPrograms(reply.programs);
      this.UI.updateLayout();
      this.UI._resize();
      document.getElementById('qv_container')?.classList.remove('hidden');
    } catch (error) {
      console.log(error);
    }
  }

  onPluginStateEvent(payload) {
    this.setStatesLocked(true);
    try {
      this.onStateChange(payload.state);
      this.onUIStateChange(payload.uiState);
    } finally {
      this.setStatesLocked(false);
    }
  }

  // A plug-in side change: taken as it comes (no range check).
  onParamEvent({ index, value }) {
    const param = this.findParameterByIndex(index);
    if (param === undefined) return;
    param.value = value;
    this.checkCurrentProgramState();
    this.UI.updateLayout();
    this.onParameterChange(param);
  }

  onVersionCheck(data) {
    if (!data) return;
    const newer = parseInt(data.timestamp, 10) > parseInt(juceData('productBuildTimestamp'), 10);
    if (data.version !== juceData('productVersion') && newer) this.UI.setUpdateData(data);
  }

  sendState() {
    if (this._statesLocked) return;
    ignoreRejection(callNativeFunction('setState', this.getState()));
  }

  setStatesLocked(mode) {
    this._statesLocked = Boolean(mode);
  }

  openProductPage() {
    ignoreRejection(callNativeFunction('openProductURL'));
  }

  // Programs.

  setPrograms(data) {
    if (data && hasOwnProperty(data, 'categories')) {
      this.programs.categories = data.categories;
      this.programs.current = { type: 0, index: -1 };
      if (data.current) this.setCurrentProgram(data.current, data.current.values);
      this.checkCurrentProgramState();
    }
    this.UI.updateHeader();
  }

  // The current index is the position of the program's name in its
  // category, never an index the plug-in reports.
  setCurrentProgram(program, parameterValues) {
    const index = this.programs.indexOf(program.type, program.name);
    this.programs.current = { type: program.type, index };
    this.programs.parameterValues = parameterValues;
    if (index >= 0) this.UI.layout?.header?.setCurrentProgramPath(program.name);
    this.setCurrentProgramModified(false);
  }

  checkCurrentProgramState() {
    const values = this.programs.parameterValues;
    let modified = !values;
    if (values) {
      for (const [name, value] of Object.entries(values)) {
        const param = this.findParameterByName(name);
        if (param === undefined) continue;
        if (roundToTenth(value) !== roundToTenth(param.value)) {
          modified = true;
          break;
        }
      }
    }
    this.setCurrentProgramModified(modified);
  }

  setCurrentProgramModified(mode) {
    if (mode) {
      this._setHeaderModified();
    } else {
      this._setHeaderModified.cancel();
      this.UI.setHeaderModified(false);
    }
  }

  getCurrentProgram() {
    const { type, index } = this.programs.current;
    const category = this.programs.category(type);
    if (!category) return {};
    return { category: category.name, name: this.programs.getName({ type, index }), type, index };
  }

  getProgram(item) {
    return this.programs.getName(item);
  }

  hasPrograms() {
    return !this.programs.isEmpty();
  }

  // Folders are nested objects; a program is a leaf {type, index} under its
  // last name segment. "User" is always there.
  getProgramsTree() {
    const tree = {};
    (this.programs.categories ?? []).forEach((category, type) => {
      category.items.forEach((name, index) => {
        const segments = name.split('/');
        let folder = tree;
        for (const segment of segments.slice(0, -1)) {
          if (!hasOwnProperty(folder, segment) || typeof folder[segment].index === 'number') folder[segment] = {};
          folder = folder[segment];
        }
        folder[segments[segments.length - 1]] = { type, index };
      });
    });
    if (!hasOwnProperty(tree, this.userProgramCategoryName)) tree[this.userProgramCategoryName] = {};
    return tree;
  }

  async loadProgram({ type, index, force }) {
    const current = this.programs.current;
    if (!force && type === current.type && index === current.index) return;
    const name = this.programs.getName({ type, index });
    if (name === null) return;
    const reply = await callNativeFunction('loadPluginProgram', type, index, name);
    if (!reply) return;
    for (const [key, value] of Object.entries(reply)) this.findParameterByName(key)?.update(value);
    this.UI.updateLayout();
    this.setCurrentProgram({ type, name }, reply);
    this.setCurrentProgramModified(false);
    this.UI.updateHeader();
  }

  loadUserProgram(name) {
    const index = this.programs.indexOf(1, this.userProgramCategoryName + '/' + name);
    if (index < 0) return Promise.resolve();
    return this.loadProgram({ type: 1, index, force: true });
  }

  reloadCurrentProgram() {
    return this.loadProgram({ ...this.programs.current, force: true });
  }

  hasPreviousProgram() {
    return this.programs.hasPrevious();
  }

  hasNextProgram() {
    return this.programs.hasNext();
  }

  loadPreviousProgram() {
    return this.loadProgram(this.programs.previous());
  }

  loadNextProgram() {
    return this.loadProgram(this.programs.next());
  }

  // Saves the current values under a name, then loads that program. Gives
  // whether the plug-in saved it, as soon as it answers (the load goes on);
  // a failed export leaves everything as it was.
  async exportCurrentProgram(name) {
    let reply;
    try {
      reply = await callNativeFunction('exportPluginProgram', name);
    } catch {
      return false;
    }
    if (!reply) return false;
    this.setPrograms(reply);
    ignoreRejection(this.loadUserProgram(name));
    return true;
  }

  // Saves over the current user program: the list is replaced and the
  // program stays current with the values it now holds. Gives whether the
  // plug-in saved it.
  async saveCurrentProgram() {
    const { type, name } = this.getCurrentProgram();
    if (!name) return false;
    try {
      const reply = await callNativeFunction('exportPluginProgram', name);
      if (!reply || !hasOwnProperty(reply, 'categories')) return false;
      this.programs.categories = reply.categories;
      const values = Object.fromEntries([...this.params.values()].map((param) => [param.name, param.value]));
      this.setCurrentProgram({ type, name }, values);
      this.UI.updateHeader();
      return true;
    } catch {
      // As a failed export.
      return false;
    }
  }

  // Gives whether the copy was written (a factory program: the current
  // values saved under the name), as soon as the plug-in answers; the copy
  // is then loaded.
  async duplicateProgram(program, name) {
    if (program.type === 0) return this.exportCurrentProgram(name);
    if (program.type !== 1) return false;
    let reply;
    try {
      reply = await callNativeFunction('duplicatePluginProgram', this.getProgram(program), name);
    } catch {
      return false;
    }
    if (!reply) return false;
    this.setPrograms(reply);
    ignoreRejection(this.loadUserProgram(name));
    return true;
  }

  async importPrograms(programs) {
    if (!programs || programs.length === 0) return;
    try {
      const reply = await callNativeFunction('importPluginPrograms', programs);
      if (!reply) return;
      this.setPrograms(reply);
      const fileName = programs[0].name;
      const dot = fileName.lastIndexOf('.');
      await this.loadUserProgram(dot > 0 ? fileName.slice(0, dot) : fileName);
    } catch {
      // A refused import leaves everything as it was.
    }
  }

  revealProgram(item) {
    ignoreRejection(callNativeFunction('revealPluginProgram', this.getProgram(item)));
  }

  async deleteProgram(item) {
    try {
      const reply = await callNativeFunction('deletePluginProgram', this.getProgram(item));
      if (reply) this.setPrograms(reply);
    } catch {
      // As a failed delete.
    }
  }
}
