// The header's program browser, the save menu, the dialogs and dropping of
// program files, against the fake plug-in.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openFixture, openPluginBrowser } from './support/plugin.mjs';

let browser;
before(async () => {
  browser = await openPluginBrowser();
});
after(() => browser?.close());

const inPage = (ui, fn, arg) => ui.page.evaluate(fn, arg);
const settle = (ui) =>
  inPage(ui, async () => {
    await document.querySelector('qv-header').updateComplete;
    await document.querySelector('qv-dialog').updateComplete;
  });
const openList = async (ui) => {
  await ui.page.locator('qv-header programs current').click();
  await settle(ui);
};
// Each level: its folder rows and program rows with their classes.
const levels = (ui) =>
  inPage(ui, () =>
    [...document.querySelectorAll('qv-header level')].map((level) => ({
      folders: [...level.querySelectorAll('li.folder')].map((li) => [
        li.querySelector('name').textContent,
        li.className,
      ]),
      programs: [...level.querySelectorAll('li.program')].map((li) => [
        li.querySelector('name').textContent,
        li.className,
      ]),
    }))
  );
const rowTools = (ui, name) =>
  inPage(
    ui,
    (n) => {
      const row = [...document.querySelectorAll('qv-header li.program')].find(
        (li) => li.querySelector('name').textContent === n
      );
      return [...row.querySelectorAll('.tools button')].map((b) => b.title);
    },
    name
  );
const clickTool = (ui, name, title) =>
  inPage(
    ui,
    ([n, t]) => {
      const row = [...document.querySelectorAll('qv-header li.program')].find(
        (li) => li.querySelector('name').textContent === n
      );
      row.querySelector(`.tools button[title="${t}"]`).click();
    },
    [name, title]
  );
const dialog = (ui) =>
  inPage(ui, () => {
    const container = document.querySelector('qv-dialog container');
    const input = document.getElementById('dialog_input');
    return {
      open: container.classList.contains('visible'),
      text: document.querySelector('qv-dialog text')?.textContent ?? null,
      bold: [...document.querySelectorAll('qv-dialog text *')].map((el) => [el.tagName, el.textContent]),
      value: input ? input.value : null,
    };
  });

describe('program list', () => {
  test('the root lists "Factory" and "User", also with no user program', async () => {
    const ui = await openFixture(browser);
    await openList(ui);
    const [root] = await levels(ui);
    assert.deepEqual(
      root.folders.map(([name]) => name),
      ['Factory', 'User']
    );
  });

  test('after loading "Factory/Room/Small Room Front" the list opens at its folder', async () => {
    const ui = await openFixture(browser, { user: ['User/Mine'] });
    await inPage(ui, () => void window.plugin.loadProgram({ type: 0, index: 1 }));
    await ui.until(() => window.plugin.getCurrentProgram().index === 1);
    await openList(ui);
    const [root, factory, room] = await levels(ui);
    assert.deepEqual(root.folders, [
      ['Factory', 'folder selected active'],
      ['User', 'folder'],
    ]);
    assert.deepEqual(
      factory.folders.map(([name, cls]) => [name, cls]),
      [
        ['Room', 'folder selected active'],
        ['Hall', 'folder'],
        ['Special', 'folder'],
        ['Instrument', 'folder'],
      ]
    );
    assert.deepEqual(factory.programs, [['Default', 'program']]);
    assert.equal(room.programs.length, 11);
    assert.deepEqual(
      room.programs.filter(([, cls]) => cls.includes('active')),
      [['Small Room Front', 'program active']]
    );
    assert.deepEqual(await rowTools(ui, 'Small Room Front'), ['Duplicate']);
  });

  test('user rows carry Reveal file, Duplicate and Delete', async () => {
    const ui = await openFixture(browser, { user: ['User/Mine'] });
    await openList(ui);
    await ui.page.locator('qv-header li.folder', { hasText: 'User' }).click();
    await settle(ui);
    const [, user] = await levels(ui);
    assert.deepEqual(user.programs, [['Mine', 'program user']]);
    assert.deepEqual(await rowTools(ui, 'Mine'), ['Reveal file', 'Duplicate', 'Delete']);
  });
});

describe('current program name', () => {
  test('after its program is deleted the empty name keeps its height and opens the list', async () => {
    const ui = await openFixture(browser, { user: ['User/Mine'] });
    await inPage(ui, () => void window.plugin.loadUserProgram('Mine'));
    await ui.until(() => window.plugin.getCurrentProgram().name === 'User/Mine');
    await settle(ui);
    const current = () =>
      inPage(ui, () => {
        const el = document.querySelector('qv-header programs current');
        return { text: el.textContent, height: el.getBoundingClientRect().height };
      });
    const named = await current();
    assert.equal(named.text, 'Mine');
    assert.ok(named.height > 0);
    await inPage(ui, () => void window.plugin.deleteProgram({ type: 1, index: 0 }));
    await ui.until(() => window.plugin.getCurrentProgram().index === -1);
    await settle(ui);
    assert.deepEqual(await current(), { text: '', height: named.height });
    await openList(ui);
    assert.equal(await inPage(ui, () => document.querySelector('qv-header programs').className), 'active');
  });
});

