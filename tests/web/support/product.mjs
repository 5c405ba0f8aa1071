// The product page (web/VRB.html) behind the fake plug-in.
export const parameterNames = ['Sphere', 'Azimuth', 'Elevation', 'Width', 'Decay', 'Amount', 'Volume'];

// Opens VRB.html; with `run` (the default) waits until the state reply has
// been handled and the controls show. The plug-in object is the layout's.
export async function openProduct(browser, { run = true, ...options } = {}) {
  const ui = await browser.open('VRB.html', options);
  if (run) {
    await ui.page.waitForFunction(() => document.querySelector('qv-layout')?.plugin);
    await ui.tick(20);
    await ui.page.waitForFunction(() => document.getElementById('qv_container')?.classList.contains('hidden') === false);
  }
  return ui;
}

// Runs fn(plugin, arg) in the page with the page's plug-in object.
export function withPlugin(ui, fn, arg) {
  return ui.page.evaluate(
    ([source, value]) => new Function('plugin', 'arg', `return (${source})(plugin, arg);`)(
      document.querySelector('qv-layout').plugin,
      value
    ),
    [String(fn), arg]
  );
}
