// The "obq" radio row: grainy dark keys with bevelled edges; the checked key
// glows orange and, like a pressed one, looks pushed in.
import { css } from '../../../lit.min.js';

export const radioStyleOBQ = css`
  :host(.obq) label {
    color: rgba(255, 255, 255, 0.3);
  }
  :host(.obq) input:checked + label {
    color: rgb(235, 118, 11);
    text-shadow: 0 0 0.4em rgba(235, 118, 11, 0.8);
  }
  :host(.obq) skin {
    border-radius: 4px;
    background: url('/img/noise.jpg') center / cover, rgb(38, 40, 44);
    box-shadow: inset 1px 1px 0 rgba(255, 255, 255, 0.18), inset -1px -1px 0 rgba(0, 0, 0, 0.6),
      inset 0 0 6px rgba(0, 0, 0, 0.5), 0 3px 6px rgba(0, 0, 0, 0.7);
  }
  :host(.obq) skin::before,
  :host(.obq) skin::after {
    content: '';
    position: absolute;
    width: 12%;
    height: 12%;
    border-radius: 50%;
    background: radial-gradient(rgba(255, 255, 255, 0.35), transparent 70%);
  }
  :host(.obq) skin::before {
    left: 2%;
    top: 2%;
  }
  :host(.obq) skin::after {
    right: 2%;
    bottom: 2%;
  }
  :host(.obq) input:checked + label skin,
  :host(.obq) label.pressed skin {
    box-shadow: inset 1px 1px 0 rgba(255, 255, 255, 0.06), inset 0 2px 8px rgba(0, 0, 0, 0.85),
      0 1px 2px rgba(0, 0, 0, 0.6);
  }
  :host(.obq) input:checked + label skin::before,
  :host(.obq) input:checked + label skin::after,
  :host(.obq) label.pressed skin::before,
  :host(.obq) label.pressed skin::after {
    opacity: 0.4;
  }
`;
