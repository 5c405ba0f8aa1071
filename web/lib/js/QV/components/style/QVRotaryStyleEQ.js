// The "eq" knob: a grooved dark back, a smaller cap and a wide pointer. With
// the platform class "win" the cap's face is the picture win-rotary-small.png.
import { css } from '../../../lit.min.js';

export const rotaryStyleEQ = css`
  :host(.eq) #background {
    background-image: url('/img/noise.jpg'),
      repeating-conic-gradient(rgb(18, 19, 21) 0deg 4deg, rgb(34, 36, 39) 4deg 8deg);
    background-size: cover;
    background-blend-mode: overlay;
  }
  :host(.eq) .circle-display {
    stroke: none;
    fill: none;
  }
  :host(.eq) #svg svg {
    transform: scale(0.82);
    mix-blend-mode: screen;
  }
  :host(.eq) .mark line {
    stroke: white;
    stroke-width: 9px;
    opacity: 0.7;
  }
  :host(.eq) skin {
    border-radius: 50%;
  }
  :host(.eq) skin::after {
    content: '';
    position: absolute;
    inset: 12%;
    border-radius: 50%;
    background: radial-gradient(circle at 40% 30%, rgb(110, 112, 116), rgb(40, 41, 44) 70%);
    box-shadow: 0 3px 6px rgba(0, 0, 0, 0.7);
  }
  :host(.eq.win) skin::after {
    background: url('/lib/img/win-rotary-small.png') center / cover no-repeat;
    box-shadow: none;
  }
`;
