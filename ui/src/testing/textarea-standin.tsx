// A plain text area with LatexEditor's properties, for component tests of App that run
// without the code editor (it is fetched from the network at run time).
import type { CSSProperties } from 'preact';
import { useRef } from 'preact/hooks';
import type { LatexEditorProps } from '../components/props';

const textareaStyle: CSSProperties = {
  width: '100%',
  height: '100%',
  resize: 'none',
  border: 0,
  outline: 'none',
  padding: '8px 12px',
  background: 'var(--bg)',
  color: 'var(--text)',
  fontFamily: 'monospace',
  fontSize: '14px',
  lineHeight: 1.5,
  tabSize: 2,
};

export function TextareaEditor({ value, onChange, onSave, onSaveFile, onOpenFile }: LatexEditorProps) {
  const actions = useRef({ onSave, onSaveFile, onOpenFile });
  actions.current = { onSave, onSaveFile, onOpenFile };
  const onKeyDown = (e: KeyboardEvent) => {
    if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return;
    const action = e.key === 'Enter' ? actions.current.onSave : e.key === 's' ? actions.current.onSaveFile : e.key === 'o' ? actions.current.onOpenFile : null;
    if (!action) return;
    e.preventDefault();
    action();
  };
  return (
    <div class="editor-container">
      <textarea
        aria-label="LaTeX source"
        spellcheck={false}
        style={textareaStyle}
        value={value}
        onInput={(e) => onChange(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

