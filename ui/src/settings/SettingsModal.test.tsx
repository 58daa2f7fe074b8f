import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { SettingsModal } from './SettingsModal';
import { flush, scriptChannel, type ScriptChannel } from '../testing/script-channel';

// happy-dom lacks the reflected spellcheck property that WebKit has; without it Preact
// would drop the attribute instead of writing "false".
if (!('spellcheck' in HTMLElement.prototype)) {
  Object.defineProperty(HTMLElement.prototype, 'spellcheck', {
    get(this: HTMLElement) {
      return this.getAttribute('spellcheck') !== 'false';
    },
    set(this: HTMLElement, on: boolean) {
      this.setAttribute('spellcheck', String(on));
    },
  });
}

let root: HTMLElement;
let ch: ScriptChannel;
let onClose: Mock<() => void>;
let onSaved: Mock<() => void>;
let order: string[];

const $ = <T extends Element = HTMLElement>(sel: string) => root.querySelector(sel) as T | null;
const field = () => $<HTMLInputElement>('#api-key')!;
const button = (label: string) => {
  const b = [...root.querySelectorAll('button')].find((x) => x.textContent === label);
  if (!b) throw new Error(`no button "${label}"`);
  return b as HTMLButtonElement;
};
const banners = () =>
  [...root.querySelectorAll('.modal-body > .error-banner, .modal-body > .success-banner')].map(
    (b) => [b.className, b.textContent],
  );

async function open(stored: { key: string } | { error: string } = { key: '' }) {
  await act(() => {
    render(<SettingsModal onClose={onClose} onSaved={onSaved} />, root);
  });
  if ('key' in stored) await ch.answer('load_api_key', stored.key);
  else await ch.reject('load_api_key', stored.error);
}

