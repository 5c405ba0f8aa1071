// The product's page model, `VRBPlugin`: the Lite edition's seven parameter
// bindings, programs on, and the spatial display (vector background and the
// meter canvas). One object per page, made by the edition's main module; it
// runs on the page's script thread.
import * as QV from '../lib/js/QV.js';
import { JuceButtonParam, JuceRadioParam, JuceRotaryParam } from '/lib/js/QV/JuceParam.js';
import '/lib/js/QV/components/QVButton.js';
import '/lib/js/QV/components/QVRadioGroup.js';
import '/lib/js/QV/components/QVRotary.js';
import { html } from '/lib/js/lit.min.js';
import { stackBlurCanvas } from '/lib/js/stackBlur.js';

export default class VRBPlugin extends QV.Plugin {
  constructor(edition) {
    super();
    this.isLite = edition === 'lite';
    this.addParameter('sphere', new JuceRadioParam('Sphere'));
    this.addParameter('azimuth', new JuceRotaryParam('Azimuth', { width: 1.0, digital: true, center: 0.5, label: 'Azim' }));
    this.addParameter('elevation', new JuceRotaryParam('Elevation', { digital: true, center: 0.5, label: 'Elev' }));
    this.addParameter('width', new JuceRotaryParam('Width', { digital: true }));
    this.addParameter('decay', new JuceRotaryParam('Decay'));
    this.addParameter('amount', new JuceRotaryParam('Amount'));
    this.addParameter('volume', new JuceRotaryParam('Volume', { precision: 1 }));
  }

  usesPrograms() {
    return true;
  }

  onLoad() {}

  // After every page-side change and every plug-in side change.
  onParameterChange(param) {
    this.checkCurrentProgramState();
  }
}
