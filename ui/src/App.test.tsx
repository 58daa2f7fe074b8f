import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { App, DEFAULT_DOCUMENT } from './App';
import { installDeferredChannel, textOf } from './testing/deferred-channel';
import { TOOLTIPS } from './components/Toolbar';

// The code editor is fetched from the network at run time: App's flows are tested with a text area.
vi.mock('./editor/LatexEditor', async () => ({
  LatexEditor: (await import('./testing/textarea-standin')).TextareaEditor,
}));
vi.mock('./pdf/library', () => import('./testing/pdfjs-standin'));

let root: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  root = document.createElement('div');
  root.id = 'root';
  document.body.appendChild(root);
});

afterEach(() => {
  render(null, root);
  root.remove();
  delete globalThis.__PENDRAKE_IPC__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount() {
  await act(() => render(<App />, root));
}

// Lets answered calls run on and the view redraw.
async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; ++i) await Promise.resolve();
  });
}

const $ = <T extends Element = HTMLElement>(selector: string) => root.querySelector<T>(selector);
const button = (title: string) => $<HTMLButtonElement>(`button[title="${title}"]`)!;
const toast = () => $('.toast')?.textContent ?? null;
const editor = () => $<HTMLTextAreaElement>('.editor-container textarea')!;

async function click(el: Element, event = 'click') {
  await act(() => {
    el.dispatchEvent(new MouseEvent(event, { bubbles: true }));
  });
}

