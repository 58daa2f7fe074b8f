// The page's side of the command channel: the shell injects __PENDRAKE_IPC__ at document start.
import { wellFormedArgs } from './well-formed';

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface PendrakeIpc {
  // Resolves with the parsed JSON answer (a Uint8Array for raw-byte answers) and rejects
  // with the parsed JSON rejection value, usually an error text.
  invoke(cmd: string, args: object | Uint8Array, options?: InvokeOptions): Promise<unknown>;
}

declare global {
  // eslint-disable-next-line no-var
  var __PENDRAKE_IPC__: PendrakeIpc | undefined;
}

export const MISSING_CHANNEL_TEXT =
  'The command channel is missing: window.__PENDRAKE_IPC__ was not injected by the shell';

export function channel(): PendrakeIpc {
  const ipc = globalThis.__PENDRAKE_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') {
    throw new Error(MISSING_CHANNEL_TEXT);
  }
  return ipc;
}

// Async so that a missing channel shows up as a rejection, like every other failed call.
export async function invoke<T = unknown>(
  cmd: string,
  args: object | Uint8Array = {},
  options?: InvokeOptions,
): Promise<T> {
  const ipc = channel();
  const sent = args instanceof Uint8Array ? args : wellFormedArgs(args);
  return (await (options === undefined
    ? ipc.invoke(cmd, sent)
    : ipc.invoke(cmd, sent, options))) as T;
}

// A rejection value as the user sees it.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    const json = JSON.stringify(reason);
    return json === undefined ? String(reason) : json;
  } catch {
    return String(reason);
  }
}
