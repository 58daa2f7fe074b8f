import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  closeSettings,
  insertFromImage,
  resumePendingImage,
  translateImage,
  type ImageFlowState,
} from './image';
import type { EditorInstance, EditorRange } from '../components/props';
import { IMAGE_FILTER, imagePathOf, openImageDialog } from '../ipc/image-dialog';
import { installFakeChannel } from '../testing/fake-channel';
import { scriptChannel, type ScriptChannel } from '../testing/script-channel';

const DOC = '\\documentclass{article}\n';

// App's side of the flows, recorded.
function fakeApp(editor: EditorInstance | null = null) {
  const log: unknown[][] = [];
  let source = DOC;
  let busy = false;
  let settingsOpen = false;
  const state: ImageFlowState = {
    editorRef: { current: editor },
    pendingImagePath: { current: null },
    translationsInFlight: { current: 0 },
    documentId: { current: 0 },
    setIsTranslating: (on) => {
      busy = on;
      log.push(['busy', on]);
    },
    setSettingsOpen: (open) => {
      settingsOpen = open;
      log.push(['settings', open]);
    },
    setSource: (update) => {
      source = update(source);
      log.push(['source']);
    },
    showToast: (text, ms = 3000) => log.push(['toast', text, ms]),
  };
  return {
    state,
    log,
    get source() {
      return source;
    },
    get busy() {
      return busy;
    },
    get settingsOpen() {
      return settingsOpen;
    },
    toasts: () => log.filter((e) => e[0] === 'toast').map((e) => e.slice(1)),
  };
}

function fakeEditor(selection: EditorRange | null) {
  const log: unknown[][] = [];
  const editor = {
    selection,
    getSelection: () => editor.selection,
    executeEdits: (source: string, edits: unknown) => {
      log.push(['edit', source, edits]);
      return true;
    },
    focus: () => log.push(['focus']),
  };
  return { editor, log };
}

let ch: ScriptChannel;
beforeEach(() => {
  ch = scriptChannel();
});
afterEach(() => {
  delete globalThis.__PENDRAKE_IPC__;
});

describe('the image dialog', () => {
  it('asks for one image with the image filter, frozen, without title or default path', async () => {
    const calls = installFakeChannel(() => Promise.resolve('/p/a.png'));
    await expect(openImageDialog()).resolves.toBe('/p/a.png');
    expect(calls[0].cmd).toBe('plugin:dialog|open');
    expect(JSON.stringify(calls[0].args)).toBe(
      '{"options":{"multiple":false,"filters":[{"name":"Images","extensions":["jpg","jpeg","png","gif","webp"]}]}}',
    );
    const options = (calls[0].args as { options: { filters: object[] } }).options;
    expect(Object.isFrozen(options)).toBe(true);
    expect(Object.isFrozen(options.filters)).toBe(true);
    expect(Object.isFrozen(IMAGE_FILTER.extensions)).toBe(true);
  });

  it.each([
    ['a path', '/home/u/eq 1.png', '/home/u/eq 1.png'],
    ['an object with a path', { path: '/home/u/eq.webp' }, '/home/u/eq.webp'],
    ['null', null, null],
    ['undefined', undefined, null],
    ['an empty path', '', null],
    ['an object with an empty path', { path: '' }, null],
    ['an object without a path', { name: 'eq.png' }, null],
    ['an object whose path is no text', { path: 7 }, null],
    ['a list', ['/a.png'], null],
    ['a number', 3, null],
  ])('reads %s', (_n, answer, path) => {
    expect(imagePathOf(answer)).toBe(path);
  });
});