async function type(text: string) {
  await act(() => {
    editor().value = text;
    editor().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const ok = (pdf: string) => ({ success: true, pdf_base64: pdf, error: null });
const failed = (error: string | null) => ({ success: false, pdf_base64: null, error });

type Channel = ReturnType<typeof installDeferredChannel>;

// A click on Compile, answered at once.
async function compileWith(channel: Channel, answer: object) {
  await click(button(TOOLTIPS.compile));
  channel.resolve('compile_latex', answer);
  await flush();
}

describe('start', () => {
  it('shows the default document and makes no call', async () => {
    const channel = installDeferredChannel();
    await mount();
    expect(DEFAULT_DOCUMENT).toHaveLength(307);
    expect(DEFAULT_DOCUMENT.split('\n')).toHaveLength(22);
    expect(DEFAULT_DOCUMENT.split('\n')[17]).toBe('  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}');
    expect(DEFAULT_DOCUMENT).not.toContain('\r');
    expect(editor().value).toBe(DEFAULT_DOCUMENT);
    const name = $('.toolbar-filename')!;
    expect([name.textContent, name.title]).toStrictEqual(['Untitled', 'Unsaved document']);
    expect(button(TOOLTIPS.exportPdf).disabled).toBe(true);
    expect(button(TOOLTIPS.compile).disabled).toBe(false);
    expect($('.error-log')).toBeNull();
    expect($('.toast')).toBeNull();
    expect($('.modal-overlay')).toBeNull();
    expect($('.pdf-placeholder')).not.toBeNull();
    expect(channel.calls).toStrictEqual([]);
  });

  it('draws the layout in document order', async () => {
    installDeferredChannel();
    await mount();
    const app = root.firstElementChild!;
    expect(app.className).toBe('app');
    expect([...app.children].map((c) => c.className)).toStrictEqual(['toolbar', 'main-pane']);
    expect([...$('.main-pane')!.children].map((c) => c.className)).toStrictEqual(['editor-pane', 'divider', 'preview-pane']);
    expect([...$('.editor-pane')!.children].map((c) => c.className)).toStrictEqual(['editor-container']);
  });
});

describe('theme', () => {
  it.each([
    ['nothing stored', null, 'dark', 'light'],
    ['"dark"', 'dark', 'dark', 'light'],
    ['"light"', 'light', 'light', 'dark'],
    // Every other value is dark, in the sheet, the editor and the toolbar alike.
    ['""', '', 'dark', 'light'],
    ['another value', 'sepia', 'dark', 'light'],
    ['"blue"', 'blue', 'dark', 'light'],
    ['"Light"', 'Light', 'dark', 'light'],
    ['" light"', ' light', 'dark', 'light'],
  ])('with %s the view starts with that theme and the toggle stores the next', async (_name, stored, shown, next) => {
    installDeferredChannel();
    if (stored !== null) localStorage.setItem('theme', stored);
    const setItem = vi.spyOn(localStorage, 'setItem');
    await mount();
    const app = $('.app')!;
    expect(app.getAttribute('data-theme')).toBe(shown);
    expect(setItem).not.toHaveBeenCalled();
    const toggle = $<HTMLButtonElement>('.toolbar-right button')!;
    expect(toggle.title).toBe(shown === 'dark' ? 'Switch to light mode' : 'Switch to dark mode');
    await click(toggle);
    expect(app.getAttribute('data-theme')).toBe(next);
    expect(localStorage.getItem('theme')).toBe(next);
    expect(setItem).toHaveBeenCalledTimes(1);
  });

  it('starts dark when local storage cannot be read', async () => {
    installDeferredChannel();
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new Error('The operation is insecure.');
    });
    await mount();
    expect($('.app')!.getAttribute('data-theme')).toBe('dark');
    await click($('.toolbar-right button')!);
    expect($('.app')!.getAttribute('data-theme')).toBe('light');
  });
});

describe('toasts', () => {
  async function saveWithPath(channel: Channel, reject: boolean) {
    await click(button(TOOLTIPS.save));
    if (reject) channel.reject('plugin:fs|write_text_file', 'disk full');
    else channel.resolve('plugin:fs|write_text_file', null);
    await flush();
  }

  it('a newer toast replaces the text in place and keeps its own full duration', async () => {
    vi.useFakeTimers();
    const channel = installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.save));
    channel.resolve('plugin:dialog|save', '/tmp/a.tex');
    await flush();
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
    expect(toast()).toBe('Saved a.tex');
    const element = $('.toast')!;
    expect(element.getAttribute('role')).toBe('status');

    await act(() => void vi.advanceTimersByTime(2900));
    await saveWithPath(channel, true);
    expect(toast()).toBe('Failed to save: disk full');
    expect($('.toast')).toBe(element);
    await act(() => void vi.advanceTimersByTime(4990));
    expect(toast()).toBe('Failed to save: disk full');
    await act(() => void vi.advanceTimersByTime(10));
    expect($('.toast')).toBeNull();

    await saveWithPath(channel, false);
    await act(() => void vi.advanceTimersByTime(2999));
    expect(toast()).toBe('Saved a.tex');
    await act(() => void vi.advanceTimersByTime(1));
    expect($('.toast')).toBeNull();
  });
});

describe('Save button', () => {
  // A double-click as the page reports it: two clicks, the second of detail 2, then the double-click.
  async function doubleClick(el: Element) {
    for (const [type, detail] of [['click', 1], ['click', 2], ['dblclick', 2]] as const) {
      await act(() => {
        el.dispatchEvent(new MouseEvent(type, { bubbles: true, detail }));
      });
    }
  }

  it('a double-click with a path writes once, then asks for Save As', async () => {
    const channel = installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.save));
    channel.resolve('plugin:dialog|save', '/tmp/a.tex');
    await flush();
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
    channel.calls.length = 0;

    await doubleClick(button(TOOLTIPS.save));
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:fs|write_text_file', 'plugin:dialog|save']);
    expect(JSON.parse(JSON.stringify(channel.calls[1].args)).options.defaultPath).toBe('/tmp/a.tex');
  });

  it('a double-click without a path asks once; its answer writes and becomes current', async () => {
    const channel = installDeferredChannel();
    await mount();
    await doubleClick(button(TOOLTIPS.save));
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|save']);
    channel.resolve('plugin:dialog|save', '/tmp/one.tex');
    await flush();
    const writes = channel.of('plugin:fs|write_text_file');
    expect(writes.map((w) => decodeURIComponent(w.options!.headers!.path))).toStrictEqual(['/tmp/one.tex']);
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
    expect($('.toolbar-filename')!.textContent).toBe('one.tex');
    expect($('.toolbar-filename')!.title).toBe('/tmp/one.tex');
  });

  it('Ctrl+S while the Save As dialog is open asks no second time', async () => {
    const channel = installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.save), 'dblclick');
    const ctrlS = () =>
      act(() => {
        editor().dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }));
      });
    await ctrlS();
    await ctrlS();
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|save']);
    channel.resolve('plugin:dialog|save', null);
    await flush();
    await ctrlS();
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|save', 'plugin:dialog|save']);
  });
});

