// The product page (web/VRB.html) behind the fake plug-in.
export const parameterNames = ['Sphere', 'Azimuth', 'Elevation', 'Width', 'Decay', 'Amount', 'Volume'];

// Opens VRB.html; with `run` (the default) waits until the state reply has
// been handled and the controls show. The plug-in object is the layout's.
export async function openProduct(browser, { run = true, ...options } = {}) {
  const ui = await browser.open('VRB.html', options);
  if (run) {
    await ui.page.waitForFunction(() => document.querySelector('qv-layout')?.plugin);
    await ui.tick(20);
    await ui.page.waitForFunction(
      () => document.getElementById('qv_container')?.classList.contains('hidden') === false
    );
  }
  return ui;
}

// The window height the plug-in gives a width: the float width / 2.81593108
// plus 32, truncated (545 gives 225, 817 gives 322, 1308 gives 496).
export function windowHeight(width) {
  return Math.trunc(Math.fround(width / Math.fround(2.81593108)) + 32);
}

// Opens VRB.html in a window of the given width, with the grain image
// loaded. The page has seen the resize event before the clock moves on, so
// its resize pass never falls among later frames. `options` go to open().
export async function openProductAt(browser, width, options = {}) {
  const ui = await openProduct(browser, options);
  await ui.page.evaluate(() => {
    window.resizeSeen = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  });
  await ui.page.setViewportSize({ width, height: windowHeight(width) });
  await ui.page.evaluate(() => window.resizeSeen);
  await ui.tick(100);
  await ui.page.waitForFunction(() => document.querySelector('qv-layout').plugin.img.noise.complete);
  return ui;
}

// Runs fn(plugin, arg) in the page with the page's plug-in object.
export function withPlugin(ui, fn, arg) {
  return ui.page.evaluate(
    ([source, value]) =>
      new Function('plugin', 'arg', `return (${source})(plugin, arg);`)(
        document.querySelector('qv-layout').plugin,
        value
      ),
    [String(fn), arg]
  );
}

// Sends `count` meter frames 47 ms apart, as the plug-in does while a 0.5
// sine plays: the input's RMS and peak, and a reverberation whose peak
// swells around `wet` (left; the right channel three quarters of it).
export async function sendSineFrames(ui, { count = 12, wet = 0.2 } = {}) {
  for (let i = 0; i < count; ++i) {
    const swell = 1 + 0.2 * Math.sin(i / 4);
    await ui.push('juce::draw', {
      peak: { dry: [0.5, 0.5], wet: [wet * swell, 0.75 * wet * swell] },
      rms: { dry: [0.354, 0.3], wet: [0.7 * wet * swell, 0.5 * wet * swell] },
    });
    await ui.tick(47);
  }
}
