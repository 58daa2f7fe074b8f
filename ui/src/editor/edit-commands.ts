// The window's Edit menu asks the page first (the shell evaluates this global): Monaco keeps its
// own undo history and selection, which WebKit's editing commands on its hidden text area
// cannot reach. Cut, Copy and Paste are left to WebKit: they fire the clipboard events that
// Monaco's text area handles itself, with the clipboard access only the menu has.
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
