// The plain radio row: a white frame around every button, gold when checked.
import { css } from '../../../lit.min.js';

export const radioStyleDefault = css`
  :host(:not(.obq):not(.obz)) label {
    border: 2px solid white;
    color: white;
  }
  :host(:not(.obq):not(.obz)) input:checked + label {
    border-color: gold;
    color: gold;
  }
`;