describe('insert from image', () => {
  it.each([
    ['cancelled', (c: ScriptChannel) => c.answer('plugin:dialog|open', null)],
    ['answered with an object without a path', (c: ScriptChannel) => c.answer('plugin:dialog|open', { paths: [] })],
    ['rejected', (c: ScriptChannel) => c.reject('plugin:dialog|open', 'dialog failed')],
  ])('ends quietly when the dialog is %s', async (_n, answer) => {
    const app = fakeApp();
    const done = insertFromImage(app.state);
    await answer(ch);
    await done;
    expect(ch.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|open']);
    expect(app.log).toStrictEqual([]);
  });

  it('with a key stored goes straight to the translation, path and key unchanged', async () => {
    const app = fakeApp();
    const done = insertFromImage(app.state);
    await ch.answer('plugin:dialog|open', { path: '/img/eq é.PNG' });
    // Nothing shows and the button stays enabled while the key is looked up.
    expect(app.log).toStrictEqual([]);
    await ch.answer('load_api_key', '  sk-ant-k ');
    expect(app.busy).toBe(true);
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/eq é.PNG', apiKey: '  sk-ant-k ' },
    ]);
    await ch.answer('translate_handwriting', { success: true, latex: 'x^2', error: null });
    await done;
    expect(app.settingsOpen).toBe(false);
    expect(app.busy).toBe(false);
  });

  it('with no key remembers the image, opens the dialog and asks for a key', async () => {
    const app = fakeApp();
    const done = insertFromImage(app.state);
    await ch.answer('plugin:dialog|open', '/img/eq.jpg');
    await ch.reject('load_api_key', 'No matching entry found in secure storage');
    await done;
    expect(app.state.pendingImagePath.current).toBe('/img/eq.jpg');
    expect(app.log).toStrictEqual([
      ['settings', true],
      ['toast', 'Please set your Anthropic API key to continue.', 3000],
    ]);
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });

  it.each([
    'Couldn\'t access platform secure storage: The default collection is locked and could not be unlocked',
    'Platform secure storage failure: The Secret Service left the bus',
    'Data is not UTF-8 encoded',
  ])('with a key store that fails shows its text, not the key prompt: %s', async (text) => {
    const app = fakeApp();
    const done = insertFromImage(app.state);
    await ch.answer('plugin:dialog|open', '/img/eq.jpg');
    await ch.reject('load_api_key', text);
    await done;
    // The dialog still opens for the image: a key saved there resumes it.
    expect(app.state.pendingImagePath.current).toBe('/img/eq.jpg');
    expect(app.log).toStrictEqual([
      ['settings', true],
      ['toast', `Error: ${text}`, 5000],
    ]);
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });
});

