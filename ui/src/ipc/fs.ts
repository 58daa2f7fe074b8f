// The file plug-in: reads answer raw bytes; writes send raw bytes with the path in a header.
import { invoke } from './invoke';
import { wellFormedText } from './well-formed';

// Every character but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as percent escapes of its UTF-8 bytes;
// encodeURIComponent throws on a lone surrogate.
export function encodePathHeader(path: string): string {
  return encodeURIComponent(wellFormedText(path));
}

function writeHeaders(path: string): Record<string, string> {
  return { path: encodePathHeader(path), options: '{}' };
}

// UTF-8 with a leading byte-order mark dropped; null when the bytes are not UTF-8 at all.
// Replacing malformed bytes instead would let the next save overwrite them for good.
export function decodeUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return null;
  }
}

export function notUtf8Text(path: string): string {
  return `${path} is not UTF-8 text`;
}

function asBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  throw new Error('the file read answered with something other than bytes');
}

export async function readTextFile(path: string): Promise<Uint8Array> {
  return asBytes(await invoke('plugin:fs|read_text_file', { path }));
}

// Rejects, like a failed read, when the file is not UTF-8 text.
export async function readDocument(path: string): Promise<string> {
  const text = decodeUtf8(await readTextFile(path));
  if (text === null) throw new Error(notUtf8Text(path));
  return text;
}

// Written as UTF-8 without a byte-order mark, line breaks as the text holds them.
export async function writeTextFile(path: string, text: string): Promise<void> {
  const body = new TextEncoder().encode(text);
  await invoke('plugin:fs|write_text_file', body, { headers: writeHeaders(path) });
}

export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', bytes, { headers: writeHeaders(path) });
}
