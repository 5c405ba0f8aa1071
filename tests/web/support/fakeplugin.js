// An in-memory plug-in behind the page's bridge, for the page tests. Runs in
// the page before any of its scripts (an init script after juce_backend.js):
// it installs window.__JUCE__ from vrbCreateJuceBackend with an in-page
// transport, so the page's own bridge module (lib/js/juce/index.js) talks to
// it exactly as to the plug-in.
//
// window.fakePlugin holds what a test reads or steers:
//   calls              every native call, in order: {name, params}
//   subscriptions      every event id the page subscribed to, in order
//   subscribedAtCall   per native call, in order: {name, subscriptions} with
//                      the event ids subscribed to when the call was made
//   params             the seven parameters (name, index, range, value)
//   factory, user      the program names of both categories
//   current            the current program record {type, index, name}
//   delays[name]       reply delay of a native in ms (default 0)
//   replies[name]      a fixed reply of a native, used instead of its own
//   fail[name]         when set, the native answers false
//   extraParams        descriptions appended to the "getPluginState" reply
//   push(eventId, payload)   sends an event to the page
// Replies and the parameter echo ("juce::param", 15 ms after each
// "setParamValue") run on the page's timers, so page.clock drives them.
'use strict';
/* exported vrbInstallFakePlugin */

