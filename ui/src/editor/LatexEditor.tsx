import type * as Monaco from 'monaco-editor';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { LatexEditorProps } from '../components/props';
import { installCut, installEditCommands, installPaste } from './edit-commands';
import { LATEX_LANGUAGE, registerLatex, themeName } from './latex-language';
import { loadMonaco, type MonacoApi } from './monaco-loader';
import { TextSync } from './text-sync';

type Editor = Monaco.editor.IStandaloneCodeEditor;

export const editorOptions: Monaco.editor.IStandaloneEditorConstructionOptions = {
  fontSize: 14,
  fontFamily: "'JetBrains Mono', 'Fira Code', 'Cascadia Code', monospace",
  minimap: { enabled: false },
  wordWrap: 'on',
  lineNumbers: 'on',
  scrollBeyondLastLine: false,
  automaticLayout: true,
  tabSize: 2,
  insertSpaces: true,
  renderWhitespace: 'none',
  bracketPairColorization: { enabled: true },
};

const centred = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  height: '100%',
};

interface Ready {
  monaco: MonacoApi;
  editor: Editor;
  sync: TextSync;
}

export function LatexEditor(props: LatexEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState<Ready | null>(null);

  // Written during render, not in an effect: effects wait for the next paint, and a chord
  // pressed right after typing must run App's newest flow with App's newest text.
  const latest = useRef(props);
  latest.current = props;
  const onEditorMount = useRef(props.onEditorMount);

  useEffect(() => {
    let live = true;
    loadMonaco().then(
      (monaco) => {
        if (live && host.current) setReady(create(monaco, host.current, latest, onEditorMount.current));
      },
      // loadMonaco has told the console; "Loading..." stays.
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useLayoutEffect(() => {
    ready?.sync.apply(props.value ?? '', props.documentId ?? 0);
  }, [ready, props.value, props.documentId]);

  useEffect(() => {
    ready?.monaco.editor.setTheme(themeName(props.theme));
  }, [ready, props.theme]);

  return (
    <div class="editor-container">
      {ready === null && <div style={centred}>Loading...</div>}
      <div ref={host} style={{ height: '100%', width: '100%', display: ready === null ? 'none' : 'block' }} />
    </div>
  );
}

function create(
  monaco: MonacoApi,
  host: HTMLElement,
  latest: { current: LatexEditorProps },
  onEditorMount: LatexEditorProps['onEditorMount'],
): Ready {
  registerLatex(monaco);
  const { value, theme, documentId } = latest.current;
  const model = monaco.editor.createModel(value ?? '', LATEX_LANGUAGE);
  const editor = monaco.editor.create(host, { ...editorOptions, model, theme: themeName(theme) });
  const sync = new TextSync(model, value ?? '', documentId ?? 0);
  model.onDidChangeContent(() => {
    const text = sync.changed();
    if (text !== null) latest.current.onChange(text ?? '');
  });

  const { KeyMod, KeyCode } = monaco;
  // Monaco binds Ctrl+Enter to "insert line below"; the chord compiles instead.
  monaco.editor.addKeybindingRule({ keybinding: KeyMod.CtrlCmd | KeyCode.Enter, command: '-editor.action.insertLineAfter' });
  editor.addCommand(KeyMod.CtrlCmd | KeyCode.KeyS, () => void latest.current.onSaveFile());
  editor.addCommand(KeyMod.CtrlCmd | KeyCode.Enter, () => void latest.current.onSave());
  editor.addCommand(KeyMod.CtrlCmd | KeyCode.KeyO, () => void latest.current.onOpenFile());
  installEditCommands(editor);
  installCut(editor);
  installPaste(editor);
  onEditorMount?.(editor);
  return { monaco, editor, sync };
}