async function type(text: string) {
  await act(() => {
    field().value = text;
    field().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function click(el: Element) {
  await act(() => {
    (el as HTMLElement).click();
  });
  await flush();
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  ch = scriptChannel();
  order = [];
  onClose = vi.fn(() => {
    order.push('close');
  });
  onSaved = vi.fn(() => {
    order.push('saved');
  });
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
  delete globalThis.__PENDRAKE_IPC__;
});

describe('opening', () => {
  it('shows Loading... until the stored key arrives, then the field holding it', async () => {
    await act(() => {
      render(<SettingsModal onClose={onClose} onSaved={onSaved} />, root);
    });
    expect($('.form-loading')?.textContent).toBe('Loading...');
    expect(field()).toBeNull();
    expect(ch.sent('load_api_key')).toHaveLength(1);
    await ch.answer('load_api_key', '  sk-ant-stored  ');
    expect($('.form-loading')).toBeNull();
    expect(field().value).toBe('  sk-ant-stored  ');
    expect(document.activeElement).not.toBe(field());
    expect(ch.calls).toHaveLength(1);
  });

  it('ends loading silently when no key can be loaded', async () => {
    await open({ error: 'No matching entry found in secure storage' });
    expect(field().value).toBe('');
    expect(banners()).toStrictEqual([]);
    expect(root.textContent).not.toContain('No matching entry');
  });

  it.each([
    'Couldn\'t access platform secure storage: The default collection is locked and could not be unlocked',
    'Couldn\'t access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY',
    'Platform secure storage failure: The Secret Service left the bus',
    'Data is not UTF-8 encoded',
  ])('shows a key store that fails to load in the error banner: %s', async (text) => {
    await open({ error: text });
    expect(field().value).toBe('');
    expect(banners()).toStrictEqual([['error-banner', text]]);
    // A new key may still be saved over an unreadable one; the attempt clears the banner.
    await type('sk-ant-new');
    await click(button('Save'));
    expect(banners()).toStrictEqual([]);
    expect(ch.sent('save_api_key').map((c) => c.args)).toStrictEqual([{ key: 'sk-ant-new' }]);
  });

  it('lays the dialog out with its texts and classes', async () => {
    await open({ key: 'sk-ant-1' });
    const overlay = root.firstElementChild as HTMLElement;
    expect(overlay.className).toBe('modal-overlay');
    const box = overlay.firstElementChild as HTMLElement;
    expect(box.className).toBe('modal');
    expect([...box.children].map((c) => c.className)).toStrictEqual([
      'modal-header',
      'modal-body',
      'modal-footer',
    ]);
    expect($('.modal-header h2')?.textContent).toBe('Settings');
    const cross = $<HTMLButtonElement>('.modal-header button')!;
    expect(cross.className).toBe('btn btn-icon');
    expect(cross.textContent).toBe('');
    expect(cross.hasAttribute('title')).toBe(false);
    // Named for assistive technology, without a tooltip.
    expect(cross.getAttribute('aria-label')).toBe('Close');
    expect(cross.querySelectorAll('svg line, svg path')).toHaveLength(2);

    const label = $<HTMLLabelElement>('.form-group label')!;
    expect(label.textContent).toBe('Anthropic API Key');
    expect(label.getAttribute('for')).toBe('api-key');
    expect($('.form-group p.form-hint')?.textContent).toBe(
      'Stored securely in your OS keychain. Required for handwriting-to-LaTeX translation.',
    );
    const input = field();
    expect(input.className).toBe('form-input');
    expect(input.type).toBe('password');
    expect(input.getAttribute('autocomplete')).toBe('off');
    expect(input.getAttribute('spellcheck')).toBe('false');
    expect(input.placeholder).toBe('sk-ant-...');
    const row = input.parentElement!;
    expect(row.style.display).toBe('flex');
    expect(row.style.gap).toBe('8px');
    expect(input.style.flex).toMatch(/^1/);
    const rowButtons = [...row.querySelectorAll('button')];
    expect(rowButtons.map((b) => [b.textContent, b.className, b.getAttribute('type')])).toStrictEqual([
      ['Show', 'btn btn-secondary', 'button'],
      ['Test', 'btn btn-secondary', 'button'],
    ]);

    const footer = $('.modal-footer')!;
    expect([...footer.children].map((c) => [c.tagName, c.textContent, c.className])).toStrictEqual([
      ['BUTTON', 'Remove Key', 'btn btn-danger'],
      ['DIV', '', ''],
      ['BUTTON', 'Cancel', 'btn btn-secondary'],
      ['BUTTON', 'Save', 'btn btn-primary'],
    ]);
    expect((footer.children[1] as HTMLElement).style.flex).toMatch(/^1/);
  });
});

describe('the field and its buttons', () => {
  it('Show and Hide flip the field between masked and plain', async () => {
    await open({ key: 'sk-ant-1' });
    const toggle = button('Show');
    expect(toggle.title).toBe('Show key');
    await click(toggle);
    expect(field().type).toBe('text');
    expect(toggle.textContent).toBe('Hide');
    expect(toggle.title).toBe('Hide key');
    await click(toggle);
    expect(field().type).toBe('password');
    expect(toggle.title).toBe('Show key');
  });

  it.each([
    ['empty', '', { Test: true, Save: true, 'Remove Key': true }],
    ['blanks only', ' \t ', { Test: true, Save: true, 'Remove Key': false }],
    ['a key with blanks around it', '  sk-ant-1 ', { Test: false, Save: false, 'Remove Key': false }],
  ])('with a field %s the disabled buttons are right', async (_n, text, disabled) => {
    await open({ key: 'x' });
    await type(text);
    for (const [label, off] of Object.entries(disabled)) expect([label, button(label).disabled]).toStrictEqual([label, off]);
    for (const label of ['Show', 'Cancel']) expect(button(label).disabled).toBe(false);
    expect($<HTMLButtonElement>('.modal-header button')!.disabled).toBe(false);
  });

  it('keeps typed text untrimmed', async () => {
    await open();
    await type('  sk-ant-typed\t');
    expect(field().value).toBe('  sk-ant-typed\t');
  });
});

describe('Test', () => {
  it.each<[string, { ok: boolean; error?: string }, string, string]>([
    ['a key that works', { ok: true }, 'success-banner', 'Key works. Length: 9 chars.'],
    [
      'a refused key',
      { ok: false, error: 'HTTP 401 Unauthorized: invalid x-api-key' },
      'error-banner',
      'HTTP 401 Unauthorized: invalid x-api-key (length: 9)',
    ],
  ])('with %s sends the trimmed text and reports its length', async (_n, outcome, cls, msg) => {
    await open();
    // Seven characters and one outside the BMP: nine UTF-16 code units.
    await type(' \n sk-ant-😀 \t');
    await click(button('Test'));
    expect(ch.sent('test_api_key').map((c) => c.args)).toStrictEqual([{ key: 'sk-ant-😀' }]);
    const testing = button('Testing...');
    expect(testing.disabled).toBe(true);
    if (outcome.ok) await ch.answer('test_api_key', null);
    else await ch.reject('test_api_key', outcome.error);
    expect(banners()).toStrictEqual([[cls, msg]]);
    expect(button('Test').disabled).toBe(false);
  });

  it('clears the last test result and the error before it runs', async () => {
    await open({ key: 'sk-ant-1' });
    await click(button('Save'));
    await ch.reject('save_api_key', 'Platform secure storage failure: boom');
    await click(button('Test'));
    await ch.reject('test_api_key', 'Network error: error sending request');
    expect(banners()).toStrictEqual([['error-banner', 'Network error: error sending request (length: 8)']]);
    await click(button('Test'));
    expect(banners()).toStrictEqual([]);
    await ch.answer('test_api_key', null);
    expect(banners()).toStrictEqual([['success-banner', 'Key works. Length: 8 chars.']]);
  });

  it('counts the text that was sent, not what the field holds when the answer comes', async () => {
    await open({ key: 'abc' });
    await click(button('Test'));
    await type('abcdefgh');
    await ch.answer('test_api_key', null);
    expect(banners()).toStrictEqual([['success-banner', 'Key works. Length: 3 chars.']]);
  });
});

describe('Save', () => {
  it('stores the trimmed key, shows the banner, then resumes and closes after 800 ms', async () => {
    vi.useFakeTimers();
    await open();
    await type('  sk-ant-new  ');
    await click(button('Save'));
    expect(ch.sent('save_api_key').map((c) => c.args)).toStrictEqual([{ key: 'sk-ant-new' }]);
    // Nothing is disabled while the save is in flight.
    for (const label of ['Save', 'Test', 'Remove Key', 'Cancel', 'Show']) expect(button(label).disabled).toBe(false);
    await ch.answer('save_api_key', null);
    expect(banners()).toStrictEqual([['success-banner', 'API key saved to keychain.']]);
    expect(field().value).toBe('  sk-ant-new  ');
    for (const label of ['Save', 'Test', 'Remove Key', 'Cancel', 'Show']) expect(button(label).disabled).toBe(false);
    await act(() => {
      vi.advanceTimersByTime(799);
    });
    expect(order).toStrictEqual([]);
    await act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(order).toStrictEqual(['saved', 'close']);
    expect(banners()).toStrictEqual([]);
  });

  it('shows the key store error and stays open when saving fails', async () => {
    vi.useFakeTimers();
    await open({ key: 'sk-ant-1' });
    await click(button('Save'));
    await ch.reject('save_api_key', 'Platform secure storage failure: Cannot create an item in a locked collection');
    expect(banners()).toStrictEqual([
      ['error-banner', 'Platform secure storage failure: Cannot create an item in a locked collection'],
    ]);
    await act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(order).toStrictEqual([]);
    expect(field().value).toBe('sk-ant-1');
  });

  it('clears only the error, so a test result and the saved banner show together', async () => {
    await open({ key: 'sk-ant-1' });
    await click(button('Remove Key'));
    await ch.reject('delete_api_key', 'Platform secure storage failure: boom');
    await click(button('Test'));
    await ch.answer('test_api_key', null);
    await click(button('Save'));
    await ch.answer('save_api_key', null);
    expect(banners()).toStrictEqual([
      ['success-banner', 'API key saved to keychain.'],
      ['success-banner', 'Key works. Length: 8 chars.'],
    ]);
  });

  it('shows a failed test and a failed save at once, the error first', async () => {
    await open({ key: 'sk-ant-1' });
    await click(button('Test'));
    await ch.reject('test_api_key', 'HTTP 401 Unauthorized: invalid x-api-key');
    await click(button('Save'));
    await ch.reject('save_api_key', "Couldn't access platform secure storage: no service");
    expect(banners()).toStrictEqual([
      ['error-banner', "Couldn't access platform secure storage: no service"],
      ['error-banner', 'HTTP 401 Unauthorized: invalid x-api-key (length: 8)'],
    ]);
  });

  it('closing within the 800 ms drops the resume and the late close', async () => {
    vi.useFakeTimers();
    await open({ key: 'sk-ant-1' });
    await click(button('Save'));
    await ch.answer('save_api_key', null);
    await click(button('Cancel'));
    expect(order).toStrictEqual(['close']);
    await act(() => render(null, root));
    await act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(order).toStrictEqual(['close']);
  });

  it('a save that succeeds after the dialog went away starts no timer', async () => {
    vi.useFakeTimers();
    await open({ key: 'sk-ant-1' });
    await click(button('Save'));
    await act(() => render(null, root));
    await ch.answer('save_api_key', null);
    await act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(order).toStrictEqual([]);
  });
});

describe('Remove Key', () => {
  it('empties the field without a banner when the key is removed', async () => {
    await open({ key: 'sk-ant-1' });
    await click(button('Remove Key'));
    expect(button('Remove Key').disabled).toBe(false);
    await ch.answer('delete_api_key', null);
    expect(field().value).toBe('');
    expect(banners()).toStrictEqual([]);
    expect(button('Remove Key').disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('keeps the field and shows the key store text when removal fails', async () => {
    await open({ key: '  ' });
    await click(button('Remove Key'));
    await ch.reject('delete_api_key', 'No matching entry found in secure storage');
    expect(field().value).toBe('  ');
    expect(banners()).toStrictEqual([['error-banner', 'No matching entry found in secure storage']]);
  });
});

describe('closing', () => {
  const press = (el: Element, type: string) =>
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));
  const realClick = async (down: Element, up: Element, at: Element) => {
    await act(() => {
      press(down, 'mousedown');
      press(up, 'mouseup');
      press(at, 'click');
    });
  };

  it.each([
    ['Cancel', () => realClick(button('Cancel'), button('Cancel'), button('Cancel'))],
    ['the close cross', () => realClick($('.modal-header button')!, $('.modal-header button')!, $('.modal-header button')!)],
    ['a click on the overlay', () => realClick($('.modal-overlay')!, $('.modal-overlay')!, $('.modal-overlay')!)],
  ])('%s closes at once', async (_n, act_) => {
    await open({ key: 'sk-ant-1' });
    await act_();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it.each([
    ['a click inside the box', () => realClick($('.modal-body')!, $('.modal-body')!, $('.modal-body')!)],
    // A selection dragged out of the field ends over the overlay: the click lands on it.
    ['a drag from the field released on the overlay', () => realClick(field(), $('.modal-overlay')!, $('.modal-overlay')!)],
    ['a press on the overlay released inside the box', () => realClick($('.modal-overlay')!, field(), $('.modal-overlay')!)],
    [
      'Escape',
      async () => {
        await act(() => {
          field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        });
      },
    ],
  ])('%s closes nothing', async (_n, act_) => {
    await open({ key: 'sk-ant-1' });
    await act_();
    expect(onClose).not.toHaveBeenCalled();
    expect(field().value).toBe('sk-ant-1');
  });

  it('a real click on the overlay still closes after a drag that did not', async () => {
    await open({ key: 'sk-ant-1' });
    await realClick(field(), $('.modal-overlay')!, $('.modal-overlay')!);
    await realClick($('.modal-overlay')!, $('.modal-overlay')!, $('.modal-overlay')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