describe('save', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
    await inPage(ui, () => void window.plugin.loadProgram({ type: 0, index: 1 }));
    await ui.until(() => window.plugin.getCurrentProgram().index === 1);
    await inPage(ui, () => (window.stayed = true));
  });
  const openSave = async () => {
    await ui.page.locator('qv-header button.save').click({ position: { x: 5, y: 5 } });
    await settle(ui);
  };

  test('with a factory program current, Save asks for a name filled with its last segment; "SAVE" is disabled', async () => {
    await openSave();
    assert.deepEqual(await dialog(ui), {
      open: true,
      text: 'Save user preset as:',
      bold: [],
      value: 'Small Room Front',
    });
    assert.equal(await inPage(ui, () => document.querySelector('qv-header button.save li').className), 'disabled');
    await inPage(ui, () => window.plugin.UI.closeDialog());
  });

  test('Enter saves like the button and the page does not navigate', async () => {
    await openSave();
    await ui.clearCalls();
    await ui.page.locator('#dialog_input').fill('Mine');
    await ui.page.locator('#dialog_input').press('Enter');
    await ui.until(() => window.plugin.getCurrentProgram().name === 'User/Mine');
    assert.deepEqual((await ui.calls())[0], { name: 'exportPluginProgram', params: ['Mine'] });
    assert.equal(await inPage(ui, () => window.stayed), true);
    assert.equal((await dialog(ui)).open, false);
  });

  test('an empty field dismisses', async () => {
    const result = inPage(ui, () =>
      window.plugin.UI.openInputDialog({ innerHTML: 'Name:', button: 'Save', value: '' }).then(
        (v) => ['resolved', v],
        () => ['rejected']
      )
    );
    await settle(ui);
    await ui.page.locator('qv-dialog input[value="Save"]').click();
    assert.deepEqual(await result, ['rejected']);
    assert.equal((await dialog(ui)).open, false);
  });

  test("a second dialog rejects the first one's promise", async () => {
    const first = inPage(ui, () =>
      window.plugin.UI.openConfirmationDialog({ innerHTML: 'First?', button: 'OK' }).then(
        () => 'resolved',
        () => 'rejected'
      )
    );
    await inPage(ui, () => void window.plugin.UI.openConfirmationDialog({ innerHTML: 'Second?', button: 'OK' }));
    assert.equal(await first, 'rejected');
    await settle(ui);
    assert.equal((await dialog(ui)).text, 'Second?');
    await inPage(ui, () => window.plugin.UI.closeDialog());
  });
});

describe('an empty name cancels', () => {
  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });
  const saveAs = async () => {
    await ui.page.locator('qv-header button.save').click({ position: { x: 5, y: 5 } });
    await settle(ui);
  };
  const duplicate = async () => {
    await openList(ui);
    await clickTool(ui, 'Default', 'Duplicate');
    await settle(ui);
  };
  const clickSave = () => ui.page.locator('qv-dialog input[value="Save"]').click();
  const pressEnter = () => ui.page.locator('#dialog_input').press('Enter');
  // The field is required: Enter in it submits nothing and the dialog stays.
  const cases = [
    { what: 'Save as, then "Save"', open: saveAs, confirm: clickSave, stays: false },
    { what: 'Save as, then Enter', open: saveAs, confirm: pressEnter, stays: true },
    { what: 'Duplicate, then "Save"', open: duplicate, confirm: clickSave, stays: false },
    { what: 'Duplicate, then Enter', open: duplicate, confirm: pressEnter, stays: true },
  ];
  for (const { what, open, confirm, stays } of cases) {
    test(`${what}: no program is written`, async () => {
      await open();
      assert.equal((await dialog(ui)).open, true);
      await ui.page.locator('#dialog_input').fill('');
      await ui.clearCalls();
      await confirm();
      await ui.tick(100);
      await settle(ui);
      assert.deepEqual(await ui.calls(), []);
      assert.equal((await dialog(ui)).open, stays);
      await inPage(ui, () => window.plugin.UI.closeDialog());
      await settle(ui);
    });
  }
});

