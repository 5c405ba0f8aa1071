// The Lite edition's main module: the one plug-in object of the page.
import VRBPlugin from './VRB.js';
import './VRBLayout-lite.js';

new VRBPlugin('lite');