describe('values of their moment', () => {
  it('Save As writes the text as it was when it started', async () => {
    const channel = installDeferredChannel();
    await mount();
    await type('before the dialog');
    await click(button(TOOLTIPS.save), 'dblclick');
    await type('typed while the dialog is open');
    channel.resolve('plugin:dialog|save', '/tmp/a.tex');
    await flush();
    expect(textOf(channel.of('plugin:fs|write_text_file')[0])).toBe('before the dialog');
  });

  it('Export writes the PDF as it was when it started', async () => {
    const channel = installDeferredChannel();
    await mount();
    await compileWith(channel, ok('T0xE'));
    await click(button(TOOLTIPS.exportPdf));
    await compileWith(channel, ok('TkVX'));
    channel.resolve('plugin:dialog|save', '/tmp/out.pdf');
    await flush();
    expect(textOf(channel.of('plugin:fs|write_file')[0])).toBe('OLD');
  });
});

describe('Compile in the view', () => {
  it('is busy with a spinner, then shows the error panel; dismiss and the next compile clear it', async () => {
    const channel = installDeferredChannel();
    await mount();
    const compile = button(TOOLTIPS.compile);
    await click(compile);
    expect(compile.disabled).toBe(true);
    expect(compile.querySelector('.spinner')).not.toBeNull();
    expect(compile.querySelector('svg')).toBeNull();
    expect(compile.textContent).toBe('Compiling...');
    expect(compile.title).toBe('Compile LaTeX (Ctrl+Enter)');
    channel.resolve('compile_latex', failed('! Undefined control sequence.\nl.3 \\foo\n<b>not markup</b>'));
    await flush();
    expect(compile.disabled).toBe(false);
    expect(compile.textContent).toBe('Compile');
    expect($('.error-log-header')!.textContent).toBe('Compilation Error');
    expect($('.error-log-body')!.textContent).toBe('! Undefined control sequence.\nl.3 \\foo\n<b>not markup</b>');
    expect($('.error-log-body b')).toBeNull();
    expect($('.toast')).toBeNull();

    await click($('.error-log-header button')!);
    expect($('.error-log')).toBeNull();

    await click(compile);
    channel.resolve('compile_latex', failed(null));
    await flush();
    expect($('.error-log-body')!.textContent).toBe('Unknown compilation error');
    await click(compile);
    expect($('.error-log')).toBeNull();
  });

  it('overlapping compiles from the shortcut: busy until all end, newest result shown', async () => {
    const channel = installDeferredChannel();
    await mount();
    const shortcut = () =>
      act(() => {
        editor().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
      });
    await type('first');
    await shortcut();
    await type('second');
    await shortcut();
    expect(channel.of('compile_latex').map((c) => c.args)).toStrictEqual([{ source: 'first' }, { source: 'second' }]);
    channel.resolve('compile_latex', failed('second failed'), 1);
    await flush();
    expect(button(TOOLTIPS.compile).disabled).toBe(true);
    channel.resolve('compile_latex', ok('Rmlyc3Q='), 0);
    await flush();
    expect(button(TOOLTIPS.compile).disabled).toBe(false);
    expect($('.error-log-body')!.textContent).toBe('second failed');
    expect(button(TOOLTIPS.exportPdf).disabled).toBe(true);
  });
});