describe('drop', () => {
  const drop = (ui, files) =>
    inPage(
      ui,
      (list) => {
        const transfer = new DataTransfer();
        for (const name of list) transfer.items.add(new File([`{"name":"${name}"}`], name));
        document
          .querySelector('qv-layout')
          .dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      files
    );

  let ui;
  before(async () => {
    ui = await openFixture(browser);
  });

  test('"a.QVP" is ignored', async () => {
    await ui.clearCalls();
    await drop(ui, ['a.QVP']);
    await ui.tick(10);
    assert.deepEqual(await ui.calls(), []);
  });

  test('"Warm Hall.qvp" is imported, then "User/Warm Hall" loaded', async () => {
    await ui.clearCalls();
    await drop(ui, ['Warm Hall.qvp']);
    await ui.page.waitForFunction(() => window.fakePlugin.calls.length === 1);
    await ui.until(() => window.fakePlugin.calls.length === 2);
    await ui.tick(1);
    assert.deepEqual(await ui.calls(), [
      { name: 'importPluginPrograms', params: [[{ name: 'Warm Hall.qvp', json: '{"name":"Warm Hall.qvp"}' }]] },
      { name: 'loadPluginProgram', params: [1, 0, 'User/Warm Hall'] },
    ]);
  });

  test('two program files are both imported and the one read first is loaded', async () => {
    await ui.tick(100);
    await ui.clearCalls();
    await drop(ui, ['One.qvp', 'b.txt', 'Two.qvp']);
    await ui.page.waitForFunction(() => window.fakePlugin.calls.length === 1);
    await ui.until(() => window.fakePlugin.calls.length === 2);
    const [imported, loaded] = await ui.calls();
    const names = imported.params[0].map((file) => file.name);
    assert.deepEqual([...names].sort(), ['One.qvp', 'Two.qvp']);
    assert.equal(loaded.params[2], `User/${names[0].slice(0, -4)}`);
  });
});

describe('program names reach the dialogs as text', () => {
  const names = ['<b>x', '<img src=x onerror="window.hit=1">'];
  let ui;
  before(async () => {
    ui = await openFixture(browser, { user: names.map((name) => `User/${name}`) });
    await openList(ui);
    await ui.page.locator('qv-header li.folder', { hasText: 'User' }).click();
    await settle(ui);
  });
  for (const name of names) {
    test(`${name} shows literally in the duplicate and delete dialogs`, async () => {
      await clickTool(ui, name, 'Duplicate');
      await settle(ui);
      assert.deepEqual(await dialog(ui), {
        open: true,
        text: `Save a copy of ${name} as:`,
        bold: [['B', name]],
        value: name,
      });
      await clickTool(ui, name, 'Delete');
      await settle(ui);
      assert.deepEqual(await dialog(ui), {
        open: true,
        text: `Do you want to delete ${name}?`,
        bold: [['B', name]],
        value: null,
      });
      await ui.tick(100);
      assert.equal(await inPage(ui, () => window.hit), undefined);
      await inPage(ui, () => window.plugin.UI.closeDialog());
    });
  }
});

describe('names the plug-in cannot save', () => {
  // The plug-in saves names of at most 243 UTF-8 bytes (its file and the
  // temporary file it is written through must fit 255 bytes a name).
  const eAcute = '\u00e9'; // two bytes
  const note = '\u{1F3B5}'; // four bytes, two UTF-16 units
  const long = 'L'.repeat(250);
  let ui;
  before(async () => {
    ui = await openFixture(browser, { user: [`User/${long}`] });
  });
  const field = () => ui.page.locator('#dialog_input');
  const message = () => inPage(ui, () => document.querySelector('qv-dialog message')?.textContent ?? '');
  const saveAs = async () => {
    await inPage(ui, () => void document.querySelector('qv-header').saveAs());
    await settle(ui);
  };
  const close = async () => {
    await inPage(ui, () => window.plugin.UI.closeDialog());
    await settle(ui);
  };

  const cases = [
    { what: '243 bytes', typed: 'a'.repeat(243), kept: 'a'.repeat(243) },
    { what: '244 bytes', typed: 'b'.repeat(244), kept: 'b'.repeat(243) },
    { what: '300 bytes', typed: 'c'.repeat(300), kept: 'c'.repeat(243) },
    { what: '"a" and 121 two-byte characters', typed: 'a' + eAcute.repeat(121), kept: 'a' + eAcute.repeat(121) },
    { what: '"a" and 122 two-byte characters', typed: 'a' + eAcute.repeat(122), kept: 'a' + eAcute.repeat(121) },
    { what: '122 two-byte characters', typed: eAcute.repeat(122), kept: eAcute.repeat(121) },
    { what: '239 bytes and a four-byte character', typed: 'd'.repeat(239) + note, kept: 'd'.repeat(239) + note },
    { what: '240 bytes and a four-byte character', typed: 'e'.repeat(240) + note, kept: 'e'.repeat(240) },
  ];
  for (const { what, typed, kept } of cases) {
    test(`the name field takes whole characters up to 243 bytes: ${what}`, async () => {
      await saveAs();
      await field().fill(typed);
      await settle(ui);
      assert.equal(await field().inputValue(), kept);
      assert.equal(await message(), kept === typed ? '' : 'The name cannot be longer.');
      await close();
    });
  }

  test('a key typed into a full field, in its middle, changes nothing and keeps the caret', async () => {
    await saveAs();
    await field().fill('f'.repeat(242));
    await field().press('End');
    await field().pressSequentially(eAcute);
    assert.equal(await field().inputValue(), 'f'.repeat(242));
    await field().pressSequentially('g');
    await field().press('Home');
    await field().press('ArrowRight');
    await field().pressSequentially('h');
    await settle(ui);
    assert.equal(await field().inputValue(), 'f'.repeat(242) + 'g');
    assert.equal(await inPage(ui, () => document.getElementById('dialog_input').selectionStart), 1);
    assert.equal(await message(), 'The name cannot be longer.');
    await field().press('End');
    await field().press('Backspace');
    await field().pressSequentially('i');
    await settle(ui);
    assert.equal(await field().inputValue(), 'f'.repeat(242) + 'i');
    assert.equal(await message(), '');
    await close();
  });

  test('a save the plug-in refuses keeps the dialog, the name and says so; Save again saves', async () => {
    await saveAs();
    await ui.fake('fake.fail.exportPluginProgram = true');
    await ui.clearCalls();
    await field().fill('Refused');
    await ui.page.locator('qv-dialog input[value="Save"]').click();
    await ui.until(() => window.fakePlugin.calls.length === 1);
    await ui.tick(50);
    await settle(ui);
    assert.deepEqual(await ui.calls(), [{ name: 'exportPluginProgram', params: ['Refused'] }]);
    assert.equal((await dialog(ui)).open, true);
    assert.equal(await field().inputValue(), 'Refused');
    assert.equal(await message(), 'Not saved: this name cannot be written.');
    assert.notEqual(await inPage(ui, () => window.plugin.getCurrentProgram().name), 'User/Refused');

    await ui.fake('delete fake.fail.exportPluginProgram');
    await field().press('Enter');
    await ui.until(() => window.plugin.getCurrentProgram().name === 'User/Refused');
    await settle(ui);
    assert.equal((await dialog(ui)).open, false);
  });

  test('a name past 243 bytes already on disk is not sent on Save as; the dialog says it is too long', async () => {
    await inPage(ui, (name) => void window.plugin.loadUserProgram(name), long);
    await ui.until((name) => window.plugin.getCurrentProgram().name === `User/${name}`, long);
    await saveAs();
    assert.equal(await field().inputValue(), long);
    // It may be shortened, a key at a time.
    await field().press('End');
    await field().press('Backspace');
    await settle(ui);
    assert.equal(await field().inputValue(), long.slice(1));
    assert.equal(await message(), '');
    await ui.clearCalls();
    await ui.page.locator('qv-dialog input[value="Save"]').click();
    await ui.tick(50);
    await settle(ui);
    assert.deepEqual(await ui.calls(), []);
    assert.equal((await dialog(ui)).open, true);
    assert.equal(await message(), 'Not saved: the name is too long.');
    await close();
  });

  test('Save of a user program the plug-in cannot write opens the name dialog with the message', async () => {
    await ui.fake('fake.fail.exportPluginProgram = true');
    await ui.clearCalls();
    await ui.page.locator('qv-header button.save').click({ position: { x: 5, y: 5 } });
    await ui.until(() => document.querySelector('qv-dialog container').classList.contains('visible'));
    await settle(ui);
    assert.deepEqual(await ui.calls(), [{ name: 'exportPluginProgram', params: [`User/${long}`] }]);
    assert.equal(await field().inputValue(), long);
    assert.equal(await message(), 'Not saved: this name cannot be written.');
    await ui.fake('delete fake.fail.exportPluginProgram');
    await close();
  });

  test('a copy the plug-in refuses keeps the dialog with the message', async () => {
    await ui.fake('fake.fail.duplicatePluginProgram = true');
    await openList(ui);
    await ui.page.locator('qv-header li.folder', { hasText: 'User' }).click();
    await settle(ui);
    await clickTool(ui, long, 'Duplicate');
    await settle(ui);
    await field().fill('Copy');
    await ui.clearCalls();
    await field().press('Enter');
    await ui.until(() => window.fakePlugin.calls.length === 1);
    await ui.tick(50);
    await settle(ui);
    assert.equal((await ui.calls())[0].name, 'duplicatePluginProgram');
    assert.equal((await dialog(ui)).open, true);
    assert.equal(await field().inputValue(), 'Copy');
    assert.equal(await message(), 'Not saved: this name cannot be written.');
    await ui.fake('delete fake.fail.duplicatePluginProgram');
    await close();
  });
});
