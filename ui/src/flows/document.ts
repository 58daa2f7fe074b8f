// Compile, Open, Save, Save As and Export PDF. Each reads the values of its own moment and
// hands its results back through `DocumentEffects`; the state itself lives in App.
import {
  LATEX_FILTER,
  PDF_FILTER,
  compileLatex,
  errorText,
  openDialog,
  readDocument,
  saveDialog,
  writeFile,
  writeTextFile,
} from '../ipc';
import { FAILURE_TOAST_MS } from '../components/Toast';
import { decodeBase64 } from '../base64';

export const UNKNOWN_COMPILE_ERROR = 'Unknown compilation error';
export const NEW_DOCUMENT_NAME = 'document.tex';
export const PDF_NAME = 'document.pdf';

export interface DocumentEffects {
  setSource(text: string): void;
  // The text just set belongs to another document: a fresh undo history, and answers meant
  // for the document before are dropped.
  startDocument(): void;
  // The text that the file on disk now holds, after an Open or a successful save.
  setSavedText(text: string): void;
  setCurrentPath(path: string): void;
  setPdfBase64(pdf: string): void;
  setCompileError(error: string | null): void;
  setIsCompiling(busy: boolean): void;
  showToast(text: string, ms?: number): void;
}

export interface DocumentSnapshot {
  source: string;
  currentPath: string | null;
}

// The name shown for a path: its last "/"-separated piece.
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The document's name as the toolbar and the questions show it.
export function documentName(path: string | null): string {
  return path === null ? 'Untitled' : fileName(path);
}

// An empty or blank error would leave no panel and hide the failure.
function compileErrorText(error: string | null | undefined): string {
  return typeof error === 'string' && error.trim() !== '' ? error : UNKNOWN_COMPILE_ERROR;
}

// Overlapping compiles: only the newest one started (and none started before the document
// was replaced) may change the preview or the panel, and the busy state lasts until the last ends.
export class CompileGate {
  private newest = 0;
  private running = 0;

  start(): { current: () => boolean; finish: () => boolean } {
    const id = ++this.newest;
    ++this.running;
    let finished = false;
    return {
      current: () => id === this.newest,
      // True while other compiles are still in flight.
      finish: () => {
        if (!finished) {
          finished = true;
          --this.running;
        }
        return this.running > 0;
      },
    };
  }

  // Answers of compiles already in flight no longer apply.
  supersede(): void {
    ++this.newest;
  }
}

export async function compileDocument(source: string, gate: CompileGate, fx: DocumentEffects): Promise<void> {
  const run = gate.start();
  fx.setIsCompiling(true);
  fx.setCompileError(null);
  try {
    const result = await compileLatex(source);
    if (!run.current()) return;
    if (result.success && typeof result.pdf_base64 === 'string' && result.pdf_base64 !== '') {
      fx.setPdfBase64(result.pdf_base64);
    } else {
      fx.setCompileError(compileErrorText(result.error));
    }
  } catch (reason) {
    if (run.current()) fx.setCompileError(compileErrorText(errorText(reason)));
  } finally {
    fx.setIsCompiling(run.finish());
  }
}

// A dialog that fails to open is treated as cancelled.
async function ask(dialog: () => Promise<string | null>): Promise<string | null> {
  try {
    const path = await dialog();
    return path === null || path === '' ? null : path;
  } catch {
    return null;
  }
}

// One dialog at a time: the shell queues further requests and shows them one after the other,
// so a second Ctrl+S pressed while the dialog is up would ask again once it has been answered.
export class DialogGuard {
  private showing = false;

  // Null, as for a cancel, while a dialog of this guard is showing.
  async ask(dialog: () => Promise<string | null>): Promise<string | null> {
    if (this.showing) return null;
    this.showing = true;
    try {
      return await ask(dialog);
    } finally {
      this.showing = false;
    }
  }
}

export async function openDocument(gate: CompileGate, fx: DocumentEffects): Promise<void> {
  const path = await ask(() => openDialog([LATEX_FILTER]));
  if (path === null) return;
  let text: string;
  try {
    text = await readDocument(path);
  } catch (reason) {
    fx.showToast(`Failed to open: ${errorText(reason)}`, FAILURE_TOAST_MS);
    return;
  }
  gate.supersede();
  fx.setSource(text);
  fx.startDocument();
  fx.setSavedText(text);
  fx.setCurrentPath(path);
  fx.setCompileError(null);
  fx.showToast(`Opened ${fileName(path)}`);
}

async function write(path: string, text: string, fx: DocumentEffects): Promise<boolean> {
  try {
    await writeTextFile(path, text);
  } catch (reason) {
    fx.showToast(`Failed to save: ${errorText(reason)}`, FAILURE_TOAST_MS);
    return false;
  }
  fx.setSavedText(text);
  fx.showToast(`Saved ${fileName(path)}`);
  return true;
}

// Save and Save As answer whether the text was written; a Save As refused because another
// dialog of the guard is showing counts as not written.
export async function saveDocument(doc: DocumentSnapshot, dialogs: DialogGuard, fx: DocumentEffects): Promise<boolean> {
  if (doc.currentPath === null) return saveDocumentAs(doc, dialogs, fx);
  return write(doc.currentPath, doc.source, fx);
}

export async function saveDocumentAs(doc: DocumentSnapshot, dialogs: DialogGuard, fx: DocumentEffects): Promise<boolean> {
  const { source, currentPath } = doc;
  const path = await dialogs.ask(() => saveDialog([LATEX_FILTER], currentPath ?? NEW_DOCUMENT_NAME));
  if (path === null) return false;
  if (!(await write(path, source, fx))) return false;
  fx.setCurrentPath(path);
  return true;
}

export async function exportPdf(pdfBase64: string | null, fx: DocumentEffects): Promise<void> {
  if (pdfBase64 === null) return;
  const path = await ask(() => saveDialog([PDF_FILTER], PDF_NAME));
  if (path === null) return;
  try {
    await writeFile(path, decodeBase64(pdfBase64));
  } catch (reason) {
    fx.showToast(`Failed to save PDF: ${errorText(reason)}`, FAILURE_TOAST_MS);
    return;
  }
  fx.showToast('PDF saved.');
}
