// The image picker: the dialog plug-in's open command with the image filter.
import { invoke } from './invoke';
import type { DialogFilter, OpenDialogOptions } from './dialog';

export const IMAGE_FILTER: DialogFilter = Object.freeze({
  name: 'Images',
  extensions: Object.freeze(['jpg', 'jpeg', 'png', 'gif', 'webp']),
});

// A text is the path; an object answer carries it in "path". Anything else, an empty
// path included, counts as a cancel.
export function imagePathOf(answer: unknown): string | null {
  const path =
    typeof answer === 'object' && answer !== null && !Array.isArray(answer)
      ? (answer as { path?: unknown }).path
      : answer;
  return typeof path === 'string' && path !== '' ? path : null;
}

export async function openImageDialog(): Promise<string | null> {
  const options: OpenDialogOptions = Object.freeze({
    multiple: false as const,
    filters: Object.freeze([IMAGE_FILTER]),
  });
  return imagePathOf(await invoke('plugin:dialog|open', { options }));
}
