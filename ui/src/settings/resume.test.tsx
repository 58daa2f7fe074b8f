// Insert from Image and the settings dialog together, through the root component.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { App, DEFAULT_DOCUMENT } from '../App';
import { TOOLTIPS } from '../components/Toolbar';
import { flush, scriptChannel, type ScriptChannel } from '../testing/script-channel';

vi.mock('../editor/LatexEditor', async () => ({
  LatexEditor: (await import('../testing/textarea-standin')).TextareaEditor,
}));
vi.mock('../pdf/library', () => import('../testing/pdfjs-standin'));

let root: HTMLElement;
let ch: ScriptChannel;

const $ = <T extends Element = HTMLElement>(sel: string) => root.querySelector(sel) as T | null;
const source = () => $<HTMLTextAreaElement>('.editor-container textarea')!.value;
const toast = () => $('.toast')?.textContent ?? null;
const insertButton = () => $<HTMLButtonElement>(`button[title="${TOOLTIPS.insertImage}"]`)!;
const button = (label: string) =>
  [...root.querySelectorAll('.modal button')].find((b) => b.textContent === label) as HTMLButtonElement;
const press = async (el: HTMLElement) => {
  await act(() => el.click());
  await flush();
};
const tick = async (ms: number) => {
  await act(() => {
    vi.advanceTimersByTime(ms);
  });
  await flush();
};

async function typeKey(text: string) {
  await act(() => {
    const input = $<HTMLInputElement>('#api-key')!;
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

// Insert from Image with no key stored: the dialog opens for the picked image.
async function askForKey() {
  await act(() => render(<App />, root));
  await press(insertButton());
  await ch.answer('plugin:dialog|open', '/img/eq.png');
  // The button stays enabled while the key is looked up.
  expect(insertButton().disabled).toBe(false);
  await ch.reject('load_api_key', 'No matching entry found in secure storage');
  expect(toast()).toBe('Please set your Anthropic API key to continue.');
  expect($('.modal')).not.toBeNull();
  await ch.reject('load_api_key', 'No matching entry found in secure storage');
  expect($<HTMLInputElement>('#api-key')!.value).toBe('');
  expect($('.error-banner')).toBeNull();
  await typeKey(' sk-ant-typed ');
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  root = document.createElement('div');
  document.body.append(root);
  ch = scriptChannel();
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
  delete globalThis.__PENDRAKE_IPC__;
});

describe('with a key stored', () => {
  it('goes from the image dialog to the translation, busy only while it runs', async () => {
    await act(() => render(<App />, root));
    await press(insertButton());
    await ch.answer('plugin:dialog|open', '/img/eq.png');
    await ch.answer('load_api_key', 'sk-ant-stored');
    expect($('.modal')).toBeNull();
    expect(insertButton().disabled).toBe(true);
    expect(insertButton().textContent).toBe('Translating...');
    await ch.answer('translate_handwriting', { success: true, latex: '\\sqrt{2}', error: null });
    expect(insertButton().disabled).toBe(false);
    // No code editor in this page: the text is appended after a line feed.
    expect(source()).toBe(`${DEFAULT_DOCUMENT}\n\\sqrt{2}`);
    expect(toast()).toBe('LaTeX inserted from image.');
    await tick(2999);
    expect(toast()).toBe('LaTeX inserted from image.');
    await tick(1);
    expect(toast()).toBeNull();
  });

  it('an Open while the translation runs keeps the recognised LaTeX out of the opened file', async () => {
    await act(() => render(<App />, root));
    await press(insertButton());
    await ch.answer('plugin:dialog|open', '/img/eq.png');
    await ch.answer('load_api_key', 'sk-ant-stored');
    await press($<HTMLButtonElement>(`button[title="${TOOLTIPS.open}"]`)!);
    await ch.answer('plugin:dialog|open', '/tmp/B.tex');
    await ch.answer('plugin:fs|read_text_file', new TextEncoder().encode('B\n'));
    expect(toast()).toBe('Opened B.tex');
    await ch.answer('translate_handwriting', { success: true, latex: '\\sqrt{2}', error: null });
    expect(source()).toBe('B\n');
    expect(toast()).toBe('The recognised LaTeX was not inserted: another document was opened.');
    expect(insertButton().disabled).toBe(false);
    await tick(4999);
    expect(toast()).not.toBeNull();
    await tick(1);
    expect(toast()).toBeNull();
  });

  it('keeps a failure toast for 5000 ms', async () => {
    await act(() => render(<App />, root));
    await press(insertButton());
    await ch.answer('plugin:dialog|open', '/img/eq.png');
    await ch.answer('load_api_key', 'sk-ant-stored');
    await ch.answer('translate_handwriting', {
      success: false,
      latex: null,
      error: 'Failed to read image: No such file or directory (os error 2)',
    });
    expect(toast()).toBe('Translation failed: Failed to read image: No such file or directory (os error 2)');
    expect(source()).toBe(DEFAULT_DOCUMENT);
    await tick(4999);
    expect(toast()).not.toBeNull();
    await tick(1);
    expect(toast()).toBeNull();
  });
});

describe('a key saved for a remembered image', () => {
  it('resumes the image once, after 800 ms, even when Save is pressed twice', async () => {
    await askForKey();
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(100);
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    expect(ch.sent('save_api_key').map((c) => c.args)).toStrictEqual([
      { key: 'sk-ant-typed' },
      { key: 'sk-ant-typed' },
    ]);
    expect($('.success-banner')?.textContent).toBe('API key saved to keychain.');
    await tick(700);
    expect($('.modal')).toBeNull();
    await ch.answer('load_api_key', 'sk-ant-typed');
    await tick(2000);
    expect(ch.sent('load_api_key')).toHaveLength(3);
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/eq.png', apiKey: 'sk-ant-typed' },
    ]);
    await ch.answer('translate_handwriting', { success: true, latex: 'x', error: null });
    expect(source()).toBe(`${DEFAULT_DOCUMENT}\nx`);
    expect(toast()).toBe('LaTeX inserted from image.');
  });

  it.each([
    ['Cancel', () => button('Cancel')],
    ['the close cross', () => $<HTMLButtonElement>('.modal-header button')!],
  ])('is dropped when the dialog is closed with %s within the 800 ms', async (_n, control) => {
    await askForKey();
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(300);
    await press(control());
    expect($('.modal')).toBeNull();
    await tick(2000);
    // Only the flow's lookup and the dialog's own load: no resume.
    expect(ch.sent('load_api_key')).toHaveLength(2);
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
    // No toast of its own: the key prompt is still the last one shown.
    expect(toast()).toBe('Please set your Anthropic API key to continue.');
  });

  it('is dropped by a closing without a save, and the next Insert from Image asks again', async () => {
    await askForKey();
    await press(button('Cancel'));
    await press(insertButton());
    await ch.answer('plugin:dialog|open', '/img/other.png');
    await ch.reject('load_api_key', 'No matching entry found in secure storage');
    expect($('.modal')).not.toBeNull();
    await ch.answer('load_api_key', 'sk-ant-typed');
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(800);
    await ch.answer('load_api_key', 'sk-ant-typed');
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/other.png', apiKey: 'sk-ant-typed' },
    ]);
  });

  it('leaves a dialog opened again meanwhile alone', async () => {
    await askForKey();
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await press(button('Cancel'));
    // Opened again from the toolbar within the old timer's 800 ms.
    await press($<HTMLButtonElement>(`button[title="${TOOLTIPS.settings}"]`)!);
    await ch.answer('load_api_key', 'sk-ant-typed');
    await tick(2000);
    expect($('.modal')).not.toBeNull();
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });

  it('shows the error and drops the image when the resume cannot load the key', async () => {
    await askForKey();
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(800);
    await ch.reject('load_api_key', 'Platform secure storage failure: The Secret Service left the bus');
    expect(toast()).toBe('Error: Platform secure storage failure: The Secret Service left the bus');
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });
});

