// The product page end to end: the real page in Chromium, served from the
// resource table by the real editor, on the real processor and patch
// (vrb_page_host), with a temporary data folder. Time is real: the tests
// wait for what the page or the host reports, never for a fixed while.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { webRoot } from './support/browser.mjs';
import { pageHostSkipReason, startPageHost } from './support/pagehost.mjs';
import { whileWaiting } from './support/stallreport.mjs';

const skip =
  pageHostSkipReason() ??
  (existsSync(path.join(webRoot, 'VRB.html')) ? false : 'the product page (web/VRB.html) is not in the tree');

const sevenNames = ['Sphere', 'Azimuth', 'Elevation', 'Width', 'Decay', 'Amount', 'Volume'];

// Records, in order, the first native answer ("reply") and every change of
// the container between "hidden" and "shown".
const containerRecorder = `
window.containerSteps = [];
window.__JUCE__.backend.addEventListener('__juce__complete', () => {
  if (!window.containerSteps.includes('reply')) window.containerSteps.push('reply');
});
new MutationObserver(() => {
  const container = document.getElementById('qv_container');
  if (container === null) return;
  const step = container.classList.contains('hidden') ? 'hidden' : 'shown';
  if (window.containerSteps.filter((s) => s !== 'reply').at(-1) !== step) window.containerSteps.push(step);
}).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
`;

