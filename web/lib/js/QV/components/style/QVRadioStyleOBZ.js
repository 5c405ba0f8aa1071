// The "obz" radio row: a dark panel of picture keys; the checked key lights
// up with a red glow.
import { css } from '../../../lit.min.js';

export const radioStyleOBZ = css`
  :host(.obz) .row {
    background: rgb(16, 18, 20);
    border: 2px solid rgb(27, 29, 32);
  }
  :host(.obz) skin {
    background: url('/img/OBZButton.png') center / cover no-repeat;
  }
  :host(.obz) input:checked + label skin {
    background-image: url('/img/OBZButtonLit.png');
    filter: drop-shadow(0 0 6px rgba(255, 30, 30, 0.8));
  }
`;
