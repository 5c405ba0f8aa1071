// The "compass" knob: a compass picture behind the pointer; graduations are
// thin ticks that grow more opaque the closer the knob points to them.
import { css } from '../../../lit.min.js';

export const rotaryStyleCompass = css`
  :host(.compass) #svg {
    background: url('/img/compass.svg') center / contain no-repeat;
  }
  :host(.compass) .circle-display {
    stroke: none;
  }
  :host(.compass) graduation button {
    font-size: 0;
    width: 1px;
    height: 8%;
    padding: 0;
    transform: translate(-50%, 0);
    background: var(--accent-color, rgb(235, 118, 11));
    opacity: calc(0.66 + 0.33 * pow(1 - abs(var(--angle) - var(--value)), 100));
  }
  :host(.compass) graduation indicator {
    display: none;
  }
`;
