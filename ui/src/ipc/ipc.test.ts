import { afterEach, describe, expect, it } from 'vitest';
import { installFakeChannel } from '../testing/fake-channel';
import { MISSING_CHANNEL_TEXT, errorText, invoke } from './invoke';
import { compileLatex, loadApiKey, translateHandwriting } from './commands';
import { LATEX_FILTER, PDF_FILTER, openDialog, saveDialog } from './dialog';
import { decodeUtf8, encodePathHeader, readDocument, readTextFile, writeFile, writeTextFile } from './fs';

afterEach(() => {
  delete globalThis.__PENDRAKE_IPC__;
});

describe('channel', () => {
  it('rejects with a clear error when the shell injected nothing', async () => {
    await expect(invoke('load_api_key')).rejects.toThrow(MISSING_CHANNEL_TEXT);
    await expect(compileLatex('x')).rejects.toThrow(MISSING_CHANNEL_TEXT);
  });

  it('passes the rejection value through unchanged', async () => {
    installFakeChannel(() => Promise.reject('Command compile not found'));
    await expect(invoke('compile')).rejects.toBe('Command compile not found');
  });

  it.each([
    ['a text', 'forbidden path: /x', 'forbidden path: /x'],
    ['an Error', new Error('boom'), 'boom'],
    ['an object', { code: 5 }, '{"code":5}'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
  ])('turns %s into the text the user sees', (_name, reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});

// The argument keys each wrapper sends are checked against the real bridge in
// tests/e2e/ipc.test.mjs, one row per command.
describe('program commands', () => {
  it('hands back the answers as the shell parsed them', async () => {
    const compiled = { success: false, pdf_base64: null, error: '! Undefined control sequence.' };
    const ocr = { success: true, latex: '\\frac{a}{b}', error: null };
    installFakeChannel((cmd) =>
      Promise.resolve(cmd === 'compile_latex' ? compiled : cmd === 'load_api_key' ? 'sk-ant' : ocr),
    );
    await expect(compileLatex('')).resolves.toStrictEqual(compiled);
    await expect(translateHandwriting('/i.png', 'k')).resolves.toStrictEqual(ocr);
    await expect(loadApiKey()).resolves.toBe('sk-ant');
  });
});

// The shell's JSON reader refuses the escape JSON.stringify writes for a lone surrogate.
const strictJson = (value: unknown) => !/\\ud[89ab][0-9a-f](?!\\ud[c-f])|(?<!\\ud[89ab][0-9a-f]{2})\\ud[c-f]/i.test(JSON.stringify(value));

describe('well-formed text', () => {
  it.each([
    ['a lone high surrogate', 'a\uD800b', 'a\uFFFDb'],
    ['a lone low surrogate', 'a\uDC00b', 'a\uFFFDb'],
    ['a pair in the wrong order', '\uDC00\uD800', '\uFFFD\uFFFD'],
    ['a high surrogate at the end', 'x\uDBFF', 'x\uFFFD'],
    ['two highs before a low', '\uD800\uD83D\uDE00', '\uFFFD😀'],
    ['a real pair, untouched', 'x😀y', 'x😀y'],
    ['U+FFFD itself', '\uFFFD', '\uFFFD'],
  ])('compile_latex of %s sends %j', async (_name, source, sent) => {
    const calls = installFakeChannel(() => Promise.resolve({ success: true, pdf_base64: '', error: null }));
    await compileLatex(source);
    expect(calls[0].args).toStrictEqual({ source: sent });
    expect(strictJson(calls[0].args)).toBe(true);
  });

  it('mends texts inside nested options and keeps a frozen object frozen', async () => {
    const calls = installFakeChannel(() => Promise.resolve(null));
    await saveDialog([LATEX_FILTER], '/tmp/\uD800.tex');
    const args = calls[0].args as { options: { defaultPath: string; filters: unknown[] } };
    expect(args.options.defaultPath).toBe('/tmp/\uFFFD.tex');
    expect(args.options.filters).toStrictEqual([{ name: 'LaTeX Source', extensions: ['tex'] }]);
    expect(Object.isFrozen(args.options)).toBe(true);
    expect(strictJson(args)).toBe(true);
  });

  it('sends well-formed arguments as they are, and bytes untouched', async () => {
    const calls = installFakeChannel(() => Promise.resolve(null));
    const args = { key: 'sk-ant 😀' };
    await invoke('save_api_key', args);
    const bytes = new Uint8Array([0xed, 0xa0, 0x80]);
    await invoke('plugin:fs|write_file', bytes);
    expect(calls[0].args).toBe(args);
    expect(calls[1].args).toBe(bytes);
  });
});

describe('dialog plug-in', () => {
  it('open sends one frozen options object with a single LaTeX filter', async () => {
    const calls = installFakeChannel(() => Promise.resolve('/home/u/thesis.tex'));
    await expect(openDialog([LATEX_FILTER])).resolves.toBe('/home/u/thesis.tex');
    expect(calls[0].cmd).toBe('plugin:dialog|open');
    expect(JSON.parse(JSON.stringify(calls[0].args))).toStrictEqual({
      options: { multiple: false, filters: [{ name: 'LaTeX Source', extensions: ['tex'] }] },
    });
    const options = (calls[0].args as { options: { filters: { extensions: string[] }[] } }).options;
    expect(Object.isFrozen(options)).toBe(true);
    expect(Object.isFrozen(options.filters)).toBe(true);
    expect(Object.isFrozen(options.filters[0])).toBe(true);
    expect(Object.isFrozen(options.filters[0].extensions)).toBe(true);
  });

  it.each([
    ['the document', [LATEX_FILTER], '/tmp/notes/thesis.tex', 'LaTeX Source', 'tex'],
    ['a new document', [LATEX_FILTER], 'document.tex', 'LaTeX Source', 'tex'],
    ['the PDF', [PDF_FILTER], 'document.pdf', 'PDF Document', 'pdf'],
  ])('save for %s sends its filter and default path', async (_n, filters, defaultPath, name, ext) => {
    const calls = installFakeChannel(() => Promise.resolve(null));
    await expect(saveDialog(filters, defaultPath)).resolves.toBeNull();
    expect(calls[0].cmd).toBe('plugin:dialog|save');
    expect(JSON.parse(JSON.stringify(calls[0].args))).toStrictEqual({
      options: { filters: [{ name, extensions: [ext] }], defaultPath },
    });
    expect(Object.isFrozen((calls[0].args as { options: object }).options)).toBe(true);
  });

  it.each([null, undefined, 42, ['/a.tex'], { path: '/a.tex' }])(
    'treats the answer %j as cancelled',
    async (answer) => {
      installFakeChannel(() => Promise.resolve(answer));
      await expect(openDialog([LATEX_FILTER])).resolves.toBeNull();
    },
  );
});

describe('file plug-in', () => {
  it('read sends only the path and hands back the raw bytes', async () => {
    const bytes = new Uint8Array([0x25, 0x20, 0xc3, 0xa9]);
    const calls = installFakeChannel(() => Promise.resolve(bytes));
    await expect(readTextFile('/tmp/my notes/é.tex')).resolves.toBe(bytes);
    expect(calls[0]).toMatchObject({ cmd: 'plugin:fs|read_text_file', args: { path: '/tmp/my notes/é.tex' } });
    expect(Object.keys(calls[0].args)).toStrictEqual(['path']);
    expect(calls[0].options).toBeUndefined();
  });

  it('read refuses an answer that is not bytes', async () => {
    installFakeChannel(() => Promise.resolve('text'));
    await expect(readTextFile('/a.tex')).rejects.toThrow(/other than bytes/);
  });

  it('readDocument decodes what it read', async () => {
    installFakeChannel(() => Promise.resolve(new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0xc3, 0xa9])));
    await expect(readDocument('/a.tex')).resolves.toBe('a\u00e9');
  });

  it('readDocument rejects a file that is not UTF-8, naming its path', async () => {
    installFakeChannel(() => Promise.resolve(new Uint8Array([0x63, 0x61, 0x66, 0xe9])));
    await expect(readDocument('/tmp/docs ä/L.tex')).rejects.toThrow(/^\/tmp\/docs ä\/L\.tex is not UTF-8 text$/);
  });

  it.each([
    ['write_text_file', () => writeTextFile('/tmp/my notes/thèse.tex', 'é\r\nx\n'), [0xc3, 0xa9, 0x0d, 0x0a, 0x78, 0x0a], '%2Ftmp%2Fmy%20notes%2Fth%C3%A8se.tex'],
    ['write_file', () => writeFile('/srv/Ωmega (1).pdf', new Uint8Array([0x25, 0x50, 0x44, 0x46, 0])), [0x25, 0x50, 0x44, 0x46, 0], '%2Fsrv%2F%CE%A9mega%20(1).pdf'],
  ])('%s sends raw bytes with the path and options headers', async (cmd, call, body, header) => {
    const calls = installFakeChannel(() => Promise.resolve(null));
    await call();
    expect(calls[0].cmd).toBe(`plugin:fs|${cmd}`);
    expect(calls[0].args).toBeInstanceOf(Uint8Array);
    expect([...(calls[0].args as Uint8Array)]).toStrictEqual(body);
    expect(calls[0].options).toStrictEqual({ headers: { path: header, options: '{}' } });
  });

  it('never adds a byte-order mark when writing text', async () => {
    const calls = installFakeChannel(() => Promise.resolve(null));
    await writeTextFile('/a.tex', '');
    expect((calls[0].args as Uint8Array).length).toBe(0);
  });

  it('passes a write rejection through', async () => {
    installFakeChannel(() => Promise.reject('forbidden path: /etc/passwd'));
    await expect(writeTextFile('/etc/passwd', 'x')).rejects.toBe('forbidden path: /etc/passwd');
  });
});

describe('path header encoding', () => {
  it.each([
    ['/home/user/doc.tex', '%2Fhome%2Fuser%2Fdoc.tex'],
    ['/a b/c', '%2Fa%20b%2Fc'],
    ["-_.!~*'()", "-_.!~*'()"],
    ['#?&=+;,:@$%', '%23%3F%26%3D%2B%3B%2C%3A%40%24%25'],
    ['/tmp/日本.tex', '%2Ftmp%2F%E6%97%A5%E6%9C%AC.tex'],
    ['😀', '%F0%9F%98%80'],
    ['a\uD800b', 'a%EF%BF%BDb'],
    ['\uDC00', '%EF%BF%BD'],
  ])('%j becomes %j', (path, header) => {
    expect(encodePathHeader(path)).toBe(header);
    if (!path.includes('\uD800') && !path.includes('\uDC00')) {
      expect(decodeURIComponent(header)).toBe(path);
    }
  });
});

describe('UTF-8 decoding', () => {
  const b = (...xs: number[]) => new Uint8Array(xs);
  it.each([
    ['plain ASCII', b(0x61, 0x62), 'ab'],
    ['a leading byte-order mark dropped', b(0xef, 0xbb, 0xbf, 0x61), 'a'],
    ['only one byte-order mark dropped', b(0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf), '\uFEFF'],
    ['a byte-order mark later kept', b(0x61, 0xef, 0xbb, 0xbf), 'a\uFEFF'],
    ['two-byte letters', b(0xc3, 0xa9, 0x74, 0xc3, 0xa9), 'été'],
    ['a four-byte letter', b(0xf0, 0x9f, 0x98, 0x80), '😀'],
    ['a NUL byte', b(0x61, 0x00, 0x62), 'a\u0000b'],
    ['nothing', b(), ''],
    ['only a byte-order mark', b(0xef, 0xbb, 0xbf), ''],
    ['line breaks kept as they are', b(0x61, 0x0d, 0x0a, 0x62, 0x0d), 'a\r\nb\r'],
  ])('%s', (_name, bytes, text) => {
    expect(decodeUtf8(bytes)).toBe(text);
  });

  it.each([
    ['a Latin-1 byte', b(0x63, 0x61, 0x66, 0xe9)],
    ['a lone continuation byte', b(0x80, 0x61)],
    ['a truncated sequence at the end', b(0x61, 0xe2, 0x82)],
    ['an overlong form', b(0xc0, 0xaf)],
    ['an encoded surrogate', b(0xed, 0xa0, 0x80)],
    ['a code point above U+10FFFF', b(0xf4, 0x90, 0x80, 0x80)],
    ['a byte-order mark followed by Latin-1', b(0xef, 0xbb, 0xbf, 0xe9)],
    ['UTF-16 with its byte-order mark', b(0xff, 0xfe, 0x61, 0x00)],
  ])('refuses %s', (_name, bytes) => {
    expect(decodeUtf8(bytes)).toBeNull();
  });
});
