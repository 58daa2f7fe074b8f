// A fake channel whose answers the test gives one by one, in any order.
import { installFakeChannel, type RecordedCall } from './fake-channel';

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export function installDeferredChannel() {
  const pending: Pending[] = [];
  const calls = installFakeChannel(
    () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
  );
  const find = (cmd: string, nth: number): number => {
    const indexes = calls.flatMap((c, i) => (c.cmd === cmd ? [i] : []));
    const index = nth < 0 ? indexes[indexes.length + nth] : indexes[nth];
    if (index === undefined) throw new Error(`no call ${nth} of ${cmd}; calls: ${calls.map((c) => c.cmd).join(', ')}`);
    return index;
  };
  return {
    calls,
    of: (cmd: string): RecordedCall[] => calls.filter((c) => c.cmd === cmd),
    // Answers the nth call of `cmd` (negative counts from the newest).
    resolve: (cmd: string, value: unknown, nth = -1) => pending[find(cmd, nth)].resolve(value),
    reject: (cmd: string, reason: unknown, nth = -1) => pending[find(cmd, nth)].reject(reason),
  };
}

export function bytesOf(call: RecordedCall): number[] {
  if (!(call.args instanceof Uint8Array)) throw new Error(`${call.cmd} sent no bytes`);
  return [...call.args];
}

export function textOf(call: RecordedCall): string {
  return new TextDecoder().decode(new Uint8Array(bytesOf(call)));
}
