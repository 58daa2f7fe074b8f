import type * as Monaco from 'monaco-editor';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { LatexEditorProps } from '../components/props';
import { installCut, installEditCommands, installPaste } from './edit-commands';
import { LATEX_LANGUAGE, registerLatex, themeName } from './latex-language';
import {
  LOAD_FAILED_HINT,
  LOAD_FAILED_TITLE,
  LOAD_LIMIT_MS,
  NOT_READY_REASON,
  TRY_AGAIN,
} from './load-failure';
import { loadMonaco, reloadMonaco, type MonacoApi } from './monaco-loader';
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
  model: Monaco.editor.ITextModel;
  sync: TextSync;
}

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function LatexEditor(props: LatexEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState<Ready | null>(null);
  // Why the editor is not there, once a download failed or took too long.
  const [failure, setFailure] = useState<string | null>(null);

  // Written during render, not in an effect: effects wait for the next paint, and a chord
  // pressed right after typing must run App's newest flow with App's newest text.
  const latest = useRef(props);
  latest.current = props;
  const onEditorMount = useRef(props.onEditorMount);
  const created = useRef<Ready | null>(null);
  const mounted = useRef(false);
  const attempt = useRef(0);
  const limit = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const download = (load: () => Promise<MonacoApi>) => {
    const id = ++attempt.current;
    const current = () => mounted.current && id === attempt.current && created.current === null;
    setFailure(null);
    clearTimeout(limit.current);
    limit.current = setTimeout(() => {
      if (current()) setFailure(NOT_READY_REASON);
    }, LOAD_LIMIT_MS);
    load().then(
      (monaco) => {
        // Whichever download arrives first makes the editor, a late one too.
        if (!mounted.current || created.current !== null || !host.current) return;
        clearTimeout(limit.current);
        created.current = create(monaco, host.current, latest, onEditorMount.current);
        setReady(created.current);
        setFailure(null);
      },
      (error: unknown) => {
        if (!current()) return;
        clearTimeout(limit.current);
        setFailure(reasonOf(error));
      },
    );
  };

  useEffect(() => {
    mounted.current = true;
    download(loadMonaco);
    return () => {
      mounted.current = false;
      clearTimeout(limit.current);
      const editor = created.current;
      created.current = null;
      editor?.editor.dispose();
      editor?.model.dispose();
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
      {ready === null && failure === null && <div style={centred}>Loading...</div>}
      {ready === null && failure !== null && (
        <div class="editor-unavailable" role="alert">
          <p class="editor-unavailable-title">{LOAD_FAILED_TITLE}</p>
          <p>{failure}</p>
          <p>{LOAD_FAILED_HINT}</p>
          <button type="button" class="btn btn-secondary" onClick={() => download(reloadMonaco)}>
            {TRY_AGAIN}
          </button>
        </div>
      )}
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
  return { monaco, editor, model, sync };
}
