// The "obq" knob and gauge: a round metal cap with a thin light pointer, an
// orange arc gauge, and a dark, blurred value bubble in "Coolvetica", 18 px
// unless the page sets --value-font-size (a page that scales with its window
// sizes the bubble with it). With the platform class "win" the cap's face is
// the picture win-rotary.png.
import { css } from '../../../lit.min.js';

export const rotaryStyleOBQ = css`
  :host(.obq) .circle-display {
    stroke: none;
    fill: none;
  }
  :host(.obq) .mark line {
    stroke: rgba(255, 255, 255, 0.8);
    stroke-width: 4px;
  }
  :host(.obq) #svg svg {
    transform: scale(0.92);
  }
  :host(.obq) .track path,
  :host(.obq) .value-arc {
    fill: none;
    stroke: rgba(235, 118, 11, 0.875);
  }
  :host(.obq) .track {
    opacity: 0.2;
  }
  :host(.obq) .rotary:not(.digital) #background {
    background-image: url('/img/noise.jpg'), linear-gradient(to bottom, transparent 33%, white);
    background-size: cover;
    background-blend-mode: multiply;
    opacity: 0.25;
  }
  :host(.obq) skin {
    border-radius: 50%;
    background: conic-gradient(
      from -40deg,
      rgb(70, 72, 76),
      rgb(200, 202, 206) 12%,
      rgb(90, 92, 96) 30%,
      rgb(60, 62, 66) 50%,
      rgb(180, 182, 186) 62%,
      rgb(80, 82, 86) 80%,
      rgb(70, 72, 76)
    );
    box-shadow: 0 6px 14px rgba(0, 0, 0, 0.7), 0 2px 3px rgba(0, 0, 0, 0.6);
  }
  :host(.obq) skin::before {
    content: '';
    position: absolute;
    inset: 19%;
    border-radius: 50%;
    background: rgb(20, 21, 23);
    box-shadow: inset 0 2px 4px rgba(0, 0, 0, 0.8);
  }
  :host(.obq) skin::after {
    content: '';
    position: absolute;
    inset: 28%;
    border-radius: 50%;
    background: radial-gradient(circle at 40% 30%, rgb(120, 122, 126), rgb(44, 45, 48) 70%);
    box-shadow: 0 3px 6px rgba(0, 0, 0, 0.7);
  }
  :host(.obq.win) skin {
    background: url('/lib/img/win-rotary.png') center / cover no-repeat;
    box-shadow: none;
  }
  :host(.obq.win) skin::before,
  :host(.obq.win) skin::after {
    content: none;
  }
  :host(.obq) value {
    font: var(--value-font-size, 18px) 'Coolvetica', sans-serif;
    line-height: 1;
    letter-spacing: 0.1em;
    color: rgb(210, 210, 210);
    background: rgba(0, 0, 0, 0.4);
    backdrop-filter: blur(5px);
    border-radius: 6px;
    padding: 0.3em 0.5em;
    white-space: nowrap;
    transition: opacity 0.2s;
  }
  /* One line high: a text input keeps its font's full line height otherwise. */
  :host(.obq) value input {
    height: 1em;
  }
  :host(.obq) graduation button {
    font-weight: bold;
    font-size: 3vh;
    color: grey;
  }
`;
