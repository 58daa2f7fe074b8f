import { afterEach, describe, expect, it, vi } from 'vitest';
import { installDeferredChannel } from '../testing/deferred-channel';
import { deferred } from '../testing/deferred';
import { UnsavedQuestion, questionText, type Departure, type UnsavedDocument } from './unsaved';

afterEach(() => {
  delete globalThis.__PENDRAKE_IPC__;
  delete window.__pendrakeCloseRequested;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

// A document whose Save answers `saved`, counting its runs.
function changedDocument(saved = true, over: Partial<UnsavedDocument> = {}) {
  const runs = { saves: 0 };
  const doc: UnsavedDocument = {
    source: 'edited',
    savedText: 'on disk',
    currentPath: '/tmp/notes/thesis.tex',
    save: async () => {
      runs.saves++;
      return saved;
    },
    ...over,
  };
  return { doc, runs, question: new UnsavedQuestion(() => doc) };
}

const departures: Departure[] = ['close', 'open'];

describe('the question', () => {
  it.each([
    [null, 'close', 'Save changes to “Untitled” before closing?'],
    [null, 'open', 'Save changes to “Untitled” before opening another file?'],
    ['/tmp/docs ä/thesis.final.tex', 'close', 'Save changes to “thesis.final.tex” before closing?'],
    ['/tmp/notes/thesis.tex', 'open', 'Save changes to “thesis.tex” before opening another file?'],
  ] as const)('for %s before %s reads %s', (path, departure, text) => {
    expect(questionText(path, departure)).toBe(text);
  });

  it.each(departures)('before %s is a warning with Cancel, Discard and Save', async (departure) => {
    const channel = installDeferredChannel();
    const { question } = changedDocument();
    void question.settle(departure);
    expect(channel.calls).toHaveLength(1);
    expect(channel.calls[0].cmd).toBe('plugin:dialog|message');
    expect(JSON.parse(JSON.stringify(channel.calls[0].args))).toStrictEqual({
      title: 'Unsaved Changes',
      message: questionText('/tmp/notes/thesis.tex', departure),
      detail: "If you don't save, your changes will be lost.",
      kind: 'warning',
      buttons: ['Cancel', 'Discard', 'Save'],
    });
  });

  it.each(departures)('before %s nothing is asked while the text is the saved one', async (departure) => {
    const channel = installDeferredChannel();
    const { question, runs } = changedDocument(true, { source: 'on disk' });
    expect(await question.settle(departure)).toBe(true);
    expect(channel.calls).toStrictEqual([]);
    expect(runs.saves).toBe(0);
  });
});

describe('the answers', () => {
  it.each(
    departures.flatMap((departure) => [
      [departure, 'Cancel', true, false, 0],
      [departure, null, true, false, 0], // Escape or the box's own close
      [departure, 'Discard', true, true, 0],
      [departure, 'Save', true, true, 1],
      [departure, 'Save', false, false, 1], // the save dialog cancelled, or the write failed
    ] as const),
  )('before %s, %j (saving succeeds: %s) goes on: %s, saves: %i', async (departure, answer, saved, goesOn, saves) => {
    const channel = installDeferredChannel();
    const { question, runs } = changedDocument(saved);
    const done = question.settle(departure);
    channel.resolve('plugin:dialog|message', answer);
    expect(await done).toBe(goesOn);
    expect(runs.saves).toBe(saves);
  });

  it('Save saves the document as it is when the answer comes', async () => {
    const channel = installDeferredChannel();
    const written: string[] = [];
    const documentNow = (source: string): UnsavedDocument => ({
      source,
      savedText: '',
      currentPath: null,
      save: async () => (written.push(source), true),
    });
    let doc = documentNow('first');
    const question = new UnsavedQuestion(() => doc);
    const done = question.settle('close');
    doc = documentNow('second');
    channel.resolve('plugin:dialog|message', 'Save');
    expect(await done).toBe(true);
    expect(written).toStrictEqual(['second']);
  });

  it('one question at a time: a request while it is on screen does not go on', async () => {
    const channel = installDeferredChannel();
    const { question } = changedDocument();
    const first = question.settle('open');
    expect(await question.settle('close')).toBe(false);
    expect(channel.of('plugin:dialog|message')).toHaveLength(1);
    channel.resolve('plugin:dialog|message', 'Discard');
    expect(await first).toBe(true);
    void question.settle('close');
    expect(channel.of('plugin:dialog|message')).toHaveLength(2);
  });

  it('a question that cannot be shown: Open does not go on, closing does', async () => {
    const channel = installDeferredChannel();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { question, runs } = changedDocument();
    const open = question.settle('open');
    channel.reject('plugin:dialog|message', 'Command plugin:dialog|message not allowed by ACL');
    expect(await open).toBe(false);
    const close = question.settle('close');
    channel.reject('plugin:dialog|message', 'Command plugin:dialog|message not allowed by ACL');
    expect(await close).toBe(true);
    expect(runs.saves).toBe(0);
    expect(logged).toHaveBeenCalledTimes(2);
    logged.mockRestore();
  });

  it('afterAsking runs the next step only when the question lets it', async () => {
    const channel = installDeferredChannel();
    const { question } = changedDocument();
    const steps: string[] = [];
    const cancelled = question.afterAsking('open', async () => void steps.push('cancelled'));
    channel.resolve('plugin:dialog|message', 'Cancel');
    await cancelled;
    const discarded = question.afterAsking('open', async () => void steps.push('discarded'));
    channel.resolve('plugin:dialog|message', 'Discard');
    await discarded;
    expect(steps).toStrictEqual(['discarded']);
  });
});

describe('the close hook', () => {
  it('answers the shell with the question before closing, and goes with its uninstaller', async () => {
    const channel = installDeferredChannel();
    const { question } = changedDocument();
    const uninstall = question.installCloseHook();
    const answer = deferred<boolean>();
    void window.__pendrakeCloseRequested!().then(answer.resolve);
    await settle();
    expect(JSON.parse(JSON.stringify(channel.calls[0].args)).message).toBe(
      'Save changes to “thesis.tex” before closing?',
    );
    channel.resolve('plugin:dialog|message', 'Cancel');
    expect(await answer.promise).toBe(false);
    uninstall();
    expect(window.__pendrakeCloseRequested).toBeUndefined();
  });
});
