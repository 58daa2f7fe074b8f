// Unsaved changes: the document is changed while its text differs from the text last opened
// or saved, and closing the window or opening another file asks first what to do with it.
import { errorText, messageDialog } from '../ipc';
import { documentName } from './document';

export type Departure = 'close' | 'open';

export const QUESTION_TITLE = 'Unsaved Changes';
export const LOSS_WARNING = "If you don't save, your changes will be lost.";
export const CANCEL = 'Cancel';
export const DISCARD = 'Discard';
export const SAVE = 'Save';

export function questionText(currentPath: string | null, departure: Departure): string {
  const before = departure === 'close' ? 'closing' : 'opening another file';
  return `Save changes to “${documentName(currentPath)}” before ${before}?`;
}

export interface UnsavedDocument {
  source: string;
  // The text last opened or saved; for a new document, the default document.
  savedText: string;
  currentPath: string | null;
  // The Save flow: true once the text is written.
  save(): Promise<boolean>;
}

export const isChanged = (doc: UnsavedDocument) => doc.source !== doc.savedText;

declare global {
  interface Window {
    // The shell asks before the window closes or the program quits: false keeps it open.
    __pendrakeCloseRequested?: () => Promise<boolean>;
  }
}

// Asks one question at a time: while one is on screen, a further request does not go on.
export class UnsavedQuestion {
  private asking = false;

  // `current` gives the document as it is at the moment of asking.
  constructor(private readonly current: () => UnsavedDocument) {}

  // Whether the caller may go on and drop the document's text: at once when nothing is
  // changed; after the question, on Discard, or on Save once the text is written.
  async settle(departure: Departure): Promise<boolean> {
    const doc = this.current();
    if (!isChanged(doc)) return true;
    if (this.asking) return false;
    this.asking = true;
    try {
      const answer = await messageDialog({
        title: QUESTION_TITLE,
        message: questionText(doc.currentPath, departure),
        detail: LOSS_WARNING,
        kind: 'warning',
        buttons: [CANCEL, DISCARD, SAVE],
      });
      if (answer === DISCARD) return true;
      if (answer === SAVE) return await this.current().save();
      return false;
    } catch (reason) {
      // Without the question an Open simply does not happen; a window that could never close
      // would be worse than closing it.
      console.error(`The question about unsaved changes failed: ${errorText(reason)}`);
      return departure === 'close';
    } finally {
      this.asking = false;
    }
  }

  // Runs `next` (which replaces the document) once `settle` lets it.
  async afterAsking(departure: Departure, next: () => Promise<void>): Promise<void> {
    if (await this.settle(departure)) await next();
  }

  // Answers the shell's close requests; returns the uninstaller.
  installCloseHook(): () => void {
    const hook = () => this.settle('close');
    window.__pendrakeCloseRequested = hook;
    return () => {
      if (window.__pendrakeCloseRequested === hook) delete window.__pendrakeCloseRequested;
    };
  }
}
