// The dialog and the image flow together, wired the way the root component wires them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { act } from 'preact/test-utils';
import { SettingsModal } from './SettingsModal';
import { closeSettings, insertFromImage, resumePendingImage, type ImageFlowState } from '../flows/image';
import { flush, scriptChannel, type ScriptChannel } from '../flows/script-channel';

let root: HTMLElement;
let ch: ScriptChannel;
let toasts: [string, number][];
let flows: ImageFlowState;

function Host() {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [, setIsTranslating] = useState(false);
  const [source, setSource] = useState('doc');
  const state: ImageFlowState = {
    editorRef: useRef(null),
    pendingImagePath: useRef<string | null>(null),
    translationsInFlight: useRef(0),
    setIsTranslating,
    setSettingsOpen,
    setSource,
    showToast: (text, ms = 3000) => toasts.push([text, ms]),
  };
  flows = state;
  return (
    <div>
      <pre id="source">{source}</pre>
      {settingsOpen && (
        <SettingsModal onClose={() => closeSettings(state)} onSaved={() => void resumePendingImage(state)} />
      )}
    </div>
  );
}

const button = (label: string) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent === label) as HTMLButtonElement;
const click = async (label: string) => {
  await act(() => button(label).click());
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
    const input = root.querySelector('#api-key') as HTMLInputElement;
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

// Insert from Image with no key stored: the dialog opens for the picked image.
async function askForKey() {
  await act(() => render(<Host />, root));
  void insertFromImage(flows);
  await flush();
  await ch.answer('plugin:dialog|open', '/img/eq.png');
  await ch.reject('load_api_key', 'No matching entry found in secure storage');
  expect(toasts).toStrictEqual([['Please set your Anthropic API key to continue.', 3000]]);
  await ch.reject('load_api_key', 'No matching entry found in secure storage');
  await typeKey(' sk-ant-typed ');
}

beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement('div');
  document.body.append(root);
  ch = scriptChannel();
  toasts = [];
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
  delete globalThis.__PENDRAKE_IPC__;
});

describe('a key saved for a remembered image', () => {
  it('resumes the image once, after 800 ms, even when Save is pressed twice', async () => {
    await askForKey();
    await click('Save');
    await ch.answer('save_api_key', null);
    await tick(100);
    await click('Save');
    await ch.answer('save_api_key', null);
    expect(ch.sent('save_api_key').map((c) => c.args)).toStrictEqual([{ key: 'sk-ant-typed' }, { key: 'sk-ant-typed' }]);
    expect(ch.sent('load_api_key')).toHaveLength(2);
    await tick(700);
    expect(root.querySelector('.modal')).toBeNull();
    await ch.answer('load_api_key', 'sk-ant-typed');
    await tick(2000);
    expect(ch.sent('load_api_key')).toHaveLength(3);
    expect(ch.sent('translate_handwriting').map((c) => c.args)).toStrictEqual([
      { imagePath: '/img/eq.png', apiKey: 'sk-ant-typed' },
    ]);
    await ch.answer('translate_handwriting', { success: true, latex: 'x', error: null });
    expect(root.querySelector('#source')?.textContent).toBe('doc\nx');
    expect(toasts.at(-1)).toStrictEqual(['LaTeX inserted from image.', 3000]);
  });

  it.each([['Cancel'], ['the close cross']])(
    'is dropped when the dialog is closed with %s within the 800 ms',
    async (how) => {
      await askForKey();
      await click('Save');
      await ch.answer('save_api_key', null);
      await tick(300);
      if (how === 'Cancel') await click('Cancel');
      else {
        await act(() => (root.querySelector('.modal-header button') as HTMLButtonElement).click());
        await flush();
      }
      expect(root.querySelector('.modal')).toBeNull();
      await tick(2000);
      // Only the flow's lookup and the dialog's own load: no resume.
      expect(ch.sent('load_api_key')).toHaveLength(2);
      expect(ch.sent('translate_handwriting')).toHaveLength(0);
    },
  );

  it('leaves a dialog opened again meanwhile alone', async () => {
    await askForKey();
    await click('Save');
    await ch.answer('save_api_key', null);
    await click('Cancel');
    // Opened again from the toolbar within the old timer's 800 ms.
    await act(() => flows.setSettingsOpen(true));
    await ch.answer('load_api_key', 'sk-ant-typed');
    await tick(2000);
    expect(ch.waiting('load_api_key')).toBe(0);
    expect(root.querySelector('.modal')).not.toBeNull();
    expect(ch.sent('translate_handwriting')).toHaveLength(0);
  });

  it('opened from the toolbar, a save closes the dialog and translates nothing', async () => {
    await act(() => render(<Host />, root));
    await act(() => flows.setSettingsOpen(true));
    await ch.answer('load_api_key', '');
    await typeKey(' sk-ant-1 ');
    await click('Save');
    await ch.answer('save_api_key', null);
    await tick(800);
    expect(root.querySelector('.modal')).toBeNull();
    expect(ch.calls.map((c) => c.cmd)).toStrictEqual(['load_api_key', 'save_api_key']);
    expect(toasts).toStrictEqual([]);
  });
});
