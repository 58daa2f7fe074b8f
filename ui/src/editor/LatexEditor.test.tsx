// LatexEditor against a scripted stand-in of Monaco that normalises line ends the way Monaco
// does; the real component is proven in the window (tests/e2e/editor.test.mjs).
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const CRLF = 1;
const normalise = (text: string, eol: string) => text.replace(/\r\n|\r|\n/g, eol);

class FakeModel {
  eol: string;
  text: string;
  log: unknown[] = [];
  private listeners: (() => void)[] = [];
  constructor(text: string) {
    const crlf = text.split('\r\n').length - 1;
    this.eol = crlf > text.split('\n').length - 1 - crlf ? '\r\n' : '\n';
    this.text = normalise(text, this.eol);
  }
  getValue() {
    return this.text;
  }
  getEOL() {
    return this.eol;
  }
  pushEOL(eol: number) {
    this.eol = eol === CRLF ? '\r\n' : '\n';
    this.text = normalise(this.text, this.eol);
    this.log.push(['eol', eol]);
    this.fire();
  }
  getFullModelRange() {
    return { whole: true };
  }
  pushEditOperations(_: unknown, edits: { text: string }[]) {
    this.text = normalise(edits[0].text, this.eol);
    this.log.push('edit');
    this.fire();
    return null;
  }
  pushStackElement() {
    this.log.push('close');
  }
  // Monaco's setValue: the text with its own line ends, and the undo history dropped.
  setValue(text: string) {
    this.eol = new FakeModel(text).eol;
    this.text = normalise(text, this.eol);
    this.log.push('set, history dropped');
    this.fire();
  }
  onDidChangeContent(listener: () => void) {
    this.listeners.push(listener);
  }
  disposed = 0;
  dispose() {
    this.disposed += 1;
  }
  // What typing does.
  type(text: string) {
    this.text += normalise(text, this.eol);
    this.fire();
  }
  private fire() {
    for (const l of this.listeners) l();
  }
}

const KeyMod = { CtrlCmd: 2048 };
const KeyCode = { KeyS: 49, Enter: 3, KeyO: 45 };

function fakeMonaco() {
  const calls: unknown[][] = [];
  const commands: [number, () => void][] = [];
  const models: FakeModel[] = [];
  const editor = {
    addCommand: (chord: number, run: () => void) => {
      commands.push([chord, run]);
      calls.push(['addCommand', chord]);
    },
    getDomNode: () => null,
    hasTextFocus: () => false,
    focus: () => {},
    trigger: () => {},
    disposed: 0,
    dispose: () => {
      editor.disposed += 1;
      calls.push(['dispose editor']);
    },
  };
  const monaco = {
    KeyMod,
    KeyCode,
    languages: {
      register: (l: unknown) => calls.push(['register', l]),
      setMonarchTokensProvider: (id: string) => calls.push(['tokens', id]),
    },
    editor: {
      defineTheme: (name: string) => calls.push(['defineTheme', name]),
      addKeybindingRule: (rule: unknown) => calls.push(['keybinding', rule]),
      setTheme: (name: string) => calls.push(['setTheme', name]),
      createModel: (text: string, language: string) => {
        calls.push(['createModel', text, language]);
        const model = new FakeModel(text);
        models.push(model);
        return model;
      },
      create: (host: HTMLElement, options: Record<string, unknown>) => {
        calls.push(['create', host, options]);
        return editor;
      },
    },
  };
  const press = (chord: number) => commands.find(([c]) => c === chord)![1]();
  return { monaco, calls, editor, models, press };
}

// Each download the component asks for, by the loader function it called.
interface Download {
  fn: 'loadMonaco' | 'reloadMonaco';
  resolve: (m: unknown) => void;
  reject: (e: unknown) => void;
}
let downloads: Download[] = [];
let settleLoad: Download;
const download = (fn: Download['fn']) =>
  new Promise((resolve, reject) => {
    settleLoad = { fn, resolve, reject };
    downloads.push(settleLoad);
  });
vi.mock('./monaco-loader', () => ({
  loadMonaco: () => download('loadMonaco'),
  reloadMonaco: () => download('reloadMonaco'),
}));

const { LatexEditor } = await import('./LatexEditor');

let root: HTMLElement;
let fake: ReturnType<typeof fakeMonaco>;