describe('Open in the view', () => {
  it('replaces text, path and name, clears the panel and keeps the old PDF for Export', async () => {
    const channel = installDeferredChannel();
    await mount();
    await compileWith(channel, ok('T0xE'));
    await compileWith(channel, failed('broken'));
    expect($('.error-log')).not.toBeNull();

    await click(button(TOOLTIPS.open));
    channel.resolve('plugin:dialog|open', '/tmp/a.b/thesis.final.tex');
    await flush();
    channel.resolve('plugin:fs|read_text_file', new Uint8Array([0xef, 0xbb, 0xbf, 0x5c, 0x6f, 0x6b]));
    await flush();
    expect(editor().value).toBe('\\ok');
    expect($('.toolbar-filename')!.textContent).toBe('thesis.final.tex');
    expect($('.error-log')).toBeNull();
    expect(toast()).toBe('Opened thesis.final.tex');
    expect(button(TOOLTIPS.exportPdf).disabled).toBe(false);
    expect(channel.of('compile_latex')).toHaveLength(2);

    await click(button(TOOLTIPS.save));
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
    expect(channel.of('plugin:fs|write_text_file').map((c) => [...(c.args as Uint8Array)])).toStrictEqual([[0x5c, 0x6f, 0x6b]]);

    await click(button(TOOLTIPS.exportPdf));
    channel.resolve('plugin:dialog|save', '/tmp/out.pdf');
    await flush();
    expect(textOf(channel.of('plugin:fs|write_file')[0])).toBe('OLD');
  });

  it('a file that is not UTF-8 is refused for 5000 ms and changes nothing', async () => {
    vi.useFakeTimers();
    const channel = installDeferredChannel();
    await mount();
    await compileWith(channel, failed('broken'));
    await type('typed text');
    await click(button(TOOLTIPS.open));
    channel.resolve('plugin:dialog|message', 'Discard');
    await flush();
    channel.resolve('plugin:dialog|open', '/tmp/L.tex');
    await flush();
    channel.resolve('plugin:fs|read_text_file', new Uint8Array([0x63, 0x61, 0x66, 0xe9, 0x0a]));
    await flush();
    expect(toast()).toBe('Failed to open: /tmp/L.tex is not UTF-8 text');
    expect(editor().value).toBe('typed text');
    expect($('.toolbar-filename')!.textContent).toBe('Untitled');
    expect($('.error-log-body')!.textContent).toBe('broken');
    await act(() => void vi.advanceTimersByTime(4999));
    expect(toast()).not.toBeNull();
    await act(() => void vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();

    // Nothing was taken from the refused file: Save still asks where to write.
    await click(button(TOOLTIPS.save));
    expect(channel.calls.at(-1)!.cmd).toBe('plugin:dialog|save');
  });

  it('a failed read keeps the document and the panel', async () => {
    const channel = installDeferredChannel();
    await mount();
    await compileWith(channel, failed('broken'));
    await click(button(TOOLTIPS.open));
    channel.resolve('plugin:dialog|open', '/tmp/x.tex');
    await flush();
    channel.reject('plugin:fs|read_text_file', 'forbidden path: /tmp/x.tex');
    await flush();
    expect(toast()).toBe('Failed to open: forbidden path: /tmp/x.tex');
    expect(editor().value).toBe(DEFAULT_DOCUMENT);
    expect($('.toolbar-filename')!.textContent).toBe('Untitled');
    expect($('.error-log-body')!.textContent).toBe('broken');
  });
});

describe('settings dialog place', () => {
  it('the settings button opens it; a click on the overlay closes it, a click inside does not', async () => {
    installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.settings));
    expect($('.modal')!.getAttribute('role')).toBe('dialog');
    await click($('.modal-body')!);
    expect($('.modal-overlay')).not.toBeNull();
    // A click on the overlay is a press and a release on it.
    for (const event of ['mousedown', 'mouseup', 'click']) await click($('.modal-overlay')!, event);
    expect($('.modal-overlay')).toBeNull();
  });
});

