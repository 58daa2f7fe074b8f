// The window's Edit menu asks the page first (the shell evaluates this global): Monaco keeps its
// own undo history and selection, which WebKit's editing commands on its hidden text area
// cannot reach. Cut, Copy and Paste are left to WebKit: they fire the clipboard events on that
// text area, with the clipboard access only the menu and the keys have (installCut and
// installPaste finish what Monaco leaves undone there).
import type * as Monaco from 'monaco-editor';

type Editor = Monaco.editor.IStandaloneCodeEditor;

declare global {
  interface Window {
    __pendrakeEditCommand?: (command: string) => boolean;
  }
}

const actions: Record<string, string> = {
  Undo: 'undo',
  Redo: 'redo',
  SelectAll: 'editor.action.selectAll',
};

// Whether the page's focused element is inside the editor. The menu takes the window's focus
// while it is open, so Monaco's own focus flag is already false when the item is chosen.
function holdsFocus(editor: Editor) {
  const node = editor.getDomNode();
  return editor.hasTextFocus() || (node !== null && node.contains(document.activeElement));
}

export function installEditCommands(editor: Editor) {
  window.__pendrakeEditCommand = (command) => {
    const action = actions[command];
    if (action === undefined || !holdsFocus(editor)) return false;
    editor.focus();
    editor.trigger('menu', action, null);
    return true;
  };
}

// A cut from the window's Edit menu reaches Monaco while the menu holds the window's focus:
// Monaco puts the selection on the clipboard and leaves the deletion to the focused editor, of
// which there is none then. Its deletion runs on the next turn; where none happened, the
// selection is deleted here as Ctrl+X would, in one undoable step.
export function installCut(editor: Editor) {
  editor.getDomNode()?.addEventListener('cut', () => {
    const model = editor.getModel();
    if (model === null) return;
    const version = model.getVersionId();
    setTimeout(() => {
      if (editor.getModel() !== model || model.getVersionId() !== version) return;
      editor.focus();
      editor.trigger('menu', 'cut', null);
    }, 0);
  });
}

// Metadata Monaco puts on the clipboard beside the text when it copies.
interface CopyMetadata {
  isFromEmptySelection?: boolean;
  multicursorText?: string[] | null;
}

function copyMetadata(data: DataTransfer): CopyMetadata {
  try {
    const parsed: unknown = JSON.parse(data.getData('vscode-editor-data') || '{}');
    return typeof parsed === 'object' && parsed !== null ? (parsed as CopyMetadata) : {};
  } catch {
    return {};
  }
}

// In this web view Monaco receives the paste event, text included, and inserts nothing (menu
// and Ctrl+V alike): hand the text to its own paste command, as its text area would.
export function installPaste(editor: Editor) {
  editor.getDomNode()?.addEventListener(
    'paste',
    (event) => {
      const data = event.clipboardData;
      const text = data?.getData('text/plain') ?? '';
      if (data === null || text === '') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const { isFromEmptySelection = false, multicursorText = null } = copyMetadata(data);
      editor.trigger('keyboard', 'paste', { text, pasteOnNewLine: isFromEmptySelection, multicursorText });
    },
    true,
  );
}