function props(overrides: Partial<Parameters<typeof LatexEditor>[0]> = {}) {
  return {
    value: 'x',
    onChange: vi.fn(),
    onSave: vi.fn(),
    onSaveFile: vi.fn(),
    onOpenFile: vi.fn(),
    theme: 'dark',
    onEditorMount: vi.fn(),
    ...overrides,
  };
}

async function draw(p: ReturnType<typeof props>) {
  await act(() => render(<LatexEditor {...p} />, root));
}

async function load() {
  await act(async () => settleLoad.resolve(fake.monaco));
}

beforeEach(() => {
  downloads = [];
  fake = fakeMonaco();
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
});

const host = () => root.querySelector('.editor-container')!.lastElementChild as HTMLElement;

test('while loading: "Loading..." centred, the host hidden at full height, nothing created', async () => {
  await draw(props());
  const container = root.querySelector('.editor-container')!;
  const loading = container.firstElementChild as HTMLElement;
  expect(loading.textContent).toBe('Loading...');
  expect([loading.style.display, loading.style.alignItems, loading.style.justifyContent, loading.style.height]).toEqual([
    'flex',
    'center',
    'center',
    '100%',
  ]);
  expect([host().style.display, host().style.height, host().style.width]).toEqual(['none', '100%', '100%']);
  expect(fake.calls).toEqual([]);
});

test('creation uses the value and theme of its own moment, then binds the chords and mounts once', async () => {
  const first = props({ value: 'first', theme: 'dark' });
  await draw(first);
  const later = props({ value: 'opened while loading', theme: 'light' });
  await draw(later);
  await load();

  const [register, tokens, dark, light, createModel, create, ...rest] = fake.calls;
  expect([register, tokens, dark, light]).toEqual([
    ['register', { id: 'latex' }],
    ['tokens', 'latex'],
    ['defineTheme', 'latex-dark'],
    ['defineTheme', 'latex-light'],
  ]);
  expect(createModel).toEqual(['createModel', 'opened while loading', 'latex']);
  expect(create[1]).toBe(host());
  // What the other options give the user is checked in the drawn editor (tests/e2e/editor).
  // Bracket pairs are not: the latex language declares none, so nothing of it shows there.
  expect(create[2]).toMatchObject({
    model: fake.models[0],
    theme: 'latex-light',
    bracketPairColorization: { enabled: true },
  });
  expect(rest.filter((c) => c[0] === 'addCommand')).toEqual([
    ['addCommand', KeyMod.CtrlCmd | KeyCode.KeyS],
    ['addCommand', KeyMod.CtrlCmd | KeyCode.Enter],
    ['addCommand', KeyMod.CtrlCmd | KeyCode.KeyO],
  ]);
  // Monaco's own Ctrl+Enter (insert line below) is taken away.
  expect(rest).toContainEqual([
    'keybinding',
    { keybinding: KeyMod.CtrlCmd | KeyCode.Enter, command: '-editor.action.insertLineAfter' },
  ]);
  expect(first.onEditorMount).toHaveBeenCalledOnce();
  expect(first.onEditorMount).toHaveBeenCalledWith(fake.editor);
  expect(later.onEditorMount).not.toHaveBeenCalled();
  expect(root.querySelector('.editor-container')!.textContent).toBe('');
  expect(host().style.display).toBe('block');

  await draw(props({ value: 'opened while loading' }));
  expect(first.onEditorMount).toHaveBeenCalledOnce();
});

test('the chords run the flows and change callback of the newest draw, before any effect has run', async () => {
  await draw(props());
  await load();
  const next = props();
  // A plain render: Preact runs effects only after the next paint.
  render(<LatexEditor {...next} />, root);
  fake.press(KeyMod.CtrlCmd | KeyCode.KeyS);
  fake.press(KeyMod.CtrlCmd | KeyCode.Enter);
  fake.press(KeyMod.CtrlCmd | KeyCode.KeyO);
  fake.models[0].type('y');
  expect([next.onSaveFile, next.onSave, next.onOpenFile].map((f) => vi.mocked(f).mock.calls.length)).toEqual([1, 1, 1]);
  expect(next.onChange).toHaveBeenCalledWith('xy');
});