describe('divider', () => {
  it('a drag resizes the panes within their minimum widths', async () => {
    installDeferredChannel();
    await mount();
    const pane = $('.main-pane')!;
    const divider = $('.divider')!;
    vi.spyOn(pane, 'getBoundingClientRect').mockReturnValue({ left: 0, width: 1404 } as DOMRect);
    vi.spyOn(divider, 'getBoundingClientRect').mockReturnValue({ left: 700, width: 4 } as DOMRect);
    const pointer = (type: string, clientX: number) =>
      act(() => {
        divider.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX, button: 0, pointerId: 1 }));
      });
    expect($('.editor-pane')!.style.flexGrow).toBe('');
    await pointer('pointerdown', 702);
    await pointer('pointermove', 352);
    expect(Number($('.editor-pane')!.style.flexGrow)).toBeCloseTo(0.25);
    expect(Number($('.preview-pane')!.style.flexGrow)).toBeCloseTo(0.75);
    await pointer('pointermove', 10);
    expect(Number($('.editor-pane')!.style.flexGrow)).toBeCloseTo(240 / 1400);
    await pointer('pointerup', 10);
    await pointer('pointermove', 702);
    expect(Number($('.editor-pane')!.style.flexGrow)).toBeCloseTo(240 / 1400);
  });
});

