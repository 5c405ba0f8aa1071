// The page framework's entry: the bridge, the plug-in model and its helpers.
import * as Juce from './juce/index.js';
import { Plugin } from './QV/Plugin.js';
import { addJuceEventListener, callNativeFunction, hasOwnProperty, sendParameterValue, throttle } from './QV/utils.js';

export { Juce, Plugin, addJuceEventListener, callNativeFunction, hasOwnProperty, sendParameterValue, throttle };
