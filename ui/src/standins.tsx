// Plain stand-ins for the code editor, the PDF preview and the settings dialog, with the
// properties App hands the real components.
import { useRef } from 'preact/hooks';
import type { CSSProperties } from 'preact';
import { CloseIcon } from './components/icons';
import type { LatexEditorProps, PdfViewerProps, SettingsModalProps } from './components/props';

export type { LatexEditorProps, PdfViewerProps, SettingsModalProps };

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

export function LatexEditor({ value, onChange, onSave, onSaveFile, onOpenFile }: LatexEditorProps) {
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

export function PdfViewer({ pdfBase64 }: PdfViewerProps) {
  if (pdfBase64 === null || pdfBase64 === '') {
    return (
      <div class="pdf-placeholder">
        <svg width="48" height="48" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" opacity="0.3">
          <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
          <polyline points="14 2 14 8 20 8" />
          <line x1="16" y1="13" x2="8" y2="13" />
          <line x1="16" y1="17" x2="8" y2="17" />
          <polyline points="10 9 9 9 8 9" />
        </svg>
        <p>
          Press <kbd>Ctrl+Enter</kbd> or click <strong>Compile</strong> to render the PDF
        </p>
      </div>
    );
  }
  return (
    <div class="pdf-viewer">
      <div class="pdf-meta">PDF ready</div>
      <div class="pdf-canvas-container" />
    </div>
  );
}

export function SettingsModal({ onClose }: SettingsModalProps) {
  return (
    <div class="modal-overlay" onClick={onClose}>
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby="settings-title" onClick={(e) => e.stopPropagation()}>
        <div class="modal-header">
          <h2 id="settings-title">Settings</h2>
          <button type="button" class="btn btn-icon" aria-label="Close" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div class="modal-body">
          <div class="form-group">
            <label>Anthropic API Key</label>
            <p class="form-hint">Stored securely in your OS keychain. Required for handwriting-to-LaTeX translation.</p>
            <div class="form-loading">Loading...</div>
          </div>
        </div>
        <div class="modal-footer">
          <button type="button" class="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
