// The menu's Cut: Monaco puts the selection on the clipboard, and deletes it only while it has
// the focus. What it leaves undone is finished once, never twice.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as Monaco from 'monaco-editor';
import { installCut } from './edit-commands';

function fakeEditor() {
  const node = document.createElement('div');
  const textArea = document.createElement('textarea');
  node.append(textArea);
  document.body.append(node);
  let version = 1;
  const log: unknown[][] = [];
  const model = { getVersionId: () => version };
  const editor = {
    getDomNode: () => node,
    getModel: () => model,
    focus: () => log.push(['focus']),
    trigger: (source: string, handler: string) => log.push(['trigger', source, handler]),
  };
  installCut(editor as unknown as Monaco.editor.IStandaloneCodeEditor);
  return {
    log,
    cut: () => textArea.dispatchEvent(new Event('cut', { bubbles: true })),
    // Monaco's own deletion, which it runs on the next turn while it has the focus.
    monacoDeletes: () => setTimeout(() => ++version, 0),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('Cut', () => {
  it('from the menu, with the focus away: the selection is deleted once, after Monaco had its turn', () => {
    const e = fakeEditor();
    e.cut();
    expect(e.log).toStrictEqual([]);
    vi.runAllTimers();
    expect(e.log).toStrictEqual([['focus'], ['trigger', 'menu', 'cut']]);
  });

  it('with Ctrl+X, where Monaco deleted the selection itself, nothing more happens', () => {
    const e = fakeEditor();
    e.monacoDeletes();
    e.cut();
    vi.runAllTimers();
    expect(e.log).toStrictEqual([]);
  });
});
