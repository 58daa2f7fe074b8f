import { afterEach, describe, expect, it } from 'vitest';
import { bytesOf, installDeferredChannel, textOf } from '../testing/deferred-channel';
import {
  CompileGate,
  DialogGuard,
  compileDocument,
  exportPdf,
  fileName,
  openDocument,
  saveDocument,
  saveDocumentAs,
  type DocumentEffects,
} from './document';

afterEach(() => {
  delete globalThis.__PENDRAKE_IPC__;
});

// Lets every answered call run on to its next step.
const settle = () => new Promise((r) => setTimeout(r, 0));

function recorder() {
  const log: unknown[][] = [];
  const fx: DocumentEffects = {
    setSource: (t) => log.push(['source', t]),
    startDocument: () => log.push(['new document']),
    setSavedText: (t) => log.push(['saved', t]),
    setCurrentPath: (p) => log.push(['path', p]),
    setPdfBase64: (b) => log.push(['pdf', b]),
    setCompileError: (e) => log.push(['error', e]),
    setIsCompiling: (b) => log.push(['busy', b]),
    showToast: (text, ms) => log.push(ms === undefined ? ['toast', text] : ['toast', text, ms]),
  };
  return { log, fx };
}

const dialogOptions = (call: { args: object | Uint8Array }) =>
  JSON.parse(JSON.stringify((call.args as { options: object }).options));

describe('file name', () => {
  it.each([
    ['/tmp/notes/thesis.tex', 'thesis.tex'],
    ['/tmp/a.b/thesis.final.tex', 'thesis.final.tex'],
    ['thesis.tex', 'thesis.tex'],
    ['/tmp/docs ä/x y.tex', 'x y.tex'],
  ])('%s shows as %s', (path, name) => expect(fileName(path)).toBe(name));
});

describe('Compile', () => {
  it.each([
    ['a PDF', { success: true, pdf_base64: 'JVBERg==', error: null }, [['pdf', 'JVBERg==']]],
    ['the engine log', { success: false, pdf_base64: null, error: '! Undefined control sequence.\nl.3 \\foo' }, [['error', '! Undefined control sequence.\nl.3 \\foo']]],
    ['success without a PDF', { success: true, pdf_base64: null, error: null }, [['error', 'Unknown compilation error']]],
    ['success with an empty PDF', { success: true, pdf_base64: '', error: null }, [['error', 'Unknown compilation error']]],
    ['an empty error', { success: false, pdf_base64: null, error: '' }, [['error', 'Unknown compilation error']]],
    ['a blank error', { success: false, pdf_base64: null, error: ' \n\t' }, [['error', 'Unknown compilation error']]],
    ['a failure with a PDF', { success: false, pdf_base64: 'JVBERg==', error: 'late failure' }, [['error', 'late failure']]],
  ])('an answer with %s', async (_name, answer, applied) => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = compileDocument('\\relax', new CompileGate(), fx);
    expect(channel.calls).toMatchObject([{ cmd: 'compile_latex', args: { source: '\\relax' } }]);
    expect(log).toStrictEqual([['busy', true], ['error', null]]);
    channel.resolve('compile_latex', answer);
    await done;
    expect(log).toStrictEqual([['busy', true], ['error', null], ...applied, ['busy', false]]);
  });

  it.each([
    ['its text', 'Command compile_latex not allowed', 'Command compile_latex not allowed'],
    ['an empty text', '', 'Unknown compilation error'],
    ['an Error', new Error('The command channel is missing'), 'The command channel is missing'],
  ])('a rejection shows %s in the panel', async (_name, reason, shown) => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = compileDocument('x', new CompileGate(), fx);
    channel.reject('compile_latex', reason);
    await done;
    expect(log).toStrictEqual([['busy', true], ['error', null], ['error', shown], ['busy', false]]);
  });

  it('overlapping compiles: the newest started wins, busy until the last ends', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const gate = new CompileGate();
    const older = compileDocument('old', gate, fx);
    const newer = compileDocument('new', gate, fx);
    expect(channel.of('compile_latex').map((c) => c.args)).toStrictEqual([{ source: 'old' }, { source: 'new' }]);
    log.length = 0;
    channel.resolve('compile_latex', { success: true, pdf_base64: 'TkVX', error: null }, 1);
    await newer;
    expect(log).toStrictEqual([['pdf', 'TkVX'], ['busy', true]]);
    log.length = 0;
    channel.resolve('compile_latex', { success: false, pdf_base64: null, error: 'old error' }, 0);
    await older;
    expect(log).toStrictEqual([['busy', false]]);
  });

  it('an older compile that answers first is dropped too', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const gate = new CompileGate();
    const older = compileDocument('old', gate, fx);
    const newer = compileDocument('new', gate, fx);
    log.length = 0;
    channel.reject('compile_latex', 'old rejected', 0);
    await older;
    channel.resolve('compile_latex', { success: false, pdf_base64: null, error: 'new error' }, 1);
    await newer;
    expect(log).toStrictEqual([['busy', true], ['error', 'new error'], ['busy', false]]);
  });

  it("an Open during a compile drops the old document's answer", async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const gate = new CompileGate();
    const compiling = compileDocument('old document', gate, fx);
    const opening = openDocument(gate, fx);
    channel.resolve('plugin:dialog|open', '/tmp/new.tex');
    await settle();
    channel.resolve('plugin:fs|read_text_file', new TextEncoder().encode('new document'));
    await opening;
    log.length = 0;
    channel.resolve('compile_latex', { success: false, pdf_base64: null, error: 'error of the old document' });
    await compiling;
    expect(log).toStrictEqual([['busy', false]]);
  });
});