describe('text flow', () => {
  test('typing reports the whole text; App passing it back changes nothing', async () => {
    const p = props({ value: 'a' });
    await draw(p);
    await load();
    const model = fake.models[0];
    model.type('b');
    expect(p.onChange).toHaveBeenLastCalledWith('ab');
    await draw({ ...p, value: 'ab' });
    expect(model.log).toEqual([]);
  });

  test('a new value replaces the text as one closed undo group, without onChange', async () => {
    const p = props({ value: 'a' });
    await draw(p);
    await load();
    const model = fake.models[0];
    await draw({ ...p, value: 'opened file\n' });
    expect(model.text).toBe('opened file\n');
    expect(model.log).toEqual(['close', 'edit', 'close']);
    expect(p.onChange).not.toHaveBeenCalled();
  });

  test('a CRLF file keeps its line ends: one replacement, and typing reports CRLF', async () => {
    const p = props({ value: 'default\n' });
    await draw(p);
    await load();
    const model = fake.models[0];
    const crlf = '\\documentclass{article}\r\n\\begin{document}\r\nx\r\n\\end{document}\r\n';
    await draw({ ...p, value: crlf });
    expect(model.log).toEqual(['close', ['eol', CRLF], 'edit', 'close']);
    expect(model.text).toBe(crlf);
    // Redraws of App with the same text touch nothing.
    await draw({ ...p, value: crlf });
    await draw({ ...p, value: crlf });
    expect(model.log).toHaveLength(4);
    model.type('y');
    expect(p.onChange).toHaveBeenLastCalledWith(`${crlf}y`);
  });

  test('an opened document gets a fresh undo history, even with the text already shown', async () => {
    const p = props({ value: 'typed', documentId: 0 });
    await draw(p);
    await load();
    const model = fake.models[0];
    await draw({ ...p, value: 'opened\r\nB\r\n', documentId: 1 });
    expect(model.log).toEqual(['set, history dropped']);
    expect(model.text).toBe('opened\r\nB\r\n');
    await draw({ ...p, value: 'opened\r\nB\r\n', documentId: 1 });
    expect(model.log).toHaveLength(1);
    // The same file opened again: nothing of the text changes, the history is dropped again.
    await draw({ ...p, value: 'opened\r\nB\r\n', documentId: 2 });
    expect(model.log).toEqual(['set, history dropped', 'set, history dropped']);
    // Within one document, a new value stays one undoable edit.
    await draw({ ...p, value: 'inserted', documentId: 2 });
    expect(model.log.slice(2)).toEqual(['close', 'edit', 'close']);
    expect(p.onChange).not.toHaveBeenCalled();
    model.type('!');
    expect(p.onChange).toHaveBeenLastCalledWith('inserted!');
  });

  test('a document opened while loading is the one created: no reset follows', async () => {
    await draw(props({ value: 'x', documentId: 0 }));
    await draw(props({ value: 'opened', documentId: 1 }));
    await load();
    await draw(props({ value: 'opened', documentId: 1 }));
    expect(fake.models[0].text).toBe('opened');
    expect(fake.models[0].log).toEqual([]);
  });

  test('a text mixing line ends is applied once, though Monaco cannot hold it as it is', async () => {
    const p = props({ value: 'a\n' });
    await draw(p);
    await load();
    const model = fake.models[0];
    const mixed = 'one\r\ntwo\nthree\r\n';
    await draw({ ...p, value: mixed });
    await draw({ ...p, value: mixed });
    expect(model.log.filter((e) => e === 'edit')).toHaveLength(1);
    expect(model.text).toBe('one\r\ntwo\r\nthree\r\n');
    expect(p.onChange).not.toHaveBeenCalled();
  });
});

test.each([
  ['light', 'latex-light'],
  ['dark', 'latex-dark'],
  ['sepia', 'latex-dark'],
  ['', 'latex-dark'],
])('theme %j shows %j after creation', async (theme, shown) => {
  const p = props({ theme: theme === 'light' ? 'dark' : 'light' });
  await draw(p);
  await load();
  await draw({ ...p, theme });
  expect(fake.calls.filter((c) => c[0] === 'setTheme').at(-1)).toEqual(['setTheme', shown]);
});

// These come after the creation test above: the language and themes register once per page.
describe('unmounting', () => {
  test('disposes of the editor and its model, once', async () => {
    await draw(props());
    await load();
    await act(() => render(null, root));
    expect([fake.editor.disposed, fake.models[0].disposed]).toEqual([1, 1]);
    // Nothing is disposed twice when the root is emptied again.
    await act(() => render(null, root));
    expect([fake.editor.disposed, fake.models[0].disposed]).toEqual([1, 1]);
  });

  test('before the download arrives: nothing is created afterwards, and no notice is drawn', async () => {
    vi.useFakeTimers();
    await draw(props());
    await act(() => render(null, root));
    await act(async () => settleLoad.resolve(fake.monaco));
    await act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(fake.calls).toEqual([]);
    expect(root.innerHTML).toBe('');
  });
});

