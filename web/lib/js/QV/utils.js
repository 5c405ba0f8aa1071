// Helpers of the page's plug-in model: native calls and events through the
// plug-in bridge, and timer helpers. Everything runs on the page's one script
// thread; the timers are the browser's.
import { getNativeFunction } from '../juce/index.js';

// Calls the native `name` with the arguments; its promise resolves with the
// plug-in's answer. Without a name: a promise resolved with null.
export function callNativeFunction(name, ...args) {
  if (!name) return Promise.resolve(null);
  return getNativeFunction(name)(...args);
}

// Sends a page-side parameter change: native "setParamValue"(index, value),
// where `id` is the plug-in's parameter index. The answer is not used.
export function sendParameterValue({ id, value }) {
  return callNativeFunction('setParamValue', id, value).then((result) => {
    try {
      return typeof result === 'string' ? JSON.parse(result) : result;
    } catch {
      return result;
    }
  });
}

export function addJuceEventListener(name, callback) {
  return window.__JUCE__.backend.addEventListener(name, callback);
}

// Calls through at once, then drops every call for `delay` milliseconds.
export function throttle(callback, delay) {
  let blocked = false;
  return function throttled(...args) {
    if (blocked) return undefined;
    blocked = true;
    setTimeout(() => (blocked = false), delay);
    return callback.apply(this, args);
  };
}

// One call `delay` milliseconds later with the arguments of the call that
// scheduled it; calls while one is pending are dropped; cancel() drops the
// pending call.
export function delay(callback, delay) {
  let pending = null;
  const delayed = function delayed(...args) {
    if (pending !== null) return;
    pending = setTimeout(() => {
      pending = null;
      callback.apply(this, args);
    }, delay);
  };
  delayed.cancel = () => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  };
  return delayed;
}

export function hasOwnProperty(obj, name) {
  return obj !== null && obj !== undefined && Object.prototype.hasOwnProperty.call(obj, name);
}
