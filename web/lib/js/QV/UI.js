// The page's view side of the plug-in model: re-render requests, redraws,
// the resize pass, the dimmed (frozen) look, visibility and position of
// page elements, the dialogs, and the table of page event callbacks, bound
// once when the plug-in's state arrives. Runs on the page's script thread.
import { callNativeFunction, throttle } from './utils.js';

export class UI {
  constructor(plugin) {
    this.plugin = plugin;
    this.layout = null;
    this._requestFrame = throttle(() => {
      window.requestAnimationFrame(() => this.plugin.onDraw());
    }, 1000 / 60);
  }

  setLayout(layout) {
    this.layout = layout;
    layout.setPlugin?.(this.plugin);
  }

  updateLayout() {
    this.layout?.requestUpdate();
  }

  updateHeader() {
    this.layout?.header?.requestUpdate();
  }

  setUpdateData(data) {
    this.layout?.header?.setUpdateData(data);
  }

  setHeaderModified(mode) {
    document.querySelector('qv-header')?.classList.toggle('modified', Boolean(mode));
  }

  redraw(delay = 0) {
    setTimeout(() => this._requestFrame(), delay);
  }

  _resize(evt) {
    const ratio = window.devicePixelRatio || 1;
    for (const canvas of document.querySelectorAll('canvas')) {
      if (canvas.classList.contains('fixed') || !canvas.parentElement) continue;
      canvas.width = canvas.parentElement.offsetWidth * ratio;
      canvas.height = canvas.parentElement.offsetHeight * ratio;
    }
    for (const wrapper of document.querySelectorAll('.qv-param')) {
      const container = wrapper.querySelector('.param-container');
      if (!container) continue;
      const [width, height] = contentSize(container);
      wrapper.style.setProperty('--width', String(width));
      wrapper.style.setProperty('--height', String(height));
    }
    this.plugin.onResize(evt);
  }

  setFrozen(mode) {
    document.body.classList.toggle('frozen', Boolean(mode));
  }

  elements({ className, id, selector }) {
    if (className) return [...document.getElementsByClassName(className)];
    if (id) return [document.getElementById(id)].filter(Boolean);
    if (selector) return [...document.querySelectorAll(selector)];
    return [];
  }

  setVisibility({ className, id, selector, visible }) {
    const [from, to] = visible ? ['hidden', 'visible'] : ['visible', 'hidden'];
    for (const el of this.elements({ className, id, selector })) {
      if (el.classList.contains(from)) el.classList.replace(from, to);
    }
  }

  // Places the elements at `position` (page pixels), pulled back so that
  // their right and bottom edges stay inside the window.
  setPosition({ className, id, position }) {
    for (const el of this.elements({ className, id })) {
      let { x, y } = position;
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      if (x + width >= window.innerWidth) x = window.innerWidth - width;
      if (y + height >= window.innerHeight) y = window.innerHeight - height;
      el.style.left = `${x}px`;
      el.style.top = `${y}px`;
    }
  }

  dialogElement() {
    return this.layout?.dialog ?? document.querySelector('qv-dialog');
  }

  openAboutDialog() {
    this.openDialog('about', {}).catch(() => {});
  }

  openConfirmationDialog(data) {
    return this.openDialog('confirm', data);
  }

  openInputDialog(data) {
    return this.openDialog('input', data);
  }

  openDialog(kind, data) {
    const dialog = this.dialogElement();
    if (!dialog) return Promise.reject(new Error('No dialog element'));
    return dialog.open(kind, data);
  }

  closeDialog() {
    this.dialogElement()?.close(false);
  }

  showContextMenu(id, evt) {
    evt.preventDefault();
    evt.stopPropagation();
    this.setPosition({ id, position: { x: evt.pageX + 2, y: evt.pageY - 6 } });
    this.setVisibility({ id, visible: true });
  }