describe('unsaved changes', () => {
  const QUESTION = 'plugin:dialog|message';
  const questionOf = (channel: Channel, nth = -1) =>
    JSON.parse(JSON.stringify(channel.of(QUESTION).at(nth)!.args)).message as string;

  // Asks App whether the window may close, as the shell does; `answer` replies to a question.
  async function closeRequest(channel: Channel, answer?: string | null) {
    let result: boolean | undefined;
    void window.__pendrakeCloseRequested!().then((r) => (result = r));
    await flush();
    if (answer !== undefined) {
      channel.resolve(QUESTION, answer);
      await flush();
    }
    return result;
  }

  // Save As of an untitled document, answered with `path` and a successful write.
  async function saveAs(channel: Channel, path: string) {
    channel.resolve('plugin:dialog|save', path);
    await flush();
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
  }

  async function openFile(channel: Channel, path: string, text: string) {
    channel.resolve('plugin:dialog|open', path);
    await flush();
    channel.resolve('plugin:fs|read_text_file', new TextEncoder().encode(text));
    await flush();
  }

  it('typing back to the saved text is no change; Save and Open move the saved text', async () => {
    const channel = installDeferredChannel();
    await mount();
    expect(await closeRequest(channel)).toBe(true);

    await type(DEFAULT_DOCUMENT + '%');
    expect(await closeRequest(channel, 'Cancel')).toBe(false);
    expect(questionOf(channel)).toBe('Save changes to “Untitled” before closing?');
    await type(DEFAULT_DOCUMENT);
    expect(await closeRequest(channel)).toBe(true);

    await type('saved text');
    await click(button(TOOLTIPS.save));
    await saveAs(channel, '/tmp/a.tex');
    expect(await closeRequest(channel)).toBe(true);
    await type('saved text, edited');
    expect(await closeRequest(channel, 'Cancel')).toBe(false);
    expect(questionOf(channel)).toBe('Save changes to “a.tex” before closing?');

    await click(button(TOOLTIPS.open));
    channel.resolve(QUESTION, 'Discard');
    await flush();
    expect(questionOf(channel)).toBe('Save changes to “a.tex” before opening another file?');
    await openFile(channel, '/tmp/b.tex', 'opened');
    expect(await closeRequest(channel)).toBe(true);
    await type('opened, edited');
    await type('opened');
    expect(await closeRequest(channel)).toBe(true);
    expect(channel.of(QUESTION)).toHaveLength(3);
  });

  it('a save that fails keeps the document changed', async () => {
    const channel = installDeferredChannel();
    await mount();
    await type('edited');
    await click(button(TOOLTIPS.save));
    channel.resolve('plugin:dialog|save', '/ro/a.tex');
    await flush();
    channel.reject('plugin:fs|write_text_file', 'failed to open file at path: /ro/a.tex with error: Permission denied (os error 13)');
    await flush();
    expect(await closeRequest(channel, 'Cancel')).toBe(false);
  });

  it('nothing is asked before Open while nothing changed', async () => {
    const channel = installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.open));
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|open']);
  });

  it.each([
    ['Cancel', [QUESTION], 'edited', 'Untitled'],
    [null, [QUESTION], 'edited', 'Untitled'],
    ['Discard', [QUESTION, 'plugin:dialog|open', 'plugin:fs|read_text_file'], 'other', 'b.tex'],
    ['Save', [QUESTION, 'plugin:dialog|save', 'plugin:fs|write_text_file', 'plugin:dialog|open', 'plugin:fs|read_text_file'], 'other', 'b.tex'],
  ])('Open with changes, answered %j: calls %j, then shows %j as %s', async (answer, calls, text, name) => {
    const channel = installDeferredChannel();
    await mount();
    await type('edited');
    await click(button(TOOLTIPS.open));
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual([QUESTION]);
    channel.resolve(QUESTION, answer);
    await flush();
    if (answer === 'Save') {
      expect(channel.calls.map((c) => c.cmd)).toStrictEqual([QUESTION, 'plugin:dialog|save']);
      await saveAs(channel, '/tmp/a.tex');
      expect(textOf(channel.of('plugin:fs|write_text_file')[0])).toBe('edited');
    }
    if (calls.includes('plugin:dialog|open')) await openFile(channel, '/tmp/b.tex', 'other');
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(calls);
    expect(editor().value).toBe(text);
    expect($('.toolbar-filename')!.textContent).toBe(name);
  });

  it('Open with changes: a cancelled Save As opens nothing', async () => {
    const channel = installDeferredChannel();
    await mount();
    await type('edited');
    await click(button(TOOLTIPS.open));
    channel.resolve(QUESTION, 'Save');
    await flush();
    channel.resolve('plugin:dialog|save', null);
    await flush();
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual([QUESTION, 'plugin:dialog|save']);
    expect(editor().value).toBe('edited');
  });

  it.each([
    ['Cancel', false, []],
    [null, false, []],
    ['Discard', true, []],
  ])('closing with changes, answered %j, closes: %s', async (answer, closes, writes) => {
    const channel = installDeferredChannel();
    await mount();
    await type('edited');
    expect(await closeRequest(channel, answer)).toBe(closes);
    expect(channel.of('plugin:fs|write_text_file')).toStrictEqual(writes);
    expect(editor().value).toBe('edited');
  });

  it('closing with changes, answered Save: closes once the text is written, not before', async () => {
    const channel = installDeferredChannel();
    await mount();
    await click(button(TOOLTIPS.save));
    await saveAs(channel, '/tmp/a.tex');
    await type('edited');
    let closes: boolean | undefined;
    void window.__pendrakeCloseRequested!().then((r) => (closes = r));
    await flush();
    channel.resolve(QUESTION, 'Save');
    await flush();
    expect(closes).toBeUndefined();
    expect(textOf(channel.of('plugin:fs|write_text_file').at(-1)!)).toBe('edited');
    channel.reject('plugin:fs|write_text_file', 'failed to write bytes to file at path: /tmp/a.tex with error: No space left on device (os error 28)');
    await flush();
    expect(closes).toBe(false);

    void window.__pendrakeCloseRequested!().then((r) => (closes = r));
    await flush();
    channel.resolve(QUESTION, 'Save');
    await flush();
    channel.resolve('plugin:fs|write_text_file', null);
    await flush();
    expect(closes).toBe(true);
  });
});