describe('an editor that cannot be loaded', () => {
  const notice = () => root.querySelector<HTMLElement>('.editor-container .editor-unavailable');
  const noticeText = () => [...notice()!.querySelectorAll('p')].map((p) => p.textContent);
  const tryAgain = () => notice()!.querySelector('button')!;
  const failWith = (reason: string) => act(async () => settleLoad.reject(new Error(reason)));
  const hint =
    'It is downloaded from the internet when the window opens. Your document is kept: Open, Save, Compile and Export PDF still work on it, but it cannot be shown or edited until the editor loads.';

  test('says so with the reason and a way to try again, in place of "Loading..."', async () => {
    await draw(props());
    const reason = 'loader.js could not be downloaded from cdn.jsdelivr.net: there is no connection, or the answer was refused.';
    await failWith(reason);
    expect(notice()!.getAttribute('role')).toBe('alert');
    expect(noticeText()).toEqual(['The editor could not be loaded.', reason, hint]);
    expect([tryAgain().textContent, tryAgain().type, tryAgain().className]).toEqual(['Try again', 'button', 'btn btn-secondary']);
    expect(root.querySelector('.editor-container')!.textContent).not.toContain('Loading...');
    expect(host().style.display).toBe('none');
    expect(fake.calls).toEqual([]);
  });

  test('"Try again" starts a new download, shows "Loading..." meanwhile, and a success shows the editor', async () => {
    const p = props({ value: 'opened meanwhile' });
    await draw(p);
    await failWith('editor/editor.main.js was refused: what cdn.jsdelivr.net sent is not the file the program was built with.');
    await act(() => tryAgain().click());
    expect(downloads.map((d) => d.fn)).toEqual(['loadMonaco', 'reloadMonaco']);
    expect(notice()).toBeNull();
    expect(root.querySelector('.editor-container')!.textContent).toBe('Loading...');

    await failWith('cdn.jsdelivr.net answered loader.js with HTTP 503.');
    expect(noticeText()[1]).toBe('cdn.jsdelivr.net answered loader.js with HTTP 503.');
    await act(() => tryAgain().click());
    await load();
    expect(notice()).toBeNull();
    expect(root.querySelector('.editor-container')!.textContent).toBe('');
    expect(host().style.display).toBe('block');
    expect(fake.calls.find((c) => c[0] === 'createModel')).toEqual(['createModel', 'opened meanwhile', 'latex']);
    expect(p.onEditorMount).toHaveBeenCalledOnce();
  });

  test('not ready after 20 s says so; a late arrival still shows the editor, once', async () => {
    vi.useFakeTimers();
    const p = props();
    await draw(p);
    await act(() => {
      vi.advanceTimersByTime(19_999);
    });
    expect(notice()).toBeNull();
    await act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(noticeText().slice(0, 2)).toEqual(['The editor could not be loaded.', 'It was not ready after 20 seconds.']);

    // Try again while the first download still hangs; then the first one arrives after all.
    const first = settleLoad;
    await act(() => tryAgain().click());
    await act(async () => first.resolve(fake.monaco));
    expect(notice()).toBeNull();
    expect(fake.models).toHaveLength(1);
    await act(async () => settleLoad.resolve(fake.monaco));
    await act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(fake.models).toHaveLength(1);
    expect(notice()).toBeNull();
    expect(p.onEditorMount).toHaveBeenCalledOnce();
  });

  test('an abandoned download that fails later does not replace the one under way', async () => {
    vi.useFakeTimers();
    await draw(props());
    await act(() => {
      vi.advanceTimersByTime(20_000);
    });
    const first = settleLoad;
    await act(() => tryAgain().click());
    await act(async () => first.reject(new Error('too late to matter')));
    expect(notice()).toBeNull();
    expect(root.querySelector('.editor-container')!.textContent).toBe('Loading...');
    // The new download has its own 20 s.
    await act(() => {
      vi.advanceTimersByTime(20_000);
    });
    expect(noticeText()[1]).toBe('It was not ready after 20 seconds.');
  });
});
