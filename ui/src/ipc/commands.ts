// The program's own six commands.
import { invoke } from './invoke';

export interface CompileResult {
  success: boolean;
  pdf_base64: string | null;
  error: string | null;
}

export interface OcrResult {
  success: boolean;
  latex: string | null;
  error: string | null;
}

export function compileLatex(source: string): Promise<CompileResult> {
  return invoke<CompileResult>('compile_latex', { source });
}

export function translateHandwriting(imagePath: string, apiKey: string): Promise<OcrResult> {
  return invoke<OcrResult>('translate_handwriting', { imagePath, apiKey });
}

export async function testApiKey(key: string): Promise<void> {
  await invoke('test_api_key', { key });
}

export async function saveApiKey(key: string): Promise<void> {
  await invoke('save_api_key', { key });
}

// The key store's rejection when no key is stored. Any other rejection of `load_api_key` is
// a failure of the store itself (locked, unreachable, unreadable) and is shown as it is.
export const NO_KEY_TEXT = 'No matching entry found in secure storage';

export function isNoKeyStored(reason: unknown): boolean {
  return reason === NO_KEY_TEXT;
}

export function loadApiKey(): Promise<string> {
  return invoke<string>('load_api_key', {});
}

export async function deleteApiKey(): Promise<void> {
  await invoke('delete_api_key', {});
}
