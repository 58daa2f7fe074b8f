// A stand-in for the shell's injected channel that records every call.
import type { InvokeOptions, PendrakeIpc } from '../ipc/invoke';

export interface RecordedCall {
  cmd: string;
  args: object | Uint8Array;
  options?: InvokeOptions;
}

export function installFakeChannel(answer: (cmd: string) => Promise<unknown>) {
  const calls: RecordedCall[] = [];
  const ipc: PendrakeIpc = {
    invoke(cmd, args, options) {
      calls.push({ cmd, args, options });
      return answer(cmd);
    },
  };
  globalThis.__PENDRAKE_IPC__ = ipc;
  return calls;
}
