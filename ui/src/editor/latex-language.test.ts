// Registration and themes; the tokenizer itself runs in the real window (tests/e2e/editor.test.mjs).
import { expect, test, vi } from 'vitest';
import { latexDark, latexLight, themeName } from './latex-language';

function fakeMonaco(failOn?: string) {
  const calls: string[] = [];
  const step = (name: string) => () => {
    calls.push(name);
    if (name === failOn) throw new Error(`${name} failed`);
  };
  return {
    calls,
    monaco: {
      languages: { register: vi.fn(step('register')), setMonarchTokensProvider: vi.fn(step('grammar')) },
      editor: { defineTheme: vi.fn((name: string) => step(name)()) },
    },
  };
}

async function freshRegistration() {
  vi.resetModules();
  return (await import('./latex-language')).registerLatex;
}

test('registers the language, its grammar and both themes once per page', async () => {
  const registerLatex = await freshRegistration();
  const { monaco, calls } = fakeMonaco();
  registerLatex(monaco as never);
  registerLatex(monaco as never);
  expect(calls).toEqual(['register', 'grammar', 'latex-dark', 'latex-light']);
  expect(monaco.languages.register).toHaveBeenCalledWith({ id: 'latex' });
});

test('a registration that failed part-way is not tried again', async () => {
  const registerLatex = await freshRegistration();
  const failing = fakeMonaco('grammar');
  expect(() => registerLatex(failing.monaco as never)).toThrow('grammar failed');
  const second = fakeMonaco();
  registerLatex(second.monaco as never);
  expect(failing.calls).toEqual(['register', 'grammar']);
  expect(second.calls).toEqual([]);
});

test('the themes inherit their base, list their rules in order and set no editor colours', () => {
  const rows = (t: typeof latexDark) => t.rules.map((r) => [r.token, r.foreground, r.fontStyle ?? null]);
  expect([latexDark.base, latexDark.inherit, latexDark.colors]).toEqual(['vs-dark', true, {}]);
  expect([latexLight.base, latexLight.inherit, latexLight.colors]).toEqual(['vs', true, {}]);
  expect(rows(latexDark).map((r, i) => [...r, rows(latexLight)[i][1]])).toEqual([
    ['comment.latex', '6A9955', 'italic', '008000'],
    ['keyword.control.latex', 'C586C0', null, 'AF00DB'],
    ['keyword.other.latex', '569CD6', null, '0000FF'],
    ['variable.latex', '9CDCFE', null, '001080'],
    ['variable.math.latex', 'CE9178', null, 'A31515'],
    ['string.math.latex', 'CE9178', null, 'A31515'],
    ['markup.bold.latex', '4EC9B0', null, '267F99'],
    ['delimiter.curly.latex', 'FFD700', null, '0070C1'],
    ['delimiter.square.latex', 'DA70D6', null, '811F3F'],
    ['constant.character.latex', 'D7BA7D', null, '795E26'],
    ['number.latex', 'B5CEA8', null, '098658'],
  ]);
  expect(rows(latexLight).map((r) => r[2])).toEqual(rows(latexDark).map((r) => r[2]));
});

test.each([
  ['dark', 'latex-dark'],
  ['light', 'latex-light'],
  // The sheet's rule: light for "light" alone.
  ['', 'latex-dark'],
  ['Dark', 'latex-dark'],
  ['Light', 'latex-dark'],
  ['blue', 'latex-dark'],
])('theme %j is shown as %j', (theme, name) => expect(themeName(theme)).toBe(name));