describe('the product page on the real plug-in', { skip }, () => {
  let host;
  let page;
  before(async () => {
    host = await startPageHost({ pageScript: containerRecorder });
    page = host.page;
    await page.waitForFunction(() => {
      const container = document.getElementById('qv_container');
      return container !== null && !container.classList.contains('hidden');
    });
  });
  after(() => host?.close());
  // Each test's start goes to stderr: a run that its time limit ends shows
  // which test it was in.
  beforeEach((t) => process.stderr.write(`test begins: ${t.name}\n`));

  const inPage = (fn, arg) => page.evaluate(fn, arg);
  // The page has handled everything sent so far, and its own answers to it
  // (a native call it makes in reply) have reached the host's relay.
  const settle = async () => {
    await host.settled();
    await inPage(async () => {
      await document.querySelector('qv-header')?.updateComplete;
      await document.querySelector('qv-dialog')?.updateComplete;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    });
  };
  // Asks the host until `read()` gives `expected` (each try is a round trip
  // to the host, so this never waits for a fixed while). The engine keeps
  // parameter values as floats, so numbers match within 1e-4.
  const matches = (value, expected) =>
    typeof expected === 'number'
      ? typeof value === 'number' && Math.abs(value - expected) < 1e-4
      : JSON.stringify(value) === JSON.stringify(expected);
  const hostReads = async (read, expected, what) => {
    let value;
    for (let attempt = 0; attempt < 500; ++attempt) {
      value = await read();
      if (matches(value, expected)) return;
      await settle();
    }
    assert.deepEqual(value, expected, what);
  };
  const nextFrame = () => inPage(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  const knob = (selector) => page.locator(selector).locator('#svg');
  const drag = async (locator, moves) => {
    const box = await locator.boundingBox();
    const x = box.x + box.width / 2;
    let y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    // The page counts the pixels of the moves it gets, as the knobs do, and
    // records each move as the window and the knob got it, the knob's
    // pointer captures and the values it gave (see dragReport).
    await locator.evaluate((svg) => {
      const knob = svg.getRootNode().host;
      window.draggedPixels = 0;
      window.dragRecord = { knob, window: [], atKnob: [], captures: [], inputs: [] };
      if (!window.countsDraggedPixels) {
        window.addEventListener(
          'pointermove',
          (evt) => {
            window.draggedPixels += evt.movementY;
            const target = evt.composedPath()[0];
            window.dragRecord.window.push(`${evt.movementY} at ${target?.id || target?.localName || 'window'}`);
          },
          { capture: true }
        );
        window.countsDraggedPixels = true;
      }
      if (!knob.recordsDrags) {
        knob.addEventListener('pointermove', (evt) => window.dragRecord.atKnob.push(evt.movementY));
        knob.addEventListener('input', (evt) => window.dragRecord.inputs.push(evt.detail.value));
        svg.addEventListener('gotpointercapture', () => window.dragRecord.captures.push('got'));
        svg.addEventListener('lostpointercapture', () => window.dragRecord.captures.push('lost'));
        knob.recordsDrags = true;
      }
    });
    // The press is handled before the first move, and each move before the
    // next: a busy browser merges moves that wait together, and the knobs
    // count the pixels of each move event they get.
    await nextFrame();
    for (const dy of moves) {
      y += dy;
      await page.mouse.move(x, y);
      await nextFrame();
    }
    // A browser on a loaded machine now and then gives a move no movement
    // (seen once in many runs: 35 of 36 pixels). The pixels it did not pass
    // on are moved again, so the page has seen the whole drag asked for.
    const wanted = moves.reduce((sum, dy) => sum + dy, 0);
    for (let attempt = 0; attempt < 5; ++attempt) {
      await settle();
      const arrived = await inPage(() => window.draggedPixels);
      if (arrived === wanted) break;
      y += wanted - arrived;
      await page.mouse.move(x, y);
    }
    assert.equal(await inPage(() => window.draggedPixels), wanted, 'the pixels the page got');
    await page.mouse.up();
  };
  // The last drag as the page got it, for a failure's message: a value that
  // never arrives is then told apart from a move the knob never got.
  const dragReport = () =>
    inPage(() => {
      const { knob, window: atWindow, atKnob, captures, inputs } = window.dragRecord ?? {};
      if (knob === undefined) return 'no drag recorded';
      const runs = [];
      for (const move of atWindow) {
        if (runs.length && runs.at(-1).move === move) ++runs.at(-1).count;
        else runs.push({ move, count: 1 });
      }
      const sum = (list) => list.reduce((total, dy) => total + dy, 0);
      return (
        `the window got ${atWindow.length} moves (${runs.map((r) => `${r.move} ×${r.count}`).join(', ')}), ` +
        `the knob ${atKnob.length} moves, ${sum(atKnob)} px; captures: ${captures.join(' ') || 'none'}; ` +
        `${inputs.length} values given, the last ${inputs.slice(-3).join(', ')}; the knob shows ${knob.value}`
      );
    }).catch((error) => `no report (${error.message})`);
  const reportingDrags = async (body, extra = () => '') => {
    try {
      await body();
    } catch (error) {
      throw new Error(`${error.message}\nthe last drag: ${await dragReport()}${extra()}`, { cause: error });
    }
  };
  const shown = () =>
    inPage(() => {
      const [azimuth, elevation, width] = document.querySelectorAll('.geometry-controls qv-rotary');
      const radio = document.querySelector('#preset-column qv-radio-group');
      const checked = (radio.shadowRoot ?? radio).querySelector('input:checked');
      // Values as shown: the knobs keep them with rounding noise.
      const tenth = (value) => Math.round(value * 10) / 10;
      return {
        azimuth: tenth(azimuth.value),
        elevation: tenth(elevation.value),
        width: tenth(width.value),
        decay: tenth(document.querySelector('#preset-column qv-rotary').value),
        sphere: checked?.nextElementSibling?.querySelector('symbol')?.textContent ?? null,
        modified: document.querySelector('qv-header').classList.contains('modified'),
      };
    });
  const listIsOpen = () => inPage(() => document.querySelector('qv-header programs').classList.contains('active'));
  const openList = async () => {
    if (!(await listIsOpen())) await page.locator('qv-header programs current').click();
    await settle();
  };
  // Closes the list as a click on the current name does; that name is
  // empty (and so not clickable) after its program was deleted.
  const closeList = async () => {
    if (await listIsOpen()) await inPage(() => document.querySelector('qv-header programs current').click());
    await settle();
  };
  const openFolder = async (name) => {
    await page.locator('qv-header li.folder', { hasText: name }).first().click();
    await settle();
  };
  const levels = () =>
    inPage(() =>
      [...document.querySelectorAll('qv-header level')].map((level) => ({
        folders: [...level.querySelectorAll('li.folder')].map((li) => li.querySelector('name').textContent),
        programs: [...level.querySelectorAll('li.program')].map((li) => li.querySelector('name').textContent),
      }))
    );

  describe('start', () => {
    test('the page asks for its seven parameters first; the editor then gives it 817 × 322', async () => {
      assert.deepEqual(host.calls()[0], { name: 'getPluginState', params: sevenNames });
      assert.deepEqual(host.state.bounds[0], { width: 0, height: 0 });
      assert.deepEqual(host.state.bounds.at(-1), { width: 817, height: 322 });
      assert.deepEqual(page.viewportSize(), { width: 817, height: 322 });
      assert.deepEqual(await host.editorSize(), { width: 817, height: 322 });
      assert.deepEqual(await inPage(() => window.containerSteps), ['hidden', 'reply', 'shown']);
    });

    test('every file the page asks for is delivered, the grip icon among them', async () => {
      const iconAsked = () =>
        inPage(() =>
          performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('/lib/img/resizer-nw-se.svg'))
        );
      await hostReads(iconAsked, true, 'the grip icon asked for');
      assert.doesNotMatch(await host.log(), /Failed to load resource/);
      assert.deepEqual(host.state.missing, []);
      assert.deepEqual(host.state.blocked, []);
      assert.deepEqual(host.state.errors, []);
    });
  });

  describe('parameters', () => {
    test('Decay dragged 36 px up from 50 reads 62.5 in the processor; the echoes send nothing back', async () => {
      const callsFrom = host.state.fromPage.length;
      const sentValues = () =>
        `\nthe values the host got: ${host
          .calls(callsFrom)
          .filter((c) => c.name === 'setParamValue')
          .map((c) => c.params[1])
          .join(', ')}`;
      await reportingDrags(async () => {
        assert.equal(await host.parameter('Decay'), 50);
        assert.equal((await shown()).decay, 50);
        const echoesFrom = host.state.toPage.length;
        await drag(
          knob('#preset-column qv-rotary'),
          Array.from({ length: 36 }, () => -1)
        );
        await hostReads(
          () =>
            host
              .calls(callsFrom)
              .filter((c) => c.name === 'setParamValue')
              .at(-1)?.params,
          [1, 62.5],
          'the last "setParamValue"'
        );
        await hostReads(() => host.parameter('Decay'), 62.5, 'Decay in the processor');
        await hostReads(
          async () => host.events(echoesFrom).some((e) => e.eventId === 'juce::param' && e.payload.value === 62.5),
          true,
          'the echo of 62.5'
        );
        await settle();
        assert.equal((await shown()).decay, 62.5);
        // One call per pixel of the drag, the last with 62.5; every echo has
        // reached the page, and none was sent back.
        const sent = host.calls(callsFrom).filter((c) => c.name === 'setParamValue');
        assert.equal(sent.length, 36);
        assert.deepEqual(sent.at(-1).params, [1, 62.5]);
      }, sentValues);
    });
  });

  describe('programs', () => {
    test('the browser holds 38 factory programs and "User"', async () => {
      await openList();
      const [root] = await levels();
      assert.deepEqual(root.folders, ['Factory', 'User']);
      await openFolder('Factory');
      const [, factory] = await levels();
      assert.deepEqual(factory.folders, ['Room', 'Hall', 'Special', 'Instrument']);
      assert.deepEqual(factory.programs, ['Default']);
      let total = factory.programs.length;
      for (const [folder, count] of [
        ['Room', 11],
        ['Hall', 8],
        ['Special', 5],
        ['Instrument', 13],
      ]) {
        await openFolder(folder);
        const programs = (await levels())[2].programs;
        assert.equal(programs.length, count, folder);
        total += programs.length;
      }
      assert.equal(total, 38);
      await closeList();
    });

    test('"Factory/Room/Small Room Bottom Corner" loads with its values, unmodified', async () => {
      await openList();
      await openFolder('Factory');
      await openFolder('Room');
      const from = host.state.fromPage.length;
      await page.locator('qv-header li.program', { hasText: 'Small Room Bottom Corner' }).click();
      await hostReads(async () => (await shown()).azimuth, -135, 'Azimuth shown');
      await closeList();
      assert.deepEqual(
        host.calls(from).filter((c) => c.name === 'loadPluginProgram'),
        [{ name: 'loadPluginProgram', params: [0, 3, 'Factory/Room/Small Room Bottom Corner'] }]
      );
      assert.deepEqual(await shown(), {
        azimuth: -135,
        elevation: -55,
        width: 95,
        decay: 0,
        sphere: 'II',
        modified: false,
      });
      await hostReads(() => host.parameter('Width'), 95, 'Width in the processor');
    });

    test('changing Width marks the program modified; Reload restores it', async () => {
      await reportingDrags(async () => {
        await drag(
          page.locator('.geometry-controls qv-rotary').nth(2).locator('#svg'),
          Array.from({ length: 10 }, () => 1)
        );
        await page.waitForFunction(() => document.querySelector('qv-header').classList.contains('modified'));
      });
      assert.notEqual((await shown()).width, 95);
      await page.locator('qv-header .reload').click();
      await page.waitForFunction(() => !document.querySelector('qv-header').classList.contains('modified'));
      assert.equal((await shown()).width, 95);
      await hostReads(() => host.parameter('Width'), 95, 'Width in the processor');
    });

    test('"Save as" "My Hall" writes My Hall.qvp with CR LF and lists "User/My Hall"', async () => {
      const file = path.join(await host.programsFolder(), 'My Hall.qvp');
      await page.locator('qv-header button.save').click({ position: { x: 5, y: 5 } });
      await settle();
      await whileWaiting('the fill of the name field', () => page.locator('#dialog_input').fill('My Hall'));
      await whileWaiting('Enter in the name field', () => page.locator('#dialog_input').press('Enter'));
      await hostReads(() => existsSync(file), true, 'My Hall.qvp exists');
      const text = readFileSync(file, 'latin1');
      assert.match(text, /\r\n/);
      assert.doesNotMatch(text, /[^\r]\n/);
      assert.match(text, /"Width"/);
      await openList();
      await openFolder('User');
      assert.ok((await levels())[1].programs.includes('My Hall'));
      await closeList();
    });

    test('Delete, after its confirmation, removes "My Hall"', async () => {
      const file = path.join(await host.programsFolder(), 'My Hall.qvp');
      await openList();
      await openFolder('User');
      await inPage(() => {
        const row = [...document.querySelectorAll('qv-header li.program')].find(
          (li) => li.querySelector('name').textContent === 'My Hall'
        );
        row.querySelector('.tools button[title="Delete"]').click();
      });
      await settle();
      assert.equal(existsSync(file), true, 'nothing is deleted before the confirmation');
      await page.locator('qv-dialog input[value="Delete"]').click();
      await hostReads(() => existsSync(file), false, 'My Hall.qvp is gone');
      await openList();
      await openFolder('User');
      assert.equal((await levels())[1].programs.includes('My Hall'), false);
      await closeList();
    });
  });

  describe('window size', () => {
    // The grip asks for a size at most once per 30 ms and drops the moves
    // in between, so each drag is one move, made after that time has passed
    // in the page since the last drag.
    const dragGrip = async (dx, dy) => {
      await inPage(() => new Promise((resolve) => setTimeout(resolve, 40)));
      const box = await page.locator('.qv_resizer').boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy);
      await page.mouse.up();
    };
    const sized = async (size) => {
      await hostReads(() => host.editorSize(), size, 'editor size');
      await settle();
      assert.deepEqual(page.viewportSize(), size);
    };

    test('the grip (+200, +80) gives 1017 × 393, a tiny rectangle 545 × 225, "Reset Window Size" 817 × 322', async () => {
      await dragGrip(200, 80);
      await sized({ width: 1017, height: 393 });
      await dragGrip(-900, -300);
      await sized({ width: 545, height: 225 });
      await page.mouse.click(30, 150, { button: 'right' });
      await page.locator('#qv_context_ui_reset').click();
      await sized({ width: 817, height: 322 });
    });
  });

  describe('display', () => {
    test('a sine brings "juce::draw" about every 47 ms and draws on #viz', async () => {
      const soundFrom = performance.now();
      await host.playSine(true);
      const from = host.state.toPage.length;
      let frames = [];
      await hostReads(async () => {
        frames = host.events(from).filter((e) => e.eventId === 'juce::draw');
        return frames.length >= 12;
      }, true);
      // Frames never come faster than the editor's 47 ms timer: the twelfth
      // arrives at least ten loose intervals after the sound started. Timed
      // from then, not between arrivals, which a loaded machine bunches
      // (a reader starved for a while reads many frames at once).
      const span = frames[11].at - soundFrom;
      assert.ok(span >= 10 * 30, `12 frames came within ${span} ms of the sound`);
      await settle();
      const painted = await inPage(() => {
        const canvas = document.getElementById('viz');
        const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
        let count = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) ++count;
        return count;
      });
      await host.playSine(false);
      assert.ok(painted > 0, '#viz is blank');
    });
  });
});
