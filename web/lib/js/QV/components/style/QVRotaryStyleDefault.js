// The plain knob and gauge: lines in --stroke-color (white unless the page
// sets it), a 16 px Arial value bubble.
import { css } from '../../../lit.min.js';

export const rotaryStyleDefault = css`
  .circle-display,
  .mark line {
    fill: none;
    stroke: var(--stroke-color, white);
    stroke-width: 5px;
  }
  .track path,
  .value-arc {
    fill: none;
    stroke: var(--stroke-color, white);
  }
  .track {
    opacity: 0.2;
  }
  value {
    font: 16px Arial, sans-serif;
    color: var(--stroke-color, white);
    transition: opacity 0.2s;
  }
`;
