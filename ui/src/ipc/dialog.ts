// The dialog plug-in: the file dialogs answer a picked path, or null when the user cancelled;
// a message box answers the label of the button pressed.
import { invoke } from './invoke';

export interface DialogFilter {
  readonly name: string;
  readonly extensions: readonly string[];
}

export interface OpenDialogOptions {
  readonly multiple: false;
  readonly filters: readonly DialogFilter[];
}

export interface SaveDialogOptions {
  readonly filters: readonly DialogFilter[];
  readonly defaultPath: string;
}

function frozenFilters(filters: readonly DialogFilter[]): readonly DialogFilter[] {
  return Object.freeze(
    filters.map((f) => Object.freeze({ name: f.name, extensions: Object.freeze([...f.extensions]) })),
  );
}

// Anything but a text counts as "no path": the flows treat it as a cancel.
function pathOrNull(answer: unknown): string | null {
  return typeof answer === 'string' ? answer : null;
}

export async function openDialog(filters: readonly DialogFilter[]): Promise<string | null> {
  const options: OpenDialogOptions = Object.freeze({
    multiple: false as const,
    filters: frozenFilters(filters),
  });
  return pathOrNull(await invoke('plugin:dialog|open', { options }));
}

export async function saveDialog(
  filters: readonly DialogFilter[],
  defaultPath: string,
): Promise<string | null> {
  const options: SaveDialogOptions = Object.freeze({ filters: frozenFilters(filters), defaultPath });
  return pathOrNull(await invoke('plugin:dialog|save', { options }));
}

export interface MessageOptions {
  readonly message: string;
  readonly detail?: string;
  readonly title?: string;
  readonly kind?: 'info' | 'warning' | 'error';
  // Left to right; the last one is the default.
  readonly buttons?: readonly string[];
}

// The label of the button pressed, or null when the box was closed without one (Escape).
export async function messageDialog(options: MessageOptions): Promise<string | null> {
  const { buttons, ...rest } = options;
  const args = Object.freeze(buttons === undefined ? rest : { ...rest, buttons: Object.freeze([...buttons]) });
  const answer = await invoke('plugin:dialog|message', args);
  return typeof answer === 'string' ? answer : null;
}

export const LATEX_FILTER: DialogFilter = Object.freeze({
  name: 'LaTeX Source',
  extensions: Object.freeze(['tex']),
});

export const PDF_FILTER: DialogFilter = Object.freeze({
  name: 'PDF Document',
  extensions: Object.freeze(['pdf']),
});