describe('Open', () => {
  it('asks for a .tex file, reads it and replaces the document', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = openDocument(new CompileGate(), fx);
    expect(channel.calls[0].cmd).toBe('plugin:dialog|open');
    expect(dialogOptions(channel.calls[0])).toStrictEqual({
      multiple: false,
      filters: [{ name: 'LaTeX Source', extensions: ['tex'] }],
    });
    channel.resolve('plugin:dialog|open', '/tmp/notes/thesis.tex');
    await settle();
    expect(channel.calls[1]).toMatchObject({ cmd: 'plugin:fs|read_text_file', args: { path: '/tmp/notes/thesis.tex' } });
    channel.resolve('plugin:fs|read_text_file', new Uint8Array([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9, 0x0d, 0x0a]));
    await done;
    expect(log).toStrictEqual([
      ['source', 'hé\r\n'],
      ['new document'],
      ['saved', 'hé\r\n'],
      ['path', '/tmp/notes/thesis.tex'],
      ['error', null],
      ['toast', 'Opened thesis.tex'],
    ]);
  });

  it('a rejected read shows its text for 5000 ms and changes nothing', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = openDocument(new CompileGate(), fx);
    channel.resolve('plugin:dialog|open', '/tmp/gone.tex');
    await settle();
    channel.reject('plugin:fs|read_text_file', 'failed to open file at path: /tmp/gone.tex with error: No such file or directory (os error 2)');
    await done;
    expect(log).toStrictEqual([
      ['toast', 'Failed to open: failed to open file at path: /tmp/gone.tex with error: No such file or directory (os error 2)', 5000],
    ]);
  });

  it('a file that is not UTF-8 is refused for 5000 ms and changes nothing', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const gate = new CompileGate();
    const run = gate.start();
    const done = openDocument(gate, fx);
    channel.resolve('plugin:dialog|open', '/tmp/notes/L.tex');
    await settle();
    // Latin-1 "café", with a UTF-8 byte-order mark in front that does not make it UTF-8.
    channel.resolve('plugin:fs|read_text_file', new Uint8Array([0xef, 0xbb, 0xbf, 0x63, 0x61, 0x66, 0xe9]));
    await done;
    expect(log).toStrictEqual([['toast', 'Failed to open: /tmp/notes/L.tex is not UTF-8 text', 5000]]);
    expect(run.current()).toBe(true);
    expect(channel.calls.map((c) => c.cmd)).toStrictEqual(['plugin:dialog|open', 'plugin:fs|read_text_file']);
  });

  it.each([
    ['null', (c: ReturnType<typeof installDeferredChannel>) => c.resolve('plugin:dialog|open', null)],
    ['an object', (c: ReturnType<typeof installDeferredChannel>) => c.resolve('plugin:dialog|open', { path: '/a.tex' })],
    ['a rejection', (c: ReturnType<typeof installDeferredChannel>) => c.reject('plugin:dialog|open', 'dialog failed')],
  ])('a dialog answering %s ends silently', async (_name, answer) => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = openDocument(new CompileGate(), fx);
    answer(channel);
    await done;
    expect(log).toStrictEqual([]);
    expect(channel.calls).toHaveLength(1);
  });
});