  callbacks() {
    return {
      window: { resize: throttle((evt) => this._resize(evt), 1000 / 30 / 2) },
      body: {
        contextmenu: (evt) => evt.preventDefault(),
        click: (evt) => {
          if (!evt.ctrlKey) this.setVisibility({ className: 'contextmenu', visible: false });
        },
      },
      '#qv_container': { contextmenu: (evt) => this.showContextMenu('contextmenu', evt) },
      'qv-dialog': {
        mousedown: (evt) => {
          if (evt.target === evt.currentTarget) this.closeDialog();
        },
      },
      '#qv_context_ui_reset': { click: () => callNativeFunction('setSettingValue', 'ui_w', 0).catch(() => {}) },
      '#qv_context_paste': {
        mousedown: (evt) => {
          evt.preventDefault();
          document.execCommand('paste');
        },
      },
      '.qv_open_about': { click: () => this.openAboutDialog() },
      '.qv_resizer': { functions: { getEventListener: gripListener } },
      '.qv_pointer_capture': { pointerdown: gripDown, pointerup: gripUp },
    };
  }

  // Binds the callback table to the elements that exist now. With a target
  // element, only the keys naming that element's id or class are bound.
  registerCallbacks(targetDiv) {
    for (const [key, handlers] of Object.entries(this.callbacks())) {
      let elements;
      if (targetDiv) {
        const named =
          (key.startsWith('#') && targetDiv.id === key.slice(1)) ||
          (key.startsWith('.') && targetDiv.classList.contains(key.slice(1)));
        elements = named ? [targetDiv] : [];
      } else if (key === 'window') elements = [window];
      else if (key === 'body') elements = [document.body];
      else if (key.startsWith('#')) elements = [document.getElementById(key.slice(1))].filter(Boolean);
      else if (key.startsWith('.')) elements = [...document.getElementsByClassName(key.slice(1))];
      else elements = [...document.getElementsByTagName(key)];
      for (const el of elements) {
        for (const [name, handler] of Object.entries(handlers)) {
          if (name === 'functions') Object.assign(el, handler);
          else el.addEventListener(name, guarded(handler));
        }
      }
    }
  }
}

// The integer pixel size of an element's content box: a frame drawn as its
// border (the sphere keys' group) or its padding is not part of the area its
// skins fill.
function contentSize(el) {
  const style = getComputedStyle(el);
  const width = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const height = el.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  return [Math.round(width), Math.round(height)];
}

function guarded(handler) {
  return function (evt) {
    try {
      return handler.call(this, evt);
    } catch (error) {
      console.log(error);
      return undefined;
    }
  };
}

// The resize grip's pointer-move handler for a press: the window's inner
// size at the press plus the pointer's travel since, sent at most every
// 30 ms as the rectangle the plug-in fits its window into. Moves inside the
// 30 ms are dropped; `release(evt)` at pointer up sends where the pointer was
// let go when that is not what was sent last, at the end of the current 30 ms
// when one is running, so the window always ends at the release position.
function gripListener(type, pressEvt) {
  const pressX = pressEvt.pageX;
  const pressY = pressEvt.pageY;
  const width = window.innerWidth;
  const height = window.innerHeight;
  let sent = { pageX: pressX, pageY: pressY };
  let blocked = false;
  let pending = null;
  const fit = ({ pageX, pageY }) => {
    sent = { pageX, pageY };
    blocked = true;
    setTimeout(() => {
      blocked = false;
      const last = pending;
      pending = null;
      if (last) fit(last);
    }, 30);
    callNativeFunction('fitWindowInRectangle', 0, 0, width + (pageX - pressX), height + (pageY - pressY)).catch(
      () => {}
    );
  };
  const move = (evt) => {
    if (!blocked) fit(evt);
  };
  move.release = ({ pageX, pageY }) => {
    if (sent.pageX === pageX && sent.pageY === pageY) return;
    if (blocked) pending = { pageX, pageY };
    else fit({ pageX, pageY });
  };
  return move;
}

// Only the primary button alone, without Ctrl or Alt, starts a drag.
function gripDown(evt) {
  const el = evt.currentTarget;
  if (evt.buttons !== 1 || evt.button !== 0 || evt.ctrlKey || evt.altKey) return;
  if (typeof el.getEventListener !== 'function') return;
  el.classList.add('pressed');
  el.onpointermove = el.getEventListener('pointermove', evt);
  el.setPointerCapture(evt.pointerId);
}

function gripUp(evt) {
  const el = evt.currentTarget;
  el.classList.remove('pressed');
  el.onpointermove?.release?.(evt);
  if (el.hasPointerCapture?.(evt.pointerId)) el.releasePointerCapture(evt.pointerId);
  el.onpointermove = null;
}