describe('the translation step', () => {
  const range = { startLineNumber: 2, startColumn: 3, endLineNumber: 4, endColumn: 1 };

  it.each([
    [
      'replaces a selection over several lines',
      range,
      range,
    ],
    [
      'inserts at the start when the editor reports no selection',
      null,
      { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 1 },
    ],
  ])('%s as one edit, then focuses the editor', async (_n, selection, expected) => {
    const { editor, log } = fakeEditor(null);
    const app = fakeApp(editor);
    const done = translateImage(app.state, '/a.png', 'k');
    // The selection counts as it is when the answer arrives.
    editor.selection = selection;
    await ch.answer('translate_handwriting', { success: true, latex: ' \\frac{a}{b}\n\\alpha ', error: null });
    await done;
    expect(log).toStrictEqual([
      ['edit', 'insert-latex', [{ range: expected, text: ' \\frac{a}{b}\n\\alpha ', forceMoveMarkers: true }]],
      ['focus'],
    ]);
    expect(app.source).toBe(DOC);
    expect(app.toasts()).toStrictEqual([['LaTeX inserted from image.', 3000]]);
  });

  it('appends a line feed and the text when there is no editor', async () => {
    const app = fakeApp(null);
    const done = translateImage(app.state, '/a.png', 'k');
    // An edit made while the request ran is kept: the append builds on the current text.
    app.state.setSource(() => 'typed meanwhile');
    await ch.answer('translate_handwriting', { success: true, latex: 'E=mc^2', error: null });
    await done;
    expect(app.source).toBe('typed meanwhile\nE=mc^2');
    expect(app.toasts()).toStrictEqual([['LaTeX inserted from image.', 3000]]);
  });

  it.each([
    [
      'a failure answer',
      { success: false, latex: null, error: 'Anthropic API error 401 Unauthorized: invalid x-api-key' },
      'Translation failed: Anthropic API error 401 Unauthorized: invalid x-api-key',
    ],
    [
      'a success with empty LaTeX',
      { success: true, latex: '', error: null },
      'Translation failed: no LaTeX was recognised',
    ],
  ])('shows %s for 5000 ms and leaves the document alone', async (_n, answer, toast) => {
    const { editor, log } = fakeEditor(range);
    const app = fakeApp(editor);
    const done = translateImage(app.state, '/a.png', 'k');
    await ch.answer('translate_handwriting', answer);
    await done;
    expect(log).toStrictEqual([]);
    expect(app.toasts()).toStrictEqual([[toast, 5000]]);
    expect(app.log.at(-1)).toStrictEqual(['busy', false]);
  });

  it('shows a rejected call as an error for 5000 ms', async () => {
    const app = fakeApp();
    const done = translateImage(app.state, '/a.png', 'k');
    await ch.reject('translate_handwriting', 'invalid args `imagePath` for command `translate_handwriting`: bad');
    await done;
    expect(app.source).toBe(DOC);
    expect(app.toasts()).toStrictEqual([
      ['Error: invalid args `imagePath` for command `translate_handwriting`: bad', 5000],
    ]);
    expect(app.busy).toBe(false);
  });

  it.each([
    ['the editor', true],
    ['no editor', false],
  ])('with %s, an answer arriving after an Open is not inserted into the opened document', async (_n, withEditor) => {
    const { editor, log } = fakeEditor(range);
    const app = fakeApp(withEditor ? editor : null);
    app.state.documentId.current = 4;
    const before = translateImage(app.state, '/a.png', 'k');
    app.state.documentId.current = 5;
    const after = translateImage(app.state, '/b.png', 'k');
    await ch.answer('translate_handwriting', { success: true, latex: '\\alpha', error: null });
    await before;
    expect(log).toStrictEqual([]);
    expect(app.source).toBe(DOC);
    expect(app.toasts()).toStrictEqual([
      ['The recognised LaTeX was not inserted: another document was opened.', 5000],
    ]);
    // A translation started for the opened document goes in as usual.
    await ch.answer('translate_handwriting', { success: true, latex: '\\beta', error: null });
    await after;
    expect(app.toasts().at(-1)).toStrictEqual(['LaTeX inserted from image.', 3000]);
    expect(withEditor ? log[0][2] : app.source).toStrictEqual(
      withEditor ? [{ range, text: '\\beta', forceMoveMarkers: true }] : `${DOC}\n\\beta`,
    );
    expect(app.busy).toBe(false);
  });

  it('stays busy until the last of two overlapping translations ends', async () => {
    const app = fakeApp();
    const first = translateImage(app.state, '/a.png', 'k');
    const second = translateImage(app.state, '/b.png', 'k');
    await ch.answer('translate_handwriting', { success: true, latex: 'a', error: null });
    await first;
    expect(app.busy).toBe(true);
    await ch.reject('translate_handwriting', 'boom');
    await second;
    expect(app.busy).toBe(false);
    expect(app.source).toBe(`${DOC}\na`);
  });
});

describe('the resume step', () => {
  it('does nothing without a remembered image', async () => {
    const app = fakeApp();
    await resumePendingImage(app.state);
    expect(ch.calls).toStrictEqual([]);
    expect(app.log).toStrictEqual([]);
  });

  it('loads the key again and translates the remembered image once, however often it runs', async () => {
    const app = fakeApp();
    app.state.pendingImagePath.current = '/img/eq.gif';
    const first = resumePendingImage(app.state);
    const second = resumePendingImage(app.state);
    expect(app.state.pendingImagePath.current).toBeNull();
    await second;
    expect(ch.sent('load_api_key')).toHaveLength(1);
    await ch.answer('load_api_key', 'sk-ant-saved');
    await ch.answer('translate_handwriting', { success: true, latex: 'y', error: null });
    await first;
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/eq.gif', apiKey: 'sk-ant-saved' },
    ]);
  });

  it('drops the image and shows the error when the key cannot be loaded', async () => {
    const app = fakeApp();
    app.state.pendingImagePath.current = '/img/eq.gif';
    const done = resumePendingImage(app.state);
    await ch.reject('load_api_key', 'Platform secure storage failure: boom');
    await done;
    expect(app.toasts()).toStrictEqual([['Error: Platform secure storage failure: boom', 5000]]);
    expect(app.state.pendingImagePath.current).toBeNull();
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });

  it('closing the dialog drops the remembered image and gives the editor the keys', async () => {
    const { editor, log } = fakeEditor(null);
    const app = fakeApp(editor);
    app.state.pendingImagePath.current = '/img/eq.gif';
    closeSettings(app.state);
    expect(app.settingsOpen).toBe(false);
    expect(log).toStrictEqual([['focus']]);
    await resumePendingImage(app.state);
    expect(ch.calls).toStrictEqual([]);
  });
});