describe('Save and Save As', () => {
  it('Save with a path writes the text without a dialog', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = saveDocument({ source: 'é\r\n', currentPath: '/tmp/docs ä/a.tex' }, new DialogGuard(), fx);
    const [write] = channel.calls;
    expect(write.cmd).toBe('plugin:fs|write_text_file');
    expect(bytesOf(write)).toStrictEqual([0xc3, 0xa9, 0x0d, 0x0a]);
    expect(write.options).toStrictEqual({ headers: { path: '%2Ftmp%2Fdocs%20%C3%A4%2Fa.tex', options: '{}' } });
    channel.resolve('plugin:fs|write_text_file', null);
    expect(await done).toBe(true);
    expect(log).toStrictEqual([['saved', 'é\r\n'], ['toast', 'Saved a.tex']]);
  });

  it('Save without a path is Save As proposing document.tex', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = saveDocument({ source: 'x', currentPath: null }, new DialogGuard(), fx);
    expect(channel.calls[0].cmd).toBe('plugin:dialog|save');
    expect(dialogOptions(channel.calls[0])).toStrictEqual({
      filters: [{ name: 'LaTeX Source', extensions: ['tex'] }],
      defaultPath: 'document.tex',
    });
    channel.resolve('plugin:dialog|save', '/tmp/new.tex');
    await settle();
    expect(textOf(channel.calls[1])).toBe('x');
    channel.resolve('plugin:fs|write_text_file', null);
    expect(await done).toBe(true);
    expect(log).toStrictEqual([['saved', 'x'], ['toast', 'Saved new.tex'], ['path', '/tmp/new.tex']]);
  });

  it('Save As proposes the whole current path', async () => {
    const channel = installDeferredChannel();
    const { fx } = recorder();
    void saveDocumentAs({ source: 'x', currentPath: '/tmp/notes/thesis.tex' }, new DialogGuard(), fx);
    expect(dialogOptions(channel.calls[0]).defaultPath).toBe('/tmp/notes/thesis.tex');
  });

  it.each([
    ['Save', () => ({ source: 's', currentPath: '/ro/a.tex' }), false],
    ['Save As', () => ({ source: 's', currentPath: '/ro/a.tex' }), true],
  ])('%s: a rejected write shows its text for 5000 ms and keeps the path', async (_name, doc, viaDialog) => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = viaDialog ? saveDocumentAs(doc(), new DialogGuard(), fx) : saveDocument(doc(), new DialogGuard(), fx);
    if (viaDialog) {
      channel.resolve('plugin:dialog|save', '/ro/b.tex');
      await settle();
    }
    channel.reject('plugin:fs|write_text_file', 'failed to open file at path: /ro/b.tex with error: Permission denied (os error 13)');
    expect(await done).toBe(false);
    expect(log).toStrictEqual([
      ['toast', 'Failed to save: failed to open file at path: /ro/b.tex with error: Permission denied (os error 13)', 5000],
    ]);
  });

  it('while a Save As dialog is showing, no Save or Save As asks again; a Save with a path still writes', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const dialogs = new DialogGuard();
    const first = saveDocumentAs({ source: 'first', currentPath: null }, dialogs, fx);
    await saveDocumentAs({ source: 'second', currentPath: null }, dialogs, fx);
    await saveDocument({ source: 'third', currentPath: null }, dialogs, fx);
    expect(channel.of('plugin:dialog|save')).toHaveLength(1);
    const written = saveDocument({ source: 'fourth', currentPath: '/tmp/a.tex' }, dialogs, fx);
    expect(textOf(channel.of('plugin:fs|write_text_file')[0])).toBe('fourth');
    channel.resolve('plugin:fs|write_text_file', null);
    await written;

    channel.resolve('plugin:dialog|save', '/tmp/first.tex');
    await settle();
    channel.resolve('plugin:fs|write_text_file', null);
    await first;
    expect(channel.of('plugin:fs|write_text_file').map(textOf)).toStrictEqual(['fourth', 'first']);
    expect(log).toStrictEqual([
      ['saved', 'fourth'],
      ['toast', 'Saved a.tex'],
      ['saved', 'first'],
      ['toast', 'Saved first.tex'],
      ['path', '/tmp/first.tex'],
    ]);

    // Once answered, the next Save As asks again.
    void saveDocumentAs({ source: 'fifth', currentPath: '/tmp/first.tex' }, dialogs, fx);
    expect(channel.of('plugin:dialog|save')).toHaveLength(2);
  });

  it.each([
    ['cancelled', (c: ReturnType<typeof installDeferredChannel>) => c.resolve('plugin:dialog|save', null)],
    ['rejected', (c: ReturnType<typeof installDeferredChannel>) => c.reject('plugin:dialog|save', 'no display')],
  ])('a Save As dialog %s lets the next Save As ask', async (_name, answer) => {
    const channel = installDeferredChannel();
    const { fx } = recorder();
    const dialogs = new DialogGuard();
    const first = saveDocumentAs({ source: 's', currentPath: null }, dialogs, fx);
    answer(channel);
    await first;
    void saveDocument({ source: 's', currentPath: null }, dialogs, fx);
    expect(channel.of('plugin:dialog|save')).toHaveLength(2);
  });

  it.each([null, '', 42])('Save As ends silently on the answer %j', async (answer) => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = saveDocumentAs({ source: 's', currentPath: null }, new DialogGuard(), fx);
    channel.resolve('plugin:dialog|save', answer);
    expect(await done).toBe(false);
    expect(log).toStrictEqual([]);
    expect(channel.calls).toHaveLength(1);
  });
});

