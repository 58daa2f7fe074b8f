// Test support: a command channel whose every call waits until the test answers it, so the
// order in which answers arrive is the test's to choose.
import { act } from 'preact/test-utils';
import { installFakeChannel } from '../ipc/fake-channel';

interface Waiting {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

// Lets every promise chain that is ready run, and Preact draw what they changed.
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function scriptChannel() {
  const waiting: Waiting[] = [];
  const calls = installFakeChannel(
    (cmd) => new Promise((resolve, reject) => waiting.push({ cmd, resolve, reject })),
  );

  function take(cmd: string): Waiting {
    const i = waiting.findIndex((w) => w.cmd === cmd);
    if (i < 0) {
      const open = waiting.map((w) => w.cmd).join(', ') || 'none';
      throw new Error(`no ${cmd} call is waiting (waiting: ${open})`);
    }
    return waiting.splice(i, 1)[0];
  }

  return {
    calls,
    // Calls of `cmd` so far, answered or not.
    sent: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    waiting: (cmd: string) => waiting.filter((w) => w.cmd === cmd).length,
    async answer(cmd: string, value: unknown) {
      take(cmd).resolve(value);
      await flush();
    },
    async reject(cmd: string, reason: unknown) {
      take(cmd).reject(reason);
      await flush();
    },
  };
}

export type ScriptChannel = ReturnType<typeof scriptChannel>;
