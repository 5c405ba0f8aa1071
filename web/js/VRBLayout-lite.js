// The Lite edition's layout, element "qv-layout": the product lettering, the
// sphere and decay controls, the spatial display with its three geometry
// gauges, and the volume and amount knobs, inside the framework's shell.
// Renders nothing until the plug-in object is set.
import { html, svg } from '/lib/js/lit.min.js';
import { QVLayout } from '/lib/js/QV/components/QVLayout.js';

const gaugeStyle = '--stroke-color: rgba(235, 118, 11, 1); --distance-label: 110%';

export class VRBLayout extends QVLayout {
  static properties = { plugin: { attribute: false } };

  render() {
    const plugin = this.plugin;
    if (!plugin) return undefined;
    const param = (id, options) => plugin.getParameter(id).render(options);
    return super.render(html`<div id="logo-column" class="column">
        <div id="logo-plugin" class="column">
          <div id="plugin-collection">Vellumor</div>
          <div id="plugin-name">REVERB</div>
          <div id="plugin-version">LITE</div>
        </div>
        <div id="logo-quorrel"><img src="/lib/img/quorrel.svg" alt="" /></div>
      </div>
      <div id="params-column" class="row">
        <div id="preset-column" class="column params">
          ${param('sphere', { symbols: ['II', 'III'], class: 'radio-button obq' })}
          ${param('decay', { class: 'obq' })}
        </div>
        <div id="visualization-column" class="row">
          <div id="screen-contour">
            <canvas class="fixed bezel-shading bezel-under"></canvas>
            <div id="screen">
              <div id="display">${screenBackground}<canvas id="viz"></canvas></div>
              <div class="geometry-controls column">
                ${param('azimuth', { class: 'obq', style: gaugeStyle })}
                ${param('elevation', { class: 'obq', style: gaugeStyle })}
                ${param('width', { class: 'obq', style: gaugeStyle })}
              </div>
            </div>
            <canvas class="fixed bezel-shading bezel-over"></canvas>
          </div>
        </div>
        <div id="mix-column" class="column params">
          ${param('volume', { class: 'obq' })} ${param('amount', { class: 'obq' })}
        </div>
      </div>`);
  }
}

// The stops of both grid gradients; the plug-in object sets the opacities of
// the inner and outer ones.
const gridStops = svg`<stop class="grid-gradient-outer" offset="0%" stop-color="rgb(235, 118, 11)" stop-opacity="0.15" />
  <stop class="grid-gradient-inner" offset="10%" stop-color="rgb(235, 118, 11)" stop-opacity="0.15" />
  <stop offset="25%" stop-color="rgb(235, 118, 11)" stop-opacity="0.12" />
  <stop offset="75%" stop-color="rgb(235, 118, 11)" stop-opacity="0.12" />
  <stop class="grid-gradient-inner" offset="90%" stop-color="rgb(235, 118, 11)" stop-opacity="0.15" />
  <stop class="grid-gradient-outer" offset="100%" stop-color="rgb(235, 118, 11)" stop-opacity="0.15" />`;

// The display's vector layer: grid, frontal wedge and the two arcs, whose
// shape and colours the plug-in object sets (updateVisualisationBackground).
const screenBackground = html`<svg id="screen-background" viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg">
  <defs>
    <linearGradient id="grid-gradient-vertical" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="100%">
      ${gridStops}
    </linearGradient>
    <linearGradient id="grid-gradient-horizontal" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="100%" y2="0">
      ${gridStops}
    </linearGradient>
    <linearGradient id="arcs-gradient" x1="0" y1="0" x2="0" y2="1">
      <stop class="arcs-gradient-inner" offset="0%" stop-color="rgba(235, 118, 11, 0.86)" />
      <stop class="arcs-gradient-outer" offset="100%" stop-color="rgba(235, 118, 11, 0.86)" />
    </linearGradient>
  </defs>
  <g id="grid">
    <line class="vertical" x1="25" y1="-0.25" x2="25" y2="100" />
    <line class="vertical" x1="50" y1="-0.25" x2="50" y2="100" />
    <line class="vertical" x1="75" y1="-0.25" x2="75" y2="100" />
    <line class="horizontal" x1="-0.25" y1="25" x2="100" y2="25" />
    <line class="horizontal" x1="-0.25" y1="50" x2="100" y2="50" />
    <line class="horizontal" x1="-0.25" y1="75" x2="100" y2="75" />
  </g>
  <line class="wedge" x1="21.5" y1="0" x2="50" y2="50" />
  <line class="wedge" x1="78.5" y1="0" x2="50" y2="50" />
  <g id="arcs">
    <path class="left" d="" />
    <path class="right" d="" />
  </g>
</svg>`;

customElements.define('qv-layout', VRBLayout);
