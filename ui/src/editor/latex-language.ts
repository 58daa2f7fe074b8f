// The "latex" tokenizer and its two colour themes, registered once per page.
import type * as Monaco from 'monaco-editor';
import { isLightTheme } from '../theme';

type MonacoApi = typeof Monaco;

export const LATEX_LANGUAGE = 'latex';

// Rules are tried in order and the first match wins; every backslash belongs to the expression.
export const latexGrammar: Monaco.languages.IMonarchLanguage = {
  defaultToken: '',
  tokenPostfix: '.latex',
  ignoreCase: false,
  tokenizer: {
    root: [
      [/%.*$/, 'comment'],
      [/\$\$/, 'string.math', '@mathDisplay'],
      [/\$/, 'string.math', '@mathInline'],
      [/\\(begin|end)\s*\{[^}]*\}/, 'keyword.control'],
      [
        /\\(documentclass|usepackage|newcommand|renewcommand|providecommand|def|let|newenvironment|renewenvironment)\b/,
        'keyword.other',
      ],
      [/\\(part|chapter|section|subsection|subsubsection|paragraph|subparagraph)\b/, 'keyword.control'],
      [/\\(textbf|textit|texttt|emph|underline|textrm|textsf|textsc|textsl)\b/, 'markup.bold'],
      [/\\[a-zA-Z@]+\*?/, 'variable'],
      [/[{}]/, 'delimiter.curly'],
      [/[\[\]]/, 'delimiter.square'],
      [/[&~^_]/, 'constant.character'],
      [/\d+(\.\d+)?/, 'number'],
    ],
    mathInline: [
      [/\$/, 'string.math', '@pop'],
      [/\\[a-zA-Z@]+\*?/, 'variable.math'],
      [/[{}]/, 'delimiter.curly'],
      [/[^$\\{}]+/, 'string.math'],
    ],
    mathDisplay: [
      [/\$\$/, 'string.math', '@pop'],
      [/\\[a-zA-Z@]+\*?/, 'variable.math'],
      [/[{}]/, 'delimiter.curly'],
      [/[^$\\{}]+/, 'string.math'],
    ],
  },
};

type Colours = [token: string, dark: string, light: string, fontStyle?: string];

const colours: Colours[] = [
  ['comment.latex', '6A9955', '008000', 'italic'],
  ['keyword.control.latex', 'C586C0', 'AF00DB'],
  ['keyword.other.latex', '569CD6', '0000FF'],
  ['variable.latex', '9CDCFE', '001080'],
  ['variable.math.latex', 'CE9178', 'A31515'],
  ['string.math.latex', 'CE9178', 'A31515'],
  ['markup.bold.latex', '4EC9B0', '267F99'],
  ['delimiter.curly.latex', 'FFD700', '0070C1'],
  ['delimiter.square.latex', 'DA70D6', '811F3F'],
  ['constant.character.latex', 'D7BA7D', '795E26'],
  ['number.latex', 'B5CEA8', '098658'],
];

function theme(base: 'vs-dark' | 'vs', pick: 1 | 2): Monaco.editor.IStandaloneThemeData {
  return {
    base,
    inherit: true,
    rules: colours.map((c) => ({ token: c[0], foreground: c[pick], ...(c[3] ? { fontStyle: c[3] } : {}) })),
    colors: {},
  };
}

export const latexDark = theme('vs-dark', 1);
export const latexLight = theme('vs', 2);

export function themeName(theme: string) {
  return isLightTheme(theme) ? 'latex-light' : 'latex-dark';
}

let registered = false;

// The flag is set first, so a registration that fails part-way is never tried again.
export function registerLatex(monaco: MonacoApi) {
  if (registered) return;
  registered = true;
  monaco.languages.register({ id: LATEX_LANGUAGE });
  monaco.languages.setMonarchTokensProvider(LATEX_LANGUAGE, latexGrammar);
  monaco.editor.defineTheme('latex-dark', latexDark);
  monaco.editor.defineTheme('latex-light', latexLight);
}