function vrbInstallFakePlugin(options) {
  const params = [
    { name: 'Sphere', index: 0, value: 0, unit: '', min: 0, max: 1, default: 0, exponent: 1 },
    { name: 'Decay', index: 1, value: 50, unit: '%', min: 0, max: 100, default: 50, exponent: 1 },
    { name: 'Amount', index: 2, value: 100, unit: '%', min: 0, max: 100, default: 100, exponent: 1 },
    { name: 'Azimuth', index: 3, value: 0, unit: '&deg;', min: -180, max: 180, default: 0, exponent: 1 },
    { name: 'Elevation', index: 4, value: 0, unit: '&deg;', min: -90, max: 90, default: 0, exponent: 1 },
    { name: 'Width', index: 5, value: 100, unit: '%', min: 0, max: 100, default: 100, exponent: 1 },
    { name: 'Volume', index: 6, value: 0, unit: 'dB', min: -18, max: 18, default: 0, exponent: 1 },
  ];
  const banks = [
    [
      'Room',
      [
        'Small Room Front',
        'Small Room Rear',
        'Small Room Bottom Corner',
        'Medium Room Front',
        'Medium Room Rear',
        'Medium Room Top',
        'Medium Room Top Corner',
        'Large Room Front',
        'Large Room Side',
        'Large Room Wide',
        'Large Room Rear Corner',
      ],
    ],
    [
      'Hall',
      [
        'Small Hall Front',
        'Small Hall Rear',
        'Medium Hall Front',
        'Medium Hall Wide',
        'Medium Hall Top',
        'Large Hall Front',
        'Large Hall Rear',
        'Large Hall Wide',
      ],
    ],
    ['Special', ['Small Church Front', 'Small Church Rear', 'Small Church Top', 'Space Feel', 'Space Feel Bottom']],
    [
      'Instrument',
      [
        'Guitar Hall Front',
        'Guitar Hall Rear',
        'Guitar Hall Side',
        'Sax Vibe Wide',
        'Sax Vibe Front',
        'Sax Vibe Rear',
        'Sax Vibe Top Corner',
        'Analog Strings Front',
        'Analog Strings Back Bottom',
        'Synth Space Wide',
        'Synth Space Top Rear Corner',
        'Vocal Classic Front',
        'Vocal Classic Top',
      ],
    ],
  ];
  const factory = ['Factory/Default'];
  for (const [bank, names] of banks) for (const name of names) factory.push(`Factory/${bank}/${name}`);

  const plugin = {
    calls: [],
    subscriptions: [],
    subscribedAtCall: [],
    params,
    factory,
    user: [...(options.user ?? [])],
    current: { type: 0, index: 0, name: 'Factory/Default' },
    delays: {},
    replies: {},
    fail: {},
    extraParams: [],
    initialisationData: {
      productName: ['Vellumor Reverb Lite'],
      productVersionName: ['Lite'],
      productCode: ['VRB'],
      osName: ['Win'],
      productVersion: ['1.0.4'],
      productBuildNumber: ['17'],
      productBuildTimestamp: ['1790336929'],
      vendorName: ['Vellumor'],
    },
    push(eventId, payload) {
      juce.backend.emitByBackend(JSON.stringify({ eventId, payload }));
    },
    values() {
      return Object.fromEntries(params.map((p) => [p.name, p.value]));
    },
    programList() {
      return {
        categories: [
          { items: [...factory], name: 'factory' },
          { items: [...plugin.user].sort(), name: 'user' },
        ],
        current: { ...plugin.current, values: plugin.values() },
      };
    },
    stripUser(name) {
      return name.startsWith('User/') ? name.slice(5) : name;
    },
    addUser(name) {
      const full = `User/${name}`;
      if (!plugin.user.includes(full)) plugin.user.push(full);
    },
  };

  const natives = {
    getPluginState: (...names) => ({
      isBypassed: false,
      track: { name: 'Track 1', numOutputChannels: 2, numInputChannels: 2 },
      settings: {},
      uiState: null,
      state: null,
      params: [
        ...names
          .map((name) => params.find((p) => p.name === name))
          .filter(Boolean)
          .map((p) => ({ ...p })),
        ...plugin.extraParams,
      ],
      programs: plugin.programList(),
    }),
    setState: () => 'true',
    checkForUpdate: () => 'true',
    setParamValue: (index, value) => {
      const param = params.find((p) => p.index === index);
      if (param === undefined) return false;
      param.value = Number(value);
      setTimeout(() => plugin.push('juce::param', { index, value: param.value }), 15);
      return 'true';
    },
    loadPluginProgram: (type, index, name) => {
      if (type === 0 && index >= 0 && index < factory.length) {
        plugin.current = { type, index, name: factory[index] };
      } else if (type === 1 && plugin.user.includes(name)) {
        plugin.current = { type, index: -1, name };
      } else {
        return false;
      }
      return plugin.values();
    },
    exportPluginProgram: (name) => {
      plugin.addUser(plugin.stripUser(name));
      return plugin.programList();
    },
    duplicatePluginProgram: (from, name) => {
      if (!plugin.user.includes(from)) return false;
      plugin.addUser(name);
      return plugin.programList();
    },
    importPluginPrograms: (files) => {
      for (const file of files) plugin.addUser(file.name.slice(0, file.name.lastIndexOf('.')));
      return plugin.programList();
    },
    revealPluginProgram: () => 'true',
    deletePluginProgram: (name) => {
      if (!plugin.user.includes(name)) return false;
      plugin.user.splice(plugin.user.indexOf(name), 1);
      return plugin.programList();
    },
    openProductURL: () => 'true',
    setSettingValue: () => 'true',
    fitWindowInRectangle: () => true,
  };

  const answer = ({ name, params: args, resultId }) => {
    plugin.calls.push({ name, params: args });
    plugin.subscribedAtCall.push({ name, subscriptions: [...plugin.subscriptions] });
    let result;
    if (plugin.fail[name]) result = false;
    else if (Object.hasOwn(plugin.replies, name)) result = plugin.replies[name];
    else if (natives[name]) result = natives[name](...args);
    else result = false;
    const reply = () =>
      juce.backend.emitByBackend(
        JSON.stringify({ eventId: '__juce__complete', payload: { promiseId: resultId, result } })
      );
    setTimeout(reply, plugin.delays[name] ?? 0);
  };

  const juce = vrbCreateJuceBackend((text) => {
    const { eventId, payload } = JSON.parse(text);
    if (eventId === '__juce__invoke') answer(payload);
  }, plugin.initialisationData);

  const addEventListener = juce.backend.addEventListener;
  window.__JUCE__ = {
    initialisationData: juce.initialisationData,
    backend: {
      ...juce.backend,
      addEventListener(eventId, fn) {
        if (!eventId.startsWith('__juce__')) plugin.subscriptions.push(eventId);
        return addEventListener(eventId, fn);
      },
    },
  };
  window.fakePlugin = plugin;

  // A seeded Math.random (xorshift32), so any randomness of the page repeats.
  let seed = 0x2545f491;
  Math.random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 4294967296;
  };
}
