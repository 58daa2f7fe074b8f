// Insert from Image: pick an image, load the key, recognise it and put the LaTeX at the
// editor's selection. App owns the state; these routines reach it through `ImageFlowState`.
import { errorText, isNoKeyStored, loadApiKey, translateHandwriting } from '../ipc';
import type { OcrResult } from '../ipc';
import { openImageDialog } from '../ipc/image-dialog';
import { FAILURE_TOAST_MS } from '../components/Toast';
import type { EditorInstance, EditorRange } from '../components/props';

export interface Ref<T> {
  current: T;
}

export interface ImageFlowState {
  editorRef: Ref<EditorInstance | null>;
  // A reference rather than state: a resume must see, and clear, what an earlier one took
  // in the same tick, or two quick saves would translate the image twice.
  pendingImagePath: Ref<string | null>;
  // How many translations are in flight; the busy flag stays up until the last one ends.
  translationsInFlight: Ref<number>;
  // Which document is open; each Open counts it up.
  documentId: Ref<number>;
  setIsTranslating(on: boolean): void;
  setSettingsOpen(open: boolean): void;
  setSource(update: (previous: string) => string): void;
  showToast(text: string, ms?: number): void;
}

export const KEY_PROMPT = 'Please set your Anthropic API key to continue.';
export const INSERTED = 'LaTeX inserted from image.';
export const NOT_INSERTED = 'The recognised LaTeX was not inserted: another document was opened.';
// A successful answer with empty LaTeX carries no error text of its own.
export const NOTHING_RECOGNISED = 'no LaTeX was recognised';

const CURSOR_AT_START: EditorRange = Object.freeze({
  startLineNumber: 1,
  startColumn: 1,
  endLineNumber: 1,
  endColumn: 1,
});

function insertLatex(state: ImageFlowState, latex: string): void {
  const editor = state.editorRef.current;
  if (editor) {
    // The selection as it is now: the user may have moved on while the request ran.
    const s = editor.getSelection() ?? CURSOR_AT_START;
    const range = {
      startLineNumber: s.startLineNumber,
      startColumn: s.startColumn,
      endLineNumber: s.endLineNumber,
      endColumn: s.endColumn,
    };
    editor.executeEdits('insert-latex', [{ range, text: latex, forceMoveMarkers: true }]);
    editor.focus();
  } else {
    state.setSource((previous) => `${previous}\n${latex}`);
  }
}

function usableLatex(result: OcrResult): string | null {
  return result.success === true && typeof result.latex === 'string' && result.latex !== ''
    ? result.latex
    : null;
}

export async function translateImage(
  state: ImageFlowState,
  imagePath: string,
  apiKey: string,
): Promise<void> {
  const documentId = state.documentId.current;
  state.translationsInFlight.current += 1;
  state.setIsTranslating(true);
  try {
    const result = await translateHandwriting(imagePath, apiKey);
    const latex = usableLatex(result);
    if (latex !== null && state.documentId.current !== documentId) {
      // The formula was meant for the document open when it was asked for.
      state.showToast(NOT_INSERTED, FAILURE_TOAST_MS);
    } else if (latex !== null) {
      insertLatex(state, latex);
      state.showToast(INSERTED);
    } else {
      state.showToast(`Translation failed: ${result.error ?? NOTHING_RECOGNISED}`, FAILURE_TOAST_MS);
    }
  } catch (reason) {
    state.showToast(`Error: ${errorText(reason)}`, FAILURE_TOAST_MS);
  } finally {
    state.translationsInFlight.current -= 1;
    if (state.translationsInFlight.current === 0) state.setIsTranslating(false);
  }
}

export async function insertFromImage(state: ImageFlowState): Promise<void> {
  let imagePath: string | null;
  try {
    imagePath = await openImageDialog();
  } catch {
    return;
  }
  if (imagePath === null) return;

  let apiKey: string;
  try {
    apiKey = await loadApiKey();
  } catch (reason) {
    // The dialog opens either way: a new key is the way out of an unreadable one, and its
    // banner repeats a failure of the store.
    state.pendingImagePath.current = imagePath;
    state.setSettingsOpen(true);
    if (isNoKeyStored(reason)) state.showToast(KEY_PROMPT);
    else state.showToast(`Error: ${errorText(reason)}`, FAILURE_TOAST_MS);
    return;
  }
  await translateImage(state, imagePath, apiKey);
}

// The settings dialog's onSaved.
export async function resumePendingImage(state: ImageFlowState): Promise<void> {
  const imagePath = state.pendingImagePath.current;
  if (imagePath === null) return;
  state.pendingImagePath.current = null;

  let apiKey: string;
  try {
    apiKey = await loadApiKey();
  } catch (reason) {
    state.showToast(`Error: ${errorText(reason)}`, FAILURE_TOAST_MS);
    return;
  }
  await translateImage(state, imagePath, apiKey);
}

// The settings dialog's onClose: a remembered image goes with the dialog that was opened for it,
// and the keys go back to the editor, whose chords work only while it has them.
export function closeSettings(state: ImageFlowState): void {
  state.setSettingsOpen(false);
  state.pendingImagePath.current = null;
  state.editorRef.current?.focus();
}