describe('Export PDF', () => {
  it('proposes document.pdf and writes the decoded bytes', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = exportPdf('JVBERi0xLjUK/w==', fx);
    expect(dialogOptions(channel.calls[0])).toStrictEqual({
      filters: [{ name: 'PDF Document', extensions: ['pdf'] }],
      defaultPath: 'document.pdf',
    });
    channel.resolve('plugin:dialog|save', '/tmp/out put.pdf');
    await settle();
    const write = channel.calls[1];
    expect(write.cmd).toBe('plugin:fs|write_file');
    expect(bytesOf(write)).toStrictEqual([0x25, 0x50, 0x44, 0x46, 0x2d, 0x31, 0x2e, 0x35, 0x0a, 0xff]);
    expect(write.options).toStrictEqual({ headers: { path: '%2Ftmp%2Fout%20put.pdf', options: '{}' } });
    channel.resolve('plugin:fs|write_file', null);
    await done;
    expect(log).toStrictEqual([['toast', 'PDF saved.']]);
  });

  it('a rejected write shows its text for 5000 ms', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = exportPdf('JVBERg==', fx);
    channel.resolve('plugin:dialog|save', '/x.pdf');
    await settle();
    channel.reject('plugin:fs|write_file', 'forbidden path: /x.pdf');
    await done;
    expect(log).toStrictEqual([['toast', 'Failed to save PDF: forbidden path: /x.pdf', 5000]]);
  });

  it('a PDF text that does not decode is reported, not dropped', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    const done = exportPdf('not base64 at all!', fx);
    channel.resolve('plugin:dialog|save', '/x.pdf');
    await done;
    expect(channel.calls).toHaveLength(1);
    expect(log).toHaveLength(1);
    expect(log[0][0]).toBe('toast');
    expect(log[0][1]).toMatch(/^Failed to save PDF: \S/);
    expect(log[0][2]).toBe(5000);
  });

  it('does nothing without a PDF, and ends silently on a cancelled dialog', async () => {
    const channel = installDeferredChannel();
    const { log, fx } = recorder();
    await exportPdf(null, fx);
    expect(channel.calls).toHaveLength(0);
    const done = exportPdf('JVBERg==', fx);
    channel.resolve('plugin:dialog|save', null);
    await done;
    expect(channel.calls).toHaveLength(1);
    expect(log).toStrictEqual([]);
  });
});
