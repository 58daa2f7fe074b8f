// Keeps the editor's text and App's `value` in step without loops. Monaco normalises line ends
// to its model's end-of-line and holds a leading byte-order mark apart from the text, so the
// model takes its end-of-line from each incoming text and is read back with the mark.
import type * as Monaco from 'monaco-editor';

type Model = Monaco.editor.ITextModel;

// Monaco's enum values, so that this module needs no loaded component.
const TEXT_DEFINED = 0; // EndOfLinePreference.TextDefined
const LF = 0; // EndOfLineSequence.LF
const CRLF = 1; // EndOfLineSequence.CRLF

export function readText(model: Model) {
  return model.getValue(TEXT_DEFINED, true);
}

// The line end most of the text's line ends use, or null when it has none.
export function lineEndOf(text: string): Monaco.editor.EndOfLineSequence | null {
  const crlf = text.split('\r\n').length - 1;
  const lf = text.split('\n').length - 1 - crlf;
  if (crlf === 0 && lf === 0) return null;
  return crlf > lf ? CRLF : LF;
}

export class TextSync {
  // The last text either side has seen; a `value` equal to it is no change.
  private last: string;
  private replacing = false;

  constructor(
    private readonly model: Model,
    initial: string,
    // The document the model's undo history belongs to.
    private documentId: number,
  ) {
    this.last = initial;
  }

  // Monaco's own change event; answers the text to report, or null for our own replacement.
  changed(): string | null {
    if (this.replacing) return null;
    this.last = readText(this.model);
    return this.last;
  }

  // A `value` from App. For another document the text starts a history of its own, so that no
  // undo brings the previous document back under the new one's name; otherwise it replaces the
  // whole text as one undoable edit and closes the undo group.
  apply(value: string, documentId: number) {
    if (documentId !== this.documentId) {
      this.documentId = documentId;
      this.last = value;
      this.quietly(() => this.model.setValue(value));
      return;
    }
    if (value === this.last) return;
    this.last = value;
    if (readText(this.model) === value) return;
    const lineEnd = lineEndOf(value);
    this.quietly(() => {
      this.model.pushStackElement();
      if (lineEnd !== null && lineEnd !== this.eol()) this.model.pushEOL(lineEnd);
      this.model.pushEditOperations([], [{ range: this.model.getFullModelRange(), text: value }], () => null);
      this.model.pushStackElement();
    });
  }

  // App already holds the text it passed: the model's change events are not reported back.
  private quietly(change: () => void) {
    this.replacing = true;
    try {
      change();
    } finally {
      this.replacing = false;
    }
  }

  private eol() {
    return this.model.getEOL() === '\r\n' ? CRLF : LF;
  }
}
