// Test support: the deferred channel answered oldest call first, each answer followed by a
// redraw, so tests read as the order in which answers arrive.
import { act } from 'preact/test-utils';
import { installDeferredChannel } from './deferred-channel';

// Lets every promise chain that is ready run, and Preact draw what they changed.
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function scriptChannel() {
  const channel = installDeferredChannel();
  const answered = new Map<string, number>();
  const oldestOpen = (cmd: string) => {
    const n = answered.get(cmd) ?? 0;
    answered.set(cmd, n + 1);
    return n;
  };
  return {
    calls: channel.calls,
    // Calls of `cmd` so far, answered or not.
    sent: channel.of,
    waiting: (cmd: string) => channel.of(cmd).length - (answered.get(cmd) ?? 0),
    async answer(cmd: string, value: unknown) {
      channel.resolve(cmd, value, oldestOpen(cmd));
      await flush();
    },
    async reject(cmd: string, reason: unknown) {
      channel.reject(cmd, reason, oldestOpen(cmd));
      await flush();
    },
  };
}

export type ScriptChannel = ReturnType<typeof scriptChannel>;