describe('a key store that fails to load', () => {
  it('says so in the toast and in the dialog, and a key saved there still resumes the image', async () => {
    const locked = "Couldn't access platform secure storage: The default collection is locked and could not be unlocked";
    await act(() => render(<App />, root));
    await press(insertButton());
    await ch.answer('plugin:dialog|open', '/img/eq.png');
    await ch.reject('load_api_key', locked);
    expect(toast()).toBe(`Error: ${locked}`);
    await ch.reject('load_api_key', locked);
    expect($('.error-banner')?.textContent).toBe(locked);
    expect($<HTMLInputElement>('#api-key')!.value).toBe('');
    await tick(5000);
    expect(toast()).toBeNull();

    // Unlocked meanwhile: the save goes through and the image is translated.
    await typeKey('sk-ant-typed');
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(800);
    await ch.answer('load_api_key', 'sk-ant-typed');
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/eq.png', apiKey: 'sk-ant-typed' },
    ]);
  });
});

describe('the dialog opened from the toolbar', () => {
  it('closes 800 ms after a save and translates nothing', async () => {
    await act(() => render(<App />, root));
    await press($<HTMLButtonElement>(`button[title="${TOOLTIPS.settings}"]`)!);
    await ch.answer('load_api_key', '');
    await typeKey(' sk-ant-1 ');
    await press(button('Save'));
    await ch.answer('save_api_key', null);
    await tick(800);
    expect($('.modal')).toBeNull();
    expect(ch.calls.map((c) => c.cmd)).toStrictEqual(['load_api_key', 'save_api_key']);
    expect(toast()).toBeNull();
  });
});
